#include "desktop_bounds.h"

DesktopRect IncludeMonitor(const DesktopRect& bounds, const DesktopRect& monitor) {
    DesktopRect grown = bounds;
    if (monitor.left < grown.left) grown.left = monitor.left;
    if (monitor.top < grown.top) grown.top = monitor.top;
    if (monitor.right > grown.right) grown.right = monitor.right;
    if (monitor.bottom > grown.bottom) grown.bottom = monitor.bottom;
    return grown;
}

bool EnclosesArea(const DesktopRect& bounds) {
    return bounds.right > bounds.left && bounds.bottom > bounds.top;
}
