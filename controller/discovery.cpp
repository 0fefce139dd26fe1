#include "discovery.h"

#include <new>

#include "touch_controller.h"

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

namespace controller {

int AddFoundController(CObList& controllers, const char* devicePath) {
    if (devicePath == nullptr) return 0;
    // Running out of memory (the controller, its texts, a list node) fails
    // this controller like a failed start-up step.
    CTouchController* found = nullptr;
    bool listed = false;
    try {
        found = new CTouchController(devicePath);
        found->m_hDevice = DrvOpen(devicePath);
        if (found->m_hDevice == kDrvOpenFailed) {
            found->m_hDevice = kDrvNoHandle;  // so that destroying it calls nothing
            delete found;
            return 0;
        }

        controllers.AddTail(found);
        listed = true;
        for (StartupStep step : kStartupSteps) {
            if ((found->*step)() == 0) {
                controllers.RemoveTail();
                delete found;  // closes an open handle
                return 0;
            }
        }
        found->m_nCalRequest = DrvGetCalRequest(found->m_hDevice, 0);
        return 1;
    } catch (const std::bad_alloc&) {
        if (listed) controllers.RemoveTail();
        delete found;  // closes an open handle
        return 0;
    }
}

void DeleteControllers(CObList& controllers) {
    for (POSITION pos = controllers.GetHeadPosition(); pos != nullptr;) {
        CObject* found = controllers.GetNext(pos);
        delete found;
    }
    controllers.RemoveAll();
}

}  // namespace controller
