// The run's event on the Windows side: the message table's IDs of the
// outcome's event numbers, and the inserts in UTF-16 from UTF-8. (What the
// inserts say, the outcome's own tests show; whole runs read the events the
// program writes: tests/e2e and tests/deploy/install_test.sh.)
#include <string>

#include <gtest/gtest.h>

#include "app/run_end_event.h"

// The IDs are what a fleet's monitoring watches, and docs/fleet.md lists them.
TEST(RunEvent, IdsAsEventViewerShowsThem) {
    const struct {
        unsigned long number;
        DWORD id;
    } cases[] = {
        {run_end::kEventRunDone, MSG_RUN_DONE},
        {run_end::kEventRunIncomplete, MSG_RUN_INCOMPLETE},
        {run_end::kEventVendorUtilityRunning, MSG_VENDOR_UTILITY_RUNNING},
        {run_end::kEventSecondInstance, MSG_SECOND_INSTANCE},
        {run_end::kEventRemoteSession, MSG_REMOTE_SESSION},
        {run_end::kEventTriesSpent, MSG_TRIES_SPENT},
        {run_end::kEventHandOverUnfinished, MSG_HAND_OVER_UNFINISHED},
        {run_end::kEventEndedWithoutClosing, MSG_ENDED_WITHOUT_CLOSING},
        {run_end::kEventTriesSpentValueStays, MSG_TRIES_SPENT_VALUE_STAYS},
        {run_end::kEventWaiting, MSG_WAITING},
        {run_end::kEventNotArmed, MSG_NOT_ARMED},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.number, c.id & 0xFFFF);
        EXPECT_EQ(c.id, MessageIdOf(c.number));
    }
    EXPECT_EQ(0u, MessageIdOf(999));
}

// (The conversion's own cases are the run log's: tests/runlog.)
TEST(RunEvent, InsertsInUtf16FromUtf8) {
    const RunEvent event = EventOf(run_end::kEventRunIncomplete, run_end::kEventWarning, {"a", "\xE3\x83\x86"});
    EXPECT_EQ(MSG_RUN_INCOMPLETE, event.id);
    EXPECT_EQ(EVENTLOG_WARNING_TYPE, event.type);
    ASSERT_EQ(2u, event.inserts.size());
    EXPECT_EQ(L"\x30C6", event.inserts[1]);
}
