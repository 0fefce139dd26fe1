// The monitor list against the real monitors of the (Wine) desktop, and the
// desktop bounds over hand-filled lists.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/auto_cal_app.h"
#include "display/monitor_entry.h"

namespace {

std::string Text(const RECT& rc) {
    return "(" + std::to_string(rc.left) + "," + std::to_string(rc.top) + "," + std::to_string(rc.right) +
           "," + std::to_string(rc.bottom) + ")";
}

bool Same(const RECT& a, const RECT& b) { return Text(a) == Text(b); }

RECT Rect(LONG left, LONG top, LONG right, LONG bottom) {
    RECT rc = {left, top, right, bottom};
    return rc;
}

// Counts its own destruction, so that ClearMonitors can be seen deleting.
class CountedEntry : public CMonitorEntry {
public:
    explicit CountedEntry(int* destroyed) : m_pDestroyed(destroyed) {}
    ~CountedEntry() override { ++*m_pDestroyed; }
    int* m_pDestroyed;
};

class MonitorList : public ::testing::Test {
protected:
    void TearDown() override { m_app.ClearMonitors(); }

    std::vector<CMonitorEntry*> Entries() {
        std::vector<CMonitorEntry*> entries;
        for (POSITION pos = m_app.m_monitorList.GetHeadPosition(); pos != nullptr;)
            entries.push_back(static_cast<CMonitorEntry*>(m_app.m_monitorList.GetNext(pos)));
        return entries;
    }
    LPARAM ListData() { return reinterpret_cast<LPARAM>(&m_app.m_monitorList); }

    CAutoCalApp m_app;
};

}  // namespace

TEST_F(MonitorList, RecordsARealMonitorAsTheSystemDescribesIt) {
    const POINT origin = {0, 0};
    HMONITOR primary = MonitorFromPoint(origin, MONITOR_DEFAULTTOPRIMARY);
    ASSERT_NE(nullptr, primary);
    MONITORINFOEXA expected;
    expected.cbSize = sizeof expected;
    ASSERT_TRUE(GetMonitorInfoA(primary, &expected));

    EXPECT_NE(FALSE, OnMonitorFound(primary, nullptr, nullptr, ListData()));

    ASSERT_EQ(1u, Entries().size());
    const CMonitorEntry& entry = *Entries()[0];
    EXPECT_EQ(Text(expected.rcMonitor), Text(entry.m_rcMonitor));
    EXPECT_EQ(Text(expected.rcWork), Text(entry.m_rcWork));
    EXPECT_EQ(expected.dwFlags, entry.m_dwFlags);
    EXPECT_NE(0u, entry.m_dwFlags & MONITORINFOF_PRIMARY) << "the monitor at the origin is the primary";
    EXPECT_STREQ(expected.szDevice, entry.m_strDevice);
    EXPECT_FALSE(entry.m_strDevice.IsEmpty());
    EXPECT_LT(entry.m_strDevice.GetLength(), 32);
}

TEST_F(MonitorList, AMonitorTheSystemCannotDescribeStopsTheEnumeration) {
    const POINT origin = {0, 0};
    HMONITOR primary = MonitorFromPoint(origin, MONITOR_DEFAULTTOPRIMARY);
    ASSERT_NE(FALSE, OnMonitorFound(primary, nullptr, nullptr, ListData()));
    ASSERT_NE(FALSE, OnMonitorFound(primary, nullptr, nullptr, ListData()));
    const RECT first = Entries()[0]->m_rcMonitor;

    HMONITOR invalid = reinterpret_cast<HMONITOR>(static_cast<ULONG_PTR>(0x7ead0000));
    MONITORINFOEXA probe;
    probe.cbSize = sizeof probe;
    ASSERT_FALSE(GetMonitorInfoA(invalid, &probe)) << "the handle must be one the system rejects";

    EXPECT_EQ(FALSE, OnMonitorFound(invalid, nullptr, nullptr, ListData()));
    ASSERT_EQ(2u, Entries().size()) << "the earlier entries stay, the failed monitor gets none";
    EXPECT_TRUE(Same(first, Entries()[0]->m_rcMonitor));
    EXPECT_TRUE(Same(first, Entries()[1]->m_rcMonitor));
}

TEST_F(MonitorList, EnumerationCoversTheWholeVirtualScreen) {
    EXPECT_NE(FALSE, m_app.EnumerateMonitors());
    const std::vector<CMonitorEntry*> entries = Entries();
    EXPECT_EQ(static_cast<size_t>(GetSystemMetrics(SM_CMONITORS)), entries.size());
    int primaries = 0;
    for (const CMonitorEntry* entry : entries) primaries += (entry->m_dwFlags & MONITORINFOF_PRIMARY) ? 1 : 0;
    EXPECT_EQ(1, primaries);

    m_app.ComputeDesktopBounds();
    const int x = GetSystemMetrics(SM_XVIRTUALSCREEN);
    const int y = GetSystemMetrics(SM_YVIRTUALSCREEN);
    EXPECT_EQ(Text(Rect(x, y, x + GetSystemMetrics(SM_CXVIRTUALSCREEN), y + GetSystemMetrics(SM_CYVIRTUALSCREEN))),
              Text(m_app.m_rcDesktop));
}

