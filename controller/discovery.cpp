#include "discovery.h"

#include <new>

#include "runlog/run_log.h"
#include "driver.h"
#include "touch_controller.h"

namespace {

typedef int (CTouchController::*StartupStep)();

// The start-up steps of a found controller, in the order the driver expects,
// with what the log says when one fails.
const struct {
    StartupStep step;
    const char* failure;
} kStartupSteps[] = {
    {&CTouchController::OpenAndStart, "DrvOpen gave no handle"},
    {&CTouchController::ReadBlockC, "DrvGetBlockC failed"},
    {&CTouchController::ReadCalBlock, "DrvGetCalBlock failed"},
    {&CTouchController::ReadDeviceName, "DrvGetDeviceName failed"},
    {&CTouchController::ReadBlockA, "DrvGetBlockA failed"},
    {&CTouchController::ReadSettings, "DrvGetSettings failed"},
    {&CTouchController::QueryControllerType, "DrvQuery of the controller type failed"},
    {&CTouchController::ReadBlockB, "DrvGetBlockB failed"},
    {&CTouchController::QueryFirmwareVersion, "DrvQuery of the firmware version failed"},
};

void LogKept(const CTouchController& found) {
    // The device path last: a long one cut from the line takes nothing else with it.
    runlog::Line("controller found: handle %d, %s (request %d), name \"%s\", firmware \"%s\", type \"%s\", path %s",
                 found.Handle(), found.CalRequest() != 0 ? "asks for calibration" : "does not ask for calibration",
                 found.CalRequest(), runlog::Utf8FromAnsi(found.DeviceName()).c_str(),
                 runlog::Utf8FromAnsi(found.FirmwareVersion()).c_str(),
                 runlog::Utf8FromAnsi(found.ControllerType()).c_str(),
                 runlog::Utf8FromAnsi(found.DevicePath()).c_str());
}

void LogDropped(const char* devicePath, const char* why) {
    runlog::Line("controller dropped: %s, path %s", why, runlog::Utf8FromAnsi(devicePath).c_str());
}

// The controller of the list, other than the last one added, that holds `handle`.
const CTouchController* HolderOf(const CControllerList& controllers, DRVHANDLE handle) {
    const POSITION last = controllers.GetTailPosition();
    for (POSITION pos = controllers.GetHeadPosition(); pos != nullptr && pos != last;) {
        const CTouchController* listed = controllers.GetNext(pos);
        if (listed->Handle() == handle) return listed;
    }
    return nullptr;
}

// What one enumeration's callbacks share: the list, the count of reports
// and of those that were a controller of the list under another path, and
// the controllers dropped.
struct Enumeration {
    CControllerList* controllers;
    int reported;
    int reportedAgain;
    std::vector<controller::DroppedController>* dropped;
};

// The enumeration under way: its callbacks come before DrvEnumControllers returns.
Enumeration* g_enumerationUnderWay = nullptr;

// The driver library's enumeration callback: the controller joins the list of
// the enumeration under way. A context that is not the one given is never
// followed. 1 when it was kept.
int DRVAPI OnControllerFound(void* context, const char* devicePath, std::int32_t) {
    Enumeration* enumeration = g_enumerationUnderWay;
    if (enumeration == nullptr) {
        runlog::Line("a controller was reported while no enumeration is under way: ignored");
        return 0;
    }
    if (context != enumeration)
        runlog::Line("a controller was reported with context %p, not the %p the enumeration gave: taken as this "
                     "enumeration's",
                     context, static_cast<void*>(enumeration));
    ++enumeration->reported;
    const char* failedStep = "";
    const int fate = controller::AddFoundController(*enumeration->controllers, devicePath, &failedStep);
    if (fate == controller::kFoundReportedAgain) ++enumeration->reportedAgain;
    if (fate == controller::kFoundDropped && enumeration->dropped != nullptr) {
        try {
            enumeration->dropped->push_back({CString(devicePath != nullptr ? devicePath : ""), failedStep});
        } catch (const std::bad_alloc&) {
            // Counted all the same: the count of reports says a controller was dropped.
        }
    }
    // The one controller stays in the list, under its first path.
    return fate != controller::kFoundDropped ? 1 : 0;
}

}  // namespace

namespace controller {

FoundControllerFate AddFoundController(CControllerList& controllers, const char* devicePath, const char** failedStep) {
    // A controller dropped: its step given back and logged.
    auto drop = [devicePath, failedStep](const char* step) {
        if (failedStep != nullptr) *failedStep = step;
        if (devicePath != nullptr) LogDropped(devicePath, step);
        return kFoundDropped;
    };
    if (devicePath == nullptr) return drop("the driver library named no device path");
    // Running out of memory (the controller, its texts, a list node) fails
    // this controller like a failed start-up step.
    CTouchController* found = nullptr;
    bool listed = false;
    try {
        found = new CTouchController(devicePath);
        if (!found->OpenAsReported(devicePath)) {
            delete found;
            return drop("DrvOpen failed");
        }

        controllers.AddTail(found);
        listed = true;
        // A handle the list holds already for another path is that same
        // controller, reported twice: it is kept, mapped, calibrated and
        // closed once, under its first path. Known once it is open.
        const auto reportedAgain = [&]() {
            const CTouchController* holder = found->Handle() != kDrvNoHandle ? HolderOf(controllers, found->Handle())
                                                                             : nullptr;
            if (holder == nullptr) return false;
            controllers.RemoveTail();
            found->LeaveHandleToItsHolder();
            delete found;  // closes nothing: the handle is the holder's
            runlog::Line("controller reported again: handle %d, the controller of path %s, is kept once; path %s",
                         holder->Handle(), runlog::Utf8FromAnsi(holder->DevicePath()).c_str(),
                         runlog::Utf8FromAnsi(devicePath).c_str());
            return true;
        };
        if (reportedAgain()) return kFoundReportedAgain;
        for (const auto& startup : kStartupSteps) {
            if ((found->*startup.step)() == 0) {
                controllers.RemoveTail();
                delete found;  // closes an open handle
                return drop(startup.failure);
            }
            // A handle 0 from DrvOpen is opened again by the first step.
            if (startup.step == &CTouchController::OpenAndStart && reportedAgain()) return kFoundReportedAgain;
        }
        found->AskCalRequest();
        LogKept(*found);
        return kFoundKept;
    } catch (const std::bad_alloc&) {
        if (listed) controllers.RemoveTail();
        delete found;  // closes an open handle
        return drop("out of memory");
    }
}

int EnumerateControllers(CControllerList& controllers, std::vector<DroppedController>* dropped) {
    Enumeration enumeration = {&controllers, 0, 0, dropped};
    g_enumerationUnderWay = &enumeration;
    DrvEnumControllers(0, &enumeration, OnControllerFound);
    g_enumerationUnderWay = nullptr;
    return enumeration.reported - enumeration.reportedAgain;
}

void DeleteControllers(CControllerList& controllers) {
    for (POSITION pos = controllers.GetHeadPosition(); pos != nullptr;) {
        CObject* found = controllers.GetNext(pos);
        delete found;
    }
    controllers.RemoveAll();
}

}  // namespace controller
