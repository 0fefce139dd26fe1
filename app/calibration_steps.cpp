// The calibration sequence on Windows. The sequencer decides; this file asks
// the driver library, starts the calibrations, takes their completions on the
// main thread, ticks by the clock and logs what happens.
#include "calibration_steps.h"

#include "../classlib/scoped_win.h"
#include "../runlog/run_log.h"
#include "auto_cal_app.h"
#include "calibration_record.h"

namespace {

bool IsSuccess(const CalDoneInfo* info) {
    return info != nullptr && info->nStatus == 0 && info->nResult == 1;
}

void LogCalibrationEnd(const CalDoneInfo* info) {
    if (info == nullptr) {
        runlog::Line("calibration ended without a completion record: not calibrated");
        return;
    }
    runlog::Line("calibration ended: handle %d, status %d, result %d: %s", info->hDevice, info->nStatus, info->nResult,
                 IsSuccess(info) ? "calibrated" : "not calibrated");
}

// Dispatches the main thread's messages for `ms` milliseconds. The sequence
// has ended: a quit request is already taken, and a thread message of the
// sequence goes to no one.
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
        MsgWaitForMultipleObjectsEx(0, nullptr, ms - elapsed, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    }
}

}  // namespace

void HideMouseCursor() {
    while (ShowCursor(FALSE) >= 0) {
    }
}

void CAutoCalApp::StartCalibrationSequence() {
    // Make sure this thread has its message queue before anything is posted to it.
    MSG msg;
    PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
    const int count = m_controllerList.GetCount();
    m_sequenceControllers.clear();
    m_sequenceControllers.reserve(static_cast<size_t>(count));
    m_sequencer.Reset(m_sequencerBounds, count);
    for (POSITION pos = m_controllerList.GetHeadPosition(); pos != nullptr;) {
        CTouchController* controller = static_cast<CTouchController*>(m_controllerList.GetNext(pos));
        m_sequenceControllers.push_back(controller);
        m_sequencer.AddController(controller->m_hDevice, controller->m_nCalRequest);
    }
    // Each start gives at most one end of its own, and a lost one its late end.
    m_handedOver.clear();
    m_handedOver.reserve(static_cast<size_t>(2 * count + 8));
    AdvanceCalibration();
}

void CAutoCalApp::AdvanceCalibration() {
    CScopedLock lock(m_lock);
    Carry(m_sequencer.Advance());
}

void CAutoCalApp::Carry(SequencerStep step) {
    for (;;) {
        LogNote(step);
        switch (step.kind) {
            case SequencerStep::kAskBusy: {
                CTouchController* controller = SequenceController(step.controller);
                m_pCurrentController = controller;
                const DWORD askedAt = GetTickCount();
                const bool busy = controller->IsBusy();
                step = m_sequencer.OnBusyAnswer(busy, askedAt, GetTickCount());
                break;
            }
            case SequencerStep::kAskRequest: {
                CTouchController* controller = SequenceController(step.controller);
                m_pCurrentController = controller;
                step = m_sequencer.OnRequestAnswer(controller->AskCalRequestAgain());
                break;
            }
            case SequencerStep::kStart:
                // A completion inside DrvCal4Start takes the next steps on
                // this thread before the call returns.
                StartCalibration(step.controller);
                step = m_sequencer.OnStartReturned(step.controller, GetTickCount());
                break;
            case SequencerStep::kWait:
                return;
            case SequencerStep::kEnd:
                RequestQuit();
                return;
        }
    }
}

void CAutoCalApp::StartCalibration(int index) {
    CTouchController* controller = SequenceController(index);
    m_pCurrentController = controller;
    HideMouseCursor();
    runlog::Line("calibration started: handle %d, %s", controller->m_hDevice,
                 static_cast<const char*>(controller->m_strDevicePath));
    controller->StartCalibration(this, OnCalibrationDone);
}

