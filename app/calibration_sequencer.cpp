// The calibration sequencer: one controller at a time, in list order, for
// every controller that asks to be calibrated; the driver library's completion
// callback drives each next step. A busy controller is asked again on the
// loop's timer, within one budget for the run; a calibration whose end the
// library never reports is given up once its window has stayed away.
#include "calibration_sequencer.h"

#include "../classlib/scoped_win.h"
#include "../runlog/run_log.h"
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
    if (controller->m_nCalRequest == 1) return true;
    runlog::Line("calibration not asked for: %s (handle %d, request %d)",
                 static_cast<const char*>(controller->m_strDevicePath), controller->m_hDevice,
                 controller->m_nCalRequest);
    return false;
}

void LogCalibrationEnd(const CalDoneInfo* info, bool underWay) {
    const char* what = underWay ? "calibration ended" : "late end of a calibration no longer under way";
    if (info == nullptr) {
        runlog::Line("%s without a completion record: not calibrated", what);
        return;
    }
    runlog::Line("%s: handle %d, status %d, result %d: %s", what, info->hDevice, info->nStatus, info->nResult,
                 IsSuccess(info) ? "calibrated" : "not calibrated");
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
    // Whether this call asks a busy controller again (only its first answer is logged).
    bool askingAgain = m_bAskingBusyAgain;
    m_bAskingBusyAgain = false;

    bool noneLeft = false;
    {
        CScopedLock lock(m_lock);
        for (;;) {
            CTouchController* current = m_pCurrentController;
            const char* path = current->m_strDevicePath;
            if (AsksForCalibration(current)) {
                if (DrvIsBusy(current->m_hDevice) == 0) {
                    if (askingAgain)
                        runlog::Line("no longer busy: %s (handle %d); %lu ms of the run's busy budget spent", path,
                                     current->m_hDevice, static_cast<unsigned long>(m_dwBusyWaitedMs));
                    StartCurrentCalibration();
                    break;
                }
                if (m_dwBusyWaitedMs < m_dwBusyBudgetMs) {
                    // Asked again at the loop's next tick.
                    if (!askingAgain)
                        runlog::Line("busy: %s (handle %d): asked again every %lu ms", path, current->m_hDevice,
                                     static_cast<unsigned long>(kSequencerTickMs));
                    m_posBusy = taken;
                    m_dwBusyAskedAt = GetTickCount();
                    break;
                }
                m_bPassedOverController = true;  // busy past the run's budget
                runlog::Line("passed over: %s (handle %d) is busy, and the run's %lu ms of waiting on busy "
                             "controllers are spent",
                             path, current->m_hDevice, static_cast<unsigned long>(m_dwBusyBudgetMs));
            }
            askingAgain = false;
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
    runlog::Line("calibration started: %s (handle %d)", static_cast<const char*>(m_pCurrentController->m_strDevicePath),
                 h);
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
        m_bAskingBusyAgain = true;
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
    runlog::Line("calibration given up: handle %d: no end reported, and no calibration window for %lu ms",
                 static_cast<DRVHANDLE>(m_hAwaitedDevice), static_cast<unsigned long>(now - m_dwNoWindowSince));
    AdvanceCalibration();
}

void CAutoCalApp::WaitForCalibrationWindow() {
    if (FindWindowA(kCalibrationWindowClass, nullptr) != nullptr) {
        const DWORD start = GetTickCount();
        runlog::Line("waiting for the calibration window to close");
        while (FindWindowA(kCalibrationWindowClass, nullptr) != nullptr) DispatchMessagesFor(kWindowPollMs);
        runlog::Line("the calibration window closed after %lu ms", static_cast<unsigned long>(GetTickCount() - start));
    }
    DispatchMessagesFor(m_dwSettleAfterWindowMs);
}

void CAutoCalApp::RequestAdvanceOnMainThread() {
    InterlockedExchange(&m_bAdvancePending, 1);
    PostToMainThread(m_dwMainThreadId != 0 ? m_dwMainThreadId : GetCurrentThreadId(), kMsgAdvanceCalibration);
}

void CAutoCalApp::RequestQuit() {
    runlog::Line("the calibration sequence has ended: no controller left");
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
    CAutoCalApp* app = static_cast<CAutoCalApp*>(context);
    const bool underWay = app != nullptr && app->TakeCalibrationEnd(info);
    LogCalibrationEnd(info, underWay);
    // A success is saved whenever it comes, also after the run gave it up.
    if (IsSuccess(info)) WriteCalibrationRecord(info->hDevice);
    if (underWay) {
        // The quit request must end the main thread's loop, and the next
        // calibration window must belong to the main thread: a completion
        // reported on another thread is handed over through the main
        // thread's queue.
        if (app->m_dwMainThreadId != 0 && GetCurrentThreadId() != app->m_dwMainThreadId)
            app->RequestAdvanceOnMainThread();
        else
            app->AdvanceCalibration();
    }
    return 1;
}
