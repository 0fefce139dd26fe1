// The whole run inside this test process: InitInstance with the stand-in
// driver library, the prefix's registry and a record file of the test's own.
#include <string>

#include "app/run_end_event.h"
#include "app/run_mutex.h"
#include "classlib/scoped_win.h"
#include "runlog/run_log.h"
#include "support/app_fixture.h"
#include "support/failing_allocations.h"
#include "support/machine_registry.h"

namespace {

class InitInstance : public AppTest {};

}  // namespace

// Running out of memory anywhere in the run never lets an exception out (on
// Windows the runtime would show a message box at logon), never stops the run
// before the controllers are enumerated, and never removes the run-once value
// unless the calibration was done and recorded. A run that fails still
// writes its warning event (the event source registered, as the installer
// does).
TEST_F(InitInstance, RunningOutOfMemoryAnywhereStillEnumeratesAndEndsQuietly) {
    UseScenario(ScenarioOf({"Completion=inline\nDelay=1"}));
    {
        CScopedRegKey source;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, kEventSourceKey, 0, nullptr, 0, KEY_ALL_ACCESS,
                                                 nullptr, source.Receive(), nullptr));
    }
    UseTestFolderAsTemp();
    int failedAt = 0;
    int runOnceKept = 0;
    for (;; ++failedAt) {
        SetRunOnceValue();
        DeleteFileA(m_recordPath.c_str());
        const size_t enumerations = JournalOf({"DrvEnumControllers"}).size();
        bool threw = false;
        int exitCode = -1;
        {
            CAutoCalApp app;
            UseTestRecord(app);
            AutoCalAppProbe::ChangeBounds(app, [](CalibrationLoopBounds& b) { b.settleAfterWindowMs = 0; });
            FailOneAllocationAfter(failedAt);
            try {
                app.InitInstance();
                exitCode = app.ExitInstance();
            } catch (...) {
                threw = true;
            }
            StopFailingAllocations();
        }
        const bool failedOne = FailedAllocations() != 0;
        EXPECT_FALSE(threw) << "allocation " << failedAt;
        EXPECT_EQ(0, exitCode) << "allocation " << failedAt;
        EXPECT_EQ(enumerations + 1, JournalOf({"DrvEnumControllers"}).size())
            << "allocation " << failedAt << ": no enumeration";
        const std::string log = ReadWholeFile(runlog::Path());
        if (log.find("the run failed: out of memory") != std::string::npos) {
            EXPECT_TRUE(RunOnceValueExists()) << "allocation " << failedAt;
            EXPECT_NE(std::string::npos, log.find("event 1001 (warning) written to the Application log"))
                << "allocation " << failedAt << "\n" << log;
        }
        if (!RunOnceValueExists()) {
            EXPECT_EQ(264u, ReadWholeFile(m_recordPath).size()) << "allocation " << failedAt << ": removed, unrecorded";
        }
        runOnceKept += RunOnceValueExists();
        if (!failedOne) break;  // every allocation of the run has failed once
    }
    EXPECT_GT(failedAt, 100) << "the message table alone allocates more than this";
    EXPECT_GT(runOnceKept, 0) << "a controller dropped for want of memory keeps the run-once value";
    EXPECT_FALSE(RunOnceValueExists()) << "the last run, with no allocation failing, is done";
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, kEventSourceKey);
}

TEST_F(InitInstance, ASecondInstanceWhileTheFirstRunsEndsWithoutADriverCall) {
    UseScenario(ScenarioOf({"Completion=inline\nDelay=1"}));
    SetRunOnceValue();
    // The first instance holds the run's mutex for as long as it lives.
    CScopedHandle first(CreateMutexA(nullptr, FALSE, kRunMutexName));
    ASSERT_NE(nullptr, first.Get());
    {
        CAutoCalApp second;
        UseTestRecord(second);
        EXPECT_FALSE(second.InitInstance());
        EXPECT_EQ(0, second.ExitInstance());
    }
    EXPECT_TRUE(Journal().empty()) << "the driver library is never called";
    EXPECT_TRUE(RunOnceValueExists());
    first.Reset();
    {
        CAutoCalApp alone;
        UseTestRecord(alone);
        AutoCalAppProbe::ChangeBounds(alone, [](CalibrationLoopBounds& b) { b.settleAfterWindowMs = 0; });
        alone.InitInstance();
        EXPECT_EQ(0, alone.ExitInstance());
    }
    EXPECT_EQ(1u, JournalOf({"DrvCal4Start"}).size()) << "once the first has ended, a run goes ahead";
    EXPECT_FALSE(RunOnceValueExists());
}

