#include "desktop_bounds.h"

namespace display {

DesktopRect IncludeMonitor(const DesktopRect& bounds, const DesktopRect& monitor) {
    DesktopRect grown = bounds;
    if (monitor.left < grown.left) grown.left = monitor.left;
    if (monitor.top < grown.top) grown.top = monitor.top;
    if (monitor.right > grown.right) grown.right = monitor.right;
    if (monitor.bottom > grown.bottom) grown.bottom = monitor.bottom;
    return grown;
}

DesktopRect ComputeDesktopBounds(const CMonitorList& monitors) {
    DesktopRect bounds = kNoDesktopBounds;
    for (POSITION pos = monitors.GetHeadPosition(); pos != nullptr;) {
        const CMonitorEntry* entry = monitors.GetNext(pos);
        if (entry != nullptr) bounds = IncludeMonitor(bounds, entry->m_rcMonitor);
    }
    return bounds;
}

bool EnclosesArea(const DesktopRect& bounds) {
    return bounds.right > bounds.left && bounds.bottom > bounds.top;
}

}  // namespace display
