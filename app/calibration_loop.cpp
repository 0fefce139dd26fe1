// The calibration sequence on Windows. The sequencer decides; this file asks
// the driver library, starts the calibrations, takes their ends on the main
// thread, ticks by the clock and logs what happens.
#include "calibration_loop.h"

#include "classlib/scoped_win.h"
#include "runlog/run_log.h"
#include "calibration_record.h"

namespace {

// The log line of each note that names a controller: its handle, its device
// path, then the number the note gives (NoteNumber), where the line has one.
struct ControllerNoteLine {
    SequencerStep::Note note;
    const char* format;
};
const ControllerNoteLine kControllerNoteLines[] = {
    {SequencerStep::kBusy, "busy: handle %d, %s: asked again every %ld ms"},
    {SequencerStep::kNoLongerBusy, "no longer busy: handle %d, %s; %ld ms of the run's busy budget spent"},
    {SequencerStep::kPassedOver,
     "passed over: handle %d, %s is busy, and the run's %ld ms of waiting on busy controllers are spent"},
    {SequencerStep::kNotAsked, "calibration not asked for: handle %d, %s (request %ld)"},
    {SequencerStep::kEndInsidePrepare,
     "the end of handle %d, %s came inside DrvCal4Prepare: its calibration is not started"},
    {SequencerStep::kGivenUpNoWindow,
     "calibration given up: handle %d, %s: no end reported, and no calibration window within %ld ms of its start"},
    {SequencerStep::kGivenUpWindowGone,
     "calibration given up: handle %d, %s: no end reported, and its calibration window gone for %ld ms"},
    {SequencerStep::kGivenUpTooLong,
     "calibration given up: handle %d, %s: no end reported within %ld ms, while a calibration window stayed open; "
     "nothing else starts while it is there"},
    {SequencerStep::kLateEnd, "that was the late end of the calibration given up: handle %d, %s: nothing moves on"},
    {SequencerStep::kRepeatedEnd, "that end of handle %d, %s was reported already: ignored"},
    {SequencerStep::kNotStartedEnd, "that end names handle %d, %s, whose calibration was never started: ignored"},
};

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

// The completions under way and whether the controllers are closing share
// one word, so that a completion either begins before the closing, and is
// waited for, or finds the controllers closing and leaves the library alone.
const LONG kClosingFlag = 0x40000000;

// A stash for ends inside DrvCal4Prepare: one is what a library sends; more
// are no calibration's.
const size_t kEndsInsidePrepareRoom = 4;

}  // namespace

CCalibrationLoop* volatile CCalibrationLoop::s_pRunning = nullptr;

void HideMouseCursor() {
    while (ShowCursor(FALSE) >= 0) {
    }
}

CCalibrationLoop::CCalibrationLoop() { InitializeCriticalSection(&m_lock); }

// The lock is never deleted: a late completion of the library's may still
// come while the process ends.
CCalibrationLoop::~CCalibrationLoop() {
    if (s_pRunning == this) s_pRunning = nullptr;
}

CCalibrationLoop* CCalibrationLoop::RunningLoop(void* context) {
    CCalibrationLoop* running = s_pRunning;
    // There is one run a process: a context that is not the one it gave is
    // never followed, and the run's own loop takes the callback.
    if (context != running)
        runlog::Line("a completion came with context %p, not the %p this run gave: taken as this run's", context,
                     static_cast<void*>(running));
    return running;
}

void CCalibrationLoop::Start(CObList& controllers) {
    // Make sure this thread has its message queue before anything is posted to it.
    MSG msg;
    PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
    m_dwMainThreadId = GetCurrentThreadId();
    const int count = controllers.GetCount();
    {
        CScopedLock lock(m_lock);
        m_sequencer.Reset(m_bounds.sequence, count);
        for (POSITION pos = controllers.GetHeadPosition(); pos != nullptr;) {
            CTouchController* controller = static_cast<CTouchController*>(controllers.GetNext(pos));
            m_sequencer.AddController(controller->Handle(), controller->CalRequest(), controller);
        }
        // Each start gives one end of its own, its late end and a repeat or two.
        m_handedOver.clear();
        m_handedOver.reserve(static_cast<size_t>(4 * count + 16));
        m_insidePrepare.clear();
        m_insidePrepare.reserve(kEndsInsidePrepareRoom);
    }
    s_pRunning = this;
    SequencerStep first;
    {
        CScopedLock lock(m_lock);
        first = m_sequencer.Advance();
    }
    Carry(first);
}

