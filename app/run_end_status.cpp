#include "run_end_status.h"

#include <cstdio>

namespace run_status {

// The words a compliance rule's author reads beside the code: build facts,
// as the codes are, which the fleet samples list too.
const OutcomeRow kOutcomeTable[] = {
    {Code::kDone, BREMTIDE_STATUS_MEANING_DONE},
    {Code::kNotDoneTriesLeft, BREMTIDE_STATUS_MEANING_NOT_DONE_TRIES_LEFT},
    {Code::kNotDoneTriesSpent, BREMTIDE_STATUS_MEANING_NOT_DONE_TRIES_SPENT},
    {Code::kNoDriverLibrary, BREMTIDE_STATUS_MEANING_NO_DRIVER_LIBRARY},
    {Code::kNoController, BREMTIDE_STATUS_MEANING_NO_CONTROLLER},
    {Code::kBesideVendorUtility, BREMTIDE_STATUS_MEANING_BESIDE_VENDOR_UTILITY},
    {Code::kNoRightsToFinish, BREMTIDE_STATUS_MEANING_NO_RIGHTS_TO_FINISH},
    {Code::kRunFailed, BREMTIDE_STATUS_MEANING_RUN_FAILED},
    {Code::kRemoteSession, BREMTIDE_STATUS_MEANING_REMOTE_SESSION},
    {Code::kWaitingForDriverLibrary, BREMTIDE_STATUS_MEANING_WAITING_FOR_DRIVER_LIBRARY},
    {Code::kWaitingForController, BREMTIDE_STATUS_MEANING_WAITING_FOR_CONTROLLER},
    {Code::kDoneValueNotRemoved, BREMTIDE_STATUS_MEANING_DONE_VALUE_NOT_REMOVED},
    {Code::kEndedWithoutClosing, BREMTIDE_STATUS_MEANING_ENDED_WITHOUT_CLOSING},
    {Code::kTriesSpentValueStays, BREMTIDE_STATUS_MEANING_TRIES_SPENT_VALUE_STAYS},
    {Code::kNotDoneNotArmed, BREMTIDE_STATUS_MEANING_NOT_DONE_NOT_ARMED},
};
const std::size_t kOutcomeCount = sizeof kOutcomeTable / sizeof kOutcomeTable[0];

const char* MeaningOf(Code code) {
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
Conclusion ConclusionOf(ControllerFate outcome, std::int32_t recordedRequest) {
    switch (outcome) {
        case ControllerFate::kRecorded: return Conclusion::kCalibratedAndRecorded;
        case ControllerFate::kRecordNotSaved: return Conclusion::kCalibratedNotRecorded;
        case ControllerFate::kFailed: return Conclusion::kEndedWithoutSuccess;
        case ControllerFate::kGivenUp: return Conclusion::kGivenUp;
        case ControllerFate::kEndedUnnamed: return Conclusion::kEndedByUnnamedEnd;
        case ControllerFate::kNotAsked: return Conclusion::kNotAsking;
        case ControllerFate::kPassedOver:
            return recordedRequest != 0 ? Conclusion::kPassedOver : Conclusion::kNotAsking;
        case ControllerFate::kPending:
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

std::string DescribeWrite(const StatusWrite& write, Code outcome) {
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
