// The run's outcome from what the run found: the prompt, the run-once value,
// the count of tries, the event and the log's closing lines.
#include <string>

#include <gtest/gtest.h>

#include "app/run_outcome.h"

using namespace outcome;

namespace {

const char kLog[] = "C:\\users\\kiosk\\Temp\\Bremtide.log";
const char kRecord[] = "C:\\Windows\\qlCalData.txt";

RunSummary Counts(int reported, int asked, int calibrated) {
    RunSummary s;
    s.reported = reported;
    s.asked = asked;
    s.notAsked = reported - asked;
    s.calibrated = calibrated;
    return s;
}
RunSummary With(RunSummary s, int RunSummary::*count, int value) {
    s.*count = value;
    return s;
}

RunFindings SequenceRan(RunSummary summary, unsigned long allowed = 3, unsigned long used = 0) {
    RunFindings run;
    run.end = RunEnd::kSequenceRan;
    run.summary = summary;
    run.sequenceEnded = true;
    run.recordPath = kRecord;
    run.logPath = kLog;
    run.rights.checked = true;
    run.tries.allowed = allowed;
    run.tries.used = used;
    return run;
}
RunFindings Ended(RunEnd end) {
    RunFindings run = SequenceRan(Counts(0, 0, 0));
    run.end = end;
    run.rights.checked = false;
    return run;
}
RunFindings WithRunKeyDenied(RunFindings run) {
    run.rights.runKeyError = kErrorAccessDenied;
    return run;
}

bool Has(const std::vector<std::string>& lines, const std::string& text) {
    for (const std::string& line : lines)
        if (line.find(text) != std::string::npos) return true;
    return false;
}

}  // namespace

TEST(RunOutcome, TheStartAsTheTokenTellsIt) {
    const struct {
        bool marked;
        TokenElevation token;
        StartKind start;
        const char* told;
    } cases[] = {
        {false, TokenElevation::kElevated, StartKind::kFirst, ""},
        {false, TokenElevation::kNotElevated, StartKind::kFirst, ""},
        {true, TokenElevation::kElevated, StartKind::kElevated, "and the token is elevated"},
        {true, TokenElevation::kNotElevated, StartKind::kMarkedNotElevated,
         "but the token is not elevated: this start did not come through the prompt"},
        {true, TokenElevation::kUnknown, StartKind::kMarkedElevationUnknown, "elevation cannot be read"},
    };
    for (const auto& c : cases) {
        const StartKind start = StartKindOf(c.marked, c.token);
        EXPECT_EQ(c.start, start) << c.marked << " " << static_cast<int>(c.token);
        const std::string told = DescribeStart(start);
        if (c.told[0] == '\0') {
            EXPECT_EQ("", told);
        } else {
            EXPECT_NE(std::string::npos, told.find(c.told)) << told;
        }
    }
}

TEST(RunOutcome, TheConsolesSessionOrNot) {
    const struct {
        const char* what;
        SessionFound session;
        const char* because;  // "" for the console's
    } cases[] = {
        {"console, session 1 of 1", {false, true, 1, 1}, ""},
        {"the system says remote", {true, true, 2, 1}, "remote session"},
        {"remote, though its session is the console's number", {true, true, 1, 1}, "remote session"},
        {"another session than the console's", {false, true, 3, 1}, "session 3 is not the console's session 1"},
        {"no session attached to the console: nothing says otherwise", {false, true, 3, kNoConsoleSession}, ""},
        {"the process's session unknown", {false, false, 0, 1}, ""},
    };
    for (const auto& c : cases) {
        const std::string because = NotConsoleSessionBecause(c.session);
        if (c.because[0] == '\0') {
            EXPECT_EQ("", because) << c.what;
        } else {
            EXPECT_NE(std::string::npos, because.find(c.because)) << c.what << ": " << because;
        }
    }
}