ControllerOutcome CCalibrationLoop::OutcomeOf(int index) const {
    CScopedLock lock(m_lock);
    return index >= 0 && index < m_sequencer.Count() ? m_sequencer.OutcomeOf(index) : ControllerOutcome::kPending;
}

void CCalibrationLoop::Carry(SequencerStep step) {
    for (;;) {
        LogNote(step);
        switch (step.kind) {
            case SequencerStep::kAskBusy: {
                const DWORD askedAt = GetTickCount();
                const bool busy = Controller(step.controller)->IsBusy();
                const DWORD answeredAt = GetTickCount();
                CScopedLock lock(m_lock);
                step = m_sequencer.OnBusyAnswer(busy, askedAt, answeredAt);
                break;
            }
            case SequencerStep::kAskRequest: {
                const int answer = Controller(step.controller)->AskCalRequest();
                CScopedLock lock(m_lock);
                step = m_sequencer.OnRequestAnswer(answer);
                break;
            }
            case SequencerStep::kPrepare: {
                if (!m_bFirstPrepareCalled) {
                    m_bFirstPrepareCalled = true;
                    if (m_pBeforeFirstPrepare != nullptr && !m_pBeforeFirstPrepare(m_pBeforeFirstPrepareContext)) {
                        m_bStoppedBeforeFirstPrepare = true;
                        runlog::Line("the calibration sequence stops before its first calibration");
                        PostQuitMessage(0);
                        return;
                    }
                }
                CTouchController* controller = Controller(step.controller);
                HideMouseCursor();
                runlog::Line("calibration started: handle %d, %s", controller->Handle(),
                             runlog::Ansi(controller->DevicePath()).c_str());
                // An end reported inside the call waits for it to return: no
                // library call is made inside another.
                m_bInsidePrepare = true;
                m_token = controller->PrepareCalibration(this, &CCalibrationLoop::OnCalibrationDone);
                m_bInsidePrepare = false;
                TakeEndsFromInsidePrepare();
                CScopedLock lock(m_lock);
                step = m_sequencer.OnPrepareReturned(step.controller, GetTickCount());
                break;
            }
            case SequencerStep::kStart: {
                // A completion inside DrvCal4Start takes the next steps on
                // this thread before the call returns.
                Controller(step.controller)->StartCalibration(m_token);
                CScopedLock lock(m_lock);
                step = m_sequencer.OnStartReturned(step.controller, GetTickCount());
                break;
            }
            case SequencerStep::kWait:
                return;
            case SequencerStep::kEnd:
                RequestQuit();
                return;
        }
    }
}

void CCalibrationLoop::LogNote(const SequencerStep& step) const {
    if (step.note == SequencerStep::kNoNote || step.note == SequencerStep::kEnded) return;
    if (step.note == SequencerStep::kStrayEnd) {
        runlog::Line("that completion names no controller, and no calibration is under way: nothing moves on");
        return;
    }
    if (step.note == SequencerStep::kWindowStayed) {
        runlog::Line("a calibration window is still open %lu ms after the give-up: the controllers not started yet "
                     "are passed over",
                     static_cast<unsigned long>(m_sequencer.Bounds().windowGoneWaitMs));
        return;
    }
    const CTouchController* c = Controller(step.noted);
    const runlog::Ansi devicePath(c->DevicePath());
    for (const ControllerNoteLine& line : kControllerNoteLines) {
        if (line.note != step.note) continue;
        runlog::Line(line.format, c->Handle(), devicePath.c_str(), NoteNumber(step.note, *c));
        return;
    }
}

// The number a note's line gives: a bound, a time spent, a request.
long CCalibrationLoop::NoteNumber(SequencerStep::Note note, const CTouchController& controller) const {
    const SequencerBounds& bounds = m_sequencer.Bounds();
    switch (note) {
        case SequencerStep::kBusy: return static_cast<long>(kSequencerTickMs);
        case SequencerStep::kNoLongerBusy: return static_cast<long>(m_sequencer.BusyWaitedMs());
        case SequencerStep::kPassedOver: return static_cast<long>(bounds.busyBudgetMs);
        case SequencerStep::kNotAsked: return controller.CalRequest();
        case SequencerStep::kGivenUpNoWindow: return static_cast<long>(bounds.giveUpBeforeWindowMs);
        case SequencerStep::kGivenUpWindowGone: return static_cast<long>(bounds.giveUpAfterWindowMs);
        case SequencerStep::kGivenUpTooLong: return static_cast<long>(bounds.giveUpWithWindowMs);
        default: return 0;
    }
}

