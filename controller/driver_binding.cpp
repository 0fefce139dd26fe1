// Ordinals 16 and 31 are bound at load time like every other operation of the
// table, although the tool never calls them; referencing them here keeps them
// in the program's import table, as a loader on the target machine expects.
#include "driver.h"

extern "C" {
typedef int(DRVAPI* DrvUnusedOperation)(DRVHANDLE);
extern DrvUnusedOperation const g_drvBoundButUnused[2];
DrvUnusedOperation const g_drvBoundButUnused[2] = {&DrvReserved16, &DrvReserved31};
}
