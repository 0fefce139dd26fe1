// Whole runs against driver libraries that misbehave: the run always ends,
// and a controller it had to pass over keeps the run-once value for the next
// logon. Two instances never calibrate side by side.
#include <string>
#include <vector>

#include "e2e/e2e_fixture.h"
#include "support/app_fixture.h"

namespace {

class RunEnds : public WholeRunTest {};

}  // namespace

TEST_F(RunEnds, AStartTheLibraryNeverReportsIsGivenUpAndTheNextIsCalibrated) {
    UseScenario(ScenarioOf({"Fail=Cal4Start", "Completion=posted\nDelay=5"}));
    const RunResult run = RunBremtide();
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(0u, run.exitCode);
    EXPECT_EQ((std::vector<int>{1, 2}), StartedControllers());
    EXPECT_EQ(1u, JournalOf({"@CalDone"}).size());
    EXPECT_EQ(264u, ReadWholeFile(kRecordPath).size()) << "the second is calibrated and recorded";
    EXPECT_TRUE(RunOnceValueExists()) << "the first asked and was not calibrated: the next logon tries again";
    EXPECT_EQ("", HandleProblems());
}

TEST_F(RunEnds, AControllerBusyForEverIsPassedOverAndTheRunOnceValueStays) {
    UseScenario(ScenarioOf({"Busy=1", "Completion=posted\nDelay=5"}));
    const RunResult run = RunBremtide(120000);
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(0u, run.exitCode);
    EXPECT_EQ((std::vector<int>{2}), StartedControllers());
    EXPECT_GE(JournalOf({"DrvIsBusy"}).size(), 100u) << "asked again all through the budget";
    EXPECT_EQ(264u, ReadWholeFile(kRecordPath).size());
    EXPECT_TRUE(RunOnceValueExists());
    EXPECT_EQ("", HandleProblems());
}

TEST_F(RunEnds, ASecondInstanceStartedWhileTheFirstRunsEndsAtOnce) {
    // The first calibrates for a second or two; the second comes 300 ms later.
    UseScenario(ScenarioOf({"Completion=posted\nDelay=300", "Completion=posted\nDelay=300"}));
    const DWORD firstStarted = GetTickCount();
    HANDLE first = StartBremtide();
    ASSERT_NE(nullptr, first);
    Sleep(300);
    const DWORD secondStarted = GetTickCount();
    HANDLE second = StartBremtide();
    ASSERT_NE(nullptr, second);
    const RunResult secondRun = WaitForBremtide(second, 60000, secondStarted);
    const bool firstStillRunning = WaitForSingleObject(first, 0) == WAIT_TIMEOUT;
    const RunResult firstRun = WaitForBremtide(first, 60000, firstStarted);
    ASSERT_TRUE(secondRun.finished);
    ASSERT_TRUE(firstRun.finished);
    EXPECT_EQ(0u, secondRun.exitCode);
    EXPECT_EQ(0u, firstRun.exitCode);
    EXPECT_TRUE(firstStillRunning) << "the second ended before the first";
    EXPECT_EQ(1u, JournalOf({"DrvEnumControllers"}).size()) << "only one instance used the driver";
    EXPECT_EQ((std::vector<int>{1, 2}), StartedControllers());
    EXPECT_FALSE(RunOnceValueExists()) << "the first run ended in full";
    EXPECT_EQ("", HandleProblems());
}