void CCalibrationLoop::RequestQuit() {
    runlog::Line("the calibration sequence has ended: no controller left");
    PostQuitMessage(0);
}

// A search that fails counts as no window, and is told once in the run.
bool CCalibrationLoop::CalibrationWindowExists() {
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

void CCalibrationLoop::Run() {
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
                if (m_sequencer.HasEnded() || m_bStoppedBeforeFirstPrepare) return;
                // A library's window may post one when it is destroyed: the
                // sequence goes on, and only its own end ends the loop.
                runlog::Line("a quit request that is not the calibration sequence's (exit code %d): ignored",
                             static_cast<int>(msg.wParam));
                continue;
            }
            if (msg.hwnd == nullptr && msg.message == kMsgCompletionHandedOver) continue;  // read below
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        TakeHandedOverEnds();
        if (m_sequencer.HasEnded() || m_bStoppedBeforeFirstPrepare) {
            // Another loop took the quit request: the sequence's end ends this one all the same.
            PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
            return;
        }
        const DWORD now = GetTickCount();
        if (now - lastTick >= kSequencerTickMs) {
            lastTick = now;
            Tick(now);
            continue;
        }
        MsgWaitForMultipleObjectsEx(0, nullptr, kSequencerTickMs - (now - lastTick), QS_ALLINPUT,
                                    MWMO_INPUTAVAILABLE);
    }
}

void CCalibrationLoop::Tick(DWORD now) {
    // Any program's window of the class counts: the library may show its
    // window from a helper program.
    const bool window = m_sequencer.WatchesWindow() && CalibrationWindowExists();
    SequencerStep step;
    {
        CScopedLock lock(m_lock);
        step = m_sequencer.OnTick(now, window);
    }
    Carry(step);
}

