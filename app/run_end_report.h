// The run's end as one report. The run makes the Windows calls and hands
// their answers in (RunFindings); the functions below decide, from them
// alone, whether to ask for administrator rights, whether the run may try at
// all, whether the run-once value goes or stays and why, what becomes of the
// count of tries, which status code the run leaves, and what the event and
// the log's closing lines say. The application performs the report in one
// fixed order (run_end_step.cpp) and hands back what each effect came to.
// They need no windows.h, so the host build tests them from tables under the
// sanitizers.
//
// Texts are UTF-8 throughout: whoever hands a text in converts it from its
// own encoding first (a device name from the ANSI code page), and the event
// is converted to UTF-16 when it is written.
#pragma once

#include <string>
#include <vector>

#include "build_facts.h"
#include "run_end_status.h"
#include "run_summary.h"

namespace run_end {

// Windows' numbers that the decisions look at.
const unsigned long kErrorAccessDenied = 5;
const unsigned long kErrorModNotFound = 126;
const unsigned long kErrorProcNotFound = 127;
// What WTSGetActiveConsoleSessionId gives while no session is attached to the console.
const unsigned long kNoConsoleSession = 0xFFFFFFFFul;

// The number of tries allowed that means "until the job is done".
const unsigned long kTriesUntilDone = 0;

// How far the run got before it ended.
enum class RunEnd {
    kSecondInstance,    // another run of the tool was under way
    kHandOverUnfinished,  // the start that handed over was still running at the end of the wait for it
    kRemoteSession,     // the run's session is not the console's
    kVendorUtility,     // the vendor's main utility is running
    kTriesSpentBefore,  // the tries allowed were spent before this run began: it tries no more
    kLibraryUnbound,    // the driver library could not be bound
    kHandedOver,        // an elevated start of the program does the job
    kSequenceRan,       // the calibration sequence ran, to its end or not
    kFailed,            // out of memory, or an unexpected error
};

// What the process's token says of its elevation.
enum class TokenElevation { kUnknown, kElevated, kNotElevated };

// Which start this is: the first (from the Run key, or by hand), or one
// started with the elevated start's marker, told by what the token shows.
enum class StartKind {
    kFirst,
    kElevated,              // the marker and an elevated token
    kMarkedNotElevated,     // the marker, but the token is not elevated: not started through the prompt
    kMarkedElevationUnknown,  // the marker, and the token could not be read
};
StartKind StartKindOf(bool marked, TokenElevation token);
bool IsMarked(StartKind start);

// The session the run is in.
struct SessionFound {
    bool remoteMetric = false;       // the system says this is a remote session
    bool processSessionKnown = false;
    unsigned long processSession = 0;
    unsigned long consoleSession = kNoConsoleSession;  // the session attached to the console
};
// Why the run's session is not the console's ("" when it is, or when nothing says otherwise).
std::string NotConsoleSessionBecause(const SessionFound& session);

// What trying found: the error of each way the run saves its work, as
// Windows gave it (0: it can).
struct RightsCheck {
    bool checked = false;
    unsigned long runKeyError = 0;        // opening the run-once value's Run key for removal
    unsigned long recordFolderError = 0;  // making a probe file in the record's folder
    // Access denied to either: administrator rights would let the run save it.
    bool Lacking() const { return runKeyError == kErrorAccessDenied || recordFolderError == kErrorAccessDenied; }
    bool MayRemoveRunOnceValue() const { return runKeyError != kErrorAccessDenied; }
};

// Whether to ask for administrator rights, decided just before the first
// calibration of the run is prepared.
enum class PromptChoice {
    kUndecided,       // no calibration was about to be prepared
    kRightsEnough,    // the run can save its work
    kAsk,             // the rights lack: ask, and hand over when the elevated start is under way
    kNoSecondPrompt,  // the elevated start lacks them still
    kMarkedNotElevated,  // a start with the marker that is not elevated asks no more
    kCannotStart,     // this program cannot start itself elevated
};
PromptChoice ChoosePrompt(const RightsCheck& rights, StartKind start, bool canStartElevated);

// How the prompt was answered.
struct PromptAnswer {
    // kStartedWithoutHandOver: started, but the new start never took this
    // one's proof of the hand-over, so this one went on itself.
    enum Kind { kNotAsked, kStarted, kDeclined, kUnanswered, kFailed, kStartedWithoutHandOver };
    Kind kind = kNotAsked;
    unsigned long error = 0;      // kDeclined: ERROR_CANCELLED; kFailed: why
    unsigned long processId = 0;  // kStarted, kStartedWithoutHandOver: the elevated start, when known
    unsigned long answerLimitMs = 0;
};

// The driver library's binding.
struct LibraryFound {
    bool bound = true;
    std::string name;             // the library's file name, or the path tried
    unsigned long error = 0;      // why it could not be bound
    unsigned missingOrdinal = 0;  // kErrorProcNotFound: the operation it lacks
    std::string reason;           // more of why, when the binding says (may be "")
    // kErrorModNotFound: where the one library found lies, which may not be
    // used ("the current folder, which is never searched"), or "".
    std::string refusedIn;
};

// Where a run keeps its count of tries and its record of being under way.
enum class TriesPlace {
    kNone,         // nothing is armed (a run by hand), or neither place below could be written
    kToolKey,      // the tool's machine key, which only a run with administrator rights writes
    kAccountFile,  // this account's file in the machine-wide folder: a run without those rights
};

// The count of tries, as the run found it before it began (after counting a
// run that never reached its end, see DecideStart).
struct TriesFound {
    unsigned long allowed = kTriesUntilDone;  // as stored, or the package's default (settings/run_tries.h)
    unsigned long used = 0;                   // TriesUsed of the tool key
    TriesPlace place = TriesPlace::kToolKey;
    // kAccountFile: this account's logons that lacked the rights to finish,
    // as its file counts them; they count toward the same bound as `used`.
    unsigned long withoutRights = 0;
    // A run recorded as under way in this run's place that never reached its
    // end, and is not alive: when it began ("" when it is not known).
    bool previousNeverEnded = false;
    std::string previousBegan;
};

// While the tries are allowed until the job is done, a run without the
// rights to finish it could ask at every logon for ever: its account's
// logons without the rights still have a bound, the package's default.
const unsigned long kLogonsWithoutRightsUntilDone = 3;

// The count toward the bound: the tool key's, and a run without the rights
// adds its own account's (only its own while tries are allowed until done,
// since the tool key's then has no bound).
unsigned long CountTowardBound(const TriesFound& tries);
// The bound that count is held against: the tries allowed, or
// kLogonsWithoutRightsUntilDone for a run counted in its account's file while
// they are allowed until done; kTriesUntilDone for none.
unsigned long BoundOf(const TriesFound& tries);
// Whether the tries allowed are spent at that count.
bool TriesSpent(const TriesFound& tries);
// One more than `count` (it stays at its largest).
unsigned long OneMore(unsigned long count);

// What a start decides before its first call that can hang or crash, from
// the count as stored: whether a run that never ended is counted now, and
// whether this run may still try.
struct StartDecision {
    bool countsPreviousRun = false;  // the run recorded as under way never ended: it is counted now
    TriesFound tries;                // the count after that
    bool triesSpent = false;         // no try is left: this run removes the value without trying
};
StartDecision DecideStart(const TriesFound& stored);

// Everything the run found that its end depends on.
struct RunFindings {
    RunEnd end = RunEnd::kSequenceRan;
    bool armed = true;                 // the run-once value was there when the run began (false: a run by hand)
    std::string failure;               // kFailed: what failed ("out of memory")
    StartKind start = StartKind::kFirst;
    unsigned long handOverProcessId = 0;  // a marked start: the start that handed over (0: none named)
    unsigned long handOverWaitMs = 0;     // how long it was waited for
    SessionFound session;
    RightsCheck rights;
    PromptChoice prompt = PromptChoice::kUndecided;
    PromptAnswer answer;
    LibraryFound library;
    RunSummary summary;                // kSequenceRan, kFailed: the controllers' counts
    bool sequenceEnded = false;
    std::string recordPath;            // the calibration record's
    TriesFound tries;
    std::string logPath;               // "" when there is no run log
};

// Why the driver library could not be bound, in a sentence.
std::string DescribeLibraryFailure(const LibraryFound& library);

// Why the job is not done, or "" when it is (every controller that asked
// calibrated and recorded, none dropped, the sequence at its end). A run that
// found no controller has not done it: the driver may enumerate its
// controllers late.
std::string JobNotDoneBecause(const RunFindings& run);
// Whether the run was a try: a logon a person met, because it began a
// calibration or asked for the rights. A run that found no driver library or
// no controller, or only controllers it passed over, showed nobody anything.
bool IsTry(const RunFindings& run);

// Stage one: what becomes of the run-once value, decided before it is removed.
struct RunOnceDecision {
    bool remove = false;
    bool counts = false;      // this run is a try, counted in its place
    bool triesSpent = false;  // removed although the job is not done: the tries allowed are spent
    unsigned long count = 0;  // counts: the count toward the bound with this run
    std::string notDone;      // JobNotDoneBecause, "" when done
    std::string keptBecause;  // !remove: why the value stays
};
RunOnceDecision DecideRunOnce(const RunFindings& run);

// What the removal of the value came to.
struct Removal {
    bool tried = false;
    bool removed = false;  // gone from every view
};

// Event types as the event log numbers them.
const unsigned short kEventInformation = 0x0004;
const unsigned short kEventWarning = 0x0002;

// The event IDs, as Event Viewer shows them (a fleet's monitoring watches
// them), and each one's type: the build's facts (cmake/build_facts.cmake).
enum EventNumber : unsigned long {
    kEventRunDone = BREMTIDE_EVENT_RUN_DONE,
    kEventRunIncomplete = BREMTIDE_EVENT_RUN_INCOMPLETE,
    kEventVendorUtilityRunning = BREMTIDE_EVENT_VENDOR_UTILITY_RUNNING,
    kEventSecondInstance = BREMTIDE_EVENT_SECOND_INSTANCE,
    kEventRemoteSession = BREMTIDE_EVENT_REMOTE_SESSION,
    kEventTriesSpent = BREMTIDE_EVENT_TRIES_SPENT,
    kEventHandOverUnfinished = BREMTIDE_EVENT_HAND_OVER_UNFINISHED,
    kEventEndedWithoutClosing = BREMTIDE_EVENT_ENDED_WITHOUT_CLOSING,
    kEventTriesSpentValueStays = BREMTIDE_EVENT_TRIES_SPENT_VALUE_STAYS,
    kEventWaiting = BREMTIDE_EVENT_WAITING,
    kEventNotArmed = BREMTIDE_EVENT_NOT_ARMED,
};
// The type of event `number`: information for one that is none of them.
unsigned short EventTypeOf(unsigned long number);

// What to write where the run keeps its count.
struct TriesWrite {
    TriesPlace place = TriesPlace::kNone;
    bool writesCount = false;
    unsigned long count = 0;  // the tool key's TriesUsed, or the account's count of logons without the rights
};

// Stage two: everything the end does, from the decision and what the
// removal came to, in the order the application performs it.
struct Report {
    bool runOnceRemoved = false;
    std::vector<std::string> closingLines;
    TriesWrite tries;
    // The status: written by every run but a second start, a start that
    // handed over and an elevated start that found it still running.
    bool writesStatus = false;
    run_status::Code code = run_status::Code::kRunFailed;
    std::string notDoneBecause;       // "" when done
    unsigned long statusTriesUsed = 0;  // as the tool key's TriesUsed reads after the run
    unsigned long statusTriesAllowed = 0;
    // The event; its last insert, when the status is written, is what
    // became of that write (EventInserts).
    bool writesEvent = true;
    unsigned long eventNumber = 0;
    unsigned short eventType = kEventInformation;
    std::vector<std::string> inserts;  // %1, %2, ... of the event's text, but the status's
};
Report ReportRunEnd(const RunFindings& run, const RunOnceDecision& decision, const Removal& removal);

// Stage three: the event's inserts, the status write's result (in the words
// of run_status::DescribeWrite) last when the report writes the status.
std::vector<std::string> EventInserts(const Report& report, const std::string& statusWritten);

// The report of a run found recorded as under way that never reached its
// end, made by the start that found it and counted it: a log line, its
// status (EndedAt is when it began) and a warning event.
struct PreviousRunReport {
    std::string logLine;
    TriesWrite tries;
    run_status::Code code = run_status::Code::kEndedWithoutClosing;
    std::string notDoneBecause;
    std::string began;  // when that run began, UTC, as the record gives it
    unsigned long statusTriesUsed = 0;
    unsigned long statusTriesAllowed = 0;
    unsigned long eventNumber = kEventEndedWithoutClosing;
    unsigned short eventType = BREMTIDE_EVENT_TYPE_ENDED_WITHOUT_CLOSING;
    std::vector<std::string> inserts;  // but the status's
};
PreviousRunReport ReportPreviousRun(const StartDecision& start, const std::string& logPath);

// The event of a run whose end cannot be described for want of memory:
// fixed texts, so that nothing is allocated; the log's path goes between the
// run-once value's and the rights'.
struct FixedEvent {
    unsigned long number;
    unsigned short type;
    const wchar_t* counts;
    const wchar_t* record;
    const wchar_t* runOnce;
    const wchar_t* rights;
    const wchar_t* status;
    const char* closingLine;
};
extern const FixedEvent kEndWithoutMemory;

// What the run's rights came to, in a few words for the event and the log.
std::string DescribeRights(const RunFindings& run);
// What the marker told, for the log's first lines ("" for a first start).
std::string DescribeStart(StartKind start);

}  // namespace run_end