TEST(RunOutcome, ThePromptOnlyWhenTheRightsLackAndThisStartMayAsk) {
    RightsCheck enough;
    enough.checked = true;
    RightsCheck runKey = enough;
    runKey.runKeyError = kErrorAccessDenied;
    RightsCheck record = enough;
    record.recordFolderError = kErrorAccessDenied;
    RightsCheck otherError = enough;
    otherError.recordFolderError = 3;  // a folder that is not there: rights would not help
    const struct {
        const char* what;
        RightsCheck rights;
        StartKind start;
        bool canStart;
        PromptChoice choice;
    } cases[] = {
        {"enough", enough, StartKind::kFirst, true, PromptChoice::kRightsEnough},
        {"another error than access denied", otherError, StartKind::kFirst, true, PromptChoice::kRightsEnough},
        {"the Run key denied", runKey, StartKind::kFirst, true, PromptChoice::kAsk},
        {"the record folder denied", record, StartKind::kFirst, true, PromptChoice::kAsk},
        {"cannot start itself", record, StartKind::kFirst, false, PromptChoice::kCannotStart},
        {"the elevated start lacks them still", runKey, StartKind::kElevated, true, PromptChoice::kNoSecondPrompt},
        {"a hand-typed marker", runKey, StartKind::kMarkedNotElevated, true, PromptChoice::kMarkedNotElevated},
        {"a marker, token unread", runKey, StartKind::kMarkedElevationUnknown, true, PromptChoice::kMarkedNotElevated},
    };
    for (const auto& c : cases) EXPECT_EQ(c.choice, ChoosePrompt(c.rights, c.start, c.canStart)) << c.what;
}

// The rights' text says what was decided and, when asked, the answer.
TEST(RunOutcome, TheRightsAsTheEventSaysThem) {
    RunFindings run = SequenceRan(Counts(1, 1, 0));
    const auto told = [&](PromptChoice choice, PromptAnswer::Kind kind, unsigned long error) {
        run.rights.runKeyError = kErrorAccessDenied;
        run.prompt = choice;
        run.answer.kind = kind;
        run.answer.error = error;
        run.answer.processId = 4242;
        run.answer.answerLimitMs = 120000;
        return DescribeRights(run);
    };
    const struct {
        PromptChoice choice;
        PromptAnswer::Kind kind;
        unsigned long error;
        const char* text;
    } cases[] = {
        {PromptChoice::kUndecided, PromptAnswer::kNotAsked, 0, "no prompt: no controller was about to be calibrated"},
        {PromptChoice::kAsk, PromptAnswer::kDeclined, 1223, "the prompt for administrator rights was declined (error 1223)"},
        {PromptChoice::kAsk, PromptAnswer::kUnanswered, 1460, "went unanswered for 120 s"},
        {PromptChoice::kAsk, PromptAnswer::kFailed, 1155, "could not be shown (error 1155)"},
        {PromptChoice::kAsk, PromptAnswer::kStarted, 0, "handed over to the elevated start (process 4242)"},
        {PromptChoice::kNoSecondPrompt, PromptAnswer::kNotAsked, 0, "although started elevated for them"},
        {PromptChoice::kMarkedNotElevated, PromptAnswer::kNotAsked, 0, "marker, though not elevated"},
        {PromptChoice::kCannotStart, PromptAnswer::kNotAsked, 0, "cannot start itself elevated"},
    };
    for (const auto& c : cases) {
        const std::string text = told(c.choice, c.kind, c.error);
        EXPECT_NE(std::string::npos, text.find(c.text)) << text;
        EXPECT_EQ(0u, text.find("standard rights, which cannot remove the run-once value")) << text;
    }
    run.rights = RightsCheck();
    EXPECT_EQ("not looked at: the run ended before", DescribeRights(run));
    run.rights.checked = true;
    run.start = StartKind::kElevated;
    EXPECT_EQ("administrator rights (the token is elevated), asked for at this logon", DescribeRights(run));
}