void CAutoCalApp::LogNote(const SequencerStep& step) const {
    if (step.note == SequencerStep::kNoNote || step.note == SequencerStep::kEnded) return;
    if (step.note == SequencerStep::kStrayEnd) {
        runlog::Line("that completion came while no calibration was under way: nothing moves on");
        return;
    }
    const CTouchController* c = SequenceController(step.noted);
    const DRVHANDLE h = c->m_hDevice;
    const char* path = c->m_strDevicePath;
    const SequencerBounds& bounds = m_sequencer.Bounds();
    switch (step.note) {
        case SequencerStep::kBusy:
            runlog::Line("busy: handle %d, %s: asked again every %lu ms", h, path,
                         static_cast<unsigned long>(kSequencerTickMs));
            break;
        case SequencerStep::kNoLongerBusy:
            runlog::Line("no longer busy: handle %d, %s; %lu ms of the run's busy budget spent", h, path,
                         static_cast<unsigned long>(m_sequencer.BusyWaitedMs()));
            break;
        case SequencerStep::kPassedOver:
            runlog::Line("passed over: handle %d, %s is busy, and the run's %lu ms of waiting on busy controllers "
                         "are spent",
                         h, path, static_cast<unsigned long>(bounds.busyBudgetMs));
            break;
        case SequencerStep::kNotAsked:
            runlog::Line("calibration not asked for: handle %d, %s (request %d)", h, path, c->m_nCalRequest);
            break;
        case SequencerStep::kGivenUpNoWindow:
            runlog::Line("calibration given up: handle %d, %s: no end reported, and no calibration window for %lu ms",
                         h, path, static_cast<unsigned long>(bounds.giveUpWithoutWindowMs));
            break;
        case SequencerStep::kGivenUpTooLong:
            runlog::Line("calibration given up: handle %d, %s: no end reported within %lu ms, while a calibration "
                         "window stayed open",
                         h, path, static_cast<unsigned long>(bounds.giveUpWithWindowMs));
            break;
        case SequencerStep::kLateEnd:
            runlog::Line("that was the late end of the calibration given up: handle %d, %s: nothing moves on", h,
                         path);
            break;
        default:
            break;
    }
}

void CAutoCalApp::RequestQuit() {
    runlog::Line("the calibration sequence has ended: no controller left");
    PostQuitMessage(0);
}

void CAutoCalApp::RunCalibrationLoop() {
    // The loop ticks by the clock: no timer that could not be made, and no
    // tick that another message loop (the driver library's, a dialog's) can
    // take from it.
    DWORD lastTick = GetTickCount();
    for (;;) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                if (!m_sequencer.HasEnded())
                    runlog::Line("a quit request that is not the calibration sequence's ended the loop");
                return;
            }
            if (msg.hwnd == nullptr && msg.message == kMsgCompletionHandedOver) continue;  // read below
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        TakeHandedOverCompletions();
        if (m_sequencer.HasEnded()) {
            // Another loop took the quit request: the sequence's end ends this one all the same.
            PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
            return;
        }
        const DWORD now = GetTickCount();
        if (now - lastTick >= kSequencerTickMs) {
            lastTick = now;
            OnSequencerTick(now);
            continue;
        }
        MsgWaitForMultipleObjectsEx(0, nullptr, kSequencerTickMs - (now - lastTick), QS_ALLINPUT,
                                    MWMO_INPUTAVAILABLE);
    }
}

void CAutoCalApp::OnSequencerTick(DWORD now) {
    // Any program's window of the class counts: the library may show its
    // window from a helper program.
    const bool window =
        m_sequencer.IsCalibrating() && FindWindowA(kCalibrationWindowClass, nullptr) != nullptr;
    CScopedLock lock(m_lock);
    Carry(m_sequencer.OnTick(now, window));
}

void CAutoCalApp::TakeCompletion(bool hasRecord, DRVHANDLE handle, bool success, bool recordSaved) {
    CScopedLock lock(m_lock);
    Carry(m_sequencer.OnCompletion(hasRecord, handle, success, recordSaved));
}

