// Only the work that the job itself cannot avoid, with nothing of the tool's
// own: the monitors enumerated into the desktop bounds; every controller
// enumerated, opened, started and queried with the driver calls that decide
// whether it is kept and whether it asks for calibration; the bounds written
// into each one's settings (read first, since the other bytes must go back as
// they were); the first controller asked whether it is busy and its
// calibration started. It makes those calls in the order bremtide.exe makes
// them, and ends when that calibration reports its end. The start-up
// benchmark sets bremtide.exe beside it, so that the difference is the tool's
// own cost: its reads, its log, its bookkeeping. It loads vqlutility.dll as
// bremtide.exe does (bound by ordinal at load time), and is a GUI program like it.
#include <windows.h>

#include <cstring>

#include "controller/driver.h"

namespace {

const int kMostControllers = 256;

struct Controllers {
    DRVHANDLE handles[kMostControllers];
    int count;
};

BOOL CALLBACK OnMonitor(HMONITOR monitor, HDC, LPRECT, LPARAM data) {
    RECT& bounds = *reinterpret_cast<RECT*>(data);
    MONITORINFO info;
    info.cbSize = sizeof info;
    if (!GetMonitorInfoA(monitor, &info)) return FALSE;
    if (info.rcMonitor.left < bounds.left) bounds.left = info.rcMonitor.left;
    if (info.rcMonitor.top < bounds.top) bounds.top = info.rcMonitor.top;
    if (info.rcMonitor.right > bounds.right) bounds.right = info.rcMonitor.right;
    if (info.rcMonitor.bottom > bounds.bottom) bounds.bottom = info.rcMonitor.bottom;
    return TRUE;
}

int Query(DRVHANDLE h, char letter) {
    const unsigned char request[3] = {0x0A, 0x01, static_cast<unsigned char>(letter)};
    char reply[kQueryReplySize] = {};
    std::int32_t replyLength = kQueryReplySize;
    return DrvQuery(h, letter, request, 3, reply, &replyLength);
}

// The calls that keep a controller, in the job's order; false at the first
// that fails, as the job then drops the controller.
bool StartAndQuery(DRVHANDLE h) {
    unsigned char block[kPropertyBlockSize];
    unsigned char calBlock[kCalBlockSize];
    char name[kDeviceNameSize] = {};
    SettingsBlock settings;
    DrvStart(h);
    return DrvGetBlockC(h, block) != 0 && DrvGetCalBlock(h, calBlock) != 0 &&
           DrvGetDeviceName(h, name, kDeviceNameSize) != 0 && DrvGetBlockA(h, block) != 0 &&
           DrvGetSettings(h, &settings) != 0 && Query(h, 'D') != 0 && DrvGetBlockB(h, block) != 0 &&
           Query(h, 'F') != 0;
}

void Close(DRVHANDLE h) {
    DrvUnregisterNotify(h, 0);
    DrvClose(h);
}

int DRVAPI OnController(void* context, const char* devicePath, std::int32_t) {
    Controllers& controllers = *static_cast<Controllers*>(context);
    if (controllers.count == kMostControllers || devicePath == nullptr) return 0;
    DRVHANDLE h = DrvOpen(devicePath);
    if (h == kDrvOpenFailed) return 0;
    // No handle at the first open: the job opens it once more by its path.
    if (h == kDrvNoHandle) h = DrvOpen(devicePath);
    if (h == kDrvNoHandle || h == kDrvOpenFailed) return 0;
    if (!StartAndQuery(h)) {
        Close(h);
        return 0;
    }
    DrvGetCalRequest(h, 0);
    controllers.handles[controllers.count++] = h;
    return 1;
}

int DRVAPI OnDone(void*, std::int32_t, const CalDoneInfo*) {
    PostQuitMessage(0);
    return 1;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    RECT bounds = {65535, 65535, -30000, -30000};
    EnumDisplayMonitors(nullptr, nullptr, OnMonitor, reinterpret_cast<LPARAM>(&bounds));

    static Controllers controllers;
    DrvEnumControllers(0, &controllers, OnController);
    if (controllers.count == 0) return 1;

    const MapRect map = {bounds.left, bounds.top, bounds.right, bounds.bottom};
    for (int i = 0; i < controllers.count; ++i) {
        SettingsBlock settings;
        DrvGetSettings(controllers.handles[i], &settings);
        std::memcpy(settings.bytes + kMapRectOffset, &map, sizeof map);
        DrvSetSettings(controllers.handles[i], &settings);
    }

    DrvIsBusy(controllers.handles[0]);
    const std::int32_t token = DrvCal4Prepare(controllers.handles[0], 0, nullptr, OnDone);
    DrvCal4Start(controllers.handles[0], token);
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    for (int i = 0; i < controllers.count; ++i) Close(controllers.handles[i]);
    return 0;
}
