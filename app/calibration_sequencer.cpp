// The calibration sequencer: one controller at a time, in list order, for
// every controller that asks to be calibrated; the driver library's completion
// callback drives each next step. A busy controller is asked again on the
// loop's timer, within one budget for the run; a calibration whose end the
// library never reports is given up once its window has stayed away.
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

bool AsksForCalibration(CTouchController* controller) {
    if (controller->m_nCalRequest != 0) return true;
    controller->m_nCalRequest = DrvGetCalRequest(controller->m_hDevice, 0);
    return controller->m_nCalRequest == 1;
}

}  // namespace

void CAutoCalApp::AdvanceCalibration() {
    if (m_posCursor == nullptr) {
        RequestQuit();
        return;
    }
    POSITION taken = m_posCursor;
    m_pCurrentController = static_cast<CTouchController*>(m_controllerList.GetNext(m_posCursor));

    EnterCriticalSection(&m_lock);
    for (;;) {
        CTouchController* controller = m_pCurrentController;
        if (AsksForCalibration(controller)) {
            if (DrvIsBusy(controller->m_hDevice) == 0) break;
            if (m_dwBusyWaitedMs < m_dwBusyBudgetMs) {
                // Asked again at the loop's next tick.
                m_posBusy = taken;
                m_dwBusyAskedAt = GetTickCount();
                LeaveCriticalSection(&m_lock);
                return;
            }
            m_bPassedOverController = true;  // busy past the run's budget
        }
        if (m_posCursor == nullptr) {
            LeaveCriticalSection(&m_lock);
            RequestQuit();
            return;
        }
        taken = m_posCursor;
        m_pCurrentController = static_cast<CTouchController*>(m_controllerList.GetNext(m_posCursor));
    }
    StartCurrentCalibration();
    LeaveCriticalSection(&m_lock);
}

void CAutoCalApp::StartCurrentCalibration() {
    while (ShowCursor(FALSE) >= 0) {
    }
    const DRVHANDLE h = m_pCurrentController->m_hDevice;
    const LONG started = ++m_nCalibrationsStarted;
    m_hAwaitedDevice = h;
    InterlockedExchange(&m_bAwaitingEnd, 1);
    const std::int32_t token = DrvCal4Prepare(h, 0, this, OnCalibrationDone);
    // A completion inside this call re-enters AdvanceCalibration on this
    // thread; nothing of the cursor or the current controller is touched after it.
    DrvCal4Start(h, token);
    // Still unreported: the time without a window counts from here.
    if (m_nCalibrationsStarted == started && m_bAwaitingEnd != 0) m_dwNoWindowSince = GetTickCount();
}

bool CAutoCalApp::TakeCalibrationEnd(const CalDoneInfo* info) {
    // A report that names another controller is the late end of one given up.
    if (info != nullptr && info->hDevice != m_hAwaitedDevice) return false;
    return InterlockedExchange(&m_bAwaitingEnd, 0) != 0;
}

void CAutoCalApp::OnSequencerTick() {
    const DWORD now = GetTickCount();
    if (m_posBusy != nullptr) {
        m_dwBusyWaitedMs += now - m_dwBusyAskedAt;
        EnterCriticalSection(&m_lock);
        m_posCursor = m_posBusy;
        m_posBusy = nullptr;
        LeaveCriticalSection(&m_lock);
        AdvanceCalibration();
        return;
    }
    if (m_bAwaitingEnd != 0) WatchStartedCalibration(now);
}

void CAutoCalApp::WatchStartedCalibration(DWORD now) {
    // While a calibration window exists a person may be calibrating.
    if (FindWindowA(kCalibrationWindowClass, nullptr) != nullptr) {
        m_dwNoWindowSince = now;
        return;
    }
    if (now - m_dwNoWindowSince < m_dwGiveUpWithoutWindowMs) return;
    if (InterlockedExchange(&m_bAwaitingEnd, 0) == 0) return;  // its end came just now
    m_bPassedOverController = true;
    AdvanceCalibration();
}

void CAutoCalApp::RequestMainThreadStep(volatile LONG* pending, UINT message) {
    InterlockedExchange(pending, 1);
    PostToMainThread(m_dwMainThreadId != 0 ? m_dwMainThreadId : GetCurrentThreadId(), message);
}

void CAutoCalApp::RequestQuit() {
    m_bSequenceEnded = true;
    m_bQuitRequested = true;
    PostQuitMessage(0);
}

void CAutoCalApp::RepostLostSteps() {
    // The quit request is a flag of the thread's queue; setting it again is harmless.
    if (m_bQuitRequested) PostQuitMessage(0);
    MSG queued;
    if (m_bAdvancePending != 0 &&
        !PeekMessageA(&queued, nullptr, kMsgAdvanceCalibration, kMsgAdvanceCalibration, PM_NOREMOVE))
        PostToMainThread(GetCurrentThreadId(), kMsgAdvanceCalibration);
}

int DRVAPI OnCalibrationDone(void* context, std::int32_t, const CalDoneInfo* info) {
    // A success is saved whenever it comes, also after the run gave it up.
    if (IsSuccess(info)) WriteCalibrationRecord(info->hDevice);
    CAutoCalApp* app = static_cast<CAutoCalApp*>(context);
    if (app != nullptr && app->TakeCalibrationEnd(info)) {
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
