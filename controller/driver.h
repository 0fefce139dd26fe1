// The one seam between the tool and the touch driver library vqlutility.dll:
// its operations. Every operation is stdcall and is bound by ordinal only
// (see vqlutility.def); handles, contexts and results are 32-bit values. Only
// controller/ (and the stand-in, which makes them) includes this header.
#pragma once

#include "driver_types.h"

extern "C" {
DRVHANDLE DRVAPI DrvOpen(const char* devicePath);
int DRVAPI DrvStart(DRVHANDLE h);
int DRVAPI DrvClose(DRVHANDLE h);
int DRVAPI DrvUnregisterNotify(DRVHANDLE h, std::int32_t zero);
int DRVAPI DrvGetCalBlock(DRVHANDLE h, unsigned char* block32);
int DRVAPI DrvGetCalTable(DRVHANDLE h, unsigned char* table232);
int DRVAPI DrvGetSettings(DRVHANDLE h, SettingsBlock* settings);
int DRVAPI DrvSetSettings(DRVHANDLE h, const SettingsBlock* settings);
int DRVAPI DrvGetBlockA(DRVHANDLE h, unsigned char* block12);
int DRVAPI DrvGetBlockB(DRVHANDLE h, unsigned char* block12);
int DRVAPI DrvGetBlockC(DRVHANDLE h, unsigned char* block12);
int DRVAPI DrvGetDeviceName(DRVHANDLE h, char* name256, std::int32_t size);
int DRVAPI DrvQuery(DRVHANDLE h, std::int32_t letter, const unsigned char* request,
                    std::int32_t requestLength, char* reply32, std::int32_t* replyLength);
int DRVAPI DrvGetCalRequest(DRVHANDLE h, std::int32_t zero);
int DRVAPI DrvIsBusy(DRVHANDLE h);
std::int32_t DRVAPI DrvCal4Prepare(DRVHANDLE h, std::int32_t zero, void* context,
                                   DrvCalDoneCallback done);
int DRVAPI DrvCal4Start(DRVHANDLE h, std::int32_t token);
int DRVAPI DrvEnumControllers(std::int32_t zero, void* context, DrvEnumCallback found);
// Bound by the tool but never called; their arguments are the library's own.
int DRVAPI DrvReserved16(DRVHANDLE h);
int DRVAPI DrvReserved31(DRVHANDLE h);
}