TEST_F(InitInstance, ShutDownWaitsForALateCompletionStillReadingTheTable) {
    // The start is given up at the first tick; its late end comes while the
    // run settles and reads the table for 1.5 s, past the start of shut-down.
    UseScenario(ScenarioOf({"Ending=late\nLateEndMs=600\nCalTableMs=1500"}));
    SetRunOnceValue();
    DeleteFileA(m_recordPath.c_str());
    {
        CAutoCalApp app;
        UseTestRecord(app);
        AutoCalAppProbe::ChangeBounds(app, [](CalibrationLoopBounds& b) { b.sequence.giveUpBeforeWindowMs = 100; });
        app.InitInstance();
        EXPECT_EQ(0, app.ExitInstance());
    }
    ASSERT_EQ(1u, JournalOf({"@CalDone"}).size()) << "the late end came";
    EXPECT_TRUE(JournalOf({"@CloseDuringRead"}).empty()) << "a controller was closed while its table was read";
    EXPECT_EQ(264u, ReadWholeFile(m_recordPath).size()) << "the late success is saved";
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((m_dir + "qlc*.tmp").c_str(), &found);
    EXPECT_EQ(INVALID_HANDLE_VALUE, search) << "a temporary record file is left behind";
    if (search != INVALID_HANDLE_VALUE) FindClose(search);
    EXPECT_TRUE(RunOnceValueExists()) << "the calibration was given up";
}

// The mutex's name held by an object of another type: the run goes on
// without it, and its log says so.
TEST_F(InitInstance, AMutexNameHeldByAnotherKindOfObjectIsLoggedAndTheRunGoesOn) {
    UseScenario(ScenarioOf({"Completion=inline\nDelay=1"}));
    SetRunOnceValue();
    UseTestFolderAsTemp();
    HANDLE squatter = CreateEventA(nullptr, TRUE, FALSE, "Global\\BremtideCalibrationRun");
    ASSERT_NE(nullptr, squatter);
    {
        CAutoCalApp app;
        UseTestRecord(app);
        AutoCalAppProbe::ChangeBounds(app, [](CalibrationLoopBounds& b) { b.settleAfterWindowMs = 0; });
        app.InitInstance();
        EXPECT_EQ(0, app.ExitInstance());
    }
    CloseHandle(squatter);
    EXPECT_EQ(1u, JournalOf({"DrvCal4Start"}).size());
    EXPECT_FALSE(RunOnceValueExists());
    const std::string log = ReadWholeFile(runlog::Path());
    EXPECT_NE(std::string::npos, log.find("single-instance mutex Global\\BremtideCalibrationRun cannot be made (error "
                                          "6: its name is held by an object of another type): the run goes on "
                                          "without it"))
        << log;
}

// A calibration window that stays without an end (its bounds shortened from
// minutes): given up, and nothing is started while it is there. When it goes
// within the wait for it, the rest are calibrated; when it stays, they are
// passed over. The run-once value stays either way.
TEST_F(InitInstance, AWindowThatStaysWithoutAnEndKeepsEveryOtherControllerFromStarting) {
    const struct {
        const char* name;
        int stayMs;
        bool secondStarts;
    } cases[] = {{"the window goes within the wait", 2500, true}, {"the window stays past it", 4000, false}};
    for (const auto& c : cases) {
        UseScenario(ScenarioOf({"Completion=worker\nEnding=stay\nStayMs=" + std::to_string(c.stayMs),
                                "Completion=posted\nDelay=5"}));
        SetRunOnceValue();
        DeleteFileA(m_recordPath.c_str());
        const size_t journalBefore = Journal().size();
        {
            CAutoCalApp app;
            UseTestRecord(app);
            AutoCalAppProbe::ChangeBounds(app, [](CalibrationLoopBounds& b) {
                b.sequence.giveUpWithWindowMs = 1000;
                b.sequence.windowGoneWaitMs = 2500;
                b.settleAfterWindowMs = 0;
            });
            app.InitInstance();
            EXPECT_EQ(0, app.ExitInstance()) << c.name;
            const RunSummary summary = app.SummarizeRun();
            EXPECT_EQ(1, summary.givenUp) << c.name;
            EXPECT_EQ(c.secondStarts ? 1 : 0, summary.calibrated) << c.name;
            EXPECT_EQ(c.secondStarts ? 0 : 1, summary.passedOver) << c.name;
        }
        const std::vector<std::string> all = Journal();
        const std::vector<std::string> run(all.begin() + static_cast<std::ptrdiff_t>(journalBefore), all.end());
        size_t starts = 0, stayOverAt = run.size(), secondStartAt = run.size();
        for (size_t i = 0; i < run.size(); ++i) {
            const std::string word = FirstWord(run[i]);
            if (word == "DrvCal4Start" && ++starts == 2) secondStartAt = i;
            if (word == "@StayOver") stayOverAt = i;
        }
        EXPECT_EQ(c.secondStarts ? 2u : 1u, starts) << c.name;
        if (c.secondStarts) {
            EXPECT_GT(secondStartAt, stayOverAt) << c.name << ": started beside the window";
        }
        EXPECT_TRUE(RunOnceValueExists()) << c.name;
        // The window's own thread closes it.
        for (int i = 0; i < 100 && FindWindowA(kCalibrationWindowClass, nullptr) != nullptr; ++i) Sleep(50);
    }
}

