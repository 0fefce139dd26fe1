// Controller discovery: the driver library reports each controller through
// OnControllerFound; a controller that cannot be opened or fails a start-up
// step leaves no trace in the list.
#include <new>

#include "../app/auto_cal_app.h"

void CAutoCalApp::ClearControllers() {
    // The single-instance exit reaches here before the lock exists; the list
    // is empty then and there is nothing to guard.
    if (!m_bLockInitialized) {
        m_pCurrentController = nullptr;
        return;
    }
    EnterCriticalSection(&m_lock);
    for (POSITION pos = m_controllerList.GetHeadPosition(); pos != nullptr;) {
        CObject* controller = m_controllerList.GetNext(pos);
        delete controller;
    }
    m_controllerList.RemoveAll();
    m_pCurrentController = nullptr;
    LeaveCriticalSection(&m_lock);
}

void CAutoCalApp::RefreshControllers() {
    ClearControllers();
    EnterCriticalSection(&m_lock);
    DrvEnumControllers(0, this, OnControllerFound);
    LeaveCriticalSection(&m_lock);
}

namespace {

typedef int (CTouchController::*StartupStep)();

// The start-up steps of a found controller, in the order the driver expects.
const StartupStep kStartupSteps[] = {
    &CTouchController::OpenAndStart,       &CTouchController::ReadBlockC,
    &CTouchController::ReadCalBlock,       &CTouchController::ReadDeviceName,
    &CTouchController::ReadBlockA,         &CTouchController::ReadSettings,
    &CTouchController::QueryControllerType, &CTouchController::ReadBlockB,
    &CTouchController::QueryFirmwareVersion,
};

}  // namespace

int DRVAPI OnControllerFound(void* context, const char* devicePath, std::int32_t) {
    CAutoCalApp* app = static_cast<CAutoCalApp*>(context);
    if (app == nullptr || devicePath == nullptr) return 0;
    // Nothing may unwind through the driver library's enumeration: running out
    // of memory (the controller, its texts, a list node) fails this controller
    // like a failed start-up step.
    CTouchController* controller = nullptr;
    bool listed = false;
    try {
        controller = new CTouchController(devicePath);
        controller->m_hDevice = DrvOpen(devicePath);
        if (controller->m_hDevice == kDrvOpenFailed) {
            controller->m_hDevice = kDrvNoHandle;  // so that destroying it calls nothing
            delete controller;
            return 0;
        }

        app->m_controllerList.AddTail(controller);
        listed = true;
        for (StartupStep step : kStartupSteps) {
            if ((controller->*step)() == 0) {
                app->m_controllerList.RemoveTail();
                delete controller;  // closes an open handle
                return 0;
            }
        }
        controller->m_nCalRequest = DrvGetCalRequest(controller->m_hDevice, 0);
        return 1;
    } catch (const std::bad_alloc&) {
        if (listed) app->m_controllerList.RemoveTail();
        delete controller;  // closes an open handle
        return 0;
    }
}
