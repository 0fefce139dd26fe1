// The run's outcome as a value. The run makes the Windows calls and hands
// their answers in (RunFindings); the functions below decide, from them
// alone, whether to ask for administrator rights, whether the run-once value
// goes or stays and why, what becomes of the count of tries, and what the
// event and the log's closing lines say. They need no windows.h, so the host
// build tests them from tables under the sanitizers.
//
// Texts are UTF-8 throughout: whoever hands a text in converts it from its
// own encoding first (a device name from the ANSI code page), and the event
// is converted to UTF-16 when it is written.
#pragma once

#include <string>
#include <vector>

#include "run_summary.h"

namespace outcome {

// Windows' numbers that the decisions look at.
const unsigned long kErrorAccessDenied = 5;
const unsigned long kErrorModNotFound = 126;
const unsigned long kErrorProcNotFound = 127;
const unsigned long kErrorCancelled = 1223;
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
    enum Kind { kNotAsked, kStarted, kDeclined, kUnanswered, kFailed };
    Kind kind = kNotAsked;
    unsigned long error = 0;      // kDeclined: ERROR_CANCELLED; kFailed: why
    unsigned long processId = 0;  // kStarted: the elevated start, when known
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

// The count of tries, as stored before this run.
struct TriesFound {
    unsigned long allowed = kTriesUntilDone;  // as stored, or the package's default (settings/run_tries.h)
    unsigned long used = 0;
};

// Everything the run found that its end depends on.
struct RunFindings {
    RunEnd end = RunEnd::kSequenceRan;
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
// calibrated and recorded). A run that found no controller has not done it:
// the driver may enumerate its controllers late.
std::string JobNotDoneBecause(const RunFindings& run);

// What becomes of the run-once value and the count of tries.
struct RunOnceDecision {
    bool remove = false;
    bool counts = false;      // this run is a try
    bool triesSpent = false;  // removed although the job is not done: the last try allowed
    unsigned long tryNumber = 0;  // counts: which try this run was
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

// The event IDs, as Event Viewer shows them (a fleet's monitoring watches them).
enum EventNumber : unsigned long {
    kEventRunDone = 1000,
    kEventRunIncomplete = 1001,
    kEventVendorUtilityRunning = 1002,
    kEventSecondInstance = 1003,
    kEventRemoteSession = 1004,
    kEventTriesSpent = 1005,
    kEventHandOverUnfinished = 1006,
};

// What the run does at its end: the event, the log's closing lines, the count of tries.
struct RunConclusion {
    bool writesEvent = true;       // a start that handed over leaves the event to the elevated start
    unsigned long eventNumber = 0;
    unsigned short eventType = kEventInformation;
    std::vector<std::string> inserts;  // %1, %2, ... of the event's text
    std::vector<std::string> closingLines;
    bool writesTriesUsed = false;
    unsigned long triesUsed = 0;   // writesTriesUsed: the new count (0 once the value is gone)
    bool runOnceRemoved = false;
};
RunConclusion Conclude(const RunFindings& run, const RunOnceDecision& decision, const Removal& removal);

// What the run's rights came to, in a few words for the event and the log.
std::string DescribeRights(const RunFindings& run);
// What the marker told, for the log's first lines ("" for a first start).
std::string DescribeStart(StartKind start);

}  // namespace outcome
