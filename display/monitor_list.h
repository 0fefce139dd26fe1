// The monitor list: every display monitor the system reports, as CMonitorEntry
// objects owned by the list's owner. Its desktop bounds are in desktop_bounds.h.
#pragma once

#include <windows.h>

#include "monitor_entry.h"

namespace display {

// Appends one entry per monitor to `monitors`, in the system's order. The
// result is the system's enumeration result.
BOOL EnumerateMonitors(CMonitorList& monitors);
// Deletes every entry and empties the list.
void ClearMonitors(CMonitorList& monitors);

// The system's monitor-enumeration callback: records one monitor at the tail
// of the CMonitorList whose address is `data`; FALSE stops the enumeration.
BOOL CALLBACK OnMonitorFound(HMONITOR monitor, HDC dc, LPRECT clip, LPARAM data);

}  // namespace display
