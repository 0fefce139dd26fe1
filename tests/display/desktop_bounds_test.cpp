// The desktop bounds of a monitor list, as arithmetic on rectangles; built for
// Windows and on the host under the sanitizers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/desktop_bounds.h"

namespace {

std::string Text(const DesktopRect& rc) {
    return "(" + std::to_string(rc.left) + "," + std::to_string(rc.top) + "," + std::to_string(rc.right) +
           "," + std::to_string(rc.bottom) + ")";
}

// A rectangle of 0,0,0,0 in a case's monitors stands for a null entry.
const DesktopRect kNullEntry = {0, 0, 0, 0};
const int kMostNegative = -2147483647 - 1;
const int kMostPositive = 2147483647;

// A monitor list of the given rectangles; the work areas, when given, differ
// from the monitor rectangles.
class HandFilledList {
public:
    HandFilledList(const std::vector<DesktopRect>& monitors, const std::vector<DesktopRect>& workAreas) {
        for (size_t i = 0; i < monitors.size(); ++i) {
            if (Text(monitors[i]) == Text(kNullEntry)) {
                m_list.AddTail(nullptr);
                continue;
            }
            CMonitorEntry* entry = new CMonitorEntry;
            entry->m_rcMonitor = monitors[i];
            entry->m_rcWork = i < workAreas.size() ? workAreas[i] : monitors[i];
            m_list.AddTail(entry);
        }
    }
    ~HandFilledList() {
        for (POSITION pos = m_list.GetHeadPosition(); pos != nullptr;) delete m_list.GetNext(pos);
    }
    const CMonitorList& List() const { return m_list; }

private:
    CMonitorList m_list;
};

}  // namespace

TEST(DesktopBounds, AreTheBoundingBoxOfTheMonitorRectangles) {
    const struct {
        const char* name;
        std::vector<DesktopRect> monitors;
        std::vector<DesktopRect> workAreas;  // empty: the same as the monitors
        DesktopRect expected;
    } cases[] = {
        {"one monitor", {{0, 0, 1920, 1080}}, {}, {0, 0, 1920, 1080}},
        {"left of the primary", {{0, 0, 1920, 1080}, {-1280, 0, 0, 1024}}, {}, {-1280, 0, 1920, 1080}},
        {"stacked above", {{0, -1080, 1920, 0}, {0, 0, 1920, 1080}}, {}, {0, -1080, 1920, 1080}},
        {"mirrored", {{0, 0, 1280, 1024}, {0, 0, 1280, 1024}}, {}, {0, 0, 1280, 1024}},
        {"four monitors with a gap",
         {{0, 0, 1920, 1080}, {-1280, -200, 0, 824}, {1920, 0, 3200, 1024}, {0, 1080, 1024, 1848}},
         {},
         {-1280, -200, 3200, 1848}},
        {"wholly negative", {{-3000, -2000, -1000, -500}}, {}, {-3000, -2000, -1000, -500}},
        {"work area with a task bar", {{0, 0, 1920, 1080}}, {{0, 0, 1920, 1040}}, {0, 0, 1920, 1080}},
        {"work area beyond the monitor", {{0, 0, 1920, 1080}}, {{-100, -100, 4000, 4000}}, {0, 0, 1920, 1080}},
        {"null entries are skipped", {kNullEntry, {10, 20, 30, 40}, kNullEntry}, {}, {10, 20, 30, 40}},
        {"beyond the start values", {{-40000, -40000, 70000, 70000}}, {}, {-40000, -40000, 70000, 70000}},
        {"no monitor", {}, {}, {65535, 65535, -30000, -30000}},
        {"only null entries", {kNullEntry}, {}, {65535, 65535, -30000, -30000}},
        // The start values are 65535 and -30000, not the extremes of the type:
        // a monitor wholly beyond 65535 leaves left and top at the start value.
        {"small monitor far right", {{70000, 70000, 70001, 70001}}, {}, {65535, 65535, 70001, 70001}},
        {"the largest coordinates", {{kMostNegative, kMostNegative, kMostPositive, kMostPositive}}, {},
         {kMostNegative, kMostNegative, kMostPositive, kMostPositive}},
    };
    for (const auto& c : cases) {
        const HandFilledList monitors(c.monitors, c.workAreas);
        EXPECT_EQ(Text(c.expected), Text(display::ComputeDesktopBounds(monitors.List()))) << c.name;
    }
}

TEST(DesktopBounds, EncloseAnAreaOnlyWhenWideAndTall) {
    const struct {
        DesktopRect bounds;
        bool encloses;
    } cases[] = {
        {{0, 0, 1920, 1080}, true},
        {{-1280, -1080, 0, 0}, true},
        {{0, 0, 1, 1}, true},
        {display::kNoDesktopBounds, false},
        {{0, 0, 0, 1080}, false},      // no width
        {{0, 500, 1920, 500}, false},  // no height
        {{1920, 0, 0, 1080}, false},   // inverted
        {{kMostNegative, kMostNegative, kMostPositive, kMostPositive}, true},
    };
    for (const auto& c : cases) EXPECT_EQ(c.encloses, display::EnclosesArea(c.bounds)) << Text(c.bounds);
}
