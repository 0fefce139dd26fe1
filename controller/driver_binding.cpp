// Ordinals 16 and 31 are bound like every other operation of the table,
// although the tool never calls them; referencing them here keeps them in the
// program's (delay-)import table, as the driver table expects.
#include "driver.h"

extern "C" {
typedef int(DRVAPI* DrvUnusedOperation)(DRVHANDLE);
extern DrvUnusedOperation const g_drvBoundButUnused[2];
DrvUnusedOperation const g_drvBoundButUnused[2] = {&DrvReserved16, &DrvReserved31};
}
