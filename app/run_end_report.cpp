#include "run_end_report.h"

namespace run_end {

namespace {

std::string Number(unsigned long n) { return std::to_string(n); }

std::string Plural(int n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string CountsText(const RunSummary& s) {
    std::string text = std::to_string(s.reported) + " found";
    if (s.dropped > 0) text += " (" + std::to_string(s.dropped) + " dropped at discovery)";
    text += ", " + std::to_string(s.asked) + " asked";
    text += ", " + std::to_string(s.calibrated) + " calibrated";
    if (s.notSaved > 0) text += ", " + std::to_string(s.notSaved) + " calibrated but not saved";
    text += ", " + std::to_string(s.failed) + " failed";
    if (s.endedUnnamed > 0) text += ", " + std::to_string(s.endedUnnamed) + " ended by an end naming no controller";
    text += ", " + std::to_string(s.passedOver) + " passed over";
    text += ", " + std::to_string(s.givenUp) + " given up";
    return text;
}

std::string CountsLine(const RunSummary& s) {
    return "controllers: " + std::to_string(s.reported) + " reported, " + std::to_string(s.dropped) +
           " dropped at discovery, " + std::to_string(s.asked) + " asked for calibration, " +
           std::to_string(s.calibrated) + " calibrated and recorded, " + std::to_string(s.notSaved) +
           " calibrated but not recorded, " + std::to_string(s.failed) + " ended without success, " +
           std::to_string(s.endedUnnamed) + " ended by an end naming no controller, " + std::to_string(s.givenUp) +
           " given up, " + std::to_string(s.passedOver) + " passed over, " +
           std::to_string(s.notAsked) + " not asking";
}

std::string RecordText(const RunSummary& s, const std::string& path) {
    if (s.notSaved > 0) return path + " not written for " + Plural(s.notSaved, "calibrated controller", "calibrated controllers");
    if (s.calibrated > 0) return path + " written";
    return path + " unchanged: no controller was calibrated";
}

std::string LogPathText(const std::string& path) {
    return path.empty() ? "none (it could not be written)" : path;
}

// "try 2 of 3 allowed", or of an unbounded number.
std::string TryText(unsigned long number, const TriesFound& tries) {
    if (tries.allowed != kTriesUntilDone) return "try " + Number(number) + " of " + Number(tries.allowed) + " allowed";
    if (tries.place != TriesPlace::kAccountFile)
        return "try " + Number(number) + " (tries allowed until the job is done)";
    return "try " + Number(number) + " of " + Number(kLogonsWithoutRightsUntilDone) +
           " allowed without the rights (tries are allowed until the job is done, which a run without the rights "
           "cannot do)";
}

std::string WhatLacks(const RightsCheck& rights) {
    const bool runKey = rights.runKeyError == kErrorAccessDenied;
    const bool record = rights.recordFolderError == kErrorAccessDenied;
    if (runKey && record) return "standard rights, which can save neither the record nor the run-once value's removal";
    return std::string("standard rights, which cannot ") +
           (runKey ? "remove the run-once value" : "save the calibration record");
}

const char kWhyNoClosing[] = "a crash, a power cut or the process was ended";

std::string Began(const TriesFound& tries) {
    return tries.previousBegan.empty() ? "a time not recorded" : tries.previousBegan;
}

}  // namespace

StartKind StartKindOf(bool marked, TokenElevation token) {
    if (!marked) return StartKind::kFirst;
    switch (token) {
        case TokenElevation::kElevated: return StartKind::kElevated;
        case TokenElevation::kNotElevated: return StartKind::kMarkedNotElevated;
        case TokenElevation::kUnknown: break;
    }
    return StartKind::kMarkedElevationUnknown;
}

bool IsMarked(StartKind start) { return start != StartKind::kFirst; }

std::string DescribeStart(StartKind start) {
    switch (start) {
        case StartKind::kFirst: return "";
        case StartKind::kElevated:
            return "started with the elevated start's marker, and the token is elevated: the elevated start of a run "
                   "that lacked the rights; it asks no more";
        case StartKind::kMarkedNotElevated:
            return "started with the elevated start's marker, but the token is not elevated: this start did not come "
                   "through the prompt (typed by hand, or by another program); it asks no more";
        case StartKind::kMarkedElevationUnknown:
            return "started with the elevated start's marker, but the token's elevation cannot be read; it asks no more";
    }
    return "";
}

std::string NotConsoleSessionBecause(const SessionFound& session) {
    if (session.remoteMetric) return "the system says this is a remote session (Remote Desktop)";
    if (session.processSessionKnown && session.consoleSession != kNoConsoleSession &&
        session.processSession != session.consoleSession)
        return "the run's session " + Number(session.processSession) + " is not the console's session " +
               Number(session.consoleSession);
    return "";
}

PromptChoice ChoosePrompt(const RightsCheck& rights, StartKind start, bool canStartElevated) {
    if (!rights.Lacking()) return PromptChoice::kRightsEnough;
    if (start == StartKind::kElevated) return PromptChoice::kNoSecondPrompt;
    if (IsMarked(start)) return PromptChoice::kMarkedNotElevated;
    if (!canStartElevated) return PromptChoice::kCannotStart;
    return PromptChoice::kAsk;
}

std::string DescribeRights(const RunFindings& run) {
    if (!run.rights.checked) return "not looked at: the run ended before";
    if (!run.rights.Lacking()) {
        switch (run.start) {
            case StartKind::kElevated: return "administrator rights (the token is elevated), asked for at this logon";
            case StartKind::kMarkedNotElevated:
                return "enough to save the run's work; started with the elevated start's marker, but not elevated";
            default: return "enough to save the run's work";
        }
    }
    const std::string lacking = WhatLacks(run.rights);
    switch (run.prompt) {
        case PromptChoice::kUndecided:
        case PromptChoice::kRightsEnough:
            return lacking + "; no prompt: no controller was about to be calibrated";
        case PromptChoice::kNoSecondPrompt: return lacking + ", although started elevated for them; no second prompt";
        case PromptChoice::kMarkedNotElevated:
            return lacking + "; no prompt: started with the elevated start's marker, though not elevated";
        case PromptChoice::kCannotStart: return lacking + "; this program cannot start itself elevated";
        case PromptChoice::kAsk: break;
    }
    const PromptAnswer& a = run.answer;
    switch (a.kind) {
        case PromptAnswer::kStarted:
            return lacking + "; handed over to the elevated start (process " + Number(a.processId) + ")";
        case PromptAnswer::kDeclined:
            return lacking + "; the prompt for administrator rights was declined (error " + Number(a.error) + ")";
        case PromptAnswer::kUnanswered:
            return lacking + "; the prompt for administrator rights went unanswered for " +
                   Number(a.answerLimitMs / 1000) + " s";
        case PromptAnswer::kFailed:
            return lacking + "; the prompt for administrator rights could not be shown (error " + Number(a.error) + ")";
        case PromptAnswer::kStartedWithoutHandOver:
            return lacking + "; the elevated start (process " + Number(a.processId) +
                   ") never took the hand-over, and this start went on itself";
        case PromptAnswer::kNotAsked: break;
    }
    return lacking + "; the prompt was not shown";
}

std::string DescribeLibraryFailure(const LibraryFound& library) {
    std::string text;
    if (library.error == kErrorProcNotFound)
        text = "the driver library " + library.name + " lacks operation " + std::to_string(library.missingOrdinal) +
               " of its table (error 127)";
    else
        text = "the driver library " + library.name + " cannot be loaded (error " + Number(library.error) + ")" +
               (library.error != kErrorModNotFound ? ""
                : !library.refusedIn.empty()
                    ? ": it is only in " + library.refusedIn +
                          "; the driver package installs it beside the program or in the system folder"
                : !library.reason.empty() ? ": it is refused: " + library.reason
                                          : ": it is missing; the driver package installs it");
    if (!library.reason.empty() && library.error != kErrorModNotFound) text += " (" + library.reason + ")";
    return text;
}

unsigned long CountTowardBound(const TriesFound& tries) {
    if (tries.place != TriesPlace::kAccountFile) return tries.used;
    if (tries.allowed == kTriesUntilDone) return tries.withoutRights;
    const unsigned long sum = tries.used + tries.withoutRights;
    return sum < tries.used ? 0xFFFFFFFFul : sum;
}

unsigned long BoundOf(const TriesFound& tries) {
    if (tries.allowed == kTriesUntilDone && tries.place == TriesPlace::kAccountFile)
        return kLogonsWithoutRightsUntilDone;
    return tries.allowed;
}

bool TriesSpent(const TriesFound& tries) {
    const unsigned long bound = BoundOf(tries);
    return bound != kTriesUntilDone && CountTowardBound(tries) >= bound;
}

unsigned long OneMore(unsigned long count) { return count < 0xFFFFFFFFul ? count + 1 : count; }

StartDecision DecideStart(const TriesFound& stored) {
    StartDecision d;
    d.tries = stored;
    if (stored.previousNeverEnded && stored.place != TriesPlace::kNone) {
        d.countsPreviousRun = true;
        unsigned long& count = stored.place == TriesPlace::kToolKey ? d.tries.used : d.tries.withoutRights;
        count = OneMore(count);
    }
    d.triesSpent = TriesSpent(d.tries);
    return d;
}

std::string JobNotDoneBecause(const RunFindings& run) {
    switch (run.end) {
        case RunEnd::kLibraryUnbound: return DescribeLibraryFailure(run.library);
        case RunEnd::kFailed: return "the run failed: " + run.failure;
        case RunEnd::kTriesSpentBefore:
            return "the tries allowed were spent before this run" +
                   (run.tries.previousNeverEnded ? "; the last of them, which began at " + Began(run.tries) +
                                                       ", never reached its end (" + kWhyNoClosing + ")"
                                                 : std::string());
        case RunEnd::kSequenceRan: break;
        default: return "the run ended before its job";
    }
    const RunSummary& s = run.summary;
    if (s.reported == 0) return "no controller was found (a driver may report its controllers late)";
    if (!run.sequenceEnded) return "the calibration sequence did not reach its end";
    if (s.dropped != 0) return "a controller the driver library reported was dropped at discovery";
    if (s.failed != 0) return "a calibration ended without success";
    if (s.endedUnnamed != 0) return "a calibration was ended by a completion that named no controller";
    if (s.givenUp != 0) return "a calibration was given up: its end was never reported";
    if (s.passedOver != 0) return "a controller that asked for calibration was passed over";
    if (s.notSaved != 0) return "a calibration record could not be saved";
    return "";
}

bool IsTry(const RunFindings& run) {
    if (run.end != RunEnd::kSequenceRan && run.end != RunEnd::kFailed) return false;
    const RunSummary& s = run.summary;
    const int begun = s.calibrated + s.notSaved + s.failed + s.givenUp + s.endedUnnamed;
    const bool askedForRights = run.prompt == PromptChoice::kAsk && run.answer.kind != PromptAnswer::kNotAsked;
    return begun > 0 || askedForRights;
}

RunOnceDecision DecideRunOnce(const RunFindings& run) {
    RunOnceDecision d;
    switch (run.end) {
        case RunEnd::kSecondInstance: d.keptBecause = "another run of Bremtide is under way"; return d;
        case RunEnd::kHandOverUnfinished:
            d.keptBecause = "the start that handed over (process " + Number(run.handOverProcessId) +
                            ") was still running after " + Number(run.handOverWaitMs / 1000) + " s: this start did nothing";
            return d;
        case RunEnd::kRemoteSession:
            d.keptBecause = "the run is not in the console's session (" + NotConsoleSessionBecause(run.session) +
                            "): the kiosk's own screen is not this one";
            return d;
        case RunEnd::kVendorUtility: d.keptBecause = "the run ends beside the vendor's utility"; return d;
        case RunEnd::kHandedOver: d.keptBecause = "the elevated start does the job and removes it"; return d;
        case RunEnd::kTriesSpentBefore:
            d.notDone = JobNotDoneBecause(run);
            d.remove = true;
            d.triesSpent = true;
            d.count = CountTowardBound(run.tries);
            return d;
        default: break;
    }
    d.notDone = JobNotDoneBecause(run);
    if (!run.armed) {
        d.keptBecause = "no run-once value was armed (a run by hand)";
        return d;
    }
    d.counts = IsTry(run) && run.tries.place != TriesPlace::kNone;
    if (d.counts) d.count = OneMore(CountTowardBound(run.tries));
    // Done: the removal itself says whether it may be removed.
    if (d.notDone.empty()) {
        d.remove = true;
        return d;
    }
    if (d.counts && BoundOf(run.tries) != kTriesUntilDone && d.count >= BoundOf(run.tries)) {
        d.remove = true;
        d.triesSpent = true;
        return d;
    }
    d.keptBecause = d.notDone;
    return d;
}

namespace {

// The count as this run writes it, in its place.
TriesWrite CountWritten(const RunFindings& run, bool counts, bool startsAfresh, unsigned long countTowardBound) {
    TriesWrite w;
    w.place = run.tries.place;
    if (w.place == TriesPlace::kNone) return w;
    if (startsAfresh) {
        w.writesCount = true;
        w.count = 0;
    } else if (counts) {
        w.writesCount = true;
        // The account's file counts only its own logons: the tool key's are added when it is read.
        w.count = w.place == TriesPlace::kToolKey ? countTowardBound : OneMore(run.tries.withoutRights);
    }
    return w;
}

std::string TriesLine(const RunFindings& run, const TriesWrite& w, unsigned long countTowardBound,
                      const std::string& notCountedBecause) {
    if (!w.writesCount) return "tries: not counted as a try: " + notCountedBecause;
    if (w.count == 0)
        return w.place == TriesPlace::kToolKey ? "tries: the count starts afresh (TriesUsed 0)"
                                               : "tries: this account's count starts afresh (0 logons without the rights)";
    const std::string tryText = "tries: this run was " + TryText(countTowardBound, run.tries);
    if (w.place == TriesPlace::kToolKey) return tryText + " (TriesUsed " + Number(w.count) + ")";
    return tryText + ", counted in this account's file as a logon without the rights to finish (" + Number(w.count) +
           " such, beside TriesUsed " + Number(run.tries.used) + ")";
}

const char* const kNotArmedRunOnce = "none was armed (a run by hand): nothing to remove";

}  // namespace

namespace {

// Everything but the event's type, which its number decides.
Report ReportWithoutEventType(const RunFindings& run, const RunOnceDecision& decision, const Removal& removal) {
    Report r;
    r.runOnceRemoved = removal.removed;
    r.tries.place = run.tries.place;  // whatever the run ends as, its record there is completed
    r.statusTriesUsed = run.tries.used;
    r.statusTriesAllowed = run.tries.allowed;
    const std::string logPath = LogPathText(run.logPath);
    const std::string notCounted = "; not counted as a try";
    switch (run.end) {
        case RunEnd::kSecondInstance:
            r.eventNumber = kEventSecondInstance;
            return r;
        case RunEnd::kVendorUtility:
            r.writesStatus = true;
            r.code = run_status::Code::kBesideVendorUtility;
            r.notDoneBecause = decision.keptBecause;
            r.eventNumber = kEventVendorUtilityRunning;
            r.inserts = {logPath};
            r.closingLines.push_back("run-once value kept: " + decision.keptBecause + notCounted);
            return r;
        case RunEnd::kRemoteSession:
            r.writesStatus = true;
            r.code = run_status::Code::kRemoteSession;
            r.notDoneBecause = decision.keptBecause;
            r.eventNumber = kEventRemoteSession;
            r.inserts = {NotConsoleSessionBecause(run.session), logPath};
            r.closingLines.push_back("run-once value kept: " + decision.keptBecause + notCounted);
            return r;
        case RunEnd::kHandOverUnfinished:
            r.eventNumber = kEventHandOverUnfinished;
            r.inserts = {Number(run.handOverProcessId), Number(run.handOverWaitMs / 1000), logPath};
            r.closingLines.push_back("run-once value kept: " + decision.keptBecause + notCounted);
            return r;
        case RunEnd::kHandedOver:
            r.writesEvent = false;
            r.closingLines.push_back("run-once value kept: " + decision.keptBecause + notCounted);
            r.closingLines.push_back("no event from this start: the elevated start (process " +
                                     Number(run.answer.processId) + ") writes the logon's one");
            return r;
        default: break;
    }

    // A run that reached its count of tries.
    r.writesStatus = true;
    const bool spentBefore = run.end == RunEnd::kTriesSpentBefore;
    if (!spentBefore) r.closingLines.push_back(CountsLine(run.summary));
    const bool done = decision.notDone.empty();
    const std::string lastTry = spentBefore ? "the tries allowed were spent before this run (" +
                                                  Number(decision.count) + " of " + Number(BoundOf(run.tries)) + ")"
                                            : "this run was " + TryText(decision.count, run.tries) + ", the last";
    std::string runOnce;
    std::string notCountedBecause = IsTry(run) ? "there is no place this run may count it"
                                               : "it showed nobody anything (no calibration began, no prompt)";
    if (spentBefore) notCountedBecause = "this run tried no more";
    if (!run.armed) notCountedBecause = "no run-once value was armed (a run by hand)";
    if (removal.removed) {
        r.tries = CountWritten(run, false, true, 0);
        if (decision.triesSpent) {
            r.code = run_status::Code::kNotDoneTriesSpent;
            r.notDoneBecause = decision.notDone;
            r.eventNumber = kEventTriesSpent;
            runOnce = "removed anyway: " + lastTry + "; never done: " + decision.notDone;
            r.closingLines.push_back("run-once value removed anyway: " + lastTry + "; never done: " + decision.notDone);
        } else {
            r.code = run_status::Code::kDone;
            r.eventNumber = kEventRunDone;
            runOnce = "removed";
        }
    } else if (!run.armed) {
        runOnce = kNotArmedRunOnce;
        r.closingLines.push_back(std::string("run-once value: ") + kNotArmedRunOnce);
        if (done) {
            r.code = run_status::Code::kDone;
            r.eventNumber = kEventRunDone;
        } else {
            r.code = run_status::Code::kNotDoneNotArmed;
            r.notDoneBecause = decision.notDone;
            r.eventNumber = kEventNotArmed;
        }
    } else {
        r.tries = CountWritten(run, decision.counts, false, decision.count);
        std::string notRemoved = "cannot be removed";
        if (run.rights.checked && !run.rights.MayRemoveRunOnceValue())
            notRemoved += " (its Run key may not be written with this run's rights: error " +
                          Number(run.rights.runKeyError) + ")";
        const std::string why = decision.remove ? "it " + notRemoved : decision.keptBecause;
        if (decision.remove && done) {
            r.code = run_status::Code::kDoneValueNotRemoved;
            r.notDoneBecause = "every controller that asked is calibrated and recorded, but the run-once value " +
                               notRemoved;
            r.eventNumber = kEventRunIncomplete;
        } else if (decision.triesSpent) {
            r.code = run_status::Code::kTriesSpentValueStays;
            r.notDoneBecause = decision.notDone + "; the tries allowed are spent, but the run-once value " +
                               notRemoved + ": later logons end at once until an administrator logs on";
            r.eventNumber = kEventTriesSpentValueStays;
        } else if (!IsTry(run) && run.end != RunEnd::kFailed) {
            r.code = run.end == RunEnd::kLibraryUnbound ? run_status::Code::kWaitingForDriverLibrary
                                                        : run_status::Code::kWaitingForController;
            r.notDoneBecause = decision.notDone;
            r.eventNumber = kEventWaiting;
        } else {
            const bool forWantOfRights = run.rights.Lacking() &&
                                         (run.summary.notSaved > 0 || !run.rights.MayRemoveRunOnceValue());
            r.code = forWantOfRights                  ? run_status::Code::kNoRightsToFinish
                     : run.end == RunEnd::kFailed     ? run_status::Code::kRunFailed
                                                      : run_status::Code::kNotDoneTriesLeft;
            r.notDoneBecause = decision.notDone;
            r.eventNumber = kEventRunIncomplete;
        }
        const std::string tries = decision.counts ? "this run was " + TryText(decision.count, run.tries)
                                                  : "not counted as a try";
        runOnce = "kept, so the next logon runs Bremtide again: " + why + " (" + tries + ")";
        r.closingLines.push_back("run-once value kept: " + why + "; the next logon runs the tool again");
    }
    r.closingLines.push_back(TriesLine(run, r.tries, decision.count, notCountedBecause));
    if (r.tries.writesCount && r.tries.place == TriesPlace::kToolKey) r.statusTriesUsed = r.tries.count;
    if (spentBefore)
        r.inserts = {"not looked for: the tries allowed were spent before this run",
                     run.recordPath + " unchanged: the run tried no more", runOnce, logPath, DescribeRights(run)};
    else
        r.inserts = {CountsText(run.summary), RecordText(run.summary, run.recordPath), runOnce, logPath,
                     DescribeRights(run)};
    return r;
}

}  // namespace

unsigned short EventTypeOf(unsigned long number) {
    static const struct {
        unsigned long number;
        unsigned short type;
    } kTypes[] = {
        {BREMTIDE_EVENT_RUN_DONE, BREMTIDE_EVENT_TYPE_RUN_DONE},
        {BREMTIDE_EVENT_RUN_INCOMPLETE, BREMTIDE_EVENT_TYPE_RUN_INCOMPLETE},
        {BREMTIDE_EVENT_VENDOR_UTILITY_RUNNING, BREMTIDE_EVENT_TYPE_VENDOR_UTILITY_RUNNING},
        {BREMTIDE_EVENT_SECOND_INSTANCE, BREMTIDE_EVENT_TYPE_SECOND_INSTANCE},
        {BREMTIDE_EVENT_REMOTE_SESSION, BREMTIDE_EVENT_TYPE_REMOTE_SESSION},
        {BREMTIDE_EVENT_TRIES_SPENT, BREMTIDE_EVENT_TYPE_TRIES_SPENT},
        {BREMTIDE_EVENT_HAND_OVER_UNFINISHED, BREMTIDE_EVENT_TYPE_HAND_OVER_UNFINISHED},
        {BREMTIDE_EVENT_ENDED_WITHOUT_CLOSING, BREMTIDE_EVENT_TYPE_ENDED_WITHOUT_CLOSING},
        {BREMTIDE_EVENT_TRIES_SPENT_VALUE_STAYS, BREMTIDE_EVENT_TYPE_TRIES_SPENT_VALUE_STAYS},
        {BREMTIDE_EVENT_WAITING, BREMTIDE_EVENT_TYPE_WAITING},
        {BREMTIDE_EVENT_NOT_ARMED, BREMTIDE_EVENT_TYPE_NOT_ARMED},
    };
    for (const auto& event : kTypes)
        if (event.number == number) return event.type;
    return kEventInformation;
}

Report ReportRunEnd(const RunFindings& run, const RunOnceDecision& decision, const Removal& removal) {
    Report report = ReportWithoutEventType(run, decision, removal);
    report.eventType = EventTypeOf(report.eventNumber);
    return report;
}

std::vector<std::string> EventInserts(const Report& report, const std::string& statusWritten) {
    std::vector<std::string> inserts = report.inserts;
    if (report.writesStatus) inserts.push_back(statusWritten);
    return inserts;
}

PreviousRunReport ReportPreviousRun(const StartDecision& start, const std::string& logPath) {
    PreviousRunReport r;
    const TriesFound& tries = start.tries;
    r.began = tries.previousBegan;
    r.tries.place = tries.place;
    r.tries.writesCount = tries.place != TriesPlace::kNone;
    r.tries.count = tries.place == TriesPlace::kToolKey ? tries.used : tries.withoutRights;
    r.statusTriesUsed = tries.used;
    r.statusTriesAllowed = tries.allowed;
    const std::string counted = "counted as " + TryText(CountTowardBound(tries), tries) +
                                (tries.place == TriesPlace::kToolKey
                                     ? " (TriesUsed " + Number(tries.used) + ")"
                                     : " (in this account's file: " + Number(tries.withoutRights) +
                                           " logons without the rights to finish)");
    r.logLine = "the run that began at " + Began(tries) + " never reached its end (" + kWhyNoClosing + "): " + counted;
    r.notDoneBecause = std::string("ended without its closing: ") + kWhyNoClosing + " (the run began at " +
                       Began(tries) + ")";
    r.inserts = {Began(tries), counted, LogPathText(logPath)};
    return r;
}

const FixedEvent kEndWithoutMemory = {
    kEventRunIncomplete,
    BREMTIDE_EVENT_TYPE_RUN_INCOMPLETE,
    L"not known: the run ran out of memory",
    L"not known",
    L"kept, so the next logon runs Bremtide again: the run ran out of memory",
    L"not known",
    L"not written: the run ran out of memory",
    "the run's end cannot be described for want of memory: the run-once value stays, and this run stays recorded as "
    "under way, so the next start counts it as a try",
};

}  // namespace run_end
