// A controller's map rectangle written against the stand-in driver library:
// what DrvSetSettings receives, as its journal shows it.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "controller/discovery.h"
#include "controller/touch_controller.h"
#include "simdriver/journal_hex.h"
#include "support/sim_fixture.h"
#include "support/touch_controller_probe.h"

namespace {

// The journal's hex digits as unsigned bytes, to read numbers out of.
std::vector<unsigned char> BytesOf(const std::string& hex) {
    const std::string bytes = FromHex(hex);
    return std::vector<unsigned char>(bytes.begin(), bytes.end());
}

std::int32_t LittleEndianAt(const std::vector<unsigned char>& bytes, size_t offset) {
    const std::uint32_t bits = static_cast<std::uint32_t>(bytes[offset]) | (static_cast<std::uint32_t>(bytes[offset + 1]) << 8) |
                               (static_cast<std::uint32_t>(bytes[offset + 2]) << 16) |
                               (static_cast<std::uint32_t>(bytes[offset + 3]) << 24);
    return static_cast<std::int32_t>(bits);
}

class MapRectWrite : public SimTest {
protected:
    void TearDown() override {
        controller::DeleteControllers(m_list);
        SimTest::TearDown();
    }

    // An open controller in the list whose block, as read at discovery, holds `fill`.
    CTouchController* AddController(const char* path, unsigned char fill) {
        CTouchController* controller = new CTouchController(path);
        EXPECT_TRUE(controller->OpenAsReported(path)) << path;
        EXPECT_GT(controller->Handle(), 0) << path;
        SettingsBlock& read = TouchControllerProbe::SettingsOf(*controller);
        std::memset(read.bytes, fill, sizeof read.bytes);
        m_list.AddTail(controller);
        return controller;
    }

    // The journal lines of one operation for one handle.
    std::vector<std::string> LinesOf(const std::string& operation, DRVHANDLE h) const {
        std::vector<std::string> lines;
        for (const std::string& line : JournalOf({operation}))
            if (Field(line, "h") == std::to_string(h)) lines.push_back(line);
        return lines;
    }

    CControllerList m_list;
};

}  // namespace

TEST_F(MapRectWrite, PutsTheBoundsIntoTheRefreshedBlockAndNothingElse) {
    UseScenario(ScenarioOf({"", ""}));
    CTouchController* first = AddController("dev1", 0xEE);
    CTouchController* second = AddController("dev2", 0xEE);
    for (CTouchController* controller : {first, second}) {
        EXPECT_NE(0, controller->WriteMapRect(DesktopRect{-1280, -1080, 1920, 1080})) << controller->DevicePath();

        const std::vector<std::string> reads = LinesOf("DrvGetSettings", controller->Handle());
        const std::vector<std::string> writes = LinesOf("DrvSetSettings", controller->Handle());
        ASSERT_EQ(1u, reads.size()) << controller->DevicePath();
        ASSERT_EQ(1u, writes.size()) << controller->DevicePath();
        EXPECT_EQ("-1280,-1080,1920,1080", Field(writes[0], "map"));

        const std::vector<unsigned char> refreshed = BytesOf(Field(reads[0], "data"));
        const std::vector<unsigned char> written = BytesOf(Field(writes[0], "data"));
        ASSERT_EQ(120u, refreshed.size());
        ASSERT_EQ(120u, written.size());
        EXPECT_EQ(-1280, LittleEndianAt(written, 40));
        EXPECT_EQ(-1080, LittleEndianAt(written, 44));
        EXPECT_EQ(1920, LittleEndianAt(written, 48));
        EXPECT_EQ(1080, LittleEndianAt(written, 52));
        const std::vector<unsigned char> leftBytes = {0x00, 0xfb, 0xff, 0xff};   // -1280, low byte first
        EXPECT_EQ(leftBytes, std::vector<unsigned char>(written.begin() + 40, written.begin() + 44));
        for (size_t k = 0; k < 120; ++k) {
            if (k >= 40 && k < 56) continue;
            EXPECT_EQ(refreshed[k], written[k]) << controller->DevicePath() << " byte " << k;
        }
        EXPECT_NE(0xEE, refreshed[0]) << "the block must come from the refresh, not from discovery";
        EXPECT_EQ(0, std::memcmp(written.data(), controller->Settings().bytes, 120))
            << "the object keeps what it wrote";
    }
    // Each controller is refreshed right before it is written.
    const std::vector<std::string> order = JournalOf({"DrvGetSettings", "DrvSetSettings"});
    ASSERT_EQ(4u, order.size());
    EXPECT_EQ("DrvGetSettings h=" + std::to_string(first->Handle()), order[0].substr(0, order[0].find(" ->")));
    EXPECT_EQ("DrvSetSettings h=" + std::to_string(first->Handle()), order[1].substr(0, order[1].find(" ->")));
}

TEST_F(MapRectWrite, AFailedRefreshStillWritesTheBlockReadAtDiscovery) {
    // The failing library also writes into the buffer it was given.
    UseScenario(ScenarioOf({"Fail=GetSettings\nScribbleOnFailure=1", "Fail=SetSettings"}));
    CTouchController* stale = AddController("dev1", 0x5A);
    CTouchController* refused = AddController("dev2", 0x00);
    const DesktopRect desktop = {0, 0, 1920, 1080};
    EXPECT_NE(0, stale->WriteMapRect(desktop));
    EXPECT_EQ(0, refused->WriteMapRect(desktop)) << "DrvSetSettings's answer";

    const std::vector<std::string> writes = LinesOf("DrvSetSettings", stale->Handle());
    ASSERT_EQ(1u, writes.size());
    EXPECT_NE(std::string::npos, LinesOf("DrvGetSettings", stale->Handle()).at(0).find("-> 0"));
    std::vector<unsigned char> expected(120, 0x5A);
    const unsigned char map[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x07, 0, 0, 0x38, 0x04, 0, 0};
    std::memcpy(expected.data() + 40, map, sizeof map);
    EXPECT_EQ(expected, BytesOf(Field(writes[0], "data")));
    EXPECT_EQ(1u, LinesOf("DrvSetSettings", refused->Handle()).size());
}
