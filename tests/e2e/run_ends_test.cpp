// Whole runs against driver libraries that misbehave: the run always ends,
// and a controller it had to pass over keeps the run-once value for the next
// logon. Two instances never calibrate side by side.
#include <cstdio>
#include <string>
#include <vector>

#include "support/sim_fixture.h"
#include "support/whole_run_fixture.h"

namespace {

class RunEnds : public WholeRunTest {
protected:
    // How long the run took, for the table of run times in docs/faults.md.
    static void Report(const char* what, const RunResult& run) {
        std::printf("[ figure   ] %s: the run took %.1f s\n", what, run.elapsedMs / 1000.0);
    }
};

}  // namespace

TEST_F(RunEnds, WaitsWhileTheLibraryShowsItsWindowAfterTheLastEndAndThenEnds) {
    // The window says "done" for 1.5 s after the last completion and closes on
    // a timer of its own, which only a dispatching thread runs.
    for (const char* mode : {"posted", "inline", "worker"}) {
        SetRunOnceValue();
        DeleteFileA(kRecordPath);
        UseScenario(ScenarioOf({std::string("Delay=5\nCloseAfterEnd=1500\nCompletion=") + mode}));
        const RunResult run = RunBremtide();
        ASSERT_TRUE(run.finished) << mode << ": the run hung";
        Report((std::string("window closing 1.5 s after the last end, ") + mode).c_str(), run);
        EXPECT_EQ(0u, run.exitCode) << mode;
        ASSERT_EQ(1u, JournalOf({"@CalWindowClosed"}).size()) << mode;
        EXPECT_EQ(264u, ReadWholeFile(kRecordPath).size()) << mode;
        EXPECT_FALSE(RunOnceValueExists()) << mode;
        DeleteFileA(m_journalPath.c_str());
    }
}

TEST_F(RunEnds, AStartTheLibraryNeverReportsIsGivenUpAndTheNextIsCalibrated) {
    // Accepted and then nothing: no window within 30 s; or a window that goes
    // without an end: 10 s after it went. (A start refused without a word is
    // the first case's, in tests/app with shortened bounds.)
    const struct {
        const char* keys;
        const char* what;
    } starts[] = {{"Ending=silent", "no window, no end"},
                  {"Ending=stay\nStayMs=300", "a window that goes without an end"}};
    for (const auto& start : starts) {
        const char* lost = start.keys;
        SetRunOnceValue();
        DeleteFileA(kRecordPath);
        UseScenario(ScenarioOf({lost, "Completion=posted\nDelay=5"}));
        const RunResult run = RunBremtide();
        ASSERT_TRUE(run.finished) << lost;
        Report((std::string("a start never reported (") + start.what + ") before a good one").c_str(), run);
        EXPECT_EQ(0u, run.exitCode) << lost;
        EXPECT_EQ((std::vector<int>{1, 2}), StartedControllers()) << lost;
        EXPECT_EQ(1u, JournalOf({"@CalDone"}).size()) << lost;
        EXPECT_EQ(264u, ReadWholeFile(kRecordPath).size()) << lost << ": the second is calibrated and recorded";
        EXPECT_TRUE(RunOnceValueExists()) << lost << ": the first asked and was not calibrated";
        EXPECT_EQ("", HandleProblems()) << lost;
        DeleteFileA(m_journalPath.c_str());
    }
}

TEST_F(RunEnds, AControllerBusyForFiveSecondsIsThenCalibrated) {
    UseScenario(ScenarioOf({"BusyFor=5000\nCompletion=posted\nDelay=5", "Completion=posted\nDelay=5"}));
    const RunResult run = RunBremtide();
    ASSERT_TRUE(run.finished);
    Report("a controller busy for 5 s", run);
    EXPECT_EQ(0u, run.exitCode);
    EXPECT_EQ((std::vector<int>{1, 2}), StartedControllers());
    EXPECT_GE(JournalOf({"DrvIsBusy"}).size(), 10u) << "asked again while it was busy";
    EXPECT_FALSE(RunOnceValueExists());
    EXPECT_EQ("", HandleProblems());
}

TEST_F(RunEnds, AControllerBusyForEverIsPassedOverAndTheRunOnceValueStays) {
    UseScenario(ScenarioOf({"Busy=1", "Completion=posted\nDelay=5"}));
    const RunResult run = RunBremtide(120000);
    ASSERT_TRUE(run.finished);
    Report("a controller busy for ever", run);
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
    const SideBySide runs = RunASecondStartBeside(300);
    const RunResult& firstRun = runs.first;
    const RunResult& secondRun = runs.second;
    ASSERT_TRUE(secondRun.finished);
    Report("a second instance, 300 ms after the first", secondRun);
    ASSERT_TRUE(firstRun.finished);
    EXPECT_EQ(0u, secondRun.exitCode);
    EXPECT_EQ(0u, firstRun.exitCode);
    EXPECT_TRUE(runs.firstOutlivedSecond) << "the second ended before the first";
    EXPECT_EQ(1u, JournalOf({"DrvEnumControllers"}).size()) << "only one instance used the driver";
    EXPECT_EQ((std::vector<int>{1, 2}), StartedControllers());
    EXPECT_FALSE(RunOnceValueExists()) << "the first run ended in full";
    EXPECT_EQ("", HandleProblems());
}

// The run-once value declares the job done: it stays after any outcome that
// leaves a controller uncalibrated or unrecorded, and goes when all are done.
TEST_F(RunEnds, TheRunOnceValueStaysUnlessEveryControllerThatAskedIsCalibratedAndRecorded) {
    const struct {
        const char* what;
        const char* first;     // the first controller; a good one follows
        bool recordFolder;     // the record's name is taken by a folder: no record can be saved
        bool stays;
    } cases[] = {
        {"both calibrated", "Delay=5", false, false},
        {"the first does not ask", "CalRequest=0", false, false},
        {"a failed calibration", "Delay=5\nEnding=fail", false, true},
        {"a cancelled calibration", "Delay=5\nEnding=cancel", false, true},
        {"a completion without a record", "Delay=5\nEnding=null", false, true},
        {"a calibration that timed out with nobody at the screen", "Mode=manual\nTimeout=300", false, true},
        {"a controller that cannot be opened", "Open=-1", false, true},
        {"a controller that fails at discovery", "Fail=GetSettings", false, true},
        {"a record that cannot be saved", "Delay=5", true, true},
    };
    for (const auto& c : cases) {
        SetRunOnceValue();
        DeleteFileA(kRecordPath);
        if (c.recordFolder) {
            ASSERT_TRUE(CreateDirectoryA(kRecordPath, nullptr)) << c.what;
        }
        UseScenario(ScenarioOf({c.first, "Delay=5"}));
        const RunResult run = RunBremtide();
        if (c.recordFolder) RemoveDirectoryA(kRecordPath);
        ASSERT_TRUE(run.finished) << c.what;
        EXPECT_EQ(0u, run.exitCode) << c.what;
        EXPECT_EQ(c.stays, RunOnceValueExists()) << c.what;
        EXPECT_EQ("", HandleProblems()) << c.what;
        DeleteFileA(m_journalPath.c_str());
    }
}