// The value goes when the job is done, or when the last try allowed did
// not do it; otherwise it stays, and a run that tried counts itself.
TEST(RunOutcome, TheRunOnceValueAndTheTries) {
    const RunSummary done = Counts(2, 2, 2);
    const RunSummary failed = With(Counts(2, 2, 1), &RunSummary::failed, 1);
    const struct {
        const char* what;
        RunFindings run;
        bool remove;
        bool counts;
        bool spent;
        unsigned long tryNumber;
        const char* keptBecause;  // part of why it stays, "" when removed
    } cases[] = {
        {"done", SequenceRan(done), true, false, false, 0, ""},
        {"done, nothing asked", SequenceRan(Counts(3, 0, 0)), true, false, false, 0, ""},
        {"a failure, try 1 of 3", SequenceRan(failed, 3, 0), false, true, false, 1, "a calibration ended without success"},
        {"a failure, try 2 of 3", SequenceRan(failed, 3, 1), false, true, false, 2, "a calibration ended without success"},
        {"a failure, try 3 of 3: removed anyway", SequenceRan(failed, 3, 2), true, true, true, 3, ""},
        {"a count past the number (lowered since)", SequenceRan(failed, 3, 7), true, true, true, 8, ""},
        {"one try allowed", SequenceRan(failed, 1, 0), true, true, true, 1, ""},
        {"until done: never removed anyway", SequenceRan(failed, 0, 40), false, true, false, 41,
         "a calibration ended without success"},
        {"no controller found counts", SequenceRan(Counts(0, 0, 0), 3, 0), false, true, false, 1, "no controller was found"},
        {"no controller found, the last try", SequenceRan(Counts(0, 0, 0), 2, 1), true, true, true, 2, ""},
        {"the sequence did not end", [] {
             RunFindings r = SequenceRan(Counts(1, 1, 0));
             r.sequenceEnded = false;
             return r;
         }(), false, true, false, 1, "did not reach its end"},
        {"without the rights to remove: nothing changes", WithRunKeyDenied(SequenceRan(failed, 3, 2)), false, false,
         false, 0, "a calibration ended without success; and this run lacks the rights to remove it (error 5)"},
        {"done, the rights check against: the removal tells", WithRunKeyDenied(SequenceRan(done)), true, false, false,
         0, ""},
        {"library missing counts", [] {
             RunFindings r = Ended(RunEnd::kLibraryUnbound);
             r.library.bound = false;
             r.library.name = "vqlutility.dll";
             r.library.error = kErrorModNotFound;
             return r;
         }(), false, true, false, 1, "the driver library vqlutility.dll cannot be loaded (error 126): it is missing"},
        {"out of memory counts", [] {
             RunFindings r = Ended(RunEnd::kFailed);
             r.failure = "out of memory";
             return r;
         }(), false, true, false, 1, "the run failed: out of memory"},
        {"second instance", Ended(RunEnd::kSecondInstance), false, false, false, 0, "another run"},
        {"beside the vendor's utility", Ended(RunEnd::kVendorUtility), false, false, false, 0, "vendor's utility"},
        {"remote session", [] {
             RunFindings r = Ended(RunEnd::kRemoteSession);
             r.session.remoteMetric = true;
             return r;
         }(), false, false, false, 0, "not in the console's session (the system says this is a remote session"},
        {"handed over", Ended(RunEnd::kHandedOver), false, false, false, 0, "the elevated start does the job"},
        {"hand-over unfinished", [] {
             RunFindings r = Ended(RunEnd::kHandOverUnfinished);
             r.handOverProcessId = 77;
             r.handOverWaitMs = 300000;
             return r;
         }(), false, false, false, 0, "(process 77) was still running after 300 s"},
    };
    for (const auto& c : cases) {
        const RunOnceDecision d = DecideRunOnce(c.run);
        EXPECT_EQ(c.remove, d.remove) << c.what;
        EXPECT_EQ(c.counts, d.counts) << c.what;
        EXPECT_EQ(c.spent, d.triesSpent) << c.what;
        EXPECT_EQ(c.tryNumber, d.tryNumber) << c.what;
        if (c.keptBecause[0] == '\0') {
            EXPECT_EQ("", d.keptBecause) << c.what;
        } else {
            EXPECT_NE(std::string::npos, d.keptBecause.find(c.keptBecause)) << c.what << ": " << d.keptBecause;
        }
    }
}

