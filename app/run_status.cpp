#include "run_status.h"

#include <cstdio>

namespace run_status {

// The words a compliance rule's author reads beside the code: build facts,
// as the codes are, which the fleet samples list too.
const OutcomeRow kOutcomeTable[] = {
    {Outcome::kDone, BREMTIDE_STATUS_MEANING_DONE},
    {Outcome::kNotDoneTriesLeft, BREMTIDE_STATUS_MEANING_NOT_DONE_TRIES_LEFT},
    {Outcome::kNotDoneTriesSpent, BREMTIDE_STATUS_MEANING_NOT_DONE_TRIES_SPENT},
    {Outcome::kNoDriverLibrary, BREMTIDE_STATUS_MEANING_NO_DRIVER_LIBRARY},
    {Outcome::kNoController, BREMTIDE_STATUS_MEANING_NO_CONTROLLER},
    {Outcome::kBesideVendorUtility, BREMTIDE_STATUS_MEANING_BESIDE_VENDOR_UTILITY},
    {Outcome::kNoRightsToFinish, BREMTIDE_STATUS_MEANING_NO_RIGHTS_TO_FINISH},
    {Outcome::kRunFailed, BREMTIDE_STATUS_MEANING_RUN_FAILED},
    {Outcome::kRemoteSession, BREMTIDE_STATUS_MEANING_REMOTE_SESSION},
};
const std::size_t kOutcomeCount = sizeof kOutcomeTable / sizeof kOutcomeTable[0];

const char* MeaningOf(Outcome code) {
    for (const OutcomeRow& row : kOutcomeTable)
        if (row.code == code) return row.meaning;
    return "";
}

bool WritesStatus(outcome::RunEnd end) {
    return end != outcome::RunEnd::kSecondInstance && end != outcome::RunEnd::kHandOverUnfinished &&
           end != outcome::RunEnd::kHandedOver;
}

Outcome OutcomeOf(const outcome::RunFindings& run, const outcome::RunOnceDecision& decision) {
    if (decision.triesSpent) return Outcome::kNotDoneTriesSpent;
    switch (run.end) {
        case outcome::RunEnd::kRemoteSession: return Outcome::kRemoteSession;
        case outcome::RunEnd::kVendorUtility: return Outcome::kBesideVendorUtility;
        case outcome::RunEnd::kLibraryUnbound: return Outcome::kNoDriverLibrary;
        case outcome::RunEnd::kSequenceRan: break;
        default: return Outcome::kRunFailed;
    }
    if (decision.notDone.empty()) return Outcome::kDone;
    if (run.summary.reported == 0) return Outcome::kNoController;
    // A record that could not be saved, or a value that may not be removed,
    // for want of administrator rights.
    if (run.rights.Lacking() && (run.summary.notSaved > 0 || !run.rights.MayRemoveRunOnceValue()))
        return Outcome::kNoRightsToFinish;
    return Outcome::kNotDoneTriesLeft;
}

std::string NotDoneBecause(const outcome::RunOnceDecision& decision, Outcome outcome) {
    if (outcome == Outcome::kDone) return "";
    return !decision.notDone.empty() ? decision.notDone : decision.keptBecause;
}

unsigned long TriesUsedAfter(outcome::RunEnd end, const outcome::TriesFound& stored,
                             const outcome::RunOnceDecision& decision) {
    if (decision.counts) return decision.tryNumber;
    const bool tried = end == outcome::RunEnd::kSequenceRan || end == outcome::RunEnd::kLibraryUnbound ||
                       end == outcome::RunEnd::kFailed;
    if (tried && decision.notDone.empty()) return stored.used < 0xFFFFFFFFul ? stored.used + 1 : stored.used;
    return stored.used;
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
