// The last run's status, in the registry of the machine, for a fleet's
// compliance rules and detection rules: a few values under the tool's own key
// (HKLM\SOFTWARE\Corvanel\Bremtide\Status, in the 32-bit view, where the
// vendor's settings are), which a rule reads and compares without the event
// log or the run log.
//
// The key's names and the outcome codes are build facts (build_facts.h), so
// that the fleet samples in samples/ are checked against the very names the
// program writes. A released code never changes its meaning: a new outcome
// takes a new number, and a number no longer used is never given again.
//
// Which code a run gets is the run's end report's (run_end_report.h); this
// header only holds the codes and the texts of the values. It needs no
// windows.h: the table, the controller lines and the time text are tested on
// the host as well. WriteRunStatus is the Windows part (run_end_status_key.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "build_facts.h"
#include "calibration_sequencer.h"

namespace run_status {

// What the run came to, one code a run.
enum class Code : std::uint32_t {
    kDone = BREMTIDE_STATUS_CODE_DONE,
    kNotDoneTriesLeft = BREMTIDE_STATUS_CODE_NOT_DONE_TRIES_LEFT,
    kNotDoneTriesSpent = BREMTIDE_STATUS_CODE_NOT_DONE_TRIES_SPENT,
    kNoDriverLibrary = BREMTIDE_STATUS_CODE_NO_DRIVER_LIBRARY,
    kNoController = BREMTIDE_STATUS_CODE_NO_CONTROLLER,
    kBesideVendorUtility = BREMTIDE_STATUS_CODE_BESIDE_VENDOR_UTILITY,
    kNoRightsToFinish = BREMTIDE_STATUS_CODE_NO_RIGHTS_TO_FINISH,
    kRunFailed = BREMTIDE_STATUS_CODE_RUN_FAILED,
    kRemoteSession = BREMTIDE_STATUS_CODE_REMOTE_SESSION,
    kWaitingForDriverLibrary = BREMTIDE_STATUS_CODE_WAITING_FOR_DRIVER_LIBRARY,
    kWaitingForController = BREMTIDE_STATUS_CODE_WAITING_FOR_CONTROLLER,
    kDoneValueNotRemoved = BREMTIDE_STATUS_CODE_DONE_VALUE_NOT_REMOVED,
    kEndedWithoutClosing = BREMTIDE_STATUS_CODE_ENDED_WITHOUT_CLOSING,
    kTriesSpentValueStays = BREMTIDE_STATUS_CODE_TRIES_SPENT_VALUE_STAYS,
    kNotDoneNotArmed = BREMTIDE_STATUS_CODE_NOT_DONE_NOT_ARMED,
};

// One row of the code table: the code and what it means, in the words the
// status gives beside it (OutcomeText) and the fleet page's table repeats.
struct OutcomeRow {
    Code code;
    const char* meaning;
};
extern const OutcomeRow kOutcomeTable[];
extern const std::size_t kOutcomeCount;
// The meaning of a code of the table ("" for none).
const char* MeaningOf(Code code);

// What the run concluded for one controller, in the words of the run log's
// closing count.
enum class Conclusion {
    kCalibratedAndRecorded,
    kCalibratedNotRecorded,
    kEndedWithoutSuccess,
    kGivenUp,
    kEndedByUnnamedEnd,   // ended by a completion that named no controller; its own end never came
    kPassedOver,
    kNotAsking,
    kNotReached,          // the run ended before it came to this controller
    kDroppedAtDiscovery,  // reported by the driver library, but a start-up step failed
};
const char* WordsOf(Conclusion conclusion);
// The conclusion of a controller of the calibration sequence, by its outcome
// and the request discovery recorded.
Conclusion ConclusionOf(ControllerFate outcome, std::int32_t recordedRequest);

// One line of the Controllers value: what was concluded (with its detail in
// brackets, when there is one, such as the step that dropped a controller),
// then the device path, last, as the run log puts it, so that anything a path
// holds stays after the first ": ". Texts in UTF-8.
std::string ControllerLine(Conclusion conclusion, const std::string& detail, const std::string& devicePath);

// A moment in UTC, as the system clock gives it.
struct UtcTime {
    unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};
// ISO 8601 in UTC to the second: "2026-12-30T22:15:03Z".
std::string TimeText(const UtcTime& time);
// The same text read back; false (and `time` untouched) for any other text.
bool ParseTimeText(const std::string& text, UtcTime* time);

// Everything the status holds of one run, as the run describes it. Texts in UTF-8.
struct RunStatus {
    Code outcome = Code::kRunFailed;
    std::string notDoneBecause;  // why the job is not done, "" when it is
    UtcTime endedAt;             // when the run ended; for a run that never reached its end, when it began
    std::string version;
    unsigned long triesUsed = 0;     // as the tool key's TriesUsed reads after the run
    unsigned long triesAllowed = 0;  // 0: until the job is done
    std::vector<std::string> controllers;  // ControllerLine, one a controller, in the order found
    std::string runLog;          // the run log's full path, "" when there is none
};

// What became of the write.
struct StatusWrite {
    enum Kind {
        kWritten,
        kNotPermitted,  // the key may not be written with this run's rights: nothing was written
        kFailed,        // a step failed (`step`, `error`): the key holds no outcome code now, or the last one
    };
    Kind kind = kFailed;
    unsigned long error = 0;
    const char* step = "";
};

// Writes the status of a run under the status key, replacing the last one's,
// and says so in the run log. A reader never sees a code beside another
// run's values: the code goes first and comes back last, after every other
// value (see run_status_key.cpp). The key is the tool's own
// (settings/tool_key.h): administrators and the system may write it, users
// may only read it; one that others could write is made anew first.
StatusWrite WriteRunStatus(const RunStatus& status);

// What the write came to, in a few words for the run's event.
std::string DescribeWrite(const StatusWrite& write, Code outcome);

}  // namespace run_status
