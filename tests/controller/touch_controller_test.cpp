#include "controller/touch_controller.h"

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "support/sim_fixture.h"
#include "support/touch_controller_probe.h"

namespace {

class TouchController : public SimTest {
protected:
    // A machine with one controller at "dev1", with the given scenario keys,
    // and no enumeration: the tests call the controller's operations directly.
    void UseController(const std::string& keys) {
        UseScenario(ScenarioOf({keys}));
    }
    std::vector<std::string> Calls() const {
        std::vector<std::string> calls;
        for (const std::string& line : Journal())
            if (line[0] != '@') calls.push_back(line.substr(0, line.find(" ->")));
        return calls;
    }
};

}  // namespace

TEST_F(TouchController, DestroyingClosesAnOpenHandleOnlyOnce) {
    UseController("");
    { CTouchController closed("dev1"); }
    EXPECT_TRUE(Calls().empty()) << "a controller that never opened calls nothing";

    DRVHANDLE h = 0;
    {
        CTouchController open("dev1");
        ASSERT_EQ(1, open.OpenAndStart());
        h = open.Handle();
    }
    const std::string hs = std::to_string(h);
    EXPECT_EQ((std::vector<std::string>{"DrvOpen path=dev1", "DrvStart h=" + hs,
                                        "DrvUnregisterNotify h=" + hs + " arg=0", "DrvClose h=" + hs}),
              Calls());
}

namespace {

struct OpenCase {
    const char* name;
    const char* open;
    int result;
    bool keepsHandle;
    int opens;
};
const OpenCase kOpens[] = {
    {"handle", "auto", 1, true, 1},
    {"zero", "0", 0, false, 1},
    {"failed", "-1", 0, false, 1},
};
// The case's name, for the test's name and its failure messages.
void PrintTo(const OpenCase& c, std::ostream* out) { *out << c.name; }

class Opening : public TouchController, public ::testing::WithParamInterface<OpenCase> {};

}  // namespace

TEST_P(Opening, OpenAndStartOpensOnlyWhenClosed) {
    const OpenCase& c = GetParam();
    UseController(std::string("Open=") + c.open + "\n");
    auto controller = std::make_unique<CTouchController>("dev1");
    EXPECT_EQ(c.result, controller->OpenAndStart()) << c.open;
    EXPECT_EQ(c.keepsHandle, controller->Handle() > 0) << c.open;
    if (!c.keepsHandle) {
        EXPECT_EQ(0, controller->Handle()) << c.open;
    }
    if (c.keepsHandle) {
        // Already open: every further call only starts it again.
        EXPECT_EQ(1, controller->OpenAndStart());
        EXPECT_EQ(1, controller->OpenAndStart());
        EXPECT_EQ(3u, JournalOf({"DrvStart"}).size());
    } else {
        EXPECT_TRUE(JournalOf({"DrvStart"}).empty());
    }
    EXPECT_EQ(static_cast<size_t>(c.opens), JournalOf({"DrvOpen"}).size()) << c.open;
}

INSTANTIATE_TEST_SUITE_P(Opens, Opening, ::testing::ValuesIn(kOpens), ::testing::PrintToStringParamName());

TEST_F(TouchController, ReadsWithoutHandleCallTheLibraryExceptTheDeviceName) {
    UseController("");
    CTouchController controller("dev1");
    EXPECT_EQ(0, controller.ReadDeviceName());
    EXPECT_TRUE(JournalOf({"DrvGetDeviceName"}).empty());
    // Every other read asks the library, with the handle 0 as it stands.
    const struct {
        int (CTouchController::*read)();
        const char* call;
    } reads[] = {
        {&CTouchController::ReadBlockC, "DrvGetBlockC h=0"},
        {&CTouchController::ReadCalBlock, "DrvGetCalBlock h=0"},
        {&CTouchController::ReadBlockA, "DrvGetBlockA h=0"},
        {&CTouchController::ReadSettings, "DrvGetSettings h=0"},
        {&CTouchController::QueryControllerType, "DrvQuery h=0 letter=68"},
        {&CTouchController::ReadBlockB, "DrvGetBlockB h=0"},
        {&CTouchController::QueryFirmwareVersion, "DrvQuery h=0 letter=70 request=0a0146 length=3 replyLength=32"},
    };
    for (const auto& r : reads) EXPECT_EQ(0, (controller.*r.read)()) << r.call;
    const std::vector<std::string> calls = Calls();
    ASSERT_EQ(sizeof reads / sizeof reads[0], calls.size());
    for (size_t i = 0; i < calls.size(); ++i)
        EXPECT_EQ(0u, calls[i].find(reads[i].call)) << calls[i];
    EXPECT_TRUE(controller.FirmwareVersion().IsEmpty());
}

namespace {

struct TextCase {
    const char* name;
    const char* keys;
    std::string deviceName;
    std::string firmware;
    std::string type;
};
const TextCase kTexts[] = {
    {"ending_at_nul", "Name=Panel A\nFirmware=FW 1.0\nType=T9\n", "Panel A", "FW 1.0", "T9"},
    {"filling_the_buffer", "FillTexts=1\nName=ab\nFirmware=xyz\nType=Q\n", std::string(256, 'a'), "",
     std::string(32, 'Q')},
};
// The case's name, for the test's name and its failure messages.
void PrintTo(const TextCase& c, std::ostream* out) { *out << c.name; }

class ControllerTexts : public TouchController, public ::testing::WithParamInterface<TextCase> {};

}  // namespace

TEST_P(ControllerTexts, EndAtTheirNulOrTheirBuffer) {
    const TextCase& c = GetParam();
    UseController(c.keys);
    CTouchController controller("dev1");
    ASSERT_EQ(1, controller.OpenAndStart());
    ASSERT_EQ(1, controller.ReadDeviceName());
    ASSERT_EQ(1, controller.QueryFirmwareVersion());
    ASSERT_EQ(1, controller.QueryControllerType());
    if (c.deviceName.size() == 256) {
        for (int i = 0; i < 256; ++i) ASSERT_EQ("ab"[i % 2], controller.DeviceName()[i]);
        EXPECT_EQ(256, controller.DeviceName().GetLength());
        EXPECT_EQ(32, controller.FirmwareVersion().GetLength());
        EXPECT_EQ(CString(c.type.c_str()), controller.ControllerType());
    } else {
        EXPECT_EQ(CString(c.deviceName.c_str()), controller.DeviceName());
        EXPECT_EQ(CString(c.firmware.c_str()), controller.FirmwareVersion());
        EXPECT_EQ(CString(c.type.c_str()), controller.ControllerType());
    }
}

INSTANTIATE_TEST_SUITE_P(Texts, ControllerTexts, ::testing::ValuesIn(kTexts), ::testing::PrintToStringParamName());

TEST_F(TouchController, AFailedQueryKeepsTheTextItHad) {
    UseController("Fail=QueryD\n");
    CTouchController controller("dev1");
    ASSERT_EQ(1, controller.OpenAndStart());
    TouchControllerProbe::ControllerTypeOf(controller) = "before";
    EXPECT_EQ(0, controller.QueryControllerType());
    EXPECT_EQ(CString("before"), controller.ControllerType());
    EXPECT_EQ("0a0144", Field(JournalOf({"DrvQuery"})[0], "request"));
}
