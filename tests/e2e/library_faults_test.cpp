// Whole runs against driver libraries that report an end twice, report it
// from the wrong call, show their window late, post a quit of their own,
// hand back a context that is not ours, or read the table slowly during
// shut-down: one calibration is under way at a time, an end counts only for
// the calibration it belongs to, and the run-once value stays whenever one
// that asked was not calibrated.
#include <cstdio>
#include <string>
#include <vector>

#include "support/calibration_overlap.h"
#include "simdriver/journal_hex.h"
#include "support/sim_fixture.h"
#include "support/whole_run_fixture.h"

namespace {

const char kQuick[] = "Completion=posted\nDelay=5\n";

class LibraryFaults : public WholeRunTest {
protected:
    // The run's log goes into the test's folder.
    void SetUp() override {
        WholeRunTest::SetUp();
        UseTestFolderAsTemp();
    }
    static void Report(const char* what, const RunResult& run) {
        std::printf("[ figure   ] %s: the run took %.1f s\n", what, run.elapsedMs / 1000.0);
    }
    // The handle DrvOpen gave controller `position` (dev1 is 1).
    std::string HandleOf(int position) const {
        for (const std::string& line : JournalOf({"DrvOpen"}))
            if (Field(line, "path") == "dev" + std::to_string(position)) return ResultOf(line);
        return "";
    }
    // The handles of the journal lines of one operation, in order.
    std::vector<std::string> HandlesOf(const char* operation) const {
        std::vector<std::string> handles;
        for (const std::string& line : JournalOf({operation})) handles.push_back(Field(line, "h"));
        return handles;
    }
    std::string Log() const { return NewestRunLog(); }
};

}  // namespace

TEST_F(LibraryFaults, ARepeatedEndNeverEndsTheNextCalibrationAndTheValueStaysWhenThatOneFails) {
    // The first's success is reported again 600 ms later, while the second
    // (which is cancelled after 1.5 s) is under way.
    UseScenario(ScenarioOf({std::string(kQuick) + "RepeatEndMs=600", "Completion=posted\nDelay=1500\nEnding=cancel"}));
    const RunResult run = RunBremtide();
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(0u, run.exitCode);
    const std::vector<std::string> ends = JournalOf({"@CalDone"});
    ASSERT_EQ(3u, ends.size()) << "the first's end, its repeat, the second's cancel";
    EXPECT_EQ("1", Field(ends[1], "repeat"));
    EXPECT_EQ(HandleOf(2), Field(ends[2], "h")) << "the repeat came while the second was under way";
    EXPECT_EQ((std::vector<int>{1, 2}), StartedControllers());
    EXPECT_EQ("", OverlappingCalibrations(Journal()));
    // One record, the first's, read once: the repeat saves nothing, and the
    // second's cancel is its own end.
    EXPECT_EQ((std::vector<std::string>{HandleOf(1), HandleOf(2), HandleOf(1)}), HandlesOf("DrvGetCalBlock"));
    EXPECT_EQ(264u, ReadWholeFile(kRecordPath).size());
    EXPECT_TRUE(RunOnceValueExists()) << "the second was never calibrated";
    EXPECT_EQ("", HandleProblems());
}

TEST_F(LibraryFaults, AnEndInsidePrepareIsThatCalibrationsEndAndItIsNeverStarted) {
    UseScenario(ScenarioOf({std::string(kQuick) + "EndInPrepare=1", kQuick}));
    const RunResult run = RunBremtide();
    ASSERT_TRUE(run.finished);
    Report("an end reported inside DrvCal4Prepare", run);
    EXPECT_EQ(0u, run.exitCode);
    EXPECT_EQ((std::vector<std::string>{HandleOf(1), HandleOf(2)}), HandlesOf("DrvCal4Prepare"));
    EXPECT_EQ((std::vector<int>{2}), StartedControllers()) << "a start after the end, beside the next";
    EXPECT_EQ("", OverlappingCalibrations(Journal()));
    EXPECT_TRUE(RunOnceValueExists()) << "the first ended without success";
    EXPECT_EQ("", HandleProblems());
}

