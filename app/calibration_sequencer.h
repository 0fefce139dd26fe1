// The calibration sequencer's decisions, apart from Windows: one controller
// at a time, in list order, for every controller that asks to be calibrated.
// Given one event (the next step, an answer of the driver library, an end
// reported, a tick of the clock) it says what to do next: ask whether a
// controller is busy, ask its calibration request, prepare or start its
// calibration, stop a record save that outlasted its bound, wait, or end. The
// pump (sequence_pump.h) takes the steps and hands the answers back; the
// Windows layer (calibration_loop.cpp) makes the calls. Every wait has a bound by the clock, so the run always ends, whatever
// the library does or fails to do.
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
    // After a give-up with a window still there, or an end that named no
    // controller, nothing is started while a window exists, for at most this
    // long; the rest are then passed over.
    SequencerMs windowGoneWaitMs = 180000;
    // A success's record save that has not returned this long after its end
    // came stops holding the sequence: calibrated, but not recorded.
    SequencerMs saveBoundMs = 30000;
};

// The controllers of the sequence, in list order, as the sequencer reads
// them: by their index. The caller owns them; the sequencer keeps no copy of
// what they hold.
class CControllerTable {
public:
    virtual int Count() const = 0;
    // The driver handle of the controller at `index`.
    virtual std::int32_t HandleAt(int index) const = 0;
    // Its calibration request as recorded last (at discovery, or by the
    // sequence's own question).
    virtual std::int32_t RequestAt(int index) const = 0;

protected:
    ~CControllerTable() = default;
};

// What became of one controller of the list.
enum class ControllerFate {
    kPending,         // not reached yet, or under way
    kRecorded,        // calibrated, and its record saved
    kRecordNotSaved,  // calibrated, but its record could not be saved, or its save outlasted its bound
    kNotAsked,        // did not ask for calibration
    kFailed,          // its calibration ended without success, or its end came before its start
    kGivenUp,         // its end was never reported in time
    kEndedUnnamed,    // its calibration was ended by an end that named no controller, and its own never came
    kPassedOver,      // not started: still busy when the busy budget was spent,
                      // or behind a calibration window that stayed
};

// What the Windows layer does next, and what it tells the log first.
struct SequencerStep {
    enum Kind {
        kAskBusy,      // DrvIsBusy of `controller`; answer with OnBusyAnswer
        kAskRequest,   // DrvGetCalRequest of `controller`, recorded; answer with OnRequestAnswer
        kPrepare,      // hide the cursor and DrvCal4Prepare `controller`; then OnPrepareReturned
        kStart,        // DrvCal4Start `controller` with the token; then OnStartReturned
        kAbandonSave,  // keep the record save of `controller` from replacing the record; answer with OnSaveAbandoned
        kWait,         // back to the message loop
        kEnd,          // the quit request: no controller left
    };
    enum Note {
        kNoNote,
        kBusy,               // `noted` is busy and is asked again at every tick
        kNoLongerBusy,       // `noted` answered free after waiting
        kPassedOver,         // `noted` was passed over: the busy budget is spent
        kNotAsked,           // `noted` does not ask for calibration
        kEnded,              // `noted`'s calibration ended (see its outcome)
        kEndBeforeStart,     // `noted`'s end came before its start: it is not started, and it is no success
        kUnnamedEnd,         // an end naming no controller ended `noted`'s calibration: no success, and
                             // nothing starts while a calibration window is there
        kOwnEndAfterUnnamed, // the end naming `noted` came after an unnamed one was taken for it: it decides
        kSaveAbandoned,      // `noted`'s record save outlasted its bound: calibrated but not recorded
        kGivenUpNoWindow,    // `noted` was given up: its window never came
        kGivenUpWindowGone,  // `noted` was given up: its window has gone without an end
        kGivenUpTooLong,     // `noted` was given up: a window stayed past the bound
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
        kUnderWay,    // the end that names the calibration under way: it moves the sequence on
        kUnnamed,     // names no controller, taken as the end of the one under way: never a success
        kLate,        // the first end naming a controller whose calibration ended otherwise before
        kRepeated,    // a controller whose own end was reported already
        kNotStarted,  // a controller of the list that was never prepared
        kStray,       // names no controller while none is under way
    };
    Kind kind = kStray;
    int controller = -1;
    // A success that counts: the controller's own first end, after its
    // start was made. Only such an end saves the record, its controller's.
    bool saveRecord = false;
};

class CCalibrationSequencer {
public:
    // A new sequence over the controllers of `table`, which must outlive it.
    void Reset(const SequencerBounds& bounds, const CControllerTable& table);

