// The run's outcome from what the run found: the prompt, the run-once value,
// the count of tries, the event and the log's closing lines.
#include <string>

#include <gtest/gtest.h>

#include "app/run_end_report.h"

using namespace run_end;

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

// A run of each kind, as its end meets it.
RunFindings Declined(RunFindings run) {
    run.rights.runKeyError = kErrorAccessDenied;
    run.prompt = PromptChoice::kAsk;
    run.answer.kind = PromptAnswer::kDeclined;
    run.answer.error = 1223;  // ERROR_CANCELLED
    return run;
}
RunFindings WithAnswer(RunFindings run, PromptAnswer::Kind kind) {
    run = Declined(run);
    run.answer.kind = kind;
    run.answer.error = kind == PromptAnswer::kFailed ? 1155 : 0;
    return run;
}
// The elevated start, which asks no more, lacking the rights all the same.
RunFindings ElevatedWithoutTheRights(RunFindings run) {
    run.start = StartKind::kElevated;
    run.rights.runKeyError = kErrorAccessDenied;
    run.prompt = PromptChoice::kNoSecondPrompt;
    return run;
}
RunFindings InAccountFile(RunFindings run, unsigned long withoutRights) {
    run.tries.place = TriesPlace::kAccountFile;
    run.tries.withoutRights = withoutRights;
    return run;
}
RunFindings NotArmed(RunFindings run) {
    run.armed = false;
    run.tries.place = TriesPlace::kNone;
    return run;
}
RunFindings LibraryMissing(unsigned long used) {
    RunFindings run = SequenceRan(Counts(0, 0, 0), 3, used);
    run.end = RunEnd::kLibraryUnbound;
    run.library.bound = false;
    run.library.name = "vqlutility.dll";
    run.library.error = kErrorModNotFound;
    return run;
}
RunFindings SpentBefore(unsigned long used, bool lastNeverEnded) {
    RunFindings run = SequenceRan(Counts(0, 0, 0), 3, used);
    run.end = RunEnd::kTriesSpentBefore;
    run.rights.checked = false;
    run.tries.previousNeverEnded = lastNeverEnded;
    run.tries.previousBegan = "2027-01-03T21:00:00Z";
    return run;
}
RunFindings OutOfMemory(RunSummary summary) {
    RunFindings run = SequenceRan(summary);
    run.end = RunEnd::kFailed;
    run.failure = "out of memory";
    return run;
}


}  // namespace

