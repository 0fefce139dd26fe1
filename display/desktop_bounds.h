// The desktop bounds: the bounding box of every monitor rectangle, in
// virtual-desktop pixels (left, top, right, bottom; right and bottom
// exclusive). Pure arithmetic without windows.h, so that the host build tests
// it under the sanitizers.
#pragma once

#include <cstdint>

struct DesktopRect {
    std::int32_t left;
    std::int32_t top;
    std::int32_t right;
    std::int32_t bottom;
};

// Where the bounds start: inverted, so that any monitor replaces them. With no
// monitor at all they stay inverted.
const DesktopRect kNoDesktopBounds = {65535, 65535, -30000, -30000};

// The bounds grown to take in one more monitor rectangle.
DesktopRect IncludeMonitor(const DesktopRect& bounds, const DesktopRect& monitor);

// Whether the bounds enclose any area. Inverted or empty bounds would map the
// touch panel onto nothing.
bool EnclosesArea(const DesktopRect& bounds);
