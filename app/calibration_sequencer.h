// The calibration sequencer's decisions, apart from Windows: one controller
// at a time, in list order, for every controller that asks to be calibrated.
// Given one event (the next step, an answer of the driver library, a
// completion, a tick of the clock) it says what to do next: ask whether a
// controller is busy, ask its calibration request, start its calibration,
// wait, or end. The Windows layer (calibration_steps.cpp) makes the calls and
// hands the answers back. Every wait has a bound by the clock, so the run
// always ends, whatever the library does or fails to do.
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
    // A started calibration whose end is not reported is given up once no
    // calibration window has existed for this long in a row: the library lost it.
    SequencerMs giveUpWithoutWindowMs = 10000;
    // ... and, while such a window exists, this long after its start: a person
    // needs far less, and the window may be another program's.
    SequencerMs giveUpWithWindowMs = 180000;
};

// What became of one controller of the list.
enum class ControllerOutcome {
    kPending,         // not reached yet, or under way
    kRecorded,        // calibrated, and its record saved
    kRecordNotSaved,  // calibrated, but its record could not be saved
    kNotAsked,        // did not ask for calibration
    kFailed,          // its calibration ended without success
    kGivenUp,         // its end was never reported in time
    kPassedOver,      // still busy when the run's busy budget was spent
};

// What the Windows layer does next, and what it tells the log first.
struct SequencerStep {
    enum Kind {
        kAskBusy,     // DrvIsBusy of `controller`; answer with OnBusyAnswer
        kAskRequest,  // DrvGetCalRequest of `controller`, recorded; answer with OnRequestAnswer
        kStart,       // hide the cursor, prepare and start `controller`; then OnStartReturned
        kWait,        // back to the message loop
        kEnd,         // the quit request: no controller left
    };
    enum Note {
        kNoNote,
        kBusy,             // `noted` is busy and is asked again at every tick
        kNoLongerBusy,     // `noted` answered free after waiting
        kPassedOver,       // `noted` was passed over: the busy budget is spent
        kNotAsked,         // `noted` does not ask for calibration
        kEnded,            // `noted`'s calibration ended (see its outcome)
        kGivenUpNoWindow,  // `noted` was given up: no window for the bound's time
        kGivenUpTooLong,   // `noted` was given up: its window stayed past the bound
        kLateEnd,          // the end of `noted`, given up earlier: nothing but its record
        kStrayEnd,         // a completion while nothing was under way: ignored
    };
    Kind kind = kWait;
    int controller = -1;
    Note note = kNoNote;
    int noted = -1;
};

class CCalibrationSequencer {
public:
    // A new sequence over no controllers; the handle of each and the request
    // that discovery recorded are added in list order.
    void Reset(const SequencerBounds& bounds, int controllers);
    void AddController(std::int32_t handle, std::int32_t recordedRequest);

    // The events, each answered with the next step.
    // The next call of the sequence: the controller at the cursor is asked
    // whether it is busy before anything else.
    SequencerStep Advance();
    // `askedAt` and `answeredAt` bracket the DrvIsBusy call.
    SequencerStep OnBusyAnswer(bool busy, SequencerMs askedAt, SequencerMs answeredAt);
    SequencerStep OnRequestAnswer(std::int32_t answer);
    // DrvCal4Start of `controller` returned; its end may have come inside it.
    SequencerStep OnStartReturned(int controller, SequencerMs now);
    // A completion: whether it had a record, the handle the record names, and
    // whether it reported success and its record was then saved.
    SequencerStep OnCompletion(bool hasRecord, std::int32_t handle, bool success, bool recordSaved);
    SequencerStep OnTick(SequencerMs now, bool calibrationWindowExists);

    bool HasEnded() const { return m_phase == kEndedPhase; }
    // Whether a started calibration waits for its end.
    bool IsCalibrating() const { return m_phase == kStartingPhase || m_phase == kCalibratingPhase; }
    int Count() const { return static_cast<int>(m_controllers.size()); }
    ControllerOutcome OutcomeOf(int controller) const { return m_controllers[Index(controller)].outcome; }
    std::int32_t RequestOf(int controller) const { return m_controllers[Index(controller)].request; }
    std::int32_t HandleOf(int controller) const { return m_controllers[Index(controller)].handle; }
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
        kStartingPhase,      // inside DrvCal4Start
        kCalibratingPhase,   // waiting for the end of a calibration
        kEndedPhase,
    };
    struct Controller {
        std::int32_t handle;
        std::int32_t request;
        ControllerOutcome outcome;
    };

    static std::size_t Index(int controller) { return static_cast<std::size_t>(controller); }
    // Takes the controller at the cursor as the first of a new call.
    SequencerStep BeginCall(SequencerStep::Note note, int noted);
    // Takes the next controller within the call, after one that does not ask.
    SequencerStep Walk(SequencerStep::Note note, int noted);
    SequencerStep Start(SequencerStep::Note note, int noted);
    SequencerStep Ended(SequencerStep::Note note, int noted);
    SequencerStep GiveUp(SequencerStep::Note note);
    // The controller given up earlier whose handle a completion names, or -1.
    int GivenUpWithHandle(std::int32_t handle) const;

    SequencerBounds m_bounds;
    std::vector<Controller> m_controllers;
    Phase m_phase = kNotStartedPhase;
    int m_nCursor = 0;    // the next controller to take
    int m_nCurrent = -1;  // the controller taken last
    // The busy controller being waited on, since when, and the budget spent.
    int m_nWaitingOn = -1;
    SequencerMs m_waitingSince = 0;
    SequencerMs m_busyWaitedMs = 0;
    // The calibration under way: when DrvCal4Start returned, and since when no
    // calibration window has been seen.
    SequencerMs m_startedAt = 0;
    SequencerMs m_noWindowSince = 0;
};

// Why the run-once value must stay after this run, or null when the job is
// done: every controller that asked was calibrated and its record saved, no
// reported controller was dropped, and the sequence reached its end.
const char* RunOnceValueStaysBecause(const RunSummary& summary, bool sequenceEnded);
