#include "run_outcome.h"

#include "calibration_sequencer.h"

namespace outcome {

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
std::string TryText(unsigned long number, unsigned long allowed) {
    if (allowed == kTriesUntilDone) return "try " + Number(number) + " (tries allowed until the job is done)";
    return "try " + Number(number) + " of " + Number(allowed) + " allowed";
}

std::string WhatLacks(const RightsCheck& rights) {
    const bool runKey = rights.runKeyError == kErrorAccessDenied;
    const bool record = rights.recordFolderError == kErrorAccessDenied;
    if (runKey && record) return "standard rights, which can save neither the record nor the run-once value's removal";
    return std::string("standard rights, which cannot ") +
           (runKey ? "remove the run-once value" : "save the calibration record");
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

std::string JobNotDoneBecause(const RunFindings& run) {
    switch (run.end) {
        case RunEnd::kLibraryUnbound: return DescribeLibraryFailure(run.library);
        case RunEnd::kFailed: return "the run failed: " + run.failure;
        case RunEnd::kSequenceRan: {
            if (run.summary.reported == 0) return "no controller was found (a driver may report its controllers late)";
            const char* why = RunOnceValueStaysBecause(run.summary, run.sequenceEnded);
            return why != nullptr ? why : "";
        }
        default: return "the run ended before its job";
    }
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
        default: break;
    }
    d.notDone = JobNotDoneBecause(run);
    // Done: the removal itself says whether it may be removed.
    if (d.notDone.empty()) {
        d.remove = true;
        return d;
    }
    if (run.rights.checked && !run.rights.MayRemoveRunOnceValue()) {
        // Neither the value nor the count may be written: the run changes nothing.
        d.keptBecause = d.notDone + "; and this run lacks the rights to remove it (error " +
                        Number(run.rights.runKeyError) + ")";
        return d;
    }
    d.counts = true;
    d.tryNumber = run.tries.used < 0xFFFFFFFFul ? run.tries.used + 1 : run.tries.used;
    if (run.tries.allowed != kTriesUntilDone && d.tryNumber >= run.tries.allowed) {
        d.remove = true;
        d.triesSpent = true;
        return d;
    }
    d.keptBecause = d.notDone;
    return d;
}

RunConclusion Conclude(const RunFindings& run, const RunOnceDecision& decision, const Removal& removal) {
    RunConclusion c;
    c.runOnceRemoved = removal.removed;
    const std::string logPath = LogPathText(run.logPath);
    switch (run.end) {
        case RunEnd::kSecondInstance:
            c.eventNumber = kEventSecondInstance;
            return c;
        case RunEnd::kVendorUtility:
            c.eventNumber = kEventVendorUtilityRunning;
            c.inserts = {logPath};
            c.closingLines.push_back("run-once value kept: " + decision.keptBecause + "; not counted as a try");
            return c;
        case RunEnd::kRemoteSession:
            c.eventNumber = kEventRemoteSession;
            c.inserts = {NotConsoleSessionBecause(run.session), logPath};
            c.closingLines.push_back("run-once value kept: " + decision.keptBecause + "; not counted as a try");
            return c;
        case RunEnd::kHandOverUnfinished:
            c.eventNumber = kEventHandOverUnfinished;
            c.eventType = kEventWarning;
            c.inserts = {Number(run.handOverProcessId), Number(run.handOverWaitMs / 1000), logPath};
            c.closingLines.push_back("run-once value kept: " + decision.keptBecause + "; not counted as a try");
            return c;
        case RunEnd::kHandedOver:
            c.writesEvent = false;
            c.closingLines.push_back("run-once value kept: " + decision.keptBecause + "; not counted as a try");
            c.closingLines.push_back("no event from this start: the elevated start (process " +
                                     Number(run.answer.processId) + ") writes the logon's one");
            return c;
        default: break;
    }

    // A run that tried.
    c.closingLines.push_back(CountsLine(run.summary));
    std::string runOnce;
    if (removal.removed) {
        c.writesTriesUsed = true;
        c.triesUsed = 0;  // arming the tool again gives every try afresh
        if (decision.triesSpent) {
            c.eventNumber = kEventTriesSpent;
            c.eventType = kEventWarning;
            runOnce = "removed anyway: this run was " + TryText(decision.tryNumber, run.tries.allowed) +
                      ", the last; never done: " + decision.notDone;
            c.closingLines.push_back("run-once value removed anyway: this run was " +
                                     TryText(decision.tryNumber, run.tries.allowed) +
                                     ", the last; never done: " + decision.notDone);
        } else {
            c.eventNumber = kEventRunDone;
            runOnce = "removed";
        }
        c.closingLines.push_back("tries: the count starts afresh (TriesUsed 0)");
    } else {
        const std::string why = decision.remove ? "it cannot be removed" : decision.keptBecause;
        c.eventNumber = kEventRunIncomplete;
        c.eventType = kEventWarning;
        std::string tries;
        if (decision.counts) {
            c.writesTriesUsed = true;
            c.triesUsed = decision.tryNumber;
            tries = "this run was " + TryText(decision.tryNumber, run.tries.allowed);
        } else {
            tries = "not counted as a try";
        }
        runOnce = "kept, so the next logon runs Bremtide again: " + why + " (" + tries + ")";
        c.closingLines.push_back("run-once value kept: " + why + "; the next logon runs the tool again");
        c.closingLines.push_back("tries: " + tries + (decision.counts ? " (TriesUsed " + Number(c.triesUsed) + ")" : ""));
    }
    c.inserts = {CountsText(run.summary), RecordText(run.summary, run.recordPath), runOnce, logPath,
                 DescribeRights(run)};
    return c;
}

}  // namespace outcome