void CAutoCalApp::HandOverCompletion(bool hasRecord, DRVHANDLE handle, bool success, bool recordSaved) {
    {
        CScopedLock lock(m_handOverLock);
        // The room was made before the first start; more ends than that are no calibration's.
        if (m_handedOver.size() >= m_handedOver.capacity()) {
            runlog::Line("a completion of another thread beyond any started calibration: ignored");
            return;
        }
        m_handedOver.push_back(HandedOverCompletion{hasRecord, handle, success, recordSaved});
    }
    PostThreadMessageA(m_dwMainThreadId, kMsgCompletionHandedOver, 0, 0);
}

void CAutoCalApp::TakeHandedOverCompletions() {
    for (;;) {
        HandedOverCompletion next;
        {
            CScopedLock lock(m_handOverLock);
            if (m_handedOver.empty()) return;
            next = m_handedOver.front();
            m_handedOver.erase(m_handedOver.begin());
        }
        TakeCompletion(next.hasRecord, next.handle, next.success, next.recordSaved);
    }
}

void CAutoCalApp::WaitForCalibrationWindow() {
    if (FindWindowA(kCalibrationWindowClass, nullptr) != nullptr) {
        const DWORD start = GetTickCount();
        runlog::Line("waiting for the calibration window to close");
        while (FindWindowA(kCalibrationWindowClass, nullptr) != nullptr) {
            if (GetTickCount() - start >= m_dwWindowWaitLimitMs) {
                runlog::Line("a calibration window is still open after %lu ms: the run ends without waiting longer",
                             static_cast<unsigned long>(m_dwWindowWaitLimitMs));
                break;
            }
            DispatchMessagesFor(kWindowPollMs);
        }
        if (FindWindowA(kCalibrationWindowClass, nullptr) == nullptr)
            runlog::Line("the calibration window closed after %lu ms",
                         static_cast<unsigned long>(GetTickCount() - start));
    }
    DispatchMessagesFor(m_dwSettleAfterWindowMs);
}

bool CAutoCalApp::BeginCompletion() {
    InterlockedIncrement(&m_nCompletionsUnderWay);
    if (InterlockedCompareExchange(&m_bShuttingDown, 0, 0) == 0) return true;
    InterlockedDecrement(&m_nCompletionsUnderWay);
    return false;
}

void CAutoCalApp::EndCompletion() {
    InterlockedDecrement(&m_nCompletionsUnderWay);
}

void CAutoCalApp::WaitForCompletionsUnderWay() {
    InterlockedExchange(&m_bShuttingDown, 1);
    if (InterlockedCompareExchange(&m_nCompletionsUnderWay, 0, 0) == 0) return;
    const DWORD start = GetTickCount();
    runlog::Line("shut-down waits for a completion that is still saving its record");
    while (InterlockedCompareExchange(&m_nCompletionsUnderWay, 0, 0) != 0) {
        if (GetTickCount() - start >= m_dwCompletionDrainMs) {
            runlog::Line("a completion is still under way after %lu ms: the controllers are closed all the same",
                         static_cast<unsigned long>(m_dwCompletionDrainMs));
            return;
        }
        DispatchMessagesFor(20);
    }
}

int DRVAPI OnCalibrationDone(void* context, std::int32_t, const CalDoneInfo* info) {
    CAutoCalApp* app = static_cast<CAutoCalApp*>(context);
    LogCalibrationEnd(info);
    if (app == nullptr) return 1;
    if (!app->BeginCompletion()) {
        runlog::Line("that completion came during shut-down, after the controllers began to close: no record");
        return 1;
    }
    // A success is saved whenever it comes, also after the run gave it up.
    const bool success = IsSuccess(info);
    const bool saved = success && WriteCalibrationRecord(info->hDevice) != 0;
    const bool hasRecord = info != nullptr;
    const DRVHANDLE handle = hasRecord ? info->hDevice : kDrvNoHandle;
    // The quit request must end the main thread's loop, and the next
    // calibration window must belong to the main thread: a completion
    // reported on another thread is handed over to the main thread's loop.
    if (app->m_dwMainThreadId != 0 && GetCurrentThreadId() != app->m_dwMainThreadId)
        app->HandOverCompletion(hasRecord, handle, success, saved);
    else
        app->TakeCompletion(hasRecord, handle, success, saved);
    app->EndCompletion();
    return 1;
}
