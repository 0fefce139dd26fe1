// The desktop bounds: the bounding box of the monitor rectangles of a monitor
// list. Pure arithmetic on rectangles without windows.h, so that the host
// build tests it under the sanitizers.
#pragma once

#include "classlib/desktop_rect.h"
#include "monitor_entry.h"

namespace display {

// Where the bounds start: inverted, so that the first monitor replaces them.
// The values are the ones the vendor's own tools start from, not the
// extremes of the type, so that a controller gets the same bounds from this
// tool as from theirs even on a desktop that reaches beyond them (a monitor
// wholly right of or below 65535 leaves left and top at 65535). With no
// monitor at all the bounds stay inverted.
const DesktopRect kNoDesktopBounds = {65535, 65535, -30000, -30000};

// `bounds` grown to take in `monitor`: each side moves out to the monitor's
// where the monitor's lies beyond it (signed comparisons; an equal value
// changes nothing).
DesktopRect IncludeMonitor(const DesktopRect& bounds, const DesktopRect& monitor);

// The bounding box of the monitor rectangles of `monitors`, from
// kNoDesktopBounds on (null entries are skipped). Work areas are not used,
// and gaps between monitors lie inside the box.
DesktopRect ComputeDesktopBounds(const CMonitorList& monitors);

// Whether the bounds enclose any area. Inverted or empty bounds would map the
// touch panel onto nothing.
bool EnclosesArea(const DesktopRect& bounds);

}  // namespace display
