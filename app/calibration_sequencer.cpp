// The calibration sequencer: one controller at a time, in list order, for
// every controller that asks to be calibrated; the driver library's completion
// callback drives each next step. A busy controller is asked again on the
// loop's timer, within one budget for the run; a calibration whose end the
// library never reports is given up once its window has stayed away.
#include "calibration_sequencer.h"

#include "../classlib/scoped_win.h"
#include "auto_cal_app.h"
#include "calibration_record.h"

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

// Dispatches the main thread's messages for `ms` milliseconds. The sequence
// has ended: a quit request is already taken, and a thread message of the
// sequencer goes to no one.
void DispatchMessagesFor(DWORD ms) {
    const DWORD start = GetTickCount();
    for (;;) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) continue;
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        const DWORD elapsed = GetTickCount() - start;
        if (elapsed >= ms) return;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, ms - elapsed, QS_ALLINPUT);
    }
}

}  // namespace

void HideMouseCursor() {
    while (ShowCursor(FALSE) >= 0) {
    }
}

void CAutoCalApp::AdvanceCalibration() {
    if (m_posCursor == nullptr) {
        RequestQuit();
        return;
    }
    POSITION taken = m_posCursor;
    m_pCurrentController = static_cast<CTouchController*>(m_controllerList.GetNext(m_posCursor));

    bool noneLeft = false;
    {
        CScopedLock lock(m_lock);
        for (;;) {
            CTouchController* current = m_pCurrentController;
            if (AsksForCalibration(current)) {
                if (DrvIsBusy(current->m_hDevice) == 0) {
                    StartCurrentCalibration();
                    break;
                }
                if (m_dwBusyWaitedMs < m_dwBusyBudgetMs) {
                    // Asked again at the loop's next tick.
                    m_posBusy = taken;
                    m_dwBusyAskedAt = GetTickCount();
                    break;
                }
                m_bPassedOverController = true;  // busy past the run's budget
            }
            if (m_posCursor == nullptr) {
                noneLeft = true;
                break;
            }
            taken = m_posCursor;
            m_pCurrentController = static_cast<CTouchController*>(m_controllerList.GetNext(m_posCursor));
        }
    }
    if (noneLeft) RequestQuit();
}

void CAutoCalApp::StartCurrentCalibration() {
    HideMouseCursor();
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

void CAutoCalApp::RunCalibrationLoop() {
    // A thread timer: its ticks come again however often another message
    // loop takes one, so nothing that hangs on them can be lost.
    const UINT_PTR tick = SetTimer(nullptr, 0, kSequencerTickMs, nullptr);
    MSG msg;
    for (;;) {
        RepostLostSteps();
        const BOOL got = GetMessageA(&msg, nullptr, 0, 0);
        if (got == 0 || got == -1) break;
        if (msg.hwnd == nullptr && msg.message == WM_TIMER && msg.wParam == tick) {
            OnSequencerTick();
            continue;
        }
        // A step's message may come twice (posted again above); it runs once.
        if (msg.hwnd == nullptr && msg.message == kMsgAdvanceCalibration) {
            if (InterlockedExchange(&m_bAdvancePending, 0) != 0) AdvanceCalibration();
            continue;
        }
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    if (tick != 0) KillTimer(nullptr, tick);
    m_bQuitRequested = false;  // this loop has taken it
}

void CAutoCalApp::OnSequencerTick() {
    const DWORD now = GetTickCount();
    if (m_posBusy != nullptr) {
        m_dwBusyWaitedMs += now - m_dwBusyAskedAt;
        {
            CScopedLock lock(m_lock);
            m_posCursor = m_posBusy;
            m_posBusy = nullptr;
        }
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

void CAutoCalApp::WaitForCalibrationWindow() {
    while (FindWindowA(kCalibrationWindowClass, nullptr) != nullptr) DispatchMessagesFor(kWindowPollMs);
    DispatchMessagesFor(m_dwSettleAfterWindowMs);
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
