// The whole run inside this test process: InitInstance with the stand-in
// driver library, the prefix's registry and a record file of the test's own.
#include <string>

#include "support/app_fixture.h"
#include "support/failing_allocations.h"
#include "support/machine_registry.h"

namespace {

class InitInstance : public AppTest {};

}  // namespace

// Running out of memory anywhere in the run never lets an exception out (on
// Windows the runtime would show a message box at logon), and never stops
// the run before the controllers are enumerated.
TEST_F(InitInstance, RunningOutOfMemoryAnywhereStillEnumeratesAndEndsQuietly) {
    UseScenario(ScenarioOf({"Completion=inline\nDelay=1"}));
    int failedAt = 0;
    for (;; ++failedAt) {
        SetRunOnceValue();
        const size_t enumerations = JournalOf({"DrvEnumControllers"}).size();
        bool threw = false;
        int exitCode = -1;
        {
            CAutoCalApp app;
            app.m_dwSettleAfterWindowMs = 0;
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
        EXPECT_FALSE(RunOnceValueExists()) << "allocation " << failedAt;
        if (!failedOne) break;  // every allocation of the run has failed once
    }
    EXPECT_GT(failedAt, 100) << "the message table alone allocates more than this";
}

TEST_F(InitInstance, ASecondInstanceWhileTheFirstRunsEndsWithoutADriverCall) {
    UseScenario(ScenarioOf({"Completion=inline\nDelay=1"}));
    SetRunOnceValue();
    // The first instance holds the run's mutex for as long as it lives.
    HANDLE first = CreateMutexA(nullptr, FALSE, "Global\\BremtideCalibrationRun");
    ASSERT_NE(nullptr, first);
    {
        CAutoCalApp second;
        EXPECT_FALSE(second.InitInstance());
        EXPECT_EQ(0, second.ExitInstance());
    }
    EXPECT_TRUE(Journal().empty()) << "the driver library is never called";
    EXPECT_TRUE(RunOnceValueExists());
    CloseHandle(first);
    {
        CAutoCalApp alone;
        alone.m_dwSettleAfterWindowMs = 0;
        alone.InitInstance();
        EXPECT_EQ(0, alone.ExitInstance());
    }
    EXPECT_EQ(1u, JournalOf({"DrvCal4Start"}).size()) << "once the first has ended, a run goes ahead";
    EXPECT_FALSE(RunOnceValueExists());
}

// The mutex's name held by an object of another type: the run goes on
// without it, and its log says so.
TEST_F(InitInstance, AMutexNameHeldByAnotherKindOfObjectIsLoggedAndTheRunGoesOn) {
    UseScenario(ScenarioOf({"Completion=inline\nDelay=1"}));
    SetRunOnceValue();
    SetEnvironmentVariableA("TMP", m_dir.c_str());
    SetEnvironmentVariableA("TEMP", m_dir.c_str());
    HANDLE squatter = CreateEventA(nullptr, TRUE, FALSE, "Global\\BremtideCalibrationRun");
    ASSERT_NE(nullptr, squatter);
    {
        CAutoCalApp app;
        app.m_dwSettleAfterWindowMs = 0;
        app.InitInstance();
        EXPECT_EQ(0, app.ExitInstance());
    }
    CloseHandle(squatter);
    SetEnvironmentVariableA("TMP", nullptr);
    SetEnvironmentVariableA("TEMP", nullptr);
    EXPECT_EQ(1u, JournalOf({"DrvCal4Start"}).size());
    EXPECT_FALSE(RunOnceValueExists());
    const std::string log = ReadWholeFile(m_dir + "Bremtide.log");
    EXPECT_NE(std::string::npos, log.find("single-instance mutex Global\\BremtideCalibrationRun cannot be made (error "
                                          "6: its name is held by an object of another type): the run goes on "
                                          "without it"))
        << log;
}
