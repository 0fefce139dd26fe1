// The calibration loop: the calibration sequence on Windows. It owns the
// sequencer (which decides over the controller list by index) and the pump
// that takes its steps, the queue of ends waiting for the main thread, the
// count of completions under way, the watch on the calibration window and
// the bounds. It makes the driver library's calls the pump asks for, one at
// a time and never one inside another, is the context of its completion
// callback, runs the main thread's loop with its ticks by the clock, and logs
// what happens.
#pragma once

#include <windows.h>

#include <vector>

#include "controller/driver_types.h"
#include "controller/touch_controller.h"
#include "calibration_record.h"
#include "calibration_sequencer.h"
#include "run_summary.h"
#include "sequence_pump.h"

// An end that the driver library reported waits for the main thread's loop;
// when it came on another thread, this thread message wakes the loop for it.
// A lost message loses nothing: the loop looks for waiting ends at every tick.
const UINT kMsgCompletionHandedOver = WM_APP + 0x102;

// After the loop: how often the run looks whether the calibration window has
// gone, for at most how long, and the pause after that, while the main
// thread's messages go on being dispatched (the library may close its window
// on a timer of its own).
const DWORD kWindowPollMs = 200;
const DWORD kWindowWaitLimitMs = 180000;
const DWORD kSettleAfterWindowMs = 500;

// Before the run's outcome, a completion still under way (saving its record)
// is waited for this long at most; one that begins later saves nothing.
const DWORD kCompletionDrainMs = 10000;

// The bounds of every wait of the loop; tests shorten them.
struct CalibrationLoopBounds {
    SequencerBounds sequence;
    DWORD windowWaitLimitMs = kWindowWaitLimitMs;
    DWORD settleAfterWindowMs = kSettleAfterWindowMs;
    DWORD completionDrainMs = kCompletionDrainMs;
};

// Hides the mouse cursor for a calibration: the display count goes below 0,
// one step further at every start.
void HideMouseCursor();

class CCalibrationLoop : private CControllerTable, private CSequenceCalls {
public:
    CCalibrationLoop();
    ~CCalibrationLoop();
    CCalibrationLoop(const CCalibrationLoop&) = delete;
    CCalibrationLoop& operator=(const CCalibrationLoop&) = delete;

    // Called once a run, on the main thread, just before the run's first
    // DrvCal4Prepare: false stops the sequence there, before any
    // calibration (the run hands its job over), and ends the loop.
    typedef bool (*BeforeFirstPrepareFunction)(void* context);
    void SetBeforeFirstPrepare(BeforeFirstPrepareFunction call, void* context) {
        m_pBeforeFirstPrepare = call;
        m_pBeforeFirstPrepareContext = context;
    }
    // Whether the call above stopped the sequence.
    bool StoppedBeforeFirstPrepare() const { return m_bStoppedBeforeFirstPrepare; }

    // Before Start.
    void SetBounds(const CalibrationLoopBounds& bounds) { m_bounds = bounds; }
    const CalibrationLoopBounds& Bounds() const { return m_bounds; }

    // The sequence over `controllers`, from the head, run by this thread,
    // and its first steps; each success's record saved in `record`. Both
    // must outlive the loop's use of them.
    void Start(const CControllerList& controllers, const CRecordPlace& record);
    // The thread's loop until the sequence has ended; a quit request that is
    // not the sequence's does not end it.
    void Run();
    // One tick of the loop at `now`, as Run takes them.
    void Tick(DWORD now);
    // The ends that wait for the main thread, each with the steps it leads
    // to, as Run takes them.
    void TakeWaitingEnds();
    // At most the bound while a calibration window exists, then the settling pause.
    void WaitForCalibrationWindow();
    // Before the run's outcome: waits, bounded, for the completions under
    // way, takes their ends, and from then on a completion saves nothing
    // and leaves the driver library alone. Once only; later calls return.
    void DrainCompletions();

    bool HasEnded() const { return m_sequencer.HasEnded(); }
    bool IsCalibrating() const { return m_sequencer.IsCalibrating(); }
    SequencerMs BusyWaitedMs() const { return m_sequencer.BusyWaitedMs(); }
    // The outcome counts; `reported` controllers the library reported.
    RunSummary Summarize(int reported) const { return m_sequencer.Summarize(reported); }
    // What became of the controller at `index` of the list the sequence ran
    // over; kPending beyond the sequence, or before it started.
    ControllerOutcome OutcomeOf(int index) const;

    // The driver library's completion callback, whose context is the loop
    // that started the calibration: claims the end for the controller it
    // belongs to and hands it to the main thread's loop; on another thread it
    // saves the record of a success first. Returns 1.
    static int DRVAPI OnCalibrationDone(void* context, std::int32_t reserved, const CalDoneInfo* info);

private:
    // One end, claimed, waiting for the main thread's loop.
    struct WaitingEnd {
        EndClaim claim;
        bool saveOnTheLoop;  // reported on the main thread: its record is saved by the loop
        bool recordSaved;
    };

