// The calibration sequencer's decisions, apart from Windows: one controller
// at a time, in list order, for every controller that asks to be calibrated.
// Given one event (the next step, an answer of the driver library, an end
// reported, a tick of the clock) it says what to do next: ask whether a
// controller is busy, ask its calibration request, prepare or start its
// calibration, wait, or end. The Windows layer (calibration_loop.cpp) makes
// the calls and hands the answers back. Every wait has a bound by the clock,
// so the run always ends, whatever the library does or fails to do.
#pragma once

#include <cstdint>
#include <vector>

#include "run_summary.h"

// Milliseconds, as GetTickCount counts them (differences wrap correctly).
typedef std::uint32_t SequencerMs;

// The main thread's loop ticks this often: a busy controller is asked again,
// and a calibration under way is watched.
const SequencerMs kSequencerTickMs = 200;

// The bounds of the sequence's waits; tests shorten them.
struct SequencerBounds {
    // All waiting on busy controllers in one run shares this budget, the time
    // inside DrvIsBusy included; a controller still busy when it is spent is
    // passed over, and the next logon tries again.
    SequencerMs busyBudgetMs = 30000;
    // A started calibration whose end is not reported is given up: when its
    // window has not been seen this long after its start (a busy machine at
    // logon may show it late) ...
    SequencerMs giveUpBeforeWindowMs = 30000;
    // ... when its window has been seen and has been gone this long (the
    // library lost the end) ...
    SequencerMs giveUpAfterWindowMs = 10000;
    // ... and, while a window exists, this long after its start: a person
    // needs far less, and the window may be another program's.
    SequencerMs giveUpWithWindowMs = 180000;
    // After a give-up with a window still there, nothing is started while a
    // window exists, for at most this long; the rest are then passed over.
    SequencerMs windowGoneWaitMs = 180000;
};

// What became of one controller of the list.
enum class ControllerOutcome {
    kPending,         // not reached yet, or under way
    kRecorded,        // calibrated, and its record saved
    kRecordNotSaved,  // calibrated, but its record could not be saved
    kNotAsked,        // did not ask for calibration
    kFailed,          // its calibration ended without success
    kGivenUp,         // its end was never reported in time
    kPassedOver,      // not started: still busy when the busy budget was spent,
                      // or behind a calibration window that stayed
};

// What the Windows layer does next, and what it tells the log first.
struct SequencerStep {
    enum Kind {
        kAskBusy,     // DrvIsBusy of `controller`; answer with OnBusyAnswer
        kAskRequest,  // DrvGetCalRequest of `controller`, recorded; answer with OnRequestAnswer
        kPrepare,     // hide the cursor and DrvCal4Prepare `controller`; then OnPrepareReturned
        kStart,       // DrvCal4Start `controller` with the token; then OnStartReturned
        kWait,        // back to the message loop
        kEnd,         // the quit request: no controller left
    };
    enum Note {
        kNoNote,
        kBusy,               // `noted` is busy and is asked again at every tick
        kNoLongerBusy,       // `noted` answered free after waiting
        kPassedOver,         // `noted` was passed over: the busy budget is spent
        kNotAsked,           // `noted` does not ask for calibration
        kEnded,              // `noted`'s calibration ended (see its outcome)
        kEndInsidePrepare,   // `noted`'s end came before its start: it is not started
        kGivenUpNoWindow,    // `noted` was given up: its window never came
        kGivenUpWindowGone,  // `noted` was given up: its window has gone without an end
        kGivenUpTooLong,     // `noted` was given up: a window stayed past the bound
        kWindowStays,        // nothing starts while the window `noted` left is there
        kWindowStayed,       // the window stayed past the bound: the rest are passed over
        kLateEnd,            // the late end of `noted`, given up earlier: nothing but its record
        kRepeatedEnd,        // `noted` reported its end again: ignored
        kNotStartedEnd,      // an end naming `noted`, which was never started: ignored
        kStrayEnd,           // an end naming no controller while none was under way: ignored
    };
    Kind kind = kWait;
    int controller = -1;
    Note note = kNoNote;
    int noted = -1;
};

// Whose end a completion is, decided when it comes (on whatever thread).
struct EndClaim {
    enum Kind {
        kUnderWay,    // the calibration under way: it moves the sequence on
        kLate,        // a calibration given up earlier: only its record
        kRepeated,    // a controller whose end was reported already
        kNotStarted,  // a controller of the list that was never started
        kStray,       // names no controller while none is under way
    };
    Kind kind = kStray;
    int controller = -1;
    // Only the first end of a started calibration may save its record.
    bool MaySaveRecord() const { return kind == kUnderWay || kind == kLate; }
};

class CCalibrationSequencer {
public:
    // A new sequence over no controllers; the handle of each, the request that
    // discovery recorded and the caller's object for it are added in list order.
    void Reset(const SequencerBounds& bounds, int controllers);
    void AddController(std::int32_t handle, std::int32_t recordedRequest, void* object = nullptr);

