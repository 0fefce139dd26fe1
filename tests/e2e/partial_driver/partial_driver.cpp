// A library named vqlutility.dll that has only one operation of the driver
// table (DrvOpen, ordinal 13), as a driver package of another kind might:
// the program must find the lack before its first driver call.
#include <windows.h>

extern "C" int WINAPI DrvOpen(const char*) {
    return -1;
}
