// The start-up steps of bremtide.exe one at a time, in the order of
// InitInstance, up to the first DrvCal4Prepare, each stamped in milliseconds since this process was created
// (the time base of the stand-in's journal): where the start-up latency goes.
// Each run is a fresh process, so that first-call costs (the display driver,
// the registry, the file cache) fall where they fall in the tool.
//   startup_steps.exe OUTPUT   writes one "step milliseconds" line per step,
//                              "call_us" with the microseconds of one driver call,
//                              and "own_discovery_ms" and "own_mapping_ms": the tool's
//                              own work of discovery and mapping for every controller
#include <windows.h>

#include <cstdio>

#include "app/auto_cal_app.h"
#include "app/elevation.h"
#include "app/run_event.h"
#include "support/auto_cal_app_probe.h"
#include "controller/discovery.h"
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

    const int count = static_cast<int>(controllers.GetCount());
    theApp.ClearControllers();

    // Discovery's and the mapping's own work for each controller, measured
    // alone: each controller's path added as the enumeration's callback adds
    // it, without the stand-in's enumeration around it, whose reading of the
    // scenario spreads far more than this work takes.
    CObList again(10);
    const double addingFrom = SinceProcessCreation();
    for (int i = 1; i <= count; ++i) {
        char path[32];
        std::snprintf(path, sizeof path, "\\\\?\\sim#ctrl%d", i);
        controller::AddFoundController(again, path);
    }
    const double mappingFrom = SinceProcessCreation();
    for (POSITION pos = again.GetHeadPosition(); pos != nullptr;)
        static_cast<CTouchController*>(again.GetNext(pos))->WriteMapRect(AutoCalAppProbe::DesktopOf(theApp));
    const double mappingTo = SinceProcessCreation();
    const int kept = static_cast<int>(again.GetCount());
    controller::DeleteControllers(again);

    theApp.ClearMonitors();
    runlog::Close();
    FILE* out = std::fopen(commandLine, "w");
    if (out == nullptr) return 1;
    for (int i = 0; i < n; ++i) std::fprintf(out, "%s %.3f\n", stamps[i].step, stamps[i].ms);
    std::fprintf(out, "call_us %.3f\n", callUs);
    if (kept == count && count > 0) {
        std::fprintf(out, "own_discovery_ms %.3f\n", mappingFrom - addingFrom);
        std::fprintf(out, "own_mapping_ms %.3f\n", mappingTo - mappingFrom);
    }
    std::fclose(out);
    return 0;
}
