// The start-up steps of bremtide.exe one at a time, in the order of
// InitInstance, up to the first DrvCal4Prepare, each stamped in milliseconds since this process was created
// (the time base of the stand-in's journal): where the start-up latency goes.
// Each run is a fresh process, so that first-call costs (the display driver,
// the registry, the file cache) fall where they fall in the tool.
//   startup_steps.exe OUTPUT   writes one "step milliseconds" line per step,
//                              and "call_us" with the microseconds of one driver call
#include <windows.h>

#include <cstdio>

#include "app/auto_cal_app.h"
#include "app/elevation.h"
#include "app/run_event.h"
#include "support/auto_cal_app_probe.h"
#include "controller/driver.h"
#include "runlog/run_log.h"
#include "file_time.h"

namespace {

CAutoCalApp theApp;

int DRVAPI IgnoreController(void*, const char*, std::int32_t) { return 0; }

double SinceProcessCreation() {
    FILETIME created, exited, kernel, user, now;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    GetSystemTimeAsFileTime(&now);
    return MillisecondsBetween(created, now);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int) {
    struct Stamp {
        const char* step;
        double ms;
    } stamps[20];
    int n = 0;
    stamps[n++] = {"entry", SinceProcessCreation()};
    theApp.SetCurrentHandles(instance);

    theApp.IsAnotherRunUnderWay();
    stamps[n++] = {"mutex", SinceProcessCreation()};

    theApp.StartRunLog();
    stamps[n++] = {"log", SinceProcessCreation()};

    RegistrySettings settings = {0, 0, 0};
    theApp.ReadRegistrySettings(&settings);
    stamps[n++] = {"registry", SinceProcessCreation()};

    PrepareRunEvent();
    stamps[n++] = {"event_source", SinceProcessCreation()};

    AutoCalAppProbe::LanguageOf(theApp) = CAutoCalApp::LanguageIndexOf(settings.dwLanguageID);
    theApp.LoadMessageTable();
    stamps[n++] = {"language", SinceProcessCreation()};

    theApp.CollectMonitors();
    stamps[n++] = {"monitors", SinceProcessCreation()};

    theApp.LoadAppearance();
    stamps[n++] = {"appearance", SinceProcessCreation()};

    theApp.BindDriverLibrary();
    stamps[n++] = {"binding", SinceProcessCreation()};

    // The stand-in alone: it reads its scenario afresh for every enumeration;
    // the first also pays its first reads, which the tool's own enumeration
    // would pay otherwise.
    DrvEnumControllers(0, nullptr, IgnoreController);
    stamps[n++] = {"first_enumeration", SinceProcessCreation()};
    DrvEnumControllers(0, nullptr, IgnoreController);
    stamps[n++] = {"enumeration", SinceProcessCreation()};

    theApp.RefreshControllers();
    stamps[n++] = {"discovery", SinceProcessCreation()};

    elevation::CheckRights();
    stamps[n++] = {"rights", SinceProcessCreation()};

    theApp.ApplyDesktopMapping();
    stamps[n++] = {"mapping", SinceProcessCreation()};

    // The calibration loop's first steps up to DrvCal4Prepare: the busy
    // question of the first controller and the hidden mouse cursor.
    CObList& controllers = AutoCalAppProbe::ControllersOf(theApp);
    if (!controllers.IsEmpty()) static_cast<CTouchController*>(controllers.GetHead())->IsBusy();
    stamps[n++] = {"busy", SinceProcessCreation()};
    HideMouseCursor();
    stamps[n++] = {"cursor", SinceProcessCreation()};

    // What one call of the stand-in costs (it journals every call): most of
    // discovery and mapping is this, times the calls.
    double callUs = 0;
    if (!AutoCalAppProbe::ControllersOf(theApp).IsEmpty()) {
        const DRVHANDLE h = static_cast<CTouchController*>(AutoCalAppProbe::ControllersOf(theApp).GetHead())->Handle();
        const int calls = 200;
        const double before = SinceProcessCreation();
        for (int i = 0; i < calls; ++i) DrvGetCalRequest(h, 0);
        callUs = (SinceProcessCreation() - before) * 1000.0 / calls;
    }

    theApp.ClearControllers();
    theApp.ClearMonitors();
    runlog::Close();
    FILE* out = std::fopen(commandLine, "w");
    if (out == nullptr) return 1;
    for (int i = 0; i < n; ++i) std::fprintf(out, "%s %.3f\n", stamps[i].step, stamps[i].ms);
    std::fprintf(out, "call_us %.3f\n", callUs);
    std::fclose(out);
    return 0;
}
