// The one seam between the tool and the touch driver library vqlutility.dll:
// its operations. Every operation is stdcall and is bound by ordinal only
// (see vqlutility.def); handles, contexts and results are 32-bit values. Only
// controller/ (and the stand-in, which makes them) includes this header.
#pragma once

#include "driver_types.h"

extern "C" {
DRVHANDLE DRVAPI DrvOpen(const char* devicePath);                                      // 13
int DRVAPI DrvStart(DRVHANDLE h);                                                      // 15
int DRVAPI DrvClose(DRVHANDLE h);                                                      // 14
int DRVAPI DrvUnregisterNotify(DRVHANDLE h, std::int32_t zero);                        // 27
int DRVAPI DrvGetCalBlock(DRVHANDLE h, unsigned char* block32);                        // 7
int DRVAPI DrvGetCalTable(DRVHANDLE h, unsigned char* table232);                       // 26
int DRVAPI DrvGetSettings(DRVHANDLE h, SettingsBlock* settings);                       // 10
int DRVAPI DrvSetSettings(DRVHANDLE h, const SettingsBlock* settings);                 // 11
int DRVAPI DrvGetBlockA(DRVHANDLE h, unsigned char* block12);                          // 22
int DRVAPI DrvGetBlockB(DRVHANDLE h, unsigned char* block12);                          // 9
int DRVAPI DrvGetBlockC(DRVHANDLE h, unsigned char* block12);                          // 19
int DRVAPI DrvGetDeviceName(DRVHANDLE h, char* name256, std::int32_t size);            // 32
int DRVAPI DrvQuery(DRVHANDLE h, std::int32_t letter, const unsigned char* request,
                    std::int32_t requestLength, char* reply32, std::int32_t* replyLength);  // 33
int DRVAPI DrvGetCalRequest(DRVHANDLE h, std::int32_t zero);                           // 21
int DRVAPI DrvIsBusy(DRVHANDLE h);                                                     // 29
std::int32_t DRVAPI DrvCal4Prepare(DRVHANDLE h, std::int32_t zero, void* context,
                                   DrvCalDoneCallback done);                           // 17
int DRVAPI DrvCal4Start(DRVHANDLE h, std::int32_t token);                              // 28
int DRVAPI DrvEnumControllers(std::int32_t zero, void* context, DrvEnumCallback found);  // 30
// Bound by the tool but never called; their arguments are the library's own.
int DRVAPI DrvReserved16(DRVHANDLE h);                                                 // 16
int DRVAPI DrvReserved31(DRVHANDLE h);                                                 // 31
}

