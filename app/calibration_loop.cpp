// The calibration sequence on Windows. The sequencer decides; this file asks
// the driver library, starts the calibrations, takes their ends on the main
// thread's loop, watches for the calibration window, ticks by the clock and
// logs what happens.
#include "calibration_loop.h"

#include "classlib/scoped_win.h"
#include "controller/callback_owner.h"
#include "runlog/run_log.h"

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
    {SequencerStep::kEndBeforeStart,
     "the end of handle %d, %s came before its DrvCal4Start: its calibration is not started, and the end is no "
     "success"},
    {SequencerStep::kUnnamedEnd,
     "an end that names no controller ended the calibration of handle %d, %s: no success and no record; nothing "
     "starts while a calibration window is there (at most %ld ms)"},
    {SequencerStep::kOwnEndAfterUnnamed,
     "that end names handle %d, %s, whose calibration an unnamed end had ended: this one decides its outcome"},
    {SequencerStep::kSaveAbandoned,
     "the record save of handle %d, %s has not returned within %ld ms: calibrated but not recorded; the sequence "
     "goes on, and the save, if it returns, writes nothing"},
    {SequencerStep::kGivenUpNoWindow,
     "calibration given up: handle %d, %s: no end reported, and no calibration window seen within %ld ms of its "
     "start, as windows appeared or at a look"},
    {SequencerStep::kGivenUpWindowGone,
     "calibration given up: handle %d, %s: no end reported, and its calibration window gone for %ld ms"},
    {SequencerStep::kGivenUpTooLong,
     "calibration given up: handle %d, %s: no end reported within %ld ms, while a calibration window stayed open; "
     "nothing else starts while it is there"},
    {SequencerStep::kLateEnd, "that was the late end of the calibration given up: handle %d, %s: nothing moves on"},
    {SequencerStep::kRepeatedEnd, "that end of handle %d, %s was reported already: ignored"},
    {SequencerStep::kNotStartedEnd, "that end names handle %d, %s, whose calibration was never started: ignored"},
};

// Without the window event hook, a window is seen only at a look.
const char kGivenUpUnseenLine[] =
    "calibration given up: handle %d, %s: no end reported, and no calibration window seen at any look, every %ld ms, "
    "within %ld ms of its start";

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

// The loop whose sequence runs, from its start on: the context its
// calibrations hand the library. There is one run a process, so a callback
// with any other context is taken by it too, and the window hook's callback,
// which brings none, finds it here.
CCallbackOwner<CCalibrationLoop> g_runningLoop;

}  // namespace

void HideMouseCursor() {
    while (ShowCursor(FALSE) >= 0) {
    }
}


CCalibrationLoop::CCalibrationLoop() { InitializeCriticalSection(&m_lock); }

// The lock is never deleted: a late completion of the library's may still
// come while the process ends.
CCalibrationLoop::~CCalibrationLoop() {
    StopWatchingWindows();
    g_runningLoop.Withdraw(this);
}

void CCalibrationLoop::Start(const CControllerList& controllers, const CRecordPlace& record) {
    // Make sure this thread has its message queue before anything is posted to it.
    MSG msg;
    PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
    m_dwMainThreadId = GetCurrentThreadId();
    const int count = controllers.GetCount();
    {
        CScopedLock lock(m_lock);
        m_pRecord = &record;
        m_controllers.clear();
        m_controllers.reserve(static_cast<size_t>(count));
        for (POSITION pos = controllers.GetHeadPosition(); pos != nullptr;)
            m_controllers.push_back(controllers.GetNext(pos));
        m_saveGates = std::vector<CRecordSaveGate>(static_cast<size_t>(count));
        // A controller's own end saves its record once: one save of the
        // loop's a controller at most.
        m_loopSaves = std::vector<LoopSave>(static_cast<size_t>(count));
        m_sequencer.Reset(m_bounds.sequence, *this);
        // Each start gives one end of its own, its late end and a repeat or two.
        m_waitingEnds.clear();
        m_waitingEnds.reserve(static_cast<size_t>(4 * count + 16));
    }
    g_runningLoop.Register(this);
    WatchWindowsAsTheyAppear();
    SequencerStep first;
    {
        CScopedLock lock(m_lock);
        first = m_sequencer.Advance();
    }
    m_pump.TakeStepsUntilWait(first);
}

