// The calibration sequence on Windows. The sequencer decides; this file asks
// the driver library, starts the calibrations, takes their completions on the
// main thread, ticks by the clock and logs what happens.
#include "calibration_steps.h"

#include "classlib/scoped_win.h"
#include "runlog/run_log.h"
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
        // A queue that is never empty (a paint never validated) still lets the time run out.
        while (GetTickCount() - start < ms && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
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

// A search that fails counts as no window (the bound for a start without a
// window then applies), and is told once in the run.
bool CAutoCalApp::CalibrationWindowExists() {
    SetLastError(ERROR_SUCCESS);
    if (FindWindowA(kCalibrationWindowClass, nullptr) != nullptr) return true;
    // Windows says why there is none: no such class registered, or no window of it.
    const DWORD error = GetLastError();
    const bool none = error == ERROR_SUCCESS || error == ERROR_FILE_NOT_FOUND || error == ERROR_CANNOT_FIND_WND_CLASS;
    if (!none && !m_bToldWindowSearchFailure) {
        m_bToldWindowSearchFailure = true;
        runlog::Line("the calibration window cannot be looked for (error %lu): taken as none", error);
    }
    return false;
}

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
        m_sequencer.AddController(controller->Handle(), controller->CalRequest());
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
                step = m_sequencer.OnRequestAnswer(controller->AskCalRequest());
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
    runlog::Line("calibration started: handle %d, %s", controller->Handle(),
                 static_cast<const char*>(controller->DevicePath()));
    controller->StartCalibration(this, OnCalibrationDone);
}

void CAutoCalApp::LogNote(const SequencerStep& step) const {
    if (step.note == SequencerStep::kNoNote || step.note == SequencerStep::kEnded) return;
    if (step.note == SequencerStep::kStrayEnd) {
        runlog::Line("that completion came while no calibration was under way: nothing moves on");
        return;
    }
    const CTouchController* c = SequenceController(step.noted);
    const DRVHANDLE h = c->Handle();
    const char* path = c->DevicePath();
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
            runlog::Line("calibration not asked for: handle %d, %s (request %d)", h, path, c->CalRequest());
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
        // A window that keeps its queue full (a paint never validated) must
        // not keep the ticks away.
        bool tickDue = false;
        while (!tickDue && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            tickDue = GetTickCount() - lastTick >= kSequencerTickMs;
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
    const bool window = m_sequencer.IsCalibrating() && CalibrationWindowExists();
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
    if (!PostThreadMessageA(m_dwMainThreadId, kMsgCompletionHandedOver, 0, 0))
        runlog::Line("the wake-up for a completion cannot be posted to the main thread (error %lu): its next "
                     "tick takes it",
                     GetLastError());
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
    if (CalibrationWindowExists()) {
        const DWORD start = GetTickCount();
        runlog::Line("waiting for the calibration window to close");
        for (;;) {
            if (!CalibrationWindowExists()) {
                runlog::Line("the calibration window closed after %lu ms",
                             static_cast<unsigned long>(GetTickCount() - start));
                break;
            }
            if (GetTickCount() - start >= m_dwWindowWaitLimitMs) {
                runlog::Line("a calibration window is still open after %lu ms: the run ends without waiting longer",
                             static_cast<unsigned long>(m_dwWindowWaitLimitMs));
                break;
            }
            DispatchMessagesFor(kWindowPollMs);
        }
    }
    DispatchMessagesFor(m_dwSettleAfterWindowMs);
}

// The completions under way and whether the controllers are closing share
// one word, so that a completion either begins before the closing, and is
// waited for, or finds the controllers closing and leaves the library alone.
namespace {
const LONG kClosingFlag = 0x40000000;
}

bool CAutoCalApp::BeginCompletion() {
    for (;;) {
        const LONG state = m_completionState;
        if (state & kClosingFlag) return false;
        if (InterlockedCompareExchange(&m_completionState, state + 1, state) == state) return true;
    }
}

void CAutoCalApp::EndCompletion() {
    InterlockedDecrement(&m_completionState);
}

void CAutoCalApp::WaitForCompletionsUnderWay() {
    const DWORD start = GetTickCount();
    bool logged = false;
    while (InterlockedCompareExchange(&m_completionState, kClosingFlag, 0) != 0) {
        if (!logged) runlog::Line("shut-down waits for a completion that is still saving its record");
        logged = true;
        if (GetTickCount() - start >= m_dwCompletionDrainMs) {
            runlog::Line("a completion is still under way after %lu ms: the controllers are closed all the same",
                         static_cast<unsigned long>(m_dwCompletionDrainMs));
            InterlockedOr(&m_completionState, kClosingFlag);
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