TEST_F(LibraryFaults, AWindowThatComesLateIsWaitedForAndItsCalibrationCounts) {
    // A busy machine at logon: the window comes 12 s after DrvCal4Start returned.
    UseScenario(ScenarioOf({std::string(kQuick) + "WindowLateMs=12000", kQuick}));
    const RunResult run = RunBremtide(90000);
    ASSERT_TRUE(run.finished);
    Report("a window 12 s late", run);
    EXPECT_EQ(0u, run.exitCode);
    EXPECT_EQ((std::vector<int>{1, 2}), StartedControllers());
    EXPECT_EQ("", OverlappingCalibrations(Journal()));
    EXPECT_EQ(std::string::npos, Log().find("calibration given up")) << Log();
    EXPECT_FALSE(RunOnceValueExists()) << "both calibrated and recorded";
    EXPECT_EQ("", HandleProblems());
}

TEST_F(LibraryFaults, AfterAQuitThatIsNotOursEveryControllerIsCalibratedABusyOneIncluded) {
    // The first's window posts a quit request when it is destroyed; the
    // second is busy for 2 s, so that only the loop's ticks ask it again.
    UseScenario(ScenarioOf({std::string(kQuick) + "QuitOnClose=1", std::string(kQuick) + "BusyFor=2000", kQuick}));
    const RunResult run = RunBremtide();
    ASSERT_TRUE(run.finished);
    Report("a quit request posted by the library's window", run);
    EXPECT_EQ(0u, run.exitCode);
    ASSERT_EQ(1u, JournalOf({"@QuitPosted"}).size());
    EXPECT_EQ((std::vector<int>{1, 2, 3}), StartedControllers());
    EXPECT_LT(run.elapsedMs, 15000u) << "the run waited for a bound";
    EXPECT_FALSE(RunOnceValueExists());
    EXPECT_EQ("", HandleProblems());
}

TEST_F(LibraryFaults, CallbacksWithAContextThatIsNotOursEndWellAndCountRight) {
    // The enumeration and the completions get an address that is nobody's,
    // or none; one completion comes on the library's thread.
    std::string scenario = ScenarioOf({std::string(kQuick) + "Context=other", "Completion=worker\nDelay=5\nContext=other",
                                       std::string(kQuick) + "Context=null\nEnding=cancel"});
    scenario.insert(scenario.find('\n') + 1, "EnumContext=other\n");
    UseScenario(scenario);
    const RunResult run = RunBremtide();
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(0u, run.exitCode);
    EXPECT_EQ(3u, JournalOf({"@Found"}).size());
    EXPECT_EQ(1u, JournalOf({"@EnumContext"}).size());
    EXPECT_NE(std::string::npos, Log().find(": taken as this enumeration's\r\n")) << Log();
    EXPECT_EQ((std::vector<int>{1, 2, 3}), StartedControllers());
    EXPECT_EQ(264u, ReadWholeFile(kRecordPath).size());
    EXPECT_TRUE(RunOnceValueExists()) << "the third was cancelled";
    EXPECT_NE(std::string::npos, Log().find("2 calibrated and recorded, 0 calibrated but not recorded, 1 ended without success"))
        << Log();
    EXPECT_EQ("", HandleProblems());
}

