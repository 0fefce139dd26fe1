// The start-up steps of bremtide.exe one at a time, in the order of
// InitInstance, up to the first DrvCal4Start, each stamped in milliseconds since this process was created
// (the time base of the stand-in's journal): where the start-up latency goes.
// Each run is a fresh process, so that first-call costs (the display driver,
// the registry, the file cache) fall where they fall in the tool.
//   startup_steps.exe OUTPUT   writes one "step milliseconds" line per step,
//                              "call_us" with the microseconds of one driver call,
//                              "own_ms": discovery's and the mapping's work for every
//                              controller, and "calls_ms": the stand-in's part of it
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/auto_cal_app.h"
#include "app/elevation.h"
#include "app/run_end_event.h"
#include "support/auto_cal_app_probe.h"
#include "controller/discovery.h"
#include "controller/driver.h"
#include "runlog/run_log.h"
#include "file_time.h"

namespace {

CAutoCalApp theApp;

int DRVAPI IgnoreController(void*, const char*, std::int32_t) { return 0; }
int DRVAPI IgnoreEnd(void*, std::int32_t, const CalDoneInfo*) { return 0; }

double SinceProcessCreation() {
    FILETIME created, exited, kernel, user, now;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    GetSystemTimeAsFileTime(&now);
    return MillisecondsBetween(created, now);
}

// The 13 driver calls that discovery and mapping make for each controller,
// and nothing else: the stand-in's part of their time (a driver library's
// own); its milliseconds for all of them.
double DriverCallsAloneMs(const std::vector<std::string>& paths) {
    double callsMs = 0;
    for (const std::string& path : paths) {
        SettingsBlock settings;
        unsigned char block[kCalBlockSize], property[kPropertyBlockSize];
        char name[kDeviceNameSize], reply[kQueryReplySize];
        const unsigned char request[3] = {0x0A, 0x01, 'D'};
        std::int32_t replyLength = kQueryReplySize;
        const double from = SinceProcessCreation();
        const DRVHANDLE h = DrvOpen(path.c_str());
        DrvStart(h);
        DrvGetBlockC(h, property);
        DrvGetCalBlock(h, block);
        DrvGetDeviceName(h, name, kDeviceNameSize);
        DrvGetBlockA(h, property);
        DrvGetSettings(h, &settings);
        DrvQuery(h, 'D', request, 3, reply, &replyLength);
        DrvGetBlockB(h, property);
        DrvQuery(h, 'F', request, 3, reply, &replyLength);
        DrvGetCalRequest(h, 0);
        DrvGetSettings(h, &settings);
        DrvSetSettings(h, &settings);
        callsMs += SinceProcessCreation() - from;
        DrvUnregisterNotify(h, 0);
        DrvClose(h);
    }
    return callsMs;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int) {
    struct Stamp {
        const char* step;
        double ms;
    } stamps[24];
    int n = 0;
    stamps[n++] = {"entry", SinceProcessCreation()};
    theApp.SetCurrentHandles(instance);

    theApp.FindStartAndSession();
    stamps[n++] = {"session", SinceProcessCreation()};
    theApp.WaitForStartThatHandedOver();
    stamps[n++] = {"hand_over", SinceProcessCreation()};

    theApp.IsAnotherRunUnderWay();
    stamps[n++] = {"mutex", SinceProcessCreation()};

    theApp.StartRunLog();
    theApp.LogRunMutex();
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

    theApp.ApplyDesktopMapping();
    stamps[n++] = {"mapping", SinceProcessCreation()};

    // The calibration loop's first steps up to DrvCal4Start: the busy
    // question of the first controller, the rights check just before the
    // first calibration (no prompt: the rights here suffice), the hidden
    // mouse cursor and the calibration prepared.
    CControllerList& controllers = AutoCalAppProbe::ControllersOf(theApp);
    if (!controllers.IsEmpty()) controllers.GetHead()->IsBusy();
    stamps[n++] = {"busy", SinceProcessCreation()};
    CRecordPlace record;
    elevation::CheckRights(record);
    stamps[n++] = {"rights", SinceProcessCreation()};
    HideMouseCursor();
    stamps[n++] = {"cursor", SinceProcessCreation()};
    // The last call before DrvCal4Start; the calibration is never started.
    if (!controllers.IsEmpty())
        DrvCal4Prepare(controllers.GetHead()->Handle(), 0, nullptr, IgnoreEnd);
    stamps[n++] = {"prepare", SinceProcessCreation()};

    // What one call of the stand-in costs (it journals every call): most of
    // discovery and mapping is this, times the calls.
    double callUs = 0;
    if (!AutoCalAppProbe::ControllersOf(theApp).IsEmpty()) {
        const DRVHANDLE h = AutoCalAppProbe::ControllersOf(theApp).GetHead()->Handle();
        const int calls = 200;
        const double before = SinceProcessCreation();
        for (int i = 0; i < calls; ++i) DrvGetCalRequest(h, 0);
        callUs = (SinceProcessCreation() - before) * 1000.0 / calls;
    }

    // The paths the enumeration reported, for discovery's work alone below.
    const int count = static_cast<int>(controllers.GetCount());
    std::vector<std::string> paths;
    for (POSITION pos = controllers.GetHeadPosition(); pos != nullptr;)
        paths.push_back(static_cast<const char*>(controllers.GetNext(pos)->DevicePath()));
    theApp.ClearControllers();

    // Discovery's and the mapping's work for each controller, measured
    // alone, between two rounds of the same driver calls alone (their mean
    // is the stand-in's part of it).
    const double callsBeforeMs = DriverCallsAloneMs(paths);
    // Each controller's path added as the enumeration's callback adds it,
    // without the stand-in's enumeration around it, whose reading of the
    // scenario spreads far more than this work takes; then its mapping.
    const DesktopRect desktop = AutoCalAppProbe::DesktopOf(theApp);
    double ownMs = -1;
    {
        CControllerList again(10);
        const double from = SinceProcessCreation();
        for (const std::string& path : paths) controller::AddFoundController(again, path.c_str());
        for (POSITION pos = again.GetHeadPosition(); pos != nullptr;)
            again.GetNext(pos)->WriteMapRect(desktop);
        if (static_cast<int>(again.GetCount()) == count && count > 0) ownMs = SinceProcessCreation() - from;
        controller::DeleteControllers(again);
    }
    const double callsMs = (callsBeforeMs + DriverCallsAloneMs(paths)) / 2;

    theApp.ClearMonitors();
    runlog::Close();
    FILE* out = std::fopen(commandLine, "w");
    if (out == nullptr) return 1;
    for (int i = 0; i < n; ++i) std::fprintf(out, "%s %.3f\n", stamps[i].step, stamps[i].ms);
    std::fprintf(out, "call_us %.3f\n", callUs);
    if (ownMs >= 0) {
        std::fprintf(out, "own_ms %.3f\n", ownMs);
        std::fprintf(out, "calls_ms %.3f\n", callsMs);
    }
    std::fclose(out);
    return 0;
}
