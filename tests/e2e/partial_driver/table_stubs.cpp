// Every operation of the driver table, doing nothing: a .def beside it picks
// which of them a test library exports, to make a library whose table lacks
// one inside its range (gap.def) or ends before its last (short.def). The
// program must find the lack from the table before its first driver call, so
// none of these is ever called.
#include "controller/driver.h"

extern "C" {
DRVHANDLE DRVAPI DrvOpen(const char*) { return kDrvOpenFailed; }
int DRVAPI DrvStart(DRVHANDLE) { return 0; }
int DRVAPI DrvClose(DRVHANDLE) { return 0; }
int DRVAPI DrvUnregisterNotify(DRVHANDLE, std::int32_t) { return 0; }
int DRVAPI DrvGetCalBlock(DRVHANDLE, unsigned char*) { return 0; }
int DRVAPI DrvGetCalTable(DRVHANDLE, unsigned char*) { return 0; }
int DRVAPI DrvGetSettings(DRVHANDLE, SettingsBlock*) { return 0; }
int DRVAPI DrvSetSettings(DRVHANDLE, const SettingsBlock*) { return 0; }
int DRVAPI DrvGetBlockA(DRVHANDLE, unsigned char*) { return 0; }
int DRVAPI DrvGetBlockB(DRVHANDLE, unsigned char*) { return 0; }
int DRVAPI DrvGetBlockC(DRVHANDLE, unsigned char*) { return 0; }
int DRVAPI DrvGetDeviceName(DRVHANDLE, char*, std::int32_t) { return 0; }
int DRVAPI DrvQuery(DRVHANDLE, std::int32_t, const unsigned char*, std::int32_t, char*, std::int32_t*) { return 0; }
int DRVAPI DrvGetCalRequest(DRVHANDLE, std::int32_t) { return 0; }
int DRVAPI DrvIsBusy(DRVHANDLE) { return 0; }
std::int32_t DRVAPI DrvCal4Prepare(DRVHANDLE, std::int32_t, void*, DrvCalDoneCallback) { return 0; }
int DRVAPI DrvCal4Start(DRVHANDLE, std::int32_t) { return 0; }
int DRVAPI DrvEnumControllers(std::int32_t, void*, DrvEnumCallback) { return 0; }
int DRVAPI DrvReserved16(DRVHANDLE) { return 0; }
int DRVAPI DrvReserved31(DRVHANDLE) { return 0; }
}
