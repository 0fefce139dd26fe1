#include "run_end_status.h"

#include <cstdio>

namespace run_status {

// The words a compliance rule's author reads beside the code; the codes
// themselves are build facts. Keep each meaning as it is once released.
const OutcomeRow kOutcomeTable[] = {
    {Outcome::kDone, "calibrated: every touch controller that asked for calibration is calibrated and its record saved"},
    {Outcome::kNotDoneTriesLeft,
     "not done: a controller's calibration is not done (see Controllers); the run-once value stays, and the next "
     "logon tries again"},
    {Outcome::kNotDoneTriesSpent,
     "not done, and the tries allowed are spent: the run-once value is removed and no logon tries again; a "
     "technician is needed"},
    {Outcome::kNoDriverLibrary,
     "not done: the driver library is missing or lacks an operation; the next logon tries again"},
    {Outcome::kNoController, "not done: the driver library reported no touch controller; the next logon tries again"},
    {Outcome::kBesideVendorUtility,
     "not done: the vendor's touch utility was running, and the run ended at once; the next logon tries again"},
    {Outcome::kNoRightsToFinish,
     "not done: the run lacked the administrator rights to save its work (the record, or the run-once value's "
     "removal); the next logon tries again"},
    {Outcome::kRunFailed, "not done: the run failed (out of memory, or an unexpected error); the next logon tries again"},
    {Outcome::kRemoteSession,
     "not done: the run started in a remote session and ended at once; the next logon at the console tries again"},
    {Outcome::kWaitingForDriverLibrary,
     "waiting for the driver library: it is missing or lacks an operation, so the run showed nothing and spent no "
     "try; the run-once value stays, and the next logon looks again"},
    {Outcome::kWaitingForController,
     "waiting for a controller: the driver library reported none that the run could calibrate (none at all, or only "
     "ones passed over or dropped at discovery), so it showed nothing and spent no try; the next logon looks again"},
    {Outcome::kDoneValueNotRemoved,
     "calibrated, but the run-once value could not be removed: the next logon runs Bremtide again"},
    {Outcome::kEndedWithoutClosing,
     "ended without its closing: the run that began at EndedAt never reached its end (a crash, a power cut or the "
     "process was ended); it counts as a try"},
    {Outcome::kTriesSpentValueStays,
     "not done, the tries allowed are spent, and the run-once value could not be removed for want of administrator "
     "rights: later logons end at once without trying; an administrator must log on once, or remove the value"},
    {Outcome::kNotDoneNotArmed,
     "not done by a run by hand: no run-once value was armed, so no try counted and no logon tries again"},
};
const std::size_t kOutcomeCount = sizeof kOutcomeTable / sizeof kOutcomeTable[0];

const char* MeaningOf(Outcome code) {
    for (const OutcomeRow& row : kOutcomeTable)
        if (row.code == code) return row.meaning;
    return "";
}

const char* WordsOf(Conclusion conclusion) {
    switch (conclusion) {
        case Conclusion::kCalibratedAndRecorded: return "calibrated and recorded";
        case Conclusion::kCalibratedNotRecorded: return "calibrated but not recorded";
        case Conclusion::kEndedWithoutSuccess: return "ended without success";
        case Conclusion::kGivenUp: return "given up";
        case Conclusion::kEndedByUnnamedEnd: return "ended by an end naming no controller";
        case Conclusion::kPassedOver: return "passed over";
        case Conclusion::kNotAsking: return "not asking";
        case Conclusion::kNotReached: return "not reached";
        case Conclusion::kDroppedAtDiscovery: return "dropped at discovery";
    }
    return "";
}

// As the closing count reckons them: a controller passed over or not
// reached whose recorded request is 0 did not ask.
Conclusion ConclusionOf(ControllerOutcome outcome, std::int32_t recordedRequest) {
    switch (outcome) {
        case ControllerOutcome::kRecorded: return Conclusion::kCalibratedAndRecorded;
        case ControllerOutcome::kRecordNotSaved: return Conclusion::kCalibratedNotRecorded;
        case ControllerOutcome::kFailed: return Conclusion::kEndedWithoutSuccess;
        case ControllerOutcome::kGivenUp: return Conclusion::kGivenUp;
        case ControllerOutcome::kEndedUnnamed: return Conclusion::kEndedByUnnamedEnd;
        case ControllerOutcome::kNotAsked: return Conclusion::kNotAsking;
        case ControllerOutcome::kPassedOver:
            return recordedRequest != 0 ? Conclusion::kPassedOver : Conclusion::kNotAsking;
        case ControllerOutcome::kPending:
            return recordedRequest != 0 ? Conclusion::kNotReached : Conclusion::kNotAsking;
    }
    return Conclusion::kNotReached;
}

std::string ControllerLine(Conclusion conclusion, const std::string& detail, const std::string& devicePath) {
    std::string line = WordsOf(conclusion);
    if (!detail.empty()) line += " (" + detail + ")";
    line += ": ";
    line += devicePath;
    return line;
}

std::string TimeText(const UtcTime& t) {
    char text[32];
    std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02uZ", t.year % 10000, t.month % 100, t.day % 100,
                  t.hour % 100, t.minute % 100, t.second % 100);
    return text;
}

bool ParseTimeText(const std::string& text, UtcTime* time) {
    UtcTime t;
    int consumed = 0;
    if (std::sscanf(text.c_str(), "%4u-%2u-%2uT%2u:%2u:%2uZ%n", &t.year, &t.month, &t.day, &t.hour, &t.minute,
                    &t.second, &consumed) != 6 ||
        static_cast<size_t>(consumed) != text.size() || text.size() != 20)
        return false;
    if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > 31 || t.hour > 23 || t.minute > 59 || t.second > 60)
        return false;
    *time = t;
    return true;
}

std::string DescribeWrite(const StatusWrite& write, Outcome outcome) {
    char text[320];
    switch (write.kind) {
        case StatusWrite::kWritten:
            std::snprintf(text, sizeof text, "outcome %lu written to HKLM\\%s",
                          static_cast<unsigned long>(outcome), BREMTIDE_STATUS_KEY);
            break;
        case StatusWrite::kNotPermitted:
            std::snprintf(text, sizeof text,
                          "not written: HKLM\\%s may not be written with this run's rights (error %lu); the last "
                          "status stays as it was", BREMTIDE_STATUS_KEY, write.error);
            break;
        case StatusWrite::kFailed:
            std::snprintf(text, sizeof text, "not written: %s failed (error %lu)", write.step, write.error);
            break;
    }
    return text;
}

}  // namespace run_status