namespace {

run_end::SessionFound g_session;
run_end::SessionFound SessionStandIn() { return g_session; }

}  // namespace

// A logon in another session than the console's (a technician's Remote
// Desktop): nothing is mapped or calibrated, the value stays, no try is
// counted, and the run holds no lock that would keep the console's run out.
TEST_F(InitInstance, ARunOutsideTheConsolesSessionLeavesEverythingToTheConsole) {
    UseScenario(ScenarioOf({"Completion=inline\nDelay=1"}));
    UseTestFolderAsTemp();
    const struct {
        const char* what;
        run_end::SessionFound session;
        bool console;
    } cases[] = {
        {"the console's session", {false, true, 1, 1}, true},
        {"a remote session", {true, true, 2, 1}, false},
        {"another session than the console's", {false, true, 3, 1}, false},
        {"no session at the console", {false, true, 3, run_end::kNoConsoleSession}, true},
    };
    for (const auto& c : cases) {
        SetRunOnceValue();
        g_session = c.session;
        const size_t enumerations = JournalOf({"DrvEnumControllers"}).size();
        bool mutexFree = false;
        {
            CAutoCalApp app(nullptr, SessionStandIn);
            UseTestRecord(app);
            AutoCalAppProbe::ChangeBounds(app, [](CalibrationLoopBounds& b) { b.settleAfterWindowMs = 0; });
            app.InitInstance();
            CScopedHandle console(CreateMutexA(nullptr, FALSE, kRunMutexName));
            mutexFree = GetLastError() != ERROR_ALREADY_EXISTS;
            app.ExitInstance();
        }
        const std::string log = ReadWholeFile(runlog::Path());
        EXPECT_EQ(c.console ? 1u : 0u, JournalOf({"DrvEnumControllers"}).size() - enumerations) << c.what;
        EXPECT_EQ(!c.console, RunOnceValueExists()) << c.what << "\n" << log;
        if (!c.console) {
            EXPECT_TRUE(mutexFree) << c.what << ": the console's run would end as a second instance";
            EXPECT_EQ(0xFFFFFFFFu, StoredTriesUsed()) << c.what << ": counted as a try";
            EXPECT_NE(std::string::npos, log.find("this run maps and calibrates nothing")) << c.what << "\n" << log;
            EXPECT_NE(std::string::npos, log.find("event 1004")) << c.what << "\n" << log;
        }
    }
}

// Memory gone for good: the end's texts cannot be made, and the run still
// writes its warning from fixed texts, keeps the value and counts nothing.
TEST_F(InitInstance, ARunWithNoMemoryLeftStillWritesItsWarning) {
    UseScenario(ScenarioOf({"Completion=inline\nDelay=1"}));
    UseTestFolderAsTemp();
    {
        CScopedRegKey source;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, kEventSourceKey, 0, nullptr, 0, KEY_ALL_ACCESS,
                                                 nullptr, source.Receive(), nullptr));
    }
    SetRunOnceValue();
    bool threw = false;
    {
        CAutoCalApp app;
        UseTestRecord(app);
        AutoCalAppProbe::ChangeBounds(app, [](CalibrationLoopBounds& b) { b.settleAfterWindowMs = 0; });
        FailEveryAllocation();
        try {
            app.InitInstance();
            app.ExitInstance();
        } catch (...) {
            threw = true;
        }
        StopFailingAllocations();
    }
    EXPECT_FALSE(threw);
    EXPECT_TRUE(RunOnceValueExists());
    EXPECT_EQ(0xFFFFFFFFu, StoredTriesUsed()) << "nothing counted";
    // Without memory the machine's log folder cannot be looked at: the
    // temporary folder has the log.
    const std::string log = ReadWholeFile(runlog::Path());
    EXPECT_EQ(m_dir, std::string(runlog::Path()).substr(0, m_dir.size()));
    EXPECT_NE(std::string::npos, log.find("run log: the machine's log folder cannot be looked at for want of memory"))
        << log;
    EXPECT_NE(std::string::npos, log.find("the run's end cannot be described for want of memory")) << log;
    EXPECT_NE(std::string::npos, log.find("event 1001 (warning) written to the Application log")) << log;
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, kEventSourceKey);
}
