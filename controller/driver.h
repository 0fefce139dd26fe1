// The one seam between the tool and the touch driver library vqlutility.dll.
// Every operation is stdcall and is bound by ordinal only (see vqlutility.def);
// handles, contexts and results are 32-bit values.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(_WIN32)
#define DRVAPI __stdcall
#else
#define DRVAPI
#endif

// The opaque value DrvOpen returns: 0 = not open, -1 = the open failed.
typedef std::int32_t DRVHANDLE;
const DRVHANDLE kDrvNoHandle = 0;
const DRVHANDLE kDrvOpenFailed = -1;

// The class of the library's calibration window: the run watches for it while
// a calibration is under way and waits for it to go at the end.
const char kCalibrationWindowClass[] = "Corvan4PtCalibration";

const int kCalBlockSize = 32;
const int kCalTableSize = 232;
const int kSettingsSize = 120;
const int kPropertyBlockSize = 12;
const int kDeviceNameSize = 256;
const int kQueryReplySize = 32;

// What the library hands to the completion callback at the end of a calibration.
struct CalDoneInfo {
    std::int32_t reserved0;
    std::int32_t hDevice;   // byte offset 4: the controller whose calibration ended
    std::int32_t nStatus;   // byte offset 8: 0 on success
    std::int32_t nResult;   // byte offset 12: 1 on success
};
static_assert(offsetof(CalDoneInfo, hDevice) == 4, "CalDoneInfo handle at offset 4");
static_assert(offsetof(CalDoneInfo, nStatus) == 8, "CalDoneInfo status at offset 8");
static_assert(offsetof(CalDoneInfo, nResult) == 12, "CalDoneInfo result at offset 12");

// The mapping rectangle inside a controller's settings, in virtual-desktop pixels.
struct MapRect {
    std::int32_t left;
    std::int32_t top;
    std::int32_t right;
    std::int32_t bottom;
};

// The controller's 120-byte settings buffer; only MapRect means anything to the tool.
struct SettingsBlock {
    unsigned char bytes[kSettingsSize];
};
static_assert(sizeof(SettingsBlock) == 120, "SettingsBlock is 120 bytes");
const int kMapRectOffset = 40;   // left 40, top 44, right 48, bottom 52

// Enumeration callback: context, device path, a value not read. 1 = kept.
typedef int(DRVAPI* DrvEnumCallback)(void* context, const char* devicePath, std::int32_t reserved);
// Completion callback: context, a value not read, the completion record (may be null).
typedef int(DRVAPI* DrvCalDoneCallback)(void* context, std::int32_t reserved, const CalDoneInfo* info);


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

#if defined(_WIN32)
static_assert(sizeof(void*) == 4, "the driver library is 32-bit: contexts are 32-bit pointers");
#endif
