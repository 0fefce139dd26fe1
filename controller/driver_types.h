// The touch driver library's types, sizes and names, without its operations:
// what the rest of the tool may know of the driver. Only controller/ calls
// the library (driver.h).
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

// The mapping rectangle inside a controller's settings, in virtual-desktop
// pixels: four little-endian words, laid out as this structure.
struct MapRect {
    std::int32_t left;
    std::int32_t top;
    std::int32_t right;
    std::int32_t bottom;
};
static_assert(sizeof(MapRect) == 16, "MapRect is four 32-bit words");

// The controller's 120-byte settings buffer; only MapRect means anything to the tool.
struct SettingsBlock {
    unsigned char bytes[kSettingsSize];
};
static_assert(sizeof(SettingsBlock) == 120, "SettingsBlock is 120 bytes");
// Where the MapRect stands in the settings block.
const int kMapRectOffset = 40;

// Enumeration callback: context, device path, a value not read. 1 = kept.
typedef int(DRVAPI* DrvEnumCallback)(void* context, const char* devicePath, std::int32_t reserved);
// Completion callback: context, a value not read, the completion record (may be null).
typedef int(DRVAPI* DrvCalDoneCallback)(void* context, std::int32_t reserved, const CalDoneInfo* info);

#if defined(_WIN32)
static_assert(sizeof(void*) == 4, "the driver library is 32-bit: contexts are 32-bit pointers");
#endif
