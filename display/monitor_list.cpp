// The monitor list: every display monitor the system reports at start-up, and
// its deletion at shut-down.
#include "monitor_list.h"

#include <cstring>
#include <new>

#include "runlog/run_log.h"

// The record GetMonitorInfoA fills: size, two rectangles, flags, 32-character name.
static_assert(sizeof(MONITORINFOEXA) == 72, "MONITORINFOEXA is 72 bytes");

namespace {

DesktopRect DesktopRectOf(const RECT& rc) { return DesktopRect{rc.left, rc.top, rc.right, rc.bottom}; }

}  // namespace

namespace display {

BOOL CALLBACK OnMonitorFound(HMONITOR monitor, HDC, LPRECT, LPARAM data) {
    CMonitorList* list = reinterpret_cast<CMonitorList*>(data);
    CMonitorEntry* entry = new (std::nothrow) CMonitorEntry;
    if (entry == nullptr) return FALSE;

    MONITORINFOEXA info;
    std::memset(&info, 0, sizeof info);
    info.cbSize = sizeof info;
    const BOOL described = GetMonitorInfoA(monitor, &info);
    if (!described) {
        runlog::Line("monitor %u cannot be described (error %lu): the enumeration ends",
                     static_cast<unsigned>(list->GetCount() + 1), GetLastError());
        delete entry;
        return FALSE;
    }

    // Nothing may unwind through the system's enumeration, so running out of
    // memory here ends the enumeration like a failed allocation above.
    try {
        entry->m_rcMonitor = DesktopRectOf(info.rcMonitor);
        entry->m_rcWork = DesktopRectOf(info.rcWork);
        entry->m_dwFlags = info.dwFlags;
        // The name ends at its zero, and never takes more than 31 characters.
        const size_t limit = sizeof info.szDevice - 1;
        const void* end = std::memchr(info.szDevice, 0, limit);
        const size_t nameLength = end ? static_cast<size_t>(static_cast<const char*>(end) - info.szDevice) : limit;
        entry->m_strDevice = CString(info.szDevice, static_cast<int>(nameLength));
        list->AddTail(entry);
    } catch (const std::bad_alloc&) {
        delete entry;
        return FALSE;
    }
    return described;
}

BOOL EnumerateMonitors(CMonitorList& monitors) {
    SetLastError(ERROR_SUCCESS);
    const BOOL enumerated = EnumDisplayMonitors(nullptr, nullptr, OnMonitorFound, reinterpret_cast<LPARAM>(&monitors));
    if (!enumerated) runlog::Line("the monitor enumeration ended early (error %lu)", GetLastError());
    return enumerated;
}

void ClearMonitors(CMonitorList& monitors) {
    POSITION pos = monitors.GetHeadPosition();
    while (pos != nullptr) delete monitors.GetNext(pos);
    monitors.RemoveAll();
}

}  // namespace display
