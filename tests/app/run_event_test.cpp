// The run's event: its ID and type by outcome, and the inserts that Event
// Viewer puts into the message table's text. (Whole runs under Wine read the
// events the program writes: tests/deploy/install_test.sh.)
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "app/run_event.h"

namespace {

const char kLog[] = "C:\\users\\kiosk\\Temp\\Bremtide.log";

RunSummary Summary(int reported, int asked, int calibrated) {
    RunSummary summary;
    summary.reported = reported;
    summary.asked = asked;
    summary.notAsked = reported - asked;
    summary.calibrated = calibrated;
    summary.runOnceRemoved = true;
    return summary;
}

struct RunCase {
    const char* name;
    RunSummary summary;
    DWORD id;
    WORD type;
    const char* counts;
    const char* record;
    const char* runOnce;
};

RunSummary Kept(RunSummary summary, const char* because) {
    summary.runOnceRemoved = false;
    summary.runOnceKeptBecause = because;
    return summary;
}
RunSummary With(RunSummary summary, int RunSummary::*count, int value) {
    summary.*count = value;
    return summary;
}

const RunCase kRunCases[] = {
    {"every controller that asked calibrated", Summary(2, 2, 2), MSG_RUN_DONE, EVENTLOG_INFORMATION_TYPE,
     "2 found, 2 asked, 2 calibrated, 0 failed, 0 passed over, 0 given up", "C:\\Windows\\qlCalData.txt written",
     "removed"},
    {"no controller asked", Summary(3, 0, 0), MSG_RUN_DONE, EVENTLOG_INFORMATION_TYPE,
     "3 found, 0 asked, 0 calibrated, 0 failed, 0 passed over, 0 given up",
     "C:\\Windows\\qlCalData.txt unchanged: no controller was calibrated", "removed"},
    {"a failed calibration, the value removed all the same", With(Summary(2, 2, 1), &RunSummary::failed, 1),
     MSG_RUN_DONE, EVENTLOG_INFORMATION_TYPE, "2 found, 2 asked, 1 calibrated, 1 failed, 0 passed over, 0 given up",
     "C:\\Windows\\qlCalData.txt written", "removed"},
    {"the value kept after a controller was passed over",
     Kept(With(Summary(2, 2, 1), &RunSummary::passedOver, 1), "a controller was passed over"), MSG_RUN_INCOMPLETE,
     EVENTLOG_WARNING_TYPE, "2 found, 2 asked, 1 calibrated, 0 failed, 1 passed over, 0 given up",
     "C:\\Windows\\qlCalData.txt written", "kept, so the next logon runs Bremtide again: a controller was passed over"},
    {"the value kept without a reason", Kept(Summary(1, 1, 1), nullptr), MSG_RUN_INCOMPLETE, EVENTLOG_WARNING_TYPE,
     "1 found, 1 asked, 1 calibrated, 0 failed, 0 passed over, 0 given up", "C:\\Windows\\qlCalData.txt written",
     "kept, so the next logon runs Bremtide again: no reason given"},
    {"a record not saved, the value removed", With(Summary(2, 2, 1), &RunSummary::notSaved, 1), MSG_RUN_INCOMPLETE,
     EVENTLOG_WARNING_TYPE, "2 found, 2 asked, 1 calibrated, 1 calibrated but not saved, 0 failed, 0 passed over, 0 given up",
     "C:\\Windows\\qlCalData.txt not written for 1 calibrated controller", "removed"},
    {"two records not saved", With(Summary(2, 2, 0), &RunSummary::notSaved, 2), MSG_RUN_INCOMPLETE,
     EVENTLOG_WARNING_TYPE, "2 found, 2 asked, 0 calibrated, 2 calibrated but not saved, 0 failed, 0 passed over, 0 given up",
     "C:\\Windows\\qlCalData.txt not written for 2 calibrated controllers", "removed"},
    {"a controller dropped at discovery, one given up",
     Kept(With(With(Summary(3, 1, 0), &RunSummary::dropped, 1), &RunSummary::givenUp, 1), "given up"),
     MSG_RUN_INCOMPLETE, EVENTLOG_WARNING_TYPE,
     "3 found (1 dropped at discovery), 1 asked, 0 calibrated, 0 failed, 0 passed over, 1 given up",
     "C:\\Windows\\qlCalData.txt unchanged: no controller was calibrated",
     "kept, so the next logon runs Bremtide again: given up"},
    {"one ended by an end that named no controller",
     Kept(With(Summary(2, 2, 1), &RunSummary::endedUnnamed, 1), "named no controller"), MSG_RUN_INCOMPLETE,
     EVENTLOG_WARNING_TYPE,
     "2 found, 2 asked, 1 calibrated, 0 failed, 1 ended by an end naming no controller, 0 passed over, 0 given up",
     "C:\\Windows\\qlCalData.txt written", "kept, so the next logon runs Bremtide again: named no controller"},
};

TEST(RunEvent, IdTypeAndInsertsByOutcome) {
    for (const RunCase& row : kRunCases) {
        SCOPED_TRACE(row.name);
        RunEvent event;
        DescribeRun(row.summary, kLog, &event);
        EXPECT_EQ(row.id, event.id);
        EXPECT_EQ(row.type, event.type);
        ASSERT_EQ(5, event.insertCount);
        EXPECT_STREQ(row.counts, event.inserts[0]);
        EXPECT_STREQ(row.record, event.inserts[1]);
        EXPECT_STREQ(row.runOnce, event.inserts[2]);
        EXPECT_STREQ(kLog, event.inserts[3]);
        EXPECT_STREQ("not looked at: the run ended before", event.inserts[4]) << "no rights given";
    }
}

// Inserts are plain data: a percent sign in a path or a reason stays as it
// came, and text too long for an insert is cut, never written past it.
TEST(RunEvent, InsertsAreDataAndBounded) {
    RunEvent event;
    DescribeRun(Kept(Summary(1, 1, 0), "100%s %n %1 done"), "C:\\100%s\\%1\\Bremtide.log", &event);
    EXPECT_STREQ("kept, so the next logon runs Bremtide again: 100%s %n %1 done", event.inserts[2]);
    EXPECT_STREQ("C:\\100%s\\%1\\Bremtide.log", event.inserts[3]);

    const std::string longReason(2 * RunEvent::kInsertBytes, 'x');
    const std::string longPath(2 * RunEvent::kInsertBytes, 'p');
    DescribeRun(Kept(Summary(1, 1, 0), longReason.c_str()), longPath.c_str(), &event);
    EXPECT_EQ(static_cast<std::size_t>(RunEvent::kInsertBytes - 1), std::strlen(event.inserts[2]));
    EXPECT_EQ(static_cast<std::size_t>(RunEvent::kInsertBytes - 1), std::strlen(event.inserts[3]));
}

// What the run's rights came to (the elevation step's text) is the fifth insert.
TEST(RunEvent, TheRightsAreTheFifthInsert) {
    RunSummary summary = Kept(Summary(1, 1, 0), "it cannot be removed");
    const char rights[] = "standard rights, ...; the prompt for administrator rights was declined (error 1223)";
    summary.rights = rights;
    RunEvent event;
    DescribeRun(summary, kLog, &event);
    ASSERT_EQ(5, event.insertCount);
    EXPECT_STREQ(rights, event.inserts[4]);
    EXPECT_STREQ(kLog, event.inserts[3]) << "the log's path stays the fourth, as monitoring reads it";
}

TEST(RunEvent, WithoutARunLogTheEventSaysSo) {
    RunEvent event;
    DescribeRun(Summary(1, 1, 1), "", &event);
    EXPECT_STREQ("none (it could not be written)", event.inserts[3]);
    DescribeVendorUtilityExit(nullptr, &event);
    EXPECT_STREQ("none (it could not be written)", event.inserts[0]);
}

TEST(RunEvent, TheRunsThatEndAtOnce) {
    RunEvent event;
    DescribeVendorUtilityExit(kLog, &event);
    EXPECT_EQ(MSG_VENDOR_UTILITY_RUNNING, event.id);
    EXPECT_EQ(EVENTLOG_INFORMATION_TYPE, event.type);
    ASSERT_EQ(1, event.insertCount);
    EXPECT_STREQ(kLog, event.inserts[0]);

    DescribeSecondInstance(&event);
    EXPECT_EQ(MSG_SECOND_INSTANCE, event.id);
    EXPECT_EQ(EVENTLOG_INFORMATION_TYPE, event.type);
    EXPECT_EQ(0, event.insertCount);
}

// The IDs are what a fleet's monitoring watches, and the README lists them.
TEST(RunEvent, IdsAsEventViewerShowsThem) {
    EXPECT_EQ(1000u, MSG_RUN_DONE & 0xFFFF);
    EXPECT_EQ(1001u, MSG_RUN_INCOMPLETE & 0xFFFF);
    EXPECT_EQ(1002u, MSG_VENDOR_UTILITY_RUNNING & 0xFFFF);
    EXPECT_EQ(1003u, MSG_SECOND_INSTANCE & 0xFFFF);
}

}  // namespace
