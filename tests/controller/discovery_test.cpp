#include <iterator>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "controller/discovery.h"
#include "controller/touch_controller.h"
#include "support/failing_allocations.h"
#include "support/sim_fixture.h"

namespace {

class Discovery : public SimTest {
protected:
    void TearDown() override {
        Clear();
        SimTest::TearDown();
    }
    void Discover() { controller::EnumerateControllers(m_list); }
    void Clear() { controller::DeleteControllers(m_list); }
    std::vector<CTouchController*> Controllers() {
        std::vector<CTouchController*> list;
        for (POSITION pos = m_list.GetHeadPosition(); pos != nullptr;)
            list.push_back(m_list.GetNext(pos));
        return list;
    }

    CControllerList m_list;
};

const char* const kStepOperations[] = {
    "DrvStart", "DrvGetBlockC", "DrvGetCalBlock", "DrvGetDeviceName", "DrvGetBlockA",
    "DrvGetSettings", "DrvQuery", "DrvGetBlockB", "DrvQuery",
};

std::vector<std::string> CallNames(const std::vector<std::string>& journal) {
    std::vector<std::string> names;
    for (const std::string& line : journal)
        if (line[0] != '@' && FirstWord(line) != "DrvEnumControllers") names.push_back(FirstWord(line));
    return names;
}

// The scenario's name of each step's failure, in step order (after DrvOpen);
// the last fails none.
const char* const kStepFailures[] = {"Start", "GetBlockC", "GetCalBlock", "GetDeviceName", "GetBlockA",
                                     "GetSettings", "QueryD", "GetBlockB", "QueryF", ""};

class FailingStep : public Discovery, public ::testing::WithParamInterface<int> {};

struct OpenCase {
    const char* name;
    const char* open;
    bool kept;
    int opens;
    bool closed;
};
const OpenCase kOpens[] = {
    {"failed", "-1", false, 1, false},                // destroyed without any further call
    {"zero", "0", false, 2, false},                   // the second open inside OpenAndStart also gives 0
    {"zero_then_handle", "0,auto", true, 2, false},   // the second open gives the handle that stays
    {"zero_then_failed", "0,-1", false, 2, false},
    {"handle", "auto", true, 1, false},
};
// The case's name, for the test's name and its failure messages.
void PrintTo(const OpenCase& c, std::ostream* out) { *out << c.name; }

class OpenResult : public Discovery, public ::testing::WithParamInterface<OpenCase> {};

}  // namespace

TEST_P(FailingStep, DiscoveryRunsTheStartupStepsInOrderAndStopsAtTheFirstFailure) {
    const int failing = GetParam();
    UseScenario(ScenarioOf({std::string("Fail=") + kStepFailures[failing]}));
    Discover();
    std::vector<std::string> expected = {"DrvOpen"};
    // DrvStart's result is ignored, so a failing start still goes on.
    const bool kept = failing == 0 || failing == 9;
    const int stepsRun = kept ? 9 : failing + 1;
    for (int i = 0; i < stepsRun; ++i) expected.push_back(kStepOperations[i]);
    if (kept) {
        expected.push_back("DrvGetCalRequest");
    } else {
        expected.push_back("DrvUnregisterNotify");
        expected.push_back("DrvClose");
    }
    EXPECT_EQ(expected, CallNames(Journal())) << "failing " << kStepFailures[failing];
    EXPECT_EQ(kept ? 1 : 0, m_list.GetCount()) << kStepFailures[failing];
}

INSTANTIATE_TEST_SUITE_P(Steps, FailingStep, ::testing::Range(0, static_cast<int>(std::size(kStepFailures))),
                         [](const ::testing::TestParamInfo<int>& info) {
                             const std::string failure = kStepFailures[info.param];
                             return failure.empty() ? std::string("none") : failure;
                         });

TEST_P(OpenResult, DecidesWhetherAndHowTheControllerStays) {
    const OpenCase& c = GetParam();
    UseScenario(ScenarioOf({std::string("Open=") + c.open}));
    Discover();
    ASSERT_EQ(c.kept ? 1 : 0, m_list.GetCount()) << c.open;
    EXPECT_EQ(static_cast<size_t>(c.opens), JournalOf({"DrvOpen"}).size()) << c.open;
    if (c.kept) {
        const std::vector<std::string> opens = JournalOf({"DrvOpen"});
        const std::string handle = ResultOf(opens.back());
        EXPECT_EQ(handle, std::to_string(Controllers()[0]->Handle())) << c.open;
    } else {
        const std::vector<std::string> others =
            JournalOf({"DrvStart", "DrvUnregisterNotify", "DrvClose", "DrvGetCalRequest"});
        EXPECT_TRUE(others.empty()) << c.open << ": " << (others.empty() ? "" : others[0]);
    }
}

