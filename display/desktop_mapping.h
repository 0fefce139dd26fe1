// The mapping of every controller onto the whole virtual desktop: the desktop
// bounds written into the mapping rectangle of each controller's settings.
#pragma once

#include <windows.h>

#include "../classlib/coblist.h"

namespace display {

// For each CTouchController of `controllers` (null entries are skipped): the
// settings refreshed from the driver, `desktop` put into their mapping
// rectangle, and the block written back. Bounds that enclose no area write
// nothing. The caller guards the list.
void MapControllersOnto(CObList& controllers, const RECT& desktop);

}  // namespace display