void CCalibrationLoop::DispatchMessagesFor(DWORD ms) {
    const DWORD start = GetTickCount();
    for (;;) {
        MSG msg;
        // A queue that is never empty (a paint never validated) still lets the time run out.
        while (GetTickCount() - start < ms && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            // The sequence has ended: a quit request is taken already.
            if (msg.message == WM_QUIT) continue;
            if (msg.hwnd == nullptr && msg.message == kMsgCompletionHandedOver) continue;
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        TakeHandedOverEnds();  // late ends: only what the log says of them
        const DWORD elapsed = GetTickCount() - start;
        if (elapsed >= ms) return;
        MsgWaitForMultipleObjectsEx(0, nullptr, ms - elapsed, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    }
}

void CCalibrationLoop::WaitForCalibrationWindow() {
    if (m_sequencer.EndedBehindAWindow()) {
        runlog::Line("the calibration window stayed through the wait for it: the run ends without waiting again");
    } else if (CalibrationWindowExists()) {
        const DWORD start = GetTickCount();
        runlog::Line("waiting for the calibration window to close");
        for (;;) {
            if (!CalibrationWindowExists()) {
                runlog::Line("the calibration window closed after %lu ms",
                             static_cast<unsigned long>(GetTickCount() - start));
                break;
            }
            if (GetTickCount() - start >= m_bounds.windowWaitLimitMs) {
                runlog::Line("a calibration window is still open after %lu ms: the run ends without waiting longer",
                             static_cast<unsigned long>(m_bounds.windowWaitLimitMs));
                break;
            }
            DispatchMessagesFor(kWindowPollMs);
        }
    }
    DispatchMessagesFor(m_bounds.settleAfterWindowMs);
}

int DRVAPI CCalibrationLoop::OnCalibrationDone(void* context, std::int32_t, const CalDoneInfo* info) {
    LogCalibrationEnd(info);
    CCalibrationLoop* loop = RunningLoop(context);
    if (loop == nullptr) {
        runlog::Line("that completion came while no calibration sequence runs: ignored");
        return 1;
    }
    if (!loop->BeginCompletion()) {
        runlog::Line("that completion came during shut-down, after the controllers began to close: no record");
        return 1;
    }
    const ReportedEnd end = {info != nullptr, info != nullptr ? info->hDevice : kDrvNoHandle, IsSuccess(info)};
    loop->OnEndReported(end);
    loop->EndCompletion();
    return 1;
}

void CCalibrationLoop::OnEndReported(const ReportedEnd& end) {
    const bool onMainThread = GetCurrentThreadId() == m_dwMainThreadId;
    if (onMainThread && m_bInsidePrepare) {
        if (m_insidePrepare.size() < m_insidePrepare.capacity()) {
            m_insidePrepare.push_back(end);
            runlog::Line("that end came inside DrvCal4Prepare: it is taken once the call has returned");
        } else {
            runlog::Line("another end inside DrvCal4Prepare: ignored");
        }
        return;
    }
    const ClaimedEnd claimed = ClaimAndSave(end);
    // The quit request must end the main thread's loop, and the next
    // calibration window must belong to the main thread: an end reported on
    // another thread is handed over to the main thread's loop.
    if (onMainThread)
        TakeClaimedEnd(claimed);
    else
        HandOver(claimed);
}

CCalibrationLoop::ClaimedEnd CCalibrationLoop::ClaimAndSave(const ReportedEnd& end) {
    ClaimedEnd claimed = {EndClaim(), end.success, false};
    {
        CScopedLock lock(m_lock);
        claimed.claim = m_sequencer.ClaimEnd(end.hasRecord, end.handle);
    }
    // A success is saved whenever it comes, also after the run gave it up,
    // and always from the controller the end belongs to.
    if (end.success && claimed.claim.MaySaveRecord()) {
        const DRVHANDLE owner = Controller(claimed.claim.controller)->Handle();
        if (owner != end.handle)
            runlog::Line("that end named handle %d: its record is read from handle %d, the calibration under way",
                         end.handle, owner);
        claimed.recordSaved = WriteCalibrationRecord(owner) != 0;
    }
    return claimed;
}

void CCalibrationLoop::TakeClaimedEnd(const ClaimedEnd& end) {
    SequencerStep step;
    {
        CScopedLock lock(m_lock);
        step = m_sequencer.OnEnd(end.claim, end.success, end.recordSaved);
    }
    Carry(step);
}

void CCalibrationLoop::TakeEndsFromInsidePrepare() {
    for (size_t i = 0; i < m_insidePrepare.size(); ++i) {
        const ClaimedEnd claimed = ClaimAndSave(m_insidePrepare[i]);
        // The sequencer holds the end of the one being prepared until it is
        // told that the call has returned: no step follows here.
        SequencerStep step;
        {
            CScopedLock lock(m_lock);
            step = m_sequencer.OnEnd(claimed.claim, claimed.success, claimed.recordSaved);
        }
        LogNote(step);
    }
    m_insidePrepare.clear();
}

void CCalibrationLoop::HandOver(const ClaimedEnd& end) {
    {
        CScopedLock lock(m_lock);
        // The room was made before the first start; more ends than that are no calibration's.
        if (m_handedOver.size() >= m_handedOver.capacity()) {
            runlog::Line("a completion of another thread beyond any started calibration: ignored");
            return;
        }
        m_handedOver.push_back(end);
    }
    if (!PostThreadMessageA(m_dwMainThreadId, kMsgCompletionHandedOver, 0, 0))
        runlog::Line("the wake-up for a completion cannot be posted to the main thread (error %lu): its next "
                     "tick takes it",
                     GetLastError());
}

void CCalibrationLoop::TakeHandedOverEnds() {
    for (;;) {
        ClaimedEnd next;
        {
            CScopedLock lock(m_lock);
            if (m_handedOver.empty()) return;
            next = m_handedOver.front();
            m_handedOver.erase(m_handedOver.begin());
        }
        TakeClaimedEnd(next);
    }
}

bool CCalibrationLoop::BeginCompletion() {
    for (;;) {
        const LONG state = m_completionState;
        if (state & kClosingFlag) return false;
        if (InterlockedCompareExchange(&m_completionState, state + 1, state) == state) return true;
    }
}

void CCalibrationLoop::EndCompletion() {
    InterlockedDecrement(&m_completionState);
}

void CCalibrationLoop::WaitForCompletionsUnderWay() {
    const DWORD start = GetTickCount();
    bool logged = false;
    while (InterlockedCompareExchange(&m_completionState, kClosingFlag, 0) != 0) {
        if (!logged) runlog::Line("shut-down waits for a completion that is still saving its record");
        logged = true;
        if (GetTickCount() - start >= m_bounds.completionDrainMs) {
            runlog::Line("a completion is still under way after %lu ms: the controllers are closed all the same",
                         static_cast<unsigned long>(m_bounds.completionDrainMs));
            InterlockedOr(&m_completionState, kClosingFlag);
            return;
        }
        DispatchMessagesFor(20);
    }
}