TEST_F(LibraryFaults, ALateEndThatReadsItsTableSlowlyDuringShutDownLeavesNoTemporaryFile) {
    // A window that goes without an end: given up some 10.3 s after its
    // start. Its late end comes at 11 s, while the second calibrates (until
    // about 12.3 s), and its table read (30 s, so that a loaded machine's
    // slower second calibration still leaves the read under way) outlasts the
    // 10 s that the run's outcome then waits for it: drawn without it, and the
    // save, should it return, writes nothing.
    UseScenario(ScenarioOf({"Ending=stay\nStayMs=300\nLateEndMs=11000\nCalTableMs=30000",
                            "Completion=posted\nDelay=500\nRawOffsetX=5000"}));
    const RunResult run = RunBremtide(120000);
    ASSERT_TRUE(run.finished);
    Report("a late end reading its table for 30 s during shut-down", run);
    EXPECT_EQ(0u, run.exitCode);
    ASSERT_EQ(2u, JournalOf({"@CalDone"}).size()) << "the late end came";
    const std::string log = Log();
    const size_t stillUnderWay = log.find("a completion is still under way after 10000 ms");
    EXPECT_NE(std::string::npos, stillUnderWay) << log;
    EXPECT_LT(stillUnderWay, log.find("controllers: ")) << "the outcome before the wait for the completion: " << log;
    std::string secondsBlock;
    for (const std::string& line : JournalOf({"DrvGetCalBlock"}))
        if (Field(line, "h") == HandleOf(2)) secondsBlock = Field(line, "data");
    EXPECT_EQ(secondsBlock, ToHex(ReadWholeFile(kRecordPath).substr(0, 32))) << "written after the outcome";
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA("C:\\Windows\\qlc*.tmp", &found);
    EXPECT_EQ(INVALID_HANDLE_VALUE, search) << "a temporary record file is left behind";
    if (search != INVALID_HANDLE_VALUE) {
        DeleteFileA((std::string("C:\\Windows\\") + found.cFileName).c_str());
        FindClose(search);
    }
    EXPECT_TRUE(RunOnceValueExists()) << "the first calibration was given up";
}

TEST_F(LibraryFaults, AScenarioTheStandInCannotReadIsSaidInItsJournal) {
    // A relative path: under Wine it counts from the caller's folder, where no such file is.
    SetEnvironmentVariableA("VQLSIM_SCENARIO", "no-such-folder\\scenario.ini");
    const RunResult run = RunBremtide();
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(0u, run.exitCode);
    const std::vector<std::string> told = JournalOf({"@ScenarioUnreadable"});
    ASSERT_EQ(1u, told.size());
    EXPECT_EQ("no-such-folder\\scenario.ini", Field(told[0], "path"));
    EXPECT_NE("0", Field(told[0], "errno"));
}

TEST_F(LibraryFaults, AnUnnamedEndReportedTwiceIsNeverASuccessAndTheNextControllersOwnEndDecides) {
    // The first's ends name handle 0; its success is reported again 800 ms
    // later, while the second calibrates. Neither is a success: the second's
    // own end decides, and only its record is saved.
    UseScenario(ScenarioOf({std::string(kQuick) + "DoneHandle=0\nRepeatEndMs=800", "Completion=posted\nDelay=500"}));
    const RunResult run = RunBremtide();
    ASSERT_TRUE(run.finished);
    Report("an unnamed end reported twice", run);
    EXPECT_EQ(0u, run.exitCode);
    const std::vector<std::string> ends = JournalOf({"@CalDone"});
    ASSERT_EQ(3u, ends.size()) << "the first's end, its repeat, the second's own";
    EXPECT_EQ("1", Field(ends[1], "repeat"));
    EXPECT_EQ((std::vector<int>{1, 2}), StartedControllers());
    EXPECT_EQ("", OverlappingCalibrations(Journal()));
    const std::vector<std::string> blocks = HandlesOf("DrvGetCalBlock");
    EXPECT_EQ((std::vector<std::string>{HandleOf(1), HandleOf(2), HandleOf(2)}), blocks)
        << "a record read for an end that named no controller";
    const std::vector<std::string> read = JournalOf({"DrvGetCalBlock"});
    EXPECT_EQ(Field(read.back(), "data"), ToHex(ReadWholeFile(kRecordPath).substr(0, 32))) << "the second's record";
    EXPECT_TRUE(RunOnceValueExists()) << "the first was never calibrated by an end that names it";
    EXPECT_NE(std::string::npos, Log().find("an end that names no controller ended the calibration of handle " +
                                            HandleOf(1)))
        << Log();
    EXPECT_NE(std::string::npos, Log().find("1 calibrated and recorded, 0 calibrated but not recorded, 0 ended without "
                                            "success, 1 ended by an end naming no controller"))
        << Log();
    EXPECT_EQ("", HandleProblems());
}

