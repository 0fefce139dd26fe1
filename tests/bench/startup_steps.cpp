// The run of bremtide.exe with each of its steps timed: the application
// object's own table of steps, walked as InitInstance walks it, each step's
// beginning and end stamped in milliseconds since this process was created
// (the time base of the stand-in's journal): where the start-up latency goes.
// Each run is a fresh process, so that first-call costs (the display driver,
// the registry, the file cache) fall where they fall in the tool.
//   startup_steps.exe OUTPUT   writes one "step NAME BEGUN ENDED WHAT" line a
//                              step, in the order they began; "call_us" with
//                              the microseconds of one driver call, "own_ms":
//                              discovery's and the mapping's work for every
//                              controller, and "calls_ms": the stand-in's part
//                              of it
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/auto_cal_app.h"
#include "support/auto_cal_app_probe.h"
#include "controller/discovery.h"
#include "controller/driver.h"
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

// A step's stamps. Steps may run on threads of their own: the hook takes a lock.
struct Stamp {
    const char* step;
    const char* what;
    double begun;
    double ended;
};

struct Stamps {
    SRWLOCK lock = SRWLOCK_INIT;
    Stamp stamps[48];
    int count = 0;

    void Begin(const char* step, const char* what) {
        const double now = SinceProcessCreation();
        AcquireSRWLockExclusive(&lock);
        if (count < static_cast<int>(sizeof stamps / sizeof stamps[0])) stamps[count++] = {step, what, now, -1};
        ReleaseSRWLockExclusive(&lock);
    }
    void End(const char* step) {
        const double now = SinceProcessCreation();
        AcquireSRWLockExclusive(&lock);
        for (int i = count - 1; i >= 0; --i)
            if (std::strcmp(stamps[i].step, step) == 0 && stamps[i].ended < 0) {
                stamps[i].ended = now;
                break;
            }
        ReleaseSRWLockExclusive(&lock);
    }
};

// Once the library is bound, the stand-in alone, for diagnosis: it reads its
// scenario afresh for every enumeration; the first also pays its first
// reads, which the tool's own enumeration would pay otherwise.
void EnumerateBare(Stamps& stamps) {
    stamps.Begin("first_enumeration", "(diagnosis only) a first bare enumeration: the stand-in's first reads of its "
                                      "scenario");
    DrvEnumControllers(0, nullptr, IgnoreController);
    stamps.End("first_enumeration");
    stamps.Begin("enumeration", "(diagnosis only) a bare enumeration: the stand-in reading its scenario");
    DrvEnumControllers(0, nullptr, IgnoreController);
    stamps.End("enumeration");
}

void OnStep(void* context, const char* step, const char* what, bool ended) {
    Stamps& stamps = *static_cast<Stamps*>(context);
    if (!ended) {
        stamps.Begin(step, what);
        return;
    }
    stamps.End(step);
    if (std::strcmp(step, "binding") == 0) EnumerateBare(stamps);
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
    static Stamps stamps;
    stamps.stamps[stamps.count++] = {"entry", "process creation to WinMain (loader, static objects)", 0,
                                     SinceProcessCreation()};
    theApp.SetCurrentHandles(instance);
    theApp.RunSteps(&OnStep, &stamps);

    // What one call of the stand-in costs (it journals every call): most of
    // discovery and mapping is this, times the calls.
    CControllerList& controllers = AutoCalAppProbe::ControllersOf(theApp);
    double callUs = 0;
    if (!controllers.IsEmpty()) {
        const DRVHANDLE h = controllers.GetHead()->Handle();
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
    theApp.ExitInstance();

    FILE* out = std::fopen(commandLine, "w");
    if (out == nullptr) return 1;
    for (int i = 0; i < stamps.count; ++i)
        std::fprintf(out, "step %s %.3f %.3f %s\n", stamps.stamps[i].step, stamps.stamps[i].begun,
                     stamps.stamps[i].ended, stamps.stamps[i].what);
    std::fprintf(out, "call_us %.3f\n", callUs);
    if (ownMs >= 0) {
        std::fprintf(out, "own_ms %.3f\n", ownMs);
        std::fprintf(out, "calls_ms %.3f\n", callsMs);
    }
    std::fclose(out);
    return 0;
}