ControllerOutcome CCalibrationLoop::OutcomeOf(int index) const {
    CScopedLock lock(m_lock);
    return index >= 0 && index < m_sequencer.Count() ? m_sequencer.OutcomeOf(index) : ControllerOutcome::kPending;
}

bool CCalibrationLoop::AskBusy(int controller) { return Controller(controller)->IsBusy(); }

std::int32_t CCalibrationLoop::AskRequest(int controller) { return Controller(controller)->AskCalRequest(); }

bool CCalibrationLoop::PrepareCalibration(int index) {
    if (!m_bFirstPrepareCalled) {
        m_bFirstPrepareCalled = true;
        if (m_pBeforeFirstPrepare != nullptr && !m_pBeforeFirstPrepare(m_pBeforeFirstPrepareContext)) {
            m_bStoppedBeforeFirstPrepare = true;
            runlog::Line("the calibration sequence stops before its first calibration");
            PostQuitMessage(0);
            return false;
        }
    }
    CTouchController* controller = Controller(index);
    HideMouseCursor();
    runlog::Line("calibration started: handle %d, %s", controller->Handle(),
                 runlog::Utf8FromAnsi(controller->DevicePath()).c_str());
    InterlockedExchange(&m_windowShown, 0);  // a window from before is not this calibration's
    m_token = controller->PrepareCalibration(this, &CCalibrationLoop::OnCalibrationDone);
    return true;
}

void CCalibrationLoop::StartCalibration(int controller) { Controller(controller)->StartCalibration(m_token); }

bool CCalibrationLoop::AbandonSave(int controller) { return m_saveGates[static_cast<size_t>(controller)].Withdraw(); }

bool CCalibrationLoop::NextWaitingEnd(TakenEnd* taken) {
    WaitingEnd end;
    while (PopWaitingEnd(&end)) {
        // Reported on this thread, inside a call of the library: its record
        // is read now that the call has returned, on a thread of the run's
        // own, so that a read that takes minutes holds the sequence no longer
        // than the bound it gives every save; the end comes back then, as an
        // end of a library's thread does. Without that thread, it is read here.
        if (end.saveOnTheLoop && end.claim.saveRecord) {
            if (SaveOnAThreadOfItsOwn(end)) continue;
            end.recordSaved = SaveRecordOf(end.claim.controller);
        }
        taken->claim = end.claim;
        taken->recordSaved = end.recordSaved;
        return true;
    }
    return false;
}

void CCalibrationLoop::Tell(const SequencerStep& step) {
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
    const runlog::Utf8FromAnsi devicePath(c->DevicePath());
    if (step.note == SequencerStep::kGivenUpNoWindow && m_hWindowHook == nullptr) {
        runlog::Line(kGivenUpUnseenLine, c->Handle(), devicePath.c_str(), static_cast<long>(kSequencerTickMs),
                     NoteNumber(step.note, *c));
        return;
    }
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
        case SequencerStep::kUnnamedEnd: return static_cast<long>(bounds.windowGoneWaitMs);
        case SequencerStep::kSaveAbandoned: return static_cast<long>(bounds.saveBoundMs);
        case SequencerStep::kGivenUpNoWindow: return static_cast<long>(bounds.giveUpBeforeWindowMs);
        case SequencerStep::kGivenUpWindowGone: return static_cast<long>(bounds.giveUpAfterWindowMs);
        case SequencerStep::kGivenUpTooLong: return static_cast<long>(bounds.giveUpWithWindowMs);
        default: return 0;
    }
}

