// The least a program can do to start one calibration: it loads vqlutility.dll
// the way bremtide.exe does (bound by ordinal at load time), opens the first
// controller by its known path, prepares and starts its calibration, and ends
// when the calibration reports its end. The start-up benchmark sets bremtide.exe
// beside it. A GUI program, like bremtide.exe.
#include <windows.h>

#include "controller/driver.h"

namespace {

int DRVAPI OnDone(void*, std::int32_t, const CalDoneInfo*) {
    PostQuitMessage(0);
    return 1;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    const DRVHANDLE h = DrvOpen("dev1");
    if (h == kDrvNoHandle || h == kDrvOpenFailed) return 1;
    const std::int32_t token = DrvCal4Prepare(h, 0, nullptr, OnDone);
    DrvCal4Start(h, token);
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return 0;
}
