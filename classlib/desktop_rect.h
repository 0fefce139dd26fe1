// A rectangle in virtual-desktop pixels: left, top, right, bottom, with right
// and bottom exclusive. The tool's one rectangle type, for a monitor, the
// desktop bounds and a controller's mapping: four signed 32-bit values, the
// width of the driver library's, and no windows.h, so that the bounds
// arithmetic builds on the host. (MapRect in controller/driver_types.h is only the
// driver's byte layout inside the settings block.)
#pragma once

#include <cstdint>

struct DesktopRect {
    std::int32_t left;
    std::int32_t top;
    std::int32_t right;
    std::int32_t bottom;
};