    // The controller list by index, for the sequencer.
    int Count() const override { return static_cast<int>(m_controllers.size()); }
    std::int32_t HandleAt(int index) const override { return Controller(index)->Handle(); }
    std::int32_t RequestAt(int index) const override { return Controller(index)->CalRequest(); }
    CTouchController* Controller(int index) const { return m_controllers[static_cast<size_t>(index)]; }

    // The steps' calls, for the pump, which makes them one at a time and
    // hands each answer back to the sequencer, until it waits or ends; then
    // it takes the ends that wait, each with the steps it leads to.
    bool AskBusy(int controller) override;
    std::int32_t AskRequest(int controller) override;
    bool PrepareCalibration(int controller) override;
    void StartCalibration(int controller) override;
    bool AbandonSave(int controller) override;
    // The log line of what a step notes.
    void Tell(const SequencerStep& step) override;
    void EndSequence() override;
    // An end reported on this thread has its record saved first.
    bool NextWaitingEnd(TakenEnd* end) override;
    SequencerMs Now() override { return GetTickCount(); }
    void LockSequencer() override { EnterCriticalSection(&m_lock); }
    void UnlockSequencer() override { LeaveCriticalSection(&m_lock); }
    long NoteNumber(SequencerStep::Note note, const CTouchController& controller) const;
    // Whether any program's window of the calibration window class exists:
    // the library may show its window from a helper program.
    bool CalibrationWindowExists();
    // A window of the calibration window class shown since the last look,
    // however briefly: the window event hook's callback, on this thread.
    static void CALLBACK OnWindowEvent(HWINEVENTHOOK hook, DWORD event, HWND window, LONG object, LONG child,
                                       DWORD thread, DWORD time);
    void WatchWindowsAsTheyAppear();
    void StopWatchingWindows();
    // The main thread's messages for `ms` milliseconds, once the loop has ended.
    void DispatchMessagesFor(DWORD ms);

    // A completion: its owner claimed at once, its record saved (here on a
    // library's thread, by the loop on the main thread), and it waits for
    // the main thread's loop.
    void OnEndReported(bool hasRecord, DRVHANDLE handle, bool success);
    bool SaveRecordOf(int controller);
    // The record save of an end reported on the main thread, started on a
    // thread of the run's own: false when none could be started.
    bool SaveOnAThreadOfItsOwn(const WaitingEnd& end);
    static DWORD WINAPI SaveOnThread(void* context);
    void AddWaitingEnd(const WaitingEnd& end);
    bool PopWaitingEnd(WaitingEnd* end);
    // Whether a completion may still use the driver library (not once the
    // outcome is being drawn); the caller then ends it with EndCompletion.
    bool BeginCompletion();
    void EndCompletion();

    CalibrationLoopBounds m_bounds;
    // The controller list by index, made before the sequence starts.
    std::vector<CTouchController*> m_controllers;
    // Where each success's record is saved.
    const CRecordPlace* m_pRecord = nullptr;
    // Each controller's leave for its record save to replace the record.
    std::vector<CRecordSaveGate> m_saveGates;
    // The saves of ends reported on the main thread, one a controller at
    // most, each made on a thread of its own; room made before the start.
    struct LoopSave {
        CCalibrationLoop* loop = nullptr;
        WaitingEnd end = {};
    };
    std::vector<LoopSave> m_loopSaves;
    // The lock guards the sequencer and the queue: completions on the
    // library's threads claim their end (whose it is) from the sequencer's
    // state, which the main thread changes. It is never held during a call
    // of the driver library or while a record is saved.
    mutable CRITICAL_SECTION m_lock;
    CCalibrationSequencer m_sequencer;
    CSequencePump m_pump{m_sequencer, *this};
    DWORD m_dwMainThreadId = 0;
    // The token of the calibration prepared last, for its start.
    std::int32_t m_token = 0;
    // Ends waiting for the main thread; room is made before the sequence
    // starts, so that a callback never allocates.
    std::vector<WaitingEnd> m_waitingEnds;
    // Completions under way, and a flag once the outcome is being drawn.
    volatile LONG m_completionState = 0;
    HWINEVENTHOOK m_hWindowHook = nullptr;
    volatile LONG m_windowShown = 0;
    bool m_bToldWindowSearchFailure = false;
    BeforeFirstPrepareFunction m_pBeforeFirstPrepare = nullptr;
    void* m_pBeforeFirstPrepareContext = nullptr;
    bool m_bFirstPrepareCalled = false;
    bool m_bStoppedBeforeFirstPrepare = false;
};