// The event, the closing lines and the count written, from the decision
// and what the removal came to.
TEST(RunOutcome, TheEventAndTheCountWritten) {
    const RunSummary failed = With(Counts(2, 2, 1), &RunSummary::failed, 1);
    const struct {
        const char* what;
        RunFindings run;
        bool removed;  // what the removal came to, when tried
        unsigned long number;
        unsigned short type;
        bool writesTries;
        unsigned long triesUsed;
        const char* runOnce;  // the third insert's start
        const char* line;     // a closing line
    } cases[] = {
        {"done", SequenceRan(Counts(2, 2, 2)), true, kEventRunDone, kEventInformation, true, 0, "removed",
         "tries: the count starts afresh (TriesUsed 0)"},
        {"done, the removal failed", SequenceRan(Counts(2, 2, 2)), false, kEventRunIncomplete, kEventWarning, false, 0,
         "kept, so the next logon runs Bremtide again: it cannot be removed (not counted as a try)",
         "run-once value kept: it cannot be removed; the next logon runs the tool again"},
        {"try 2 of 3", SequenceRan(failed, 3, 1), false, kEventRunIncomplete, kEventWarning, true, 2,
         "kept, so the next logon runs Bremtide again: a calibration ended without success (this run was try 2 of 3 "
         "allowed)", "tries: this run was try 2 of 3 allowed (TriesUsed 2)"},
        {"the last try", SequenceRan(failed, 3, 2), true, kEventTriesSpent, kEventWarning, true, 0,
         "removed anyway: this run was try 3 of 3 allowed, the last; never done: a calibration ended without success",
         "run-once value removed anyway: this run was try 3 of 3 allowed, the last; never done: a calibration ended "
         "without success"},
        {"the last try, the removal failed", SequenceRan(failed, 3, 2), false, kEventRunIncomplete, kEventWarning, true,
         3, "kept, so the next logon runs Bremtide again: it cannot be removed (this run was try 3 of 3 allowed)",
         "tries: this run was try 3 of 3 allowed (TriesUsed 3)"},
        {"until done", SequenceRan(failed, 0, 4), false, kEventRunIncomplete, kEventWarning, true, 5,
         "kept, so the next logon runs Bremtide again: a calibration ended without success (this run was try 5 "
         "(tries allowed until the job is done))", "TriesUsed 5"},
        {"without the rights", WithRunKeyDenied(SequenceRan(failed, 3, 2)), false, kEventRunIncomplete, kEventWarning,
         false, 0, "kept, so the next logon runs Bremtide again: a calibration ended without success; and this run "
         "lacks the rights to remove it (error 5) (not counted as a try)", "tries: not counted as a try"},
    };
    for (const auto& c : cases) {
        const RunOnceDecision d = DecideRunOnce(c.run);
        Removal removal;
        removal.tried = d.remove;
        removal.removed = d.remove && c.removed;
        const RunConclusion r = Conclude(c.run, d, removal);
        EXPECT_TRUE(r.writesEvent) << c.what;
        EXPECT_EQ(c.number, r.eventNumber) << c.what;
        EXPECT_EQ(c.type, r.eventType) << c.what;
        EXPECT_EQ(c.writesTries, r.writesTriesUsed) << c.what;
        if (c.writesTries) {
            EXPECT_EQ(c.triesUsed, r.triesUsed) << c.what;
        }
        ASSERT_EQ(5u, r.inserts.size()) << c.what;
        EXPECT_EQ(0u, r.inserts[2].find(c.runOnce)) << c.what << ": " << r.inserts[2];
        EXPECT_EQ(kLog, r.inserts[3]) << c.what << ": the log's path stays the fourth, as monitoring reads it";
        EXPECT_TRUE(Has(r.closingLines, c.line)) << c.what;
        EXPECT_TRUE(Has(r.closingLines, "controllers: 2 reported")) << c.what;
    }
}

TEST(RunOutcome, TheCountsAndTheRecord) {
    const struct {
        RunSummary summary;
        const char* counts;
        const char* record;
    } cases[] = {
        {Counts(2, 2, 2), "2 found, 2 asked, 2 calibrated, 0 failed, 0 passed over, 0 given up",
         "C:\\Windows\\qlCalData.txt written"},
        {Counts(3, 0, 0), "3 found, 0 asked, 0 calibrated, 0 failed, 0 passed over, 0 given up",
         "C:\\Windows\\qlCalData.txt unchanged: no controller was calibrated"},
        {With(Counts(2, 2, 1), &RunSummary::notSaved, 1),
         "2 found, 2 asked, 1 calibrated, 1 calibrated but not saved, 0 failed, 0 passed over, 0 given up",
         "C:\\Windows\\qlCalData.txt not written for 1 calibrated controller"},
        {With(Counts(2, 2, 0), &RunSummary::notSaved, 2),
         "2 found, 2 asked, 0 calibrated, 2 calibrated but not saved, 0 failed, 0 passed over, 0 given up",
         "C:\\Windows\\qlCalData.txt not written for 2 calibrated controllers"},
        {With(Counts(2, 2, 1), &RunSummary::endedUnnamed, 1),
         "2 found, 2 asked, 1 calibrated, 0 failed, 1 ended by an end naming no controller, 0 passed over, 0 given up",
         "C:\\Windows\\qlCalData.txt written"},
        {With(With(Counts(3, 1, 0), &RunSummary::dropped, 1), &RunSummary::givenUp, 1),
         "3 found (1 dropped at discovery), 1 asked, 0 calibrated, 0 failed, 0 passed over, 1 given up",
         "C:\\Windows\\qlCalData.txt unchanged: no controller was calibrated"},
    };
    for (const auto& c : cases) {
        const RunFindings run = SequenceRan(c.summary);
        const RunConclusion r = Conclude(run, DecideRunOnce(run), Removal());
        ASSERT_EQ(5u, r.inserts.size());
        EXPECT_EQ(c.counts, r.inserts[0]);
        EXPECT_EQ(c.record, r.inserts[1]);
    }
}

