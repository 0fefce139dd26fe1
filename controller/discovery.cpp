#include "discovery.h"

#include <memory>
#include <new>

#include "runlog/run_log.h"
#include "callback_owner.h"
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

// The enumeration under way, the context its callbacks bring: they come
// before DrvEnumControllers returns.
CCallbackOwner<Enumeration> g_enumerations;

// The driver library's enumeration callback: the controller joins the list of
// the enumeration under way. A context that is not the one given is never
// followed. 1 when it was kept.
int DRVAPI OnControllerFound(void* context, const char* devicePath, std::int32_t) {
    bool given = false;
    Enumeration* enumeration = g_enumerations.Find(context, &given);
    if (enumeration == nullptr) {
        runlog::Line("a controller was reported while no enumeration is under way: ignored");
        return 0;
    }
    if (!given)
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

namespace {

// A found controller on its way into the list: it stands at the list's tail
// while its start-up steps run, and unless it is kept, it leaves the list and
// is deleted (closing an open handle) on every way out.
class CControllerOnTrial {
public:
    CControllerOnTrial(CControllerList& controllers, std::unique_ptr<CTouchController> found)
        : m_controllers(controllers), m_found(std::move(found)) {}
    ~CControllerOnTrial() {
        if (m_bListed) m_controllers.RemoveTail();
    }
    CControllerOnTrial(const CControllerOnTrial&) = delete;
    CControllerOnTrial& operator=(const CControllerOnTrial&) = delete;

    CTouchController& Found() const { return *m_found; }
    // May run out of memory for the list's node.
    void AddToTheList() {
        m_controllers.AddTail(m_found.get());
        m_bListed = true;
    }
    // It stays: the list owns it from now on.
    void Keep() {
        m_bListed = false;
        m_found.release();
    }

private:
    CControllerList& m_controllers;
    std::unique_ptr<CTouchController> m_found;
    bool m_bListed = false;
};

// The found controller of `trial` opened, listed and taken through its
// start-up steps; a failure's text in `failure` when it is dropped.
FoundControllerFate TryController(CControllerOnTrial& trial, CControllerList& controllers, const char* devicePath,
                                  const char** failure) {
    CTouchController& found = trial.Found();
    if (!found.OpenAsReported(devicePath)) {
        *failure = "DrvOpen failed";
        return kFoundDropped;
    }
    trial.AddToTheList();
    // A handle the list holds already for another path is that same
    // controller, reported twice: it is kept, mapped, calibrated and closed
    // once, under its first path. Known once it is open.
    const auto reportedAgain = [&]() {
        const CTouchController* holder = found.Handle() != kDrvNoHandle ? HolderOf(controllers, found.Handle())
                                                                        : nullptr;
        if (holder == nullptr) return false;
        found.LeaveHandleToItsHolder();  // deleted, it closes nothing: the handle is the holder's
        runlog::Line("controller reported again: handle %d, the controller of path %s, is kept once; path %s",
                     holder->Handle(), runlog::Utf8FromAnsi(holder->DevicePath()).c_str(),
                     runlog::Utf8FromAnsi(devicePath).c_str());
        return true;
    };
    if (reportedAgain()) return kFoundReportedAgain;
    for (const auto& startup : kStartupSteps) {
        if ((found.*startup.step)() == 0) {
            *failure = startup.failure;
            return kFoundDropped;
        }
        // A handle 0 from DrvOpen is opened again by the first step.
        if (startup.step == &CTouchController::OpenAndStart && reportedAgain()) return kFoundReportedAgain;
    }
    found.AskCalRequest();
    LogKept(found);
    trial.Keep();
    return kFoundKept;
}

}  // namespace

FoundControllerFate AddFoundController(CControllerList& controllers, const char* devicePath, const char** failedStep) {
    const char* failure = "the driver library named no device path";
    FoundControllerFate fate = kFoundDropped;
    if (devicePath != nullptr) {
        // Running out of memory (the controller, its texts, a list node)
        // fails this controller like a failed start-up step. A controller
        // dropped is deleted (its handle closed) before its line is logged.
        try {
            CControllerOnTrial trial(controllers, std::unique_ptr<CTouchController>(new CTouchController(devicePath)));
            fate = TryController(trial, controllers, devicePath, &failure);
        } catch (const std::bad_alloc&) {
            fate = kFoundDropped;
            failure = "out of memory";
        }
    }
    if (fate != kFoundDropped) return fate;
    if (failedStep != nullptr) *failedStep = failure;
    if (devicePath != nullptr) LogDropped(devicePath, failure);
    return kFoundDropped;
}

int EnumerateControllers(CControllerList& controllers, std::vector<DroppedController>* dropped) {
    Enumeration enumeration = {&controllers, 0, 0, dropped};
    g_enumerations.Register(&enumeration);
    DrvEnumControllers(0, &enumeration, OnControllerFound);
    g_enumerations.Withdraw(&enumeration);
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
