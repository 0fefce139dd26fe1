#include "desktop_bounds.h"

#include "monitor_entry.h"

namespace display {

DesktopRect ComputeDesktopBounds(const CObList& monitors) {
    DesktopRect bounds = kNoDesktopBounds;
    for (POSITION pos = monitors.GetHeadPosition(); pos != nullptr;) {
        const CMonitorEntry* entry = static_cast<const CMonitorEntry*>(monitors.GetNext(pos));
        if (entry == nullptr) continue;
        const DesktopRect& monitor = entry->m_rcMonitor;
        if (monitor.left < bounds.left) bounds.left = monitor.left;
        if (monitor.top < bounds.top) bounds.top = monitor.top;
        if (monitor.right > bounds.right) bounds.right = monitor.right;
        if (monitor.bottom > bounds.bottom) bounds.bottom = monitor.bottom;
    }
    return bounds;
}

bool EnclosesArea(const DesktopRect& bounds) {
    return bounds.right > bounds.left && bounds.bottom > bounds.top;
}

}  // namespace display