// A success reported inside DrvCal4Prepare, on the thread that called it or
// on one of the library's before any start: no calibration ran.
class SuccessInsidePrepare : public LibraryFaults, public ::testing::WithParamInterface<const char*> {};

TEST_P(SuccessInsidePrepare, IsNoCalibrationAndSavesNothing) {
    const char* thread = GetParam();
    UseScenario(ScenarioOf({std::string(kQuick) + "EndInPrepare=success\nEndInPrepareThread=" + thread, kQuick}));
    const RunResult run = RunBremtide();
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(0u, run.exitCode);
    EXPECT_EQ((std::vector<int>{2}), StartedControllers()) << "started after its end";
    EXPECT_EQ((std::vector<std::string>{HandleOf(1), HandleOf(2), HandleOf(2)}), HandlesOf("DrvGetCalBlock"))
        << "its uncalibrated data read for a record";
    EXPECT_EQ("", OverlappingCalibrations(Journal()));
    EXPECT_TRUE(RunOnceValueExists()) << "the first was never calibrated";
    EXPECT_NE(std::string::npos, Log().find("came before its DrvCal4Start: its calibration is not started")) << Log();
    EXPECT_EQ("", HandleProblems());
}

INSTANTIATE_TEST_SUITE_P(Threads, SuccessInsidePrepare, ::testing::Values("caller", "worker"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

TEST_F(LibraryFaults, OneHandleForTwoPathsIsOneControllerCalibratedAndClosedOnce) {
    UseScenario(ScenarioOf({kQuick, std::string(kQuick) + "Open=of:1"}));
    const RunResult run = RunBremtide();
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(0u, run.exitCode);
    EXPECT_EQ((std::vector<std::string>{HandleOf(1)}), HandlesOf("DrvCal4Start")) << "calibrated at most once";
    EXPECT_EQ((std::vector<std::string>{HandleOf(1)}), HandlesOf("DrvSetSettings")) << "mapped once";
    EXPECT_EQ((std::vector<std::string>{HandleOf(1)}), HandlesOf("DrvClose")) << "closed once";
    EXPECT_NE(std::string::npos, Log().find("controller reported again: handle " + HandleOf(1) +
                                            ", the controller of path dev1, is kept once; path dev2"))
        << Log();
    EXPECT_NE(std::string::npos, Log().find("controllers: 1 reported, 0 dropped at discovery")) << Log();
    EXPECT_FALSE(RunOnceValueExists()) << "the one controller was calibrated, and none was dropped";
}

TEST_F(LibraryFaults, AnInlineEndIsTakenOnceTheStartHasReturnedAndItsWindowClosesOnTime) {
    // The first calibrates inside DrvCal4Start, reports there, and shows
    // "done" for 500 ms after its end, on a timer the tool's loop dispatches.
    UseScenario(ScenarioOf({"Completion=inline\nDelay=5\nCloseAfterEnd=500", kQuick, "Completion=inline\nDelay=5"}));
    const RunResult run = RunBremtide();
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(0u, run.exitCode);
    EXPECT_EQ(std::vector<std::string>(), JournalOf({"@Nested"})) << "a library call inside another";
    EXPECT_EQ((std::vector<int>{1, 2, 3}), StartedControllers());
    const std::vector<std::string> closed = JournalOf({"@CalWindowClosed"});
    ASSERT_FALSE(closed.empty());
    EXPECT_LT(std::stoul(Field(closed[0], "after")), 2000ul) << "the first's window stayed over the next";
    EXPECT_FALSE(RunOnceValueExists());
    EXPECT_EQ("", HandleProblems());
}

TEST_F(LibraryFaults, ARecordSaveThatDoesNotReturnStopsHoldingTheSequenceAndWritesNothingLater) {
    // The first's success comes on the library's thread, whose table read
    // takes 35 s: at 30 s the sequence goes on without it; the second is
    // calibrated; the first's save returns while the outcome waits for it,
    // and writes nothing.
    // The second's sensor reads other raw values: its record is its own.
    UseScenario(ScenarioOf({"Completion=worker\nDelay=5\nCalTableMs=35000", std::string(kQuick) + "RawOffsetX=5000"}));
    const RunResult run = RunBremtide(120000);
    ASSERT_TRUE(run.finished);
    Report("a record save whose table read takes 35 s", run);
    EXPECT_EQ(0u, run.exitCode);
    EXPECT_EQ((std::vector<int>{1, 2}), StartedControllers());
    EXPECT_NE(std::string::npos, Log().find("the record save of handle " + HandleOf(1) + ", dev1 has not returned "
                                            "within 30000 ms: calibrated but not recorded"))
        << Log();
    EXPECT_NE(std::string::npos, Log().find("its save returned after the run stopped waiting for it")) << Log();
    EXPECT_NE(std::string::npos, Log().find("1 calibrated and recorded, 1 calibrated but not recorded")) << Log();
    const std::vector<std::string> read = JournalOf({"DrvGetCalBlock"});
    ASSERT_FALSE(read.empty());
    std::string secondsBlock;
    for (const std::string& line : read)
        if (Field(line, "h") == HandleOf(2)) secondsBlock = Field(line, "data");
    EXPECT_EQ(secondsBlock, ToHex(ReadWholeFile(kRecordPath).substr(0, 32))) << "the first's late save replaced it";
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA("C:\\Windows\\qlc*.tmp", &found);
    EXPECT_EQ(INVALID_HANDLE_VALUE, search) << "a temporary record file is left behind";
    if (search != INVALID_HANDLE_VALUE) FindClose(search);
    EXPECT_TRUE(RunOnceValueExists()) << "the first's record was never saved";
    EXPECT_LT(run.elapsedMs, 60000u);
}

TEST_F(LibraryFaults, AWindowShownForAMomentCountsAsSeen) {
    // A window of 80 ms, between two looks, and no end: given up 10 s after
    // it went, not 30 s after the start.
    UseScenario(ScenarioOf({"Ending=stay\nStayMs=80", kQuick}));
    const RunResult run = RunBremtide();
    ASSERT_TRUE(run.finished);
    Report("a window shown for 80 ms", run);
    EXPECT_EQ(0u, run.exitCode);
    EXPECT_EQ(1u, JournalOf({"@StayOver"}).size());
    EXPECT_NE(std::string::npos, Log().find("no end reported, and its calibration window gone for 10000 ms")) << Log();
    EXPECT_EQ(std::string::npos, Log().find("no calibration window seen within")) << Log();
    EXPECT_EQ((std::vector<int>{1, 2}), StartedControllers());
    EXPECT_LT(run.elapsedMs, 25000u);
    EXPECT_TRUE(RunOnceValueExists());
}

TEST_F(LibraryFaults, AnUnnamedLateEndOfAGivenUpCalibrationIsNeverTheNextOnesSuccess) {
    // The first never shows a window and is given up at 30 s; its success
    // comes at 31 s, naming handle 0, while the second calibrates (about 6 s).
    UseScenario(ScenarioOf({"Ending=late\nLateEndMs=31000\nDoneHandle=0", "Completion=posted\nDelay=1500"}));
    const RunResult run = RunBremtide(120000);
    ASSERT_TRUE(run.finished);
    Report("an unnamed late end while the next calibrates", run);
    EXPECT_EQ(0u, run.exitCode);
    EXPECT_EQ((std::vector<int>{1, 2}), StartedControllers());
    EXPECT_EQ("", OverlappingCalibrations(Journal(), {HandleOf(1)}));
    EXPECT_EQ((std::vector<std::string>{HandleOf(1), HandleOf(2), HandleOf(2)}), HandlesOf("DrvGetCalBlock"))
        << "a record read for the end that named no controller";
    EXPECT_NE(std::string::npos, Log().find("an end that names no controller ended the calibration of handle " +
                                            HandleOf(2)))
        << Log();
    EXPECT_NE(std::string::npos, Log().find("1 calibrated and recorded, 0 calibrated but not recorded, 0 ended without "
                                            "success, 0 ended by an end naming no controller, 1 given up"))
        << "the second's own end decided: " << Log();
    EXPECT_TRUE(RunOnceValueExists());
    EXPECT_EQ("", HandleProblems());
}