    // The events, each answered with the next step.
    // The next call of the sequence: the controller at the cursor is asked
    // whether it is busy before anything else.
    SequencerStep Advance();
    // `askedAt` and `answeredAt` bracket the DrvIsBusy call.
    SequencerStep OnBusyAnswer(bool busy, SequencerMs askedAt, SequencerMs answeredAt);
    SequencerStep OnRequestAnswer(std::int32_t answer);
    // DrvCal4Prepare of `controller` returned: its start, unless its end came already.
    SequencerStep OnPrepareReturned(int controller, SequencerMs now);
    // DrvCal4Start of `controller` returned; its end may have come inside it.
    SequencerStep OnStartReturned(int controller, SequencerMs now);
    // A completion, in two halves: whose end it is, decided at once (the
    // record, if it may be saved, is the claimed controller's), and then the
    // end itself, with whether it reported success and its record was saved.
    // The handle its record names decides: the controller under way, another
    // controller of the list (a late or repeated end, which moves nothing),
    // or none of them (0, -1, any other, or no record at all), which is the
    // end of the controller under way.
    EndClaim ClaimEnd(bool hasRecord, std::int32_t handle);
    SequencerStep OnEnd(const EndClaim& claim, bool success, bool recordSaved);
    SequencerStep OnTick(SequencerMs now, bool calibrationWindowExists);

    bool HasEnded() const { return m_phase == kEndedPhase; }
    // Whether the ticks need to know if a calibration window exists.
    bool WatchesWindow() const { return m_phase == kCalibratingPhase || m_phase == kWindowWaitPhase; }
    // Whether a started calibration waits for its end.
    bool IsCalibrating() const {
        return m_phase == kPreparingPhase || m_phase == kStartingPhase || m_phase == kCalibratingPhase;
    }
    // The sequence ended with a calibration window still there after the
    // wait for it: waiting for it again after the loop would change nothing.
    bool EndedBehindAWindow() const { return m_bEndedBehindAWindow; }
    int Count() const { return static_cast<int>(m_controllers.size()); }
    ControllerOutcome OutcomeOf(int controller) const { return m_controllers[Index(controller)].outcome; }
    std::int32_t RequestOf(int controller) const { return m_controllers[Index(controller)].request; }
    std::int32_t HandleOf(int controller) const { return m_controllers[Index(controller)].handle; }
    void* ObjectOf(int controller) const { return m_controllers[Index(controller)].object; }
    SequencerMs BusyWaitedMs() const { return m_busyWaitedMs; }
    const SequencerBounds& Bounds() const { return m_bounds; }

    // The counts of the outcomes; `reported` is how many controllers the
    // library reported, of which the list holds those kept.
    RunSummary Summarize(int reported) const;

private:
    enum Phase {
        kNotStartedPhase,
        kFirstBusyPhase,     // the first of a call, asked whether it is busy
        kFirstRequestPhase,  // the first of a call, asked its request
        kWalkRequestPhase,   // a later one of the call, asked its request
        kWalkBusyPhase,      // a later one about to be started, asked whether it is busy
        kBusyWaitPhase,      // waiting for the next tick to ask a busy one again
        kPreparingPhase,     // inside DrvCal4Prepare
        kStartingPhase,      // inside DrvCal4Start
        kCalibratingPhase,   // waiting for the end of a calibration
        kWindowWaitPhase,    // after a give-up, waiting for the window to go
        kEndedPhase,
    };
    struct Controller {
        std::int32_t handle;
        std::int32_t request;
        void* object;
        ControllerOutcome outcome;
        bool started;        // its calibration was prepared
        bool endClaimed;     // an end of its calibration has come
    };
    // An end of the controller being prepared, held until DrvCal4Prepare returns.
    struct HeldEnd {
        bool held;
        bool success;
        bool recordSaved;
    };

    static std::size_t Index(int controller) { return static_cast<std::size_t>(controller); }
    // Takes the controller at the cursor as the first of a new call.
    SequencerStep BeginCall(SequencerStep::Note note, int noted);
    // Takes the next controller within the call, after one that does not ask.
    SequencerStep Walk(SequencerStep::Note note, int noted);
    SequencerStep Prepare(SequencerStep::Note note, int noted);
    SequencerStep Ended(SequencerStep::Note note, int noted);
    SequencerStep GiveUp(SequencerStep::Note note, SequencerMs now, bool windowExists);
    // The end of the calibration under way: its outcome, and the next call.
    SequencerStep Finish(bool success, bool recordSaved, SequencerStep::Note note);
    // The controller whose handle is `handle`, or -1.
    int WithHandle(std::int32_t handle) const;

    SequencerBounds m_bounds;
    std::vector<Controller> m_controllers;
    Phase m_phase = kNotStartedPhase;
    int m_nCursor = 0;    // the next controller to take
    int m_nCurrent = -1;  // the controller taken last
    // The busy controller being waited on, since when, and the budget spent.
    int m_nWaitingOn = -1;
    SequencerMs m_waitingSince = 0;
    SequencerMs m_busyWaitedMs = 0;
    // The calibration under way: when it was started, whether its window has
    // been seen, and when last.
    SequencerMs m_startedAt = 0;
    bool m_bWindowSeen = false;
    SequencerMs m_windowSeenAt = 0;
    HeldEnd m_held = {false, false, false};
    // After a give-up beside a window: since when nothing starts.
    SequencerMs m_windowWaitSince = 0;
    bool m_bEndedBehindAWindow = false;
};

// Why the run-once value must stay after this run, or null when the job is
// done: every controller that asked was calibrated and its record saved, no
// reported controller was dropped, and the sequence reached its end.
const char* RunOnceValueStaysBecause(const RunSummary& summary, bool sequenceEnded);