INSTANTIATE_TEST_SUITE_P(Opens, OpenResult, ::testing::ValuesIn(kOpens), ::testing::PrintToStringParamName());

TEST_F(Discovery, KeepsTheRequestAsItComesAndOnlyGoodControllers) {
    UseScenario(ScenarioOf({"Fail=GetSettings", "CalRequest=2", "CalRequest=0"}));
    Discover();
    const std::vector<CTouchController*> list = Controllers();
    ASSERT_EQ(2u, list.size());
    EXPECT_EQ(CString("dev2"), list[0]->DevicePath());
    EXPECT_EQ(2, list[0]->CalRequest());
    EXPECT_EQ(0, list[1]->CalRequest());
    EXPECT_EQ(CString("Simulated touch controller 2"), list[0]->DeviceName());
    // The first controller was closed: unregistered, then closed, once.
    const std::vector<std::string> closing = JournalOf({"DrvUnregisterNotify", "DrvClose"});
    ASSERT_EQ(2u, closing.size());
    EXPECT_EQ("DrvUnregisterNotify", FirstWord(closing[0]));
    EXPECT_EQ("DrvClose", FirstWord(closing[1]));
    EXPECT_EQ("0", Field(closing[0], "arg"));
}

// A handle the library gives again for another path is the controller it
// was given for, reported twice: kept once, closed once, and no dropped one.
TEST_F(Discovery, AHandleGivenForTwoPathsIsOneController) {
    const struct {
        const char* name;
        const char* secondOpens;
    } cases[] = {{"at once", "Open=of:1"}, {"at the second open", "Open=0,of:1"}};
    for (const auto& c : cases) {
        UseScenario(ScenarioOf({"", c.secondOpens, ""}));
        const size_t before = Journal().size();
        const int reported = controller::EnumerateControllers(m_list);
        EXPECT_EQ(2, reported) << c.name << ": one controller, reported twice, counts once";
        const std::vector<CTouchController*> list = Controllers();
        ASSERT_EQ(2u, list.size()) << c.name;
        EXPECT_EQ(CString("dev1"), list[0]->DevicePath()) << c.name;
        EXPECT_EQ(CString("dev3"), list[1]->DevicePath()) << c.name;
        const std::string shared = std::to_string(list[0]->Handle());
        Clear();
        std::vector<std::string> closes;
        const std::vector<std::string> journal = Journal();
        for (size_t i = before; i < journal.size(); ++i)
            if (FirstWord(journal[i]) == "DrvClose" && Field(journal[i], "h") == shared) closes.push_back(journal[i]);
        EXPECT_EQ(1u, closes.size()) << c.name << ": the one handle closed " << closes.size() << " times";
    }
}

TEST_F(Discovery, RunningOutOfMemoryDropsThatControllerAndClosesItsHandle) {
    // Each allocation of discovery fails in turn, once: the controller being
    // set up is dropped with its handle closed, the other one stays, and
    // nothing unwinds into the driver library's enumeration.
    UseScenario(ScenarioOf({"", ""}));
    for (int round = 0;; ++round) {
        ASSERT_LT(round, 500) << "discovery never got through without a failure";
        const size_t before = Journal().size();
        FailOneAllocationAfter(round);
        Discover();
        StopFailingAllocations();
        const bool failed = FailedAllocations() > 0;
        EXPECT_EQ(failed ? 1 : 2, m_list.GetCount()) << "round " << round;
        Clear();

        std::map<std::string, int> closes;
        const std::vector<std::string> journal = Journal();
        for (size_t i = before; i < journal.size(); ++i) {
            const std::string word = FirstWord(journal[i]);
            if (word == "DrvOpen") closes.emplace(ResultOf(journal[i]), 0);
            if (word == "DrvClose") ++closes[Field(journal[i], "h")];
        }
        for (const auto& handle : closes)
            EXPECT_EQ(1, handle.second) << "round " << round << ": handle " << handle.first << " closes";
        if (!failed) break;
    }
}
