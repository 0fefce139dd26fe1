// The calibration loop: the calibration sequence on Windows. It owns the
// sequencer (which decides), the one table of the controllers in the
// sequence (the sequencer's, each with its controller), the hand-over of
// ends reported on other threads, the count of completions under way, the
// search for the calibration window and the bounds. It makes the driver
// library's calls, is the context of its completion callback, runs the main
// thread's loop with its ticks by the clock, and logs what happens.
#pragma once

#include <windows.h>

#include <vector>

#include "classlib/coblist.h"
#include "controller/driver_types.h"
#include "controller/touch_controller.h"
#include "calibration_sequencer.h"
#include "run_summary.h"

// A completion that the driver library reported on another thread waits for
// the main thread's loop; this thread message wakes the loop for it. A lost
// message loses nothing: the loop looks for waiting completions at every tick.
const UINT kMsgCompletionHandedOver = WM_APP + 0x102;

// After the loop: how often the run looks whether the calibration window has
// gone, for at most how long, and the pause after that, while the main
// thread's messages go on being dispatched (the library may close its window
// on a timer of its own).
const DWORD kWindowPollMs = 200;
const DWORD kWindowWaitLimitMs = 180000;
const DWORD kSettleAfterWindowMs = 500;

// At shut-down, a completion still under way (saving its record) is waited
// for this long at most before the controllers are closed.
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

class CCalibrationLoop {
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
    // and its first step. The list must outlive the loop's use of it.
    void Start(CObList& controllers);
    // The thread's loop until the sequence has ended; a quit request that is
    // not the sequence's does not end it.
    void Run();
    // One tick of the loop at `now`, as Run takes them.
    void Tick(DWORD now);
    // At most the bound while a calibration window exists, then the settling pause.
    void WaitForCalibrationWindow();
    // Shut-down waits, bounded, for a completion still saving its record;
    // completions that come later leave the driver library alone.
    void WaitForCompletionsUnderWay();

    bool HasEnded() const { return m_sequencer.HasEnded(); }
    bool IsCalibrating() const { return m_sequencer.IsCalibrating(); }
    SequencerMs BusyWaitedMs() const { return m_sequencer.BusyWaitedMs(); }
    // The outcome counts; `reported` controllers the library reported.
    RunSummary Summarize(int reported) const { return m_sequencer.Summarize(reported); }
    // What became of the controller at `index` of the list the sequence ran
    // over; kPending beyond the sequence, or before it started.
    ControllerOutcome OutcomeOf(int index) const;

    // The driver library's completion callback: saves the record after a
    // success of the controller the end belongs to, and hands the end to the
    // run's loop. Returns 1.
    static int DRVAPI OnCalibrationDone(void* context, std::int32_t reserved, const CalDoneInfo* info);

private:
    // One end, reported by the library, as it came.
    struct ReportedEnd {
        bool hasRecord;
        DRVHANDLE handle;
        bool success;
    };
    // One end whose owner is known, waiting for the main thread.
    struct ClaimedEnd {
        EndClaim claim;
        bool success;
        bool recordSaved;
    };

    // The loop that this run's callbacks belong to, whatever context they bring.
    static CCalibrationLoop* RunningLoop(void* context);

    // Does what the sequencer decides, handing each answer back, until it waits or ends.
    void Carry(SequencerStep step);
    void LogNote(const SequencerStep& step) const;
    long NoteNumber(SequencerStep::Note note, const CTouchController& controller) const;
    void RequestQuit();
    CTouchController* Controller(int index) const {
        return static_cast<CTouchController*>(m_sequencer.ObjectOf(index));
    }
    // Whether any program's window of the calibration window class exists:
    // the library may show its window from a helper program.
    bool CalibrationWindowExists();
    // The main thread's messages for `ms` milliseconds, once the loop has ended.
    void DispatchMessagesFor(DWORD ms);

    // A completion: on the main thread inside DrvCal4Prepare it waits for the
    // call to return; otherwise its owner is claimed, its record saved, and
    // it is taken here or handed over to the main thread.
    void OnEndReported(const ReportedEnd& end);
    ClaimedEnd ClaimAndSave(const ReportedEnd& end);
    void TakeClaimedEnd(const ClaimedEnd& end);
    void HandOver(const ClaimedEnd& end);
    void TakeHandedOverEnds();
    void TakeEndsFromInsidePrepare();
    // Whether a completion may still use the driver library (not once
    // shut-down has begun); the caller then ends it with EndCompletion.
    bool BeginCompletion();
    void EndCompletion();

    static CCalibrationLoop* volatile s_pRunning;

    CalibrationLoopBounds m_bounds;
    // The lock guards the sequencer and the two queues: completions on the
    // library's threads claim their end (whose it is) from the sequencer's
    // state, which the main thread changes. It is never held during a call
    // of the driver library or while a record is saved.
    mutable CRITICAL_SECTION m_lock;
    CCalibrationSequencer m_sequencer;
    DWORD m_dwMainThreadId = 0;
    // The token of the calibration prepared last, for its start.
    std::int32_t m_token = 0;
    // Ends of other threads, and ends that came inside DrvCal4Prepare; room
    // is made before the sequence starts, so that a callback never allocates.
    std::vector<ClaimedEnd> m_handedOver;
    std::vector<ReportedEnd> m_insidePrepare;
    bool m_bInsidePrepare = false;
    // Completions under way, and a flag once the controllers are closing.
    volatile LONG m_completionState = 0;
    bool m_bToldWindowSearchFailure = false;
    BeforeFirstPrepareFunction m_pBeforeFirstPrepare = nullptr;
    void* m_pBeforeFirstPrepareContext = nullptr;
    bool m_bFirstPrepareCalled = false;
    bool m_bStoppedBeforeFirstPrepare = false;
};