void CCalibrationLoop::EndSequence() {
    runlog::Line("the calibration sequence has ended: no controller left");
    StopWatchingWindows();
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

void CALLBACK CCalibrationLoop::OnWindowEvent(HWINEVENTHOOK, DWORD event, HWND window, LONG object, LONG child,
                                              DWORD, DWORD) {
    if (event == EVENT_OBJECT_DESTROY || object != OBJID_WINDOW || child != CHILDID_SELF || window == nullptr) return;
    // A window that is gone by now has no class left to read: one that
    // flashes by faster than this callback comes is missed.
    char name[sizeof kCalibrationWindowClass + 1] = "";
    if (GetClassNameA(window, name, sizeof name) == 0 || lstrcmpiA(name, kCalibrationWindowClass) != 0) return;
    g_runningLoop.WithOwner(nullptr, [](CCalibrationLoop* running, bool) {
        if (running != nullptr) InterlockedExchange(&running->m_windowShown, 1);
    });
}

void CCalibrationLoop::WatchWindowsAsTheyAppear() {
    if (m_hWindowHook != nullptr) return;
    // Out of context: the callback comes on this thread, from its message
    // loop, for every program's windows; no library of ours is loaded elsewhere.
    m_hWindowHook = SetWinEventHook(EVENT_OBJECT_CREATE, EVENT_OBJECT_SHOW, nullptr, &CCalibrationLoop::OnWindowEvent,
                                    0, 0, WINEVENT_OUTOFCONTEXT);
    if (m_hWindowHook == nullptr)
        runlog::Line("calibration windows cannot be watched as they appear (SetWinEventHook, error %lu): they are "
                     "looked for every %lu ms",
                     GetLastError(), static_cast<unsigned long>(kSequencerTickMs));
}

void CCalibrationLoop::StopWatchingWindows() {
    if (m_hWindowHook == nullptr) return;
    UnhookWinEvent(m_hWindowHook);
    m_hWindowHook = nullptr;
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
        TakeWaitingEnds();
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
    const bool watches = m_sequencer.WatchesWindow();
    const bool windowNow = watches && CalibrationWindowExists();
    const bool windowShown = InterlockedExchange(&m_windowShown, 0) != 0 && watches;
    SequencerStep step;
    {
        CScopedLock lock(m_lock);
        step = m_sequencer.OnTick(now, windowNow, windowShown);
    }
    m_pump.TakeStepsUntilWait(step);
}

void CCalibrationLoop::TakeWaitingEnds() { m_pump.TakeStepsUntilWait(SequencerStep()); }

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
        TakeWaitingEnds();  // late ends: their records, and what the log says of them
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
    // Found and its completion begun under the registration's lock: a loop
    // that withdraws is never found afterwards, nor while this begins.
    CCalibrationLoop* loop = nullptr;
    bool given = false;
    bool begun = false;
    g_runningLoop.WithOwner(context, [&](CCalibrationLoop* running, bool isGiven) {
        loop = running;
        given = isGiven;
        begun = running != nullptr && running->BeginCompletion();
    });
    if (loop == nullptr) {
        runlog::Line("that completion came while no calibration sequence runs: ignored");
        return 1;
    }
    // A context that is not the one the run gave is never followed.
    if (!given)
        runlog::Line("a completion came with context %p, not the %p this run gave: taken as this run's", context,
                     static_cast<void*>(loop));
    if (!begun) {
        runlog::Line("that completion came after the run's outcome was drawn: no record, and it counts for nothing");
        return 1;
    }
    loop->OnEndReported(info != nullptr, info != nullptr ? info->hDevice : kDrvNoHandle, IsSuccess(info));
    loop->EndCompletion();
    return 1;
}

void CCalibrationLoop::OnEndReported(bool hasRecord, DRVHANDLE handle, bool success) {
    WaitingEnd end = {EndClaim(), false, false};
    {
        CScopedLock lock(m_lock);
        end.claim = m_sequencer.ClaimEnd(hasRecord, handle, success, GetTickCount());
    }
    if (success && end.claim.kind == EndClaim::kUnnamed)
        runlog::Line("that end reports a success but names %s: no record is read from it", hasRecord
                     ? "no controller of the list" : "nothing (no completion record)");
    // The main thread is inside a call of the library (DrvCal4Prepare,
    // DrvCal4Start, a window procedure of its own): the record is read and
    // the next step taken once the call has returned, by the loop. On a
    // thread of the library's the record is saved here, within the bound
    // the sequence gives it, and the end handed over to the main thread,
    // whose queue the quit request and the next calibration window need.
    if (GetCurrentThreadId() == m_dwMainThreadId) {
        end.saveOnTheLoop = true;
        AddWaitingEnd(end);
        return;
    }
    if (end.claim.saveRecord) end.recordSaved = SaveRecordOf(end.claim.controller);
    AddWaitingEnd(end);
    if (!PostThreadMessageA(m_dwMainThreadId, kMsgCompletionHandedOver, 0, 0))
        runlog::Line("the wake-up for a completion cannot be posted to the main thread (error %lu): its next "
                     "tick takes it",
                     GetLastError());
}

