// The monitor list against the real monitors of the (Wine) desktop.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/desktop_bounds.h"
#include "display/monitor_entry.h"
#include "display/monitor_list.h"

namespace {

std::string Text(const DesktopRect& rc) {
    return "(" + std::to_string(rc.left) + "," + std::to_string(rc.top) + "," + std::to_string(rc.right) +
           "," + std::to_string(rc.bottom) + ")";
}
std::string Text(const RECT& rc) { return Text(DesktopRect{rc.left, rc.top, rc.right, rc.bottom}); }

bool Same(const DesktopRect& a, const DesktopRect& b) { return Text(a) == Text(b); }

// Counts its own destruction, so that ClearMonitors can be seen deleting.
class CountedEntry : public CMonitorEntry {
public:
    explicit CountedEntry(int* destroyed) : m_pDestroyed(destroyed) {}
    ~CountedEntry() override { ++*m_pDestroyed; }
    int* m_pDestroyed;
};

class MonitorList : public ::testing::Test {
protected:
    void TearDown() override { display::ClearMonitors(m_list); }

    std::vector<CMonitorEntry*> Entries() {
        std::vector<CMonitorEntry*> entries;
        for (POSITION pos = m_list.GetHeadPosition(); pos != nullptr;)
            entries.push_back(m_list.GetNext(pos));
        return entries;
    }
    LPARAM ListData() { return reinterpret_cast<LPARAM>(&m_list); }

    CMonitorList m_list;
};

}  // namespace

TEST_F(MonitorList, RecordsARealMonitorAsTheSystemDescribesIt) {
    const POINT origin = {0, 0};
    HMONITOR primary = MonitorFromPoint(origin, MONITOR_DEFAULTTOPRIMARY);
    ASSERT_NE(nullptr, primary);
    MONITORINFOEXA expected;
    expected.cbSize = sizeof expected;
    ASSERT_TRUE(GetMonitorInfoA(primary, &expected));

    EXPECT_NE(FALSE, display::OnMonitorFound(primary, nullptr, nullptr, ListData()));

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
    ASSERT_NE(FALSE, display::OnMonitorFound(primary, nullptr, nullptr, ListData()));
    ASSERT_NE(FALSE, display::OnMonitorFound(primary, nullptr, nullptr, ListData()));
    const DesktopRect first = Entries()[0]->m_rcMonitor;

    HMONITOR invalid = reinterpret_cast<HMONITOR>(static_cast<ULONG_PTR>(0x7ead0000));
    MONITORINFOEXA probe;
    probe.cbSize = sizeof probe;
    ASSERT_FALSE(GetMonitorInfoA(invalid, &probe)) << "the handle must be one the system rejects";

    EXPECT_EQ(FALSE, display::OnMonitorFound(invalid, nullptr, nullptr, ListData()));
    ASSERT_EQ(2u, Entries().size()) << "the earlier entries stay, the failed monitor gets none";
    EXPECT_TRUE(Same(first, Entries()[0]->m_rcMonitor));
    EXPECT_TRUE(Same(first, Entries()[1]->m_rcMonitor));
}

TEST_F(MonitorList, EnumerationCoversTheWholeVirtualScreen) {
    EXPECT_NE(FALSE, display::EnumerateMonitors(m_list));
    const std::vector<CMonitorEntry*> entries = Entries();
    EXPECT_EQ(static_cast<size_t>(GetSystemMetrics(SM_CMONITORS)), entries.size());
    int primaries = 0;
    for (const CMonitorEntry* entry : entries) primaries += (entry->m_dwFlags & MONITORINFOF_PRIMARY) ? 1 : 0;
    EXPECT_EQ(1, primaries);

    const DesktopRect bounds = display::ComputeDesktopBounds(m_list);
    const int x = GetSystemMetrics(SM_XVIRTUALSCREEN);
    const int y = GetSystemMetrics(SM_YVIRTUALSCREEN);
    EXPECT_EQ(Text(DesktopRect{x, y, x + GetSystemMetrics(SM_CXVIRTUALSCREEN), y + GetSystemMetrics(SM_CYVIRTUALSCREEN)}),
              Text(bounds));
}

TEST_F(MonitorList, EnumeratingAgainAppendsWithoutEmptyingFirst) {
    display::EnumerateMonitors(m_list);
    const size_t once = Entries().size();
    ASSERT_GT(once, 0u);
    display::EnumerateMonitors(m_list);
    EXPECT_EQ(2 * once, Entries().size());
}

TEST_F(MonitorList, ClearMonitorsDeletesEveryEntryAndEmptiesTheList) {
    display::ClearMonitors(m_list);
    EXPECT_TRUE(m_list.IsEmpty()) << "an empty list stays empty";

    int destroyed = 0;
    m_list.AddTail(new CountedEntry(&destroyed));
    m_list.AddTail(nullptr);
    m_list.AddTail(new CountedEntry(&destroyed));
    display::ClearMonitors(m_list);
    EXPECT_EQ(2, destroyed);
    EXPECT_TRUE(m_list.IsEmpty());
}