TEST_F(MonitorList, EnumeratingAgainAppendsWithoutEmptyingFirst) {
    m_app.EnumerateMonitors();
    const size_t once = Entries().size();
    ASSERT_GT(once, 0u);
    m_app.EnumerateMonitors();
    EXPECT_EQ(2 * once, Entries().size());
}

TEST_F(MonitorList, ClearMonitorsDeletesEveryEntryAndEmptiesTheList) {
    m_app.ClearMonitors();
    EXPECT_TRUE(m_app.m_monitorList.IsEmpty()) << "an empty list stays empty";

    int destroyed = 0;
    m_app.m_monitorList.AddTail(new CountedEntry(&destroyed));
    m_app.m_monitorList.AddTail(nullptr);
    m_app.m_monitorList.AddTail(new CountedEntry(&destroyed));
    m_app.ClearMonitors();
    EXPECT_EQ(2, destroyed);
    EXPECT_TRUE(m_app.m_monitorList.IsEmpty());
}

namespace {

struct BoundsCase {
    const char* name;
    std::vector<RECT> monitors;   // a rectangle of 0,0,0,0 here stands for a null pointer
    std::vector<RECT> workAreas;  // empty: the same as the monitors
    RECT expected;
};

}  // namespace

TEST_F(MonitorList, DesktopBoundsAreTheBoundingBoxOfTheMonitorRectangles) {
    const RECT none = Rect(0, 0, 0, 0);
    const std::vector<BoundsCase> cases = {
        {"one monitor", {Rect(0, 0, 1920, 1080)}, {}, Rect(0, 0, 1920, 1080)},
        {"left of the primary", {Rect(0, 0, 1920, 1080), Rect(-1280, 0, 0, 1024)}, {}, Rect(-1280, 0, 1920, 1080)},
        {"stacked above", {Rect(0, -1080, 1920, 0), Rect(0, 0, 1920, 1080)}, {}, Rect(0, -1080, 1920, 1080)},
        {"mirrored", {Rect(0, 0, 1280, 1024), Rect(0, 0, 1280, 1024)}, {}, Rect(0, 0, 1280, 1024)},
        {"work area with a task bar",
         {Rect(0, 0, 1920, 1080)}, {Rect(0, 0, 1920, 1040)}, Rect(0, 0, 1920, 1080)},
        {"four monitors with a gap",
         {Rect(0, 0, 1920, 1080), Rect(-1280, -200, 0, 824), Rect(1920, 0, 3200, 1024), Rect(0, 1080, 1024, 1848)},
         {}, Rect(-1280, -200, 3200, 1848)},
        {"wholly negative", {Rect(-3000, -2000, -1000, -500)}, {}, Rect(-3000, -2000, -1000, -500)},
        {"beyond the start values", {Rect(-40000, -40000, 70000, 70000)}, {}, Rect(-40000, -40000, 70000, 70000)},
        {"null entries are skipped", {none, Rect(10, 20, 30, 40), none}, {}, Rect(10, 20, 30, 40)},
        {"no monitor", {}, {}, Rect(65535, 65535, -30000, -30000)},
        {"only null entries", {none}, {}, Rect(65535, 65535, -30000, -30000)},
        // The start values are 65535 and -30000, not the extremes of the type: a
        // monitor wholly beyond 65535 leaves left and top at the start value.
        {"small monitor far right", {Rect(70000, 70000, 70001, 70001)}, {}, Rect(65535, 65535, 70001, 70001)},
    };
    for (const BoundsCase& c : cases) {
        m_app.ClearMonitors();
        for (size_t i = 0; i < c.monitors.size(); ++i) {
            if (Same(c.monitors[i], none)) {
                m_app.m_monitorList.AddTail(nullptr);
                continue;
            }
            CMonitorEntry* entry = new CMonitorEntry;
            entry->m_rcMonitor = c.monitors[i];
            entry->m_rcWork = i < c.workAreas.size() ? c.workAreas[i] : c.monitors[i];
            m_app.m_monitorList.AddTail(entry);
        }
        m_app.m_rcDesktop = Rect(1, 2, 3, 4);
        m_app.ComputeDesktopBounds();
        EXPECT_EQ(Text(c.expected), Text(m_app.m_rcDesktop)) << c.name;
    }
}