bool CCalibrationLoop::SaveRecordOf(int controller) {
    // A success is saved whenever it comes, also after the run gave it up,
    // and always from the controller the end names.
    CRecordSaveGate& gate = m_saveGates[static_cast<size_t>(controller)];
    return WriteCalibrationRecord(*Controller(controller), *m_pRecord, &gate) != 0;
}

bool CCalibrationLoop::SaveOnAThreadOfItsOwn(const WaitingEnd& end) {
    LoopSave& save = m_loopSaves[static_cast<size_t>(end.claim.controller)];
    // The outcome is being drawn: the save is made here, as the drain takes it.
    if (save.loop != nullptr || !BeginCompletion()) return false;
    save.loop = this;
    save.end = end;
    save.end.saveOnTheLoop = false;
    HANDLE thread = CreateThread(nullptr, 0, &CCalibrationLoop::SaveOnThread, &save, 0, nullptr);
    if (thread == nullptr) {
        runlog::Line("no thread can be made for the record save of handle %d (error %lu): it is made on the main "
                     "thread, without a bound",
                     Controller(end.claim.controller)->Handle(), GetLastError());
        save.loop = nullptr;
        EndCompletion();
        return false;
    }
    CloseHandle(thread);
    return true;
}

// Counted as a completion under way, so that the run's outcome waits for it
// (bounded) as for a save on a library's thread.
DWORD WINAPI CCalibrationLoop::SaveOnThread(void* context) {
    LoopSave* save = static_cast<LoopSave*>(context);
    CCalibrationLoop* loop = save->loop;
    WaitingEnd end = save->end;
    end.recordSaved = loop->SaveRecordOf(end.claim.controller);
    loop->AddWaitingEnd(end);
    if (!PostThreadMessageA(loop->m_dwMainThreadId, kMsgCompletionHandedOver, 0, 0))
        runlog::Line("the wake-up for a saved record cannot be posted to the main thread (error %lu): its next "
                     "tick takes it",
                     GetLastError());
    loop->EndCompletion();
    return 0;
}

void CCalibrationLoop::AddWaitingEnd(const WaitingEnd& end) {
    CScopedLock lock(m_lock);
    // The room was made before the first start; more ends than that are no calibration's.
    if (m_waitingEnds.size() >= m_waitingEnds.capacity()) {
        runlog::Line("a completion beyond any started calibration: ignored");
        return;
    }
    m_waitingEnds.push_back(end);
}

bool CCalibrationLoop::PopWaitingEnd(WaitingEnd* end) {
    CScopedLock lock(m_lock);
    if (m_waitingEnds.empty()) return false;
    *end = m_waitingEnds.front();
    m_waitingEnds.erase(m_waitingEnds.begin());
    return true;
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

void CCalibrationLoop::DrainCompletions() {
    if (m_completionState & kClosingFlag) return;
    const DWORD start = GetTickCount();
    bool logged = false;
    while (InterlockedCompareExchange(&m_completionState, kClosingFlag, 0) != 0) {
        if (!logged) runlog::Line("the run's outcome waits for a completion that is still saving its record");
        logged = true;
        if (GetTickCount() - start >= m_bounds.completionDrainMs) {
            runlog::Line("a completion is still under way after %lu ms: the outcome is drawn without it, and its "
                         "save writes nothing",
                         static_cast<unsigned long>(m_bounds.completionDrainMs));
            InterlockedOr(&m_completionState, kClosingFlag);
            break;
        }
        DispatchMessagesFor(20);
    }
    // What the completions that ended meanwhile came to counts; a save still
    // under way may no longer replace the record.
    TakeWaitingEnds();
    for (CRecordSaveGate& gate : m_saveGates) gate.Withdraw();
    StopWatchingWindows();
}