// Every way a run that reached its count of tries ends, with the rights it
// had, the prompt's answer, the tries stored and what the removal came to:
// the one report of its run-once value, count, status, event and closing lines.
TEST(RunEndReport, EachWayARunEndsGivesOneReport) {
    using run_status::Code;
    const RunSummary done = Counts(2, 2, 2);
    const RunSummary failed = With(Counts(2, 2, 1), &RunSummary::failed, 1);
    const RunSummary passedOver = With(Counts(1, 1, 0), &RunSummary::passedOver, 1);
    const RunSummary dropped = With(Counts(2, 0, 0), &RunSummary::dropped, 1);
    const TriesPlace kTool = TriesPlace::kToolKey, kAccount = TriesPlace::kAccountFile, kNowhere = TriesPlace::kNone;
    const struct {
        const char* what;
        RunFindings run;
        bool removalWorks;  // what the removal comes to, when it is tried
        bool remove;
        TriesPlace place;
        bool writesCount;
        unsigned long count;  // written
        Code code;
        unsigned long event;
        unsigned short type;
        const char* line;  // one of the closing lines
    } cases[] = {
        {"done", SequenceRan(done), true, true, kTool, true, 0, Code::kDone, kEventRunDone, kEventInformation,
         "tries: the count starts afresh (TriesUsed 0)"},
        {"done, nothing asked", SequenceRan(Counts(3, 0, 0)), true, true, kTool, true, 0, Code::kDone,
         kEventRunDone, kEventInformation, "controllers: 3 reported"},
        {"done, but the value cannot be removed: a try", WithRunKeyDenied(SequenceRan(done)), false, true, kTool, true,
         1, Code::kDoneValueNotRemoved, kEventRunIncomplete, kEventWarning,
         "run-once value kept: it cannot be removed (its Run key may not be written with this run's rights: error 5)"},
        {"a failure, try 1 of 3", SequenceRan(failed, 3, 0), true, false, kTool, true, 1, Code::kNotDoneTriesLeft,
         kEventRunIncomplete, kEventWarning, "tries: this run was try 1 of 3 allowed (TriesUsed 1)"},
        {"a failure, try 3 of 3: removed anyway", SequenceRan(failed, 3, 2), true, true, kTool, true, 0,
         Code::kNotDoneTriesSpent, kEventTriesSpent, kEventWarning,
         "run-once value removed anyway: this run was try 3 of 3 allowed, the last; never done: a calibration ended "
         "without success"},
        {"a failure, try 3 of 3, the value stays", WithRunKeyDenied(SequenceRan(failed, 3, 2)), false, true, kTool,
         true, 3, Code::kTriesSpentValueStays, kEventTriesSpentValueStays, kEventWarning,
         "tries: this run was try 3 of 3 allowed (TriesUsed 3)"},
        {"one try allowed", SequenceRan(failed, 1, 0), true, true, kTool, true, 0, Code::kNotDoneTriesSpent,
         kEventTriesSpent, kEventWarning, "try 1 of 1 allowed, the last"},
        {"until done: never removed anyway", SequenceRan(failed, 0, 40), true, false, kTool, true, 41,
         Code::kNotDoneTriesLeft, kEventRunIncomplete, kEventWarning,
         "tries: this run was try 41 (tries allowed until the job is done) (TriesUsed 41)"},
        {"no controller found: waiting, no try", SequenceRan(Counts(0, 0, 0), 3, 2), true, false, kTool, false, 0,
         Code::kWaitingForController, kEventWaiting, kEventWarning,
         "tries: not counted as a try: it showed nobody anything (no calibration began, no prompt)"},
        {"only a controller passed over: waiting", SequenceRan(passedOver, 3, 2), true, false, kTool, false, 0,
         Code::kWaitingForController, kEventWaiting, kEventWarning, "run-once value kept: a controller that asked"},
        {"only a controller dropped at discovery: waiting", SequenceRan(dropped), true, false, kTool, false, 0,
         Code::kWaitingForController, kEventWaiting, kEventWarning, "dropped at discovery"},
        {"no driver library, the last try left: waiting", LibraryMissing(2), true, false, kTool, false, 0,
         Code::kWaitingForDriverLibrary, kEventWaiting, kEventWarning,
         "run-once value kept: the driver library vqlutility.dll cannot be loaded (error 126): it is missing"},
        {"a declined prompt, counted in the tool key", Declined(SequenceRan(done)), false, true, kTool, true, 1,
         Code::kDoneValueNotRemoved, kEventRunIncomplete, kEventWarning, "(TriesUsed 1)"},
        {"a declined prompt and a failure", Declined(SequenceRan(failed)), true, false, kTool, true, 1,
         Code::kNoRightsToFinish, kEventRunIncomplete, kEventWarning, "(TriesUsed 1)"},
        {"without the rights: counted in the account's file", InAccountFile(Declined(SequenceRan(failed, 3, 0)), 1),
         false, false, kAccount, true, 2, Code::kNoRightsToFinish, kEventRunIncomplete, kEventWarning,
         "tries: this run was try 2 of 3 allowed, counted in this account's file as a logon without the rights to "
         "finish (2 such, beside TriesUsed 0)"},
        {"without the rights, the prompt unanswered", InAccountFile(WithAnswer(SequenceRan(failed), PromptAnswer::kUnanswered), 0),
         false, false, kAccount, true, 1, Code::kNoRightsToFinish, kEventRunIncomplete, kEventWarning,
         "tries: this run was try 1 of 3 allowed, counted in this account's file"},
        {"without the rights, the prompt failing", InAccountFile(WithAnswer(SequenceRan(failed), PromptAnswer::kFailed), 0),
         false, false, kAccount, true, 1, Code::kNoRightsToFinish, kEventRunIncomplete, kEventWarning,
         "tries: this run was try 1 of 3 allowed, counted in this account's file"},
        {"the elevated start lacking them too, done", InAccountFile(ElevatedWithoutTheRights(SequenceRan(done)), 2),
         false, true, kAccount, true, 3, Code::kDoneValueNotRemoved, kEventRunIncomplete, kEventWarning,
         "try 3 of 3 allowed, counted in this account's file as a logon without the rights to finish (3 such"},
        {"without the rights, done, the tool key's tries counted too",
         InAccountFile(Declined(SequenceRan(done, 3, 1)), 1), false, true, kAccount, true, 2,
         Code::kDoneValueNotRemoved, kEventRunIncomplete, kEventWarning, "try 3 of 3 allowed"},
        {"without the rights, not done, the tool key's tries counted too",
         InAccountFile(Declined(SequenceRan(failed, 3, 1)), 1), false, true, kAccount, true, 2,
         Code::kTriesSpentValueStays, kEventTriesSpentValueStays, kEventWarning, "try 3 of 3 allowed"},
        {"without the rights, until done: the account's logons still have a bound",
         InAccountFile(Declined(SequenceRan(failed, 0, 40)), 1), false, false, kAccount, true, 2,
         Code::kNoRightsToFinish, kEventRunIncomplete, kEventWarning,
         "tries: this run was try 2 of 3 allowed without the rights (tries are allowed until the job is done, which a "
         "run without the rights cannot do), counted in this account's file"},
        {"without the rights, until done: the last of the account's logons",
         InAccountFile(Declined(SequenceRan(failed, 0, 40)), 2), false, true, kAccount, true, 3,
         Code::kTriesSpentValueStays, kEventTriesSpentValueStays, kEventWarning, "try 3 of 3 allowed without the rights"},
        {"a run by hand, done", NotArmed(SequenceRan(done)), true, false, kNowhere, false, 0, Code::kDone,
         kEventRunDone, kEventInformation, "run-once value: none was armed (a run by hand): nothing to remove"},
        {"a run by hand, not done", NotArmed(SequenceRan(failed)), true, false, kNowhere, false, 0,
         Code::kNotDoneNotArmed, kEventNotArmed, kEventWarning,
         "tries: not counted as a try: no run-once value was armed (a run by hand)"},
        {"armed, but nowhere to count", [&] {
             RunFindings r = SequenceRan(failed, 3, 2);
             r.tries.place = TriesPlace::kNone;
             return r;
         }(), true, false, kNowhere, false, 0, Code::kNotDoneTriesLeft, kEventRunIncomplete, kEventWarning,
         "tries: not counted as a try: there is no place this run may count it"},
        {"out of memory after a calibration: a try", OutOfMemory(failed), true, false, kTool, true, 1,
         Code::kRunFailed, kEventRunIncomplete, kEventWarning, "run-once value kept: the run failed: out of memory"},
        {"out of memory before any: no try", OutOfMemory(Counts(1, 1, 0)), true, false, kTool, false, 0,
         Code::kRunFailed, kEventRunIncomplete, kEventWarning, "tries: not counted as a try"},
        {"the tries were spent before: removed without trying", SpentBefore(3, true), true, true, kTool, true, 0,
         Code::kNotDoneTriesSpent, kEventTriesSpent, kEventWarning,
         "run-once value removed anyway: the tries allowed were spent before this run (3 of 3); never done: the "
         "tries allowed were spent before this run; the last of them, which began at 2027-01-03T21:00:00Z, never "
         "reached its end (a crash, a power cut or the process was ended)"},
        {"the tries were spent before, the value stays", SpentBefore(3, false), false, true, kTool, false, 0,
         Code::kTriesSpentValueStays, kEventTriesSpentValueStays, kEventWarning,
         "tries: not counted as a try: this run tried no more"},
        {"the account's bound spent before", InAccountFile(SpentBefore(0, false), 3), false, true, kAccount, false, 0,
         Code::kTriesSpentValueStays, kEventTriesSpentValueStays, kEventWarning, "this run tried no more"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const RunOnceDecision d = DecideRunOnce(c.run);
        EXPECT_EQ(c.remove, d.remove);
        Removal removal;
        removal.tried = d.remove;
        removal.removed = d.remove && c.removalWorks;
        const Report r = ReportRunEnd(c.run, d, removal);
        EXPECT_EQ(removal.removed, r.runOnceRemoved);
        EXPECT_EQ(c.place, r.tries.place);
        EXPECT_EQ(c.writesCount, r.tries.writesCount);
        if (c.writesCount) {
            EXPECT_EQ(c.count, r.tries.count);
        }
        EXPECT_TRUE(r.writesStatus);
        EXPECT_EQ(c.code, r.code) << static_cast<unsigned>(r.code);
        // Done only when nothing is left to do, and every other code says why.
        EXPECT_EQ(c.code == Code::kDone, r.notDoneBecause.empty()) << r.notDoneBecause;
        // The status's tries read as the tool key's do after the run.
        EXPECT_EQ(c.place == kTool && c.writesCount ? c.count : c.run.tries.used, r.statusTriesUsed);
        EXPECT_EQ(c.run.tries.allowed, r.statusTriesAllowed);
        EXPECT_TRUE(r.writesEvent);
        EXPECT_EQ(c.event, r.eventNumber);
        EXPECT_EQ(c.type, r.eventType);
        ASSERT_EQ(5u, r.inserts.size());
        EXPECT_EQ(kLog, r.inserts[3]) << "the log's path stays the fourth, as monitoring reads it";
        const std::vector<std::string> inserts = EventInserts(r, "outcome written");
        ASSERT_EQ(6u, inserts.size());
        EXPECT_EQ("outcome written", inserts[5]) << "the status write's result is the last insert";
        EXPECT_TRUE(Has(r.closingLines, c.line)) << [&] {
            std::string lines;
            for (const std::string& line : r.closingLines) lines += "\n  " + line;
            return lines;
        }();
    }
}

// What the event says of the run-once value, from the decision and what the removal came to.
TEST(RunEndReport, TheEventSaysWhatBecameOfTheValue) {
    const RunSummary failed = With(Counts(2, 2, 1), &RunSummary::failed, 1);
    const struct {
        const char* what;
        RunFindings run;
        bool removalWorks;
        const char* runOnce;  // the third insert's start
    } cases[] = {
        {"done", SequenceRan(Counts(2, 2, 2)), true, "removed"},
        {"done, the removal failed", SequenceRan(Counts(2, 2, 2)), false,
         "kept, so the next logon runs Bremtide again: it cannot be removed (this run was try 1 of 3 allowed)"},
        {"try 2 of 3", SequenceRan(failed, 3, 1), false,
         "kept, so the next logon runs Bremtide again: a calibration ended without success (this run was try 2 of 3 "
         "allowed)"},
        {"the last try", SequenceRan(failed, 3, 2), true,
         "removed anyway: this run was try 3 of 3 allowed, the last; never done: a calibration ended without success"},
        {"waiting", SequenceRan(Counts(0, 0, 0), 3, 1), true,
         "kept, so the next logon runs Bremtide again: no controller was found (a driver may report its controllers "
         "late) (not counted as a try)"},
        {"by hand", NotArmed(SequenceRan(failed)), true, "none was armed (a run by hand): nothing to remove"},
    };
    for (const auto& c : cases) {
        const RunOnceDecision d = DecideRunOnce(c.run);
        Removal removal;
        removal.tried = d.remove;
        removal.removed = d.remove && c.removalWorks;
        const Report r = ReportRunEnd(c.run, d, removal);
        ASSERT_EQ(5u, r.inserts.size()) << c.what;
        EXPECT_EQ(0u, r.inserts[2].find(c.runOnce)) << c.what << ": " << r.inserts[2];
        EXPECT_TRUE(Has(r.closingLines, "controllers: 2 reported") || c.run.summary.reported == 0) << c.what;
    }
}

// A try is a logon a person met: a calibration began, or the prompt was shown.
TEST(RunEndReport, ATryIsALogonAPersonMet) {
    const struct {
        const char* what;
        RunFindings run;
        bool isTry;
    } cases[] = {
        {"calibrated", SequenceRan(Counts(1, 1, 1)), true},
        {"failed", SequenceRan(With(Counts(1, 1, 0), &RunSummary::failed, 1)), true},
        {"given up", SequenceRan(With(Counts(1, 1, 0), &RunSummary::givenUp, 1)), true},
        {"ended by an unnamed end", SequenceRan(With(Counts(1, 1, 0), &RunSummary::endedUnnamed, 1)), true},
        {"calibrated, record not saved", SequenceRan(With(Counts(1, 1, 0), &RunSummary::notSaved, 1)), true},
        {"the prompt declined, nothing begun", Declined(SequenceRan(With(Counts(1, 1, 0), &RunSummary::passedOver, 1))),
         true},
        {"nothing asking", SequenceRan(Counts(2, 0, 0)), false},
        {"no controller", SequenceRan(Counts(0, 0, 0)), false},
        {"passed over only", SequenceRan(With(Counts(1, 1, 0), &RunSummary::passedOver, 1)), false},
        {"no driver library", LibraryMissing(0), false},
        {"handed over", [] {
             RunFindings r = Declined(SequenceRan(Counts(1, 1, 0)));
             r.end = RunEnd::kHandedOver;
             r.answer.kind = PromptAnswer::kStarted;
             return r;
         }(), false},
        {"the tries spent before", SpentBefore(3, false), false},
    };
    for (const auto& c : cases) EXPECT_EQ(c.isTry, IsTry(c.run)) << c.what;
}

// The start's decision from the count as stored: a run that never reached
// its end is counted now, and a spent bound ends the run before it tries.
TEST(RunEndReport, TheStartCountsARunThatNeverEndedAndStopsAtTheBound) {
    const struct {
        const char* what;
        TriesPlace place;
        unsigned long allowed, used, withoutRights;
        bool previousNeverEnded;
        bool counts;
        unsigned long usedAfter, withoutRightsAfter;
        bool spent;
    } cases[] = {
        {"nothing left over", TriesPlace::kToolKey, 3, 1, 0, false, false, 1, 0, false},
        {"a crash counted", TriesPlace::kToolKey, 3, 1, 0, true, true, 2, 0, false},
        {"the last try crashed: spent", TriesPlace::kToolKey, 3, 2, 0, true, true, 3, 0, true},
        {"a count past the bound (lowered since)", TriesPlace::kToolKey, 3, 7, 0, false, false, 7, 0, true},
        {"until done", TriesPlace::kToolKey, 0, 100, 0, true, true, 101, 0, false},
        {"the account's crash counted in its file", TriesPlace::kAccountFile, 3, 0, 1, true, true, 0, 2, false},
        {"the account's bound and the tool key's together", TriesPlace::kAccountFile, 3, 1, 2, false, false, 1, 2,
         true},
        {"nowhere to count", TriesPlace::kNone, 3, 1, 0, true, false, 1, 0, false},
        {"until done: the account's own logons have a bound, the tool key's count none", TriesPlace::kAccountFile, 0,
         100, 2, true, true, 100, 3, true},
        {"until done: the account's logons under their bound", TriesPlace::kAccountFile, 0, 100, 1, false, false, 100,
         1, false},
    };
    for (const auto& c : cases) {
        TriesFound stored;
        stored.place = c.place;
        stored.allowed = c.allowed;
        stored.used = c.used;
        stored.withoutRights = c.withoutRights;
        stored.previousNeverEnded = c.previousNeverEnded;
        const StartDecision d = DecideStart(stored);
        EXPECT_EQ(c.counts, d.countsPreviousRun) << c.what;
        EXPECT_EQ(c.usedAfter, d.tries.used) << c.what;
        EXPECT_EQ(c.withoutRightsAfter, d.tries.withoutRights) << c.what;
        EXPECT_EQ(c.spent, d.triesSpent) << c.what;
    }
    TriesFound largest;
    largest.used = 0xFFFFFFFFul;
    largest.previousNeverEnded = true;
    EXPECT_EQ(0xFFFFFFFFul, DecideStart(largest).tries.used) << "the count stays at its largest";
}

TEST(RunEndReport, ARunThatNeverEndedIsReportedWithItsTime) {
    TriesFound stored;
    stored.allowed = 3;
    stored.used = 1;
    stored.previousNeverEnded = true;
    stored.previousBegan = "2027-01-03T21:00:00Z";
    const PreviousRunReport r = ReportPreviousRun(DecideStart(stored), kLog);
    EXPECT_EQ(run_status::Code::kEndedWithoutClosing, r.code);
    EXPECT_EQ("the run that began at 2027-01-03T21:00:00Z never reached its end (a crash, a power cut or the process "
              "was ended): counted as try 2 of 3 allowed (TriesUsed 2)", r.logLine);
    EXPECT_NE(std::string::npos, r.notDoneBecause.find("ended without its closing: a crash, a power cut or the "
                                                       "process was ended (the run began at 2027-01-03T21:00:00Z)"))
        << r.notDoneBecause;
    EXPECT_EQ("2027-01-03T21:00:00Z", r.began);
    EXPECT_TRUE(r.tries.writesCount);
    EXPECT_EQ(TriesPlace::kToolKey, r.tries.place);
    EXPECT_EQ(2u, r.tries.count);
    EXPECT_EQ(2u, r.statusTriesUsed);
    EXPECT_EQ(kEventEndedWithoutClosing, r.eventNumber);
    EXPECT_EQ(kEventWarning, r.eventType);
    EXPECT_EQ((std::vector<std::string>{"2027-01-03T21:00:00Z", "try 2 of 3 allowed (TriesUsed 2)", kLog}),
              std::vector<std::string>({r.inserts[0], r.inserts[1].substr(11), r.inserts[2]}));

    stored.place = TriesPlace::kAccountFile;
    stored.used = 0;
    stored.withoutRights = 0;
    stored.previousBegan = "";
    const PreviousRunReport account = ReportPreviousRun(DecideStart(stored), kLog);
    EXPECT_EQ(TriesPlace::kAccountFile, account.tries.place);
    EXPECT_EQ(1u, account.tries.count);
    EXPECT_NE(std::string::npos, account.logLine.find("began at a time not recorded")) << account.logLine;
    EXPECT_NE(std::string::npos, account.logLine.find("in this account's file: 1 logons without the rights"))
        << account.logLine;
}


TEST(RunEndReport, TheStartAsTheTokenTellsIt) {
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

TEST(RunEndReport, TheConsolesSessionOrNot) {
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

TEST(RunEndReport, ThePromptOnlyWhenTheRightsLackAndThisStartMayAsk) {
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
TEST(RunEndReport, TheRightsAsTheEventSaysThem) {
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
        {PromptChoice::kAsk, PromptAnswer::kStartedWithoutHandOver, 1460,
         "the elevated start (process 4242) never took the hand-over, and this start went on itself"},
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

TEST(RunEndReport, TheCountsAndTheRecord) {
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
        const Report r = ReportRunEnd(run, DecideRunOnce(run), Removal());
        ASSERT_EQ(5u, r.inserts.size());
        EXPECT_EQ(c.counts, r.inserts[0]);
        EXPECT_EQ(c.record, r.inserts[1]);
    }
}

// The runs that did not try: their own event, nothing counted, the value kept.
TEST(RunEndReport, TheRunsThatDidNotTry) {
    using run_status::Code;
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
        bool writesStatus;  // the other run writes it
        Code code;
        const char* keptBecause;
    } cases[] = {
        {"second instance", Ended(RunEnd::kSecondInstance), true, kEventSecondInstance, kEventInformation, {}, false,
         Code::kRunFailed, "another run of Bremtide is under way"},
        {"vendor's utility", Ended(RunEnd::kVendorUtility), true, kEventVendorUtilityRunning, kEventInformation, {kLog},
         true, Code::kBesideVendorUtility, "vendor's utility"},
        {"remote session", remote, true, kEventRemoteSession, kEventInformation,
         {"the run's session 2 is not the console's session 1", kLog}, true, Code::kRemoteSession,
         "not in the console's session (the run's session 2"},
        {"hand-over unfinished", handOver, true, kEventHandOverUnfinished, kEventWarning, {"77", "300", kLog}, false,
         Code::kRunFailed, "(process 77) was still running after 300 s"},
        {"handed over", handedOver, false, 0, kEventInformation, {}, false, Code::kRunFailed,
         "the elevated start does the job"},
    };
    for (const auto& c : cases) {
        const RunOnceDecision d = DecideRunOnce(c.run);
        EXPECT_FALSE(d.remove) << c.what;
        EXPECT_FALSE(d.counts) << c.what;
        EXPECT_NE(std::string::npos, d.keptBecause.find(c.keptBecause)) << c.what << ": " << d.keptBecause;
        const Report r = ReportRunEnd(c.run, d, Removal());
        EXPECT_EQ(c.writesEvent, r.writesEvent) << c.what;
        EXPECT_EQ(c.number, r.eventNumber) << c.what;
        EXPECT_EQ(c.type, r.eventType) << c.what;
        EXPECT_EQ(c.inserts, r.inserts) << c.what;
        EXPECT_EQ(c.writesStatus, r.writesStatus) << c.what;
        if (c.writesStatus) {
            EXPECT_EQ(c.code, r.code) << c.what;
            EXPECT_FALSE(r.notDoneBecause.empty()) << c.what;
        }
        EXPECT_FALSE(r.tries.writesCount) << c.what;
        EXPECT_EQ(c.run.tries.place, r.tries.place) << c.what << ": the run's record there is completed all the same";
        EXPECT_FALSE(r.runOnceRemoved) << c.what;
        EXPECT_TRUE(c.inserts.size() == EventInserts(r, "status").size() - (c.writesStatus ? 1 : 0)) << c.what;
    }
}

// Texts are data: a percent sign or an insert's mark in a path stays as it came.
TEST(RunEndReport, InsertsAreData) {
    RunFindings run = SequenceRan(With(Counts(1, 1, 0), &RunSummary::failed, 1));
    run.logPath = "C:\\100%s\\%1\\Bremtide.log";
    const Report r = ReportRunEnd(run, DecideRunOnce(run), Removal());
    EXPECT_EQ("C:\\100%s\\%1\\Bremtide.log", r.inserts[3]);
    run.logPath = "";
    EXPECT_EQ("none (it could not be written)", ReportRunEnd(run, DecideRunOnce(run), Removal()).inserts[3]);
}

TEST(RunEndReport, TheJobIsDoneOnlyWhenEveryControllerThatAskedIsRecordedAndNoneWasDropped) {
    const auto summary = [](void (*change)(RunSummary&)) {
        RunSummary s;
        s.reported = 3;
        s.asked = 2;
        s.calibrated = 2;
        s.notAsked = 1;
        change(s);
        return s;
    };
    const struct {
        const char* name;
        RunSummary summary;
        bool ended;
        bool stays;
    } cases[] = {
        {"all done", summary([](RunSummary&) {}), true, false},
        {"nothing found: the driver may report its controllers late", RunSummary(), true, true},
        {"the loop ended early", summary([](RunSummary&) {}), false, true},
        {"one dropped", summary([](RunSummary& s) { s.dropped = 1; }), true, true},
        {"one failed", summary([](RunSummary& s) { s.failed = 1; }), true, true},
        {"one given up", summary([](RunSummary& s) { s.givenUp = 1; }), true, true},
        {"one passed over", summary([](RunSummary& s) { s.passedOver = 1; }), true, true},
        {"one record not saved", summary([](RunSummary& s) { s.notSaved = 1; }), true, true},
    };
    for (const auto& c : cases) {
        RunFindings run;
        run.summary = c.summary;
        run.sequenceEnded = c.ended;
        EXPECT_EQ(c.stays, !JobNotDoneBecause(run).empty()) << c.name;
    }
}

TEST(RunEndReport, TheLibrarysFailure) {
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