// The runs that did not try: their own event, nothing counted, the value kept.
TEST(RunOutcome, TheRunsThatDidNotTry) {
    RunFindings remote = Ended(RunEnd::kRemoteSession);
    remote.session = {false, true, 2, 1};
    RunFindings handOver = Ended(RunEnd::kHandOverUnfinished);
    handOver.handOverProcessId = 77;
    handOver.handOverWaitMs = 300000;
    RunFindings handedOver = Ended(RunEnd::kHandedOver);
    handedOver.answer.processId = 4242;
    const struct {
        const char* what;
        RunFindings run;
        bool writesEvent;
        unsigned long number;
        unsigned short type;
        std::vector<std::string> inserts;
    } cases[] = {
        {"second instance", Ended(RunEnd::kSecondInstance), true, kEventSecondInstance, kEventInformation, {}},
        {"vendor's utility", Ended(RunEnd::kVendorUtility), true, kEventVendorUtilityRunning, kEventInformation, {kLog}},
        {"remote session", remote, true, kEventRemoteSession, kEventInformation,
         {"the run's session 2 is not the console's session 1", kLog}},
        {"hand-over unfinished", handOver, true, kEventHandOverUnfinished, kEventWarning, {"77", "300", kLog}},
        {"handed over", handedOver, false, 0, kEventInformation, {}},
    };
    for (const auto& c : cases) {
        const RunOnceDecision d = DecideRunOnce(c.run);
        const RunConclusion r = Conclude(c.run, d, Removal());
        EXPECT_EQ(c.writesEvent, r.writesEvent) << c.what;
        EXPECT_EQ(c.number, r.eventNumber) << c.what;
        EXPECT_EQ(c.type, r.eventType) << c.what;
        EXPECT_EQ(c.inserts, r.inserts) << c.what;
        EXPECT_FALSE(r.writesTriesUsed) << c.what;
        EXPECT_FALSE(r.runOnceRemoved) << c.what;
    }
}

// Texts are data: a percent sign or an insert's mark in a path stays as it came.
TEST(RunOutcome, InsertsAreData) {
    RunFindings run = SequenceRan(With(Counts(1, 1, 0), &RunSummary::failed, 1));
    run.logPath = "C:\\100%s\\%1\\Bremtide.log";
    const RunConclusion r = Conclude(run, DecideRunOnce(run), Removal());
    EXPECT_EQ("C:\\100%s\\%1\\Bremtide.log", r.inserts[3]);
    run.logPath = "";
    EXPECT_EQ("none (it could not be written)", Conclude(run, DecideRunOnce(run), Removal()).inserts[3]);
}

TEST(RunOutcome, TheLibrarysFailure) {
    LibraryFound missing;
    missing.bound = false;
    missing.name = "vqlutility.dll";
    missing.error = kErrorModNotFound;
    EXPECT_EQ("the driver library vqlutility.dll cannot be loaded (error 126): it is missing; the driver package "
              "installs it", DescribeLibraryFailure(missing));
    LibraryFound refused = missing;
    refused.refusedIn = "the current folder, which is never searched";
    EXPECT_EQ("the driver library vqlutility.dll cannot be loaded (error 126): it is only in the current folder, "
              "which is never searched; the driver package installs it beside the program or in the system folder",
              DescribeLibraryFailure(refused));
    LibraryFound dependency = missing;
    dependency.reason = "vqlsupport.dll is neither beside it nor in the system folder";
    EXPECT_EQ("the driver library vqlutility.dll cannot be loaded (error 126): it is refused: vqlsupport.dll is "
              "neither beside it nor in the system folder",
              DescribeLibraryFailure(dependency));
    LibraryFound gap = missing;
    gap.error = kErrorProcNotFound;
    gap.missingOrdinal = 21;
    gap.reason = "its export directory has no operation 21";
    EXPECT_EQ("the driver library vqlutility.dll lacks operation 21 of its table (error 127) (its export directory "
              "has no operation 21)", DescribeLibraryFailure(gap));
}
