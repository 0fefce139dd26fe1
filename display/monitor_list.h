// The monitor list: every display monitor the system reports, as CMonitorEntry
// objects owned by the list. Its desktop bounds are in desktop_bounds.h.
#pragma once

#include <windows.h>

#include "classlib/coblist.h"
#include "monitor_entry.h"

namespace display {

// Appends one entry per monitor to `monitors`, in the system's order. The
// result is the system's enumeration result.
BOOL EnumerateMonitors(CObList& monitors);
// Deletes every entry and empties the list.
void ClearMonitors(CObList& monitors);

// The system's monitor-enumeration callback: records one monitor at the tail
// of the CObList whose address is `data`; FALSE stops the enumeration.
BOOL CALLBACK OnMonitorFound(HMONITOR monitor, HDC dc, LPRECT clip, LPARAM data);

}  // namespace display