    // The events, each answered with the next step.
    // The next call of the sequence: the controller at the cursor is asked
    // whether it is busy before anything else.
    SequencerStep Advance();
    // `askedAt` and `answeredAt` bracket the DrvIsBusy call.
    SequencerStep OnBusyAnswer(bool busy, SequencerMs askedAt, SequencerMs answeredAt);
    // The request's answer, which the table now holds as recorded.
    SequencerStep OnRequestAnswer(std::int32_t answer);
    // DrvCal4Prepare of `controller` returned: its start, unless its end came already.
    SequencerStep OnPrepareReturned(int controller, SequencerMs now);
    // DrvCal4Start of `controller` returned.
    SequencerStep OnStartReturned(int controller, SequencerMs now);
    // A completion, in two halves: whose end it is, decided at once, with
    // whether its record is to be saved (the claimed controller's), and then
    // the end itself, with whether that record was saved. The handle its
    // record names decides: a controller of the list (the one under way, or
    // another: a late or repeated end, which moves nothing), or none of them
    // (0, -1, any other, or no record at all), which ends the calibration
    // under way without a success.
    EndClaim ClaimEnd(bool hasRecord, std::int32_t handle, bool success, SequencerMs now);
    SequencerStep OnEnd(const EndClaim& claim, bool recordSaved, SequencerMs now);
    // Whether the record save that kAbandonSave named will write nothing now.
    SequencerStep OnSaveAbandoned(int controller, bool abandoned);
    // `windowNow`: a calibration window exists now; `windowShown`: one was
    // shown since the last tick, however briefly.
    SequencerStep OnTick(SequencerMs now, bool windowNow, bool windowShown);

    bool HasEnded() const { return m_phase == kEndedPhase; }
    // Whether the ticks need to know if a calibration window exists.
    bool WatchesWindow() const { return m_phase == kCalibratingPhase || m_phase == kWindowWaitPhase; }
    // Whether a prepared calibration waits for its end.
    bool IsCalibrating() const {
        return m_phase == kPreparingPhase || m_phase == kStartingPhase || m_phase == kCalibratingPhase;
    }
    // The sequence ended with a calibration window still there after the
    // wait for it: waiting for it again after the loop would change nothing.
    bool EndedBehindAWindow() const { return m_bEndedBehindAWindow; }
    int Count() const { return static_cast<int>(m_controllers.size()); }
    ControllerFate FateOf(int controller) const { return m_controllers[Index(controller)].fate; }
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
        kFollowingRequestPhase,  // a later one of the call, asked its request
        kFollowingBusyPhase,     // a later one about to be started, asked whether it is busy
        kBusyWaitPhase,      // waiting for the next tick to ask a busy one again
        kPreparingPhase,     // inside DrvCal4Prepare
        kStartingPhase,      // inside DrvCal4Start
        kCalibratingPhase,   // waiting for the end of a calibration
        kWindowWaitPhase,    // after a give-up or an unnamed end, waiting for the window to go
        kEndedPhase,
    };
    // The sequence's own knowledge of one controller; the table holds the rest.
    struct Controller {
        ControllerFate fate = ControllerFate::kPending;
        bool prepared = false;         // DrvCal4Prepare was called
        bool startMade = false;        // DrvCal4Start was called
        bool ownEndCame = false;       // an end naming it came: any later one is a repeat
        bool unnamedEndTaken = false;  // an end naming no controller was taken for it
        bool saving = false;           // its own end is a success whose record is being saved
        SequencerMs ownEndAt = 0;
    };

    static std::size_t Index(int controller) { return static_cast<std::size_t>(controller); }
    // One call of the sequence: the controller at the cursor is taken as the
    // first of the call and asked whether it is busy; no controller left ends it.
    SequencerStep AdvanceCalibration(SequencerStep::Note note, int noted);
    // Within the call, after one that does not ask: the next controller,
    // which is asked its request unless discovery recorded one.
    SequencerStep TakeFollowingController(SequencerStep::Note note, int noted);
    SequencerStep Prepare(SequencerStep::Note note, int noted);
    SequencerStep Ended(SequencerStep::Note note, int noted);
    SequencerStep GiveUp(SequencerStep::Note note, SequencerMs now, bool windowExists);
    // Nothing starts while a calibration window is there, within its bound.
    SequencerStep WaitForWindowToGo(SequencerStep::Note note, SequencerMs now);
    // The own end of the calibration under way: its outcome, and the next call.
    SequencerStep Finish(ControllerFate fate);
    // The outcome an own end gives, by whether it counts as a success and its record was saved.
    static ControllerFate FateOfOwnEnd(bool success, bool recordSaved);
    // The controller whose handle is `handle`, or -1.
    int WithHandle(std::int32_t handle) const;

    SequencerBounds m_bounds;
    const CControllerTable* m_pTable = nullptr;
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
    // After a give-up beside a window, or an unnamed end: since when nothing starts.
    SequencerMs m_windowWaitSince = 0;
    bool m_bEndedBehindAWindow = false;
};
