// The monitor list: every display monitor the system reports, as CMonitorEntry
// objects owned by the list, and the desktop bounds they span.
#pragma once

#include <windows.h>

#include "../classlib/coblist.h"
#include "monitor_entry.h"

namespace display {

// Appends one entry per monitor to `monitors`, in the system's order. The
// result is the system's enumeration result.
BOOL EnumerateMonitors(CObList& monitors);
// Deletes every entry and empties the list.
void ClearMonitors(CObList& monitors);
// The bounding box of the monitor rectangles of the list (null entries are
// skipped); inverted when the list holds none.
RECT ComputeDesktopBounds(CObList& monitors);

}  // namespace display
