// The calibration sequencer: one controller at a time, in list order, for
// every controller that asks to be calibrated; the driver library's completion
// callback drives each next step.
#include "auto_cal_app.h"

namespace {

bool IsSuccess(const CalDoneInfo* info) {
    return info != nullptr && info->nStatus == 0 && info->nResult == 1;
}

void PostToMainThread(DWORD threadId, UINT message) {
    // A full queue is the only way this fails; give the main thread time to drain it.
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (PostThreadMessageA(threadId, message, 0, 0)) return;
        Sleep(10);
    }
}

}  // namespace

void CAutoCalApp::AdvanceCalibration() {
    if (m_posCursor == nullptr) {
        RequestQuit();
        return;
    }
    const POSITION taken = m_posCursor;
    m_pCurrentController = static_cast<CTouchController*>(m_controllerList.GetNext(m_posCursor));

    EnterCriticalSection(&m_lock);
    if (DrvIsBusy(m_pCurrentController->m_hDevice) != 0) {
        // Ask again from the message loop after a pause, a bounded number of
        // times; then the controller is passed over (the cursor is already
        // behind it).
        m_posBusy = taken;
        LeaveCriticalSection(&m_lock);
        RequestMainThreadStep(&m_bBusyRetryPending, kMsgRetryBusyController);
        return;
    }
    m_nBusyRetries = 0;

    for (;;) {
        CTouchController* controller = m_pCurrentController;
        if (controller->m_nCalRequest != 0) break;
        controller->m_nCalRequest = DrvGetCalRequest(controller->m_hDevice, 0);
        if (controller->m_nCalRequest == 1) break;
        if (m_posCursor == nullptr) {
            LeaveCriticalSection(&m_lock);
            RequestQuit();
            return;
        }
        m_pCurrentController = static_cast<CTouchController*>(m_controllerList.GetNext(m_posCursor));
    }

    while (ShowCursor(FALSE) >= 0) {
    }
    const DRVHANDLE h = m_pCurrentController->m_hDevice;
    const std::int32_t token = DrvCal4Prepare(h, 0, this, OnCalibrationDone);
    // A completion inside this call re-enters AdvanceCalibration on this
    // thread; nothing of the cursor or the current controller is touched after it.
    DrvCal4Start(h, token);
    LeaveCriticalSection(&m_lock);
}

void CAutoCalApp::OnBusyRetry() {
    if (m_nBusyRetries < kMaxBusyRetries && m_posBusy != nullptr) {
        ++m_nBusyRetries;
        Sleep(kBusyRetryPauseMs);
        EnterCriticalSection(&m_lock);
        m_posCursor = m_posBusy;
        LeaveCriticalSection(&m_lock);
    } else {
        m_nBusyRetries = 0;
    }
    m_posBusy = nullptr;
    AdvanceCalibration();
}

void CAutoCalApp::RequestMainThreadStep(volatile LONG* pending, UINT message) {
    InterlockedExchange(pending, 1);
    PostToMainThread(m_dwMainThreadId != 0 ? m_dwMainThreadId : GetCurrentThreadId(), message);
}

void CAutoCalApp::RequestQuit() {
    m_bQuitRequested = true;
    PostQuitMessage(0);
}

void CAutoCalApp::RepostLostSteps() {
    // The quit request is a flag of the thread's queue; setting it again is harmless.
    if (m_bQuitRequested) PostQuitMessage(0);
    const struct {
        volatile LONG* pending;
        UINT message;
    } steps[] = {{&m_bBusyRetryPending, kMsgRetryBusyController}, {&m_bAdvancePending, kMsgAdvanceCalibration}};
    for (const auto& step : steps) {
        MSG queued;
        if (*step.pending != 0 && !PeekMessageA(&queued, nullptr, step.message, step.message, PM_NOREMOVE))
            PostToMainThread(GetCurrentThreadId(), step.message);
    }
}

int DRVAPI OnCalibrationDone(void* context, std::int32_t, const CalDoneInfo* info) {
    if (IsSuccess(info)) WriteCalibrationRecord(info->hDevice);
    CAutoCalApp* app = static_cast<CAutoCalApp*>(context);
    if (app != nullptr) {
        // The quit request must end the main thread's loop, and the next
        // calibration window must belong to the main thread: a completion
        // reported on another thread is handed over through the main
        // thread's queue.
        if (app->m_dwMainThreadId != 0 && GetCurrentThreadId() != app->m_dwMainThreadId)
            app->RequestMainThreadStep(&app->m_bAdvancePending, kMsgAdvanceCalibration);
        else
            app->AdvanceCalibration();
    }
    return 1;
}
