#include <string>
#include <vector>

#include "controller/driver_types.h"
#include "simdriver/journal_hex.h"
#include "support/sim_fixture.h"
#include "support/machine_registry.h"
#include "support/whole_run_fixture.h"

namespace {

class WholeRun : public WholeRunTest {
protected:
    // The record's expected content: the block and table delivered last.
    std::string LastDeliveredRecordHex() const {
        const std::vector<std::string> blocks = JournalOf({"DrvGetCalBlock"});
        const std::vector<std::string> tables = JournalOf({"DrvGetCalTable"});
        if (blocks.empty() || tables.empty()) return "";
        return Field(blocks.back(), "data") + Field(tables.back(), "data");
    }
};

DWORD WINAPI HoldForeignCalibrationWindow(void* param) {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = kCalibrationWindowClass;
    RegisterClassA(&wc);
    HWND window = CreateWindowExA(0, wc.lpszClassName, "someone else's calibration", WS_POPUP, 0, 0, 10, 10,
                                  nullptr, nullptr, wc.hInstance, nullptr);
    SetEvent(static_cast<HANDLE>(param));
    Sleep(3000);
    DestroyWindow(window);
    return 0;
}

}  // namespace

TEST_F(WholeRun, CalibratesEveryControllerInOrderAndKeepsTheRunOnceValueForTheOneThatFailed) {
    UseScenario(ScenarioOf({"Completion=posted\nDelay=20", "Completion=worker\nDelay=20", "CalRequest=0",
                            "Completion=inline\nEnding=fail", "Completion=inline"}));
    const RunResult run = RunBremtide();
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(0u, run.exitCode);
    EXPECT_EQ((std::vector<int>{1, 2, 4, 5}), StartedControllers());
    EXPECT_EQ("", HandleProblems());
    EXPECT_EQ(LastDeliveredRecordHex(), ToHex(ReadWholeFile(kRecordPath)));
    EXPECT_EQ(264u, ReadWholeFile(kRecordPath).size());
    EXPECT_TRUE(RunOnceValueExists()) << "the fourth asked and failed: the next logon calibrates again";
    DWORD language = 99;
    EXPECT_TRUE(GetSettingDword("LanguageID", &language)) << "the settings key is made on the first run";
    EXPECT_EQ(0u, language);
}

// No controller found (a driver that enumerates late, a touch screen
// connected later): nobody was shown anything, so no logon is a try and the
// value stays however many logons pass; the first logon with the controller
// calibrates and removes it.
TEST_F(WholeRun, WithoutControllersNoLogonIsATryAndTheFirstWithOneCalibrates) {
    UseScenario(ScenarioOf({}));
    for (DWORD run = 1; run <= 5; ++run) {
        const RunResult result = RunBremtide();
        ASSERT_TRUE(result.finished);
        EXPECT_EQ(0u, result.exitCode);
        EXPECT_TRUE(RunOnceValueExists()) << "run " << run;
        EXPECT_EQ(0u, StoredTriesUsed(0)) << "run " << run;
    }
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(kRecordPath));
    UseScenario(ScenarioOf({"Completion=inline"}));
    ASSERT_TRUE(RunBremtide().finished);
    EXPECT_FALSE(RunOnceValueExists());
    EXPECT_EQ(264u, ReadWholeFile(kRecordPath).size());
}

TEST_F(WholeRun, LeavesTheOldRecordWhenNoCalibrationSucceeds) {
    ASSERT_TRUE(WriteWholeFile(kRecordPath, "last good calibration"));
    UseScenario(ScenarioOf({"Completion=inline\nEnding=cancel", "Completion=worker\nDelay=10\nEnding=null",
                            "Completion=posted\nDelay=10\nEnding=success\nFailAfterCalibration=GetCalBlock"}));
    const RunResult run = RunBremtide();
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(0u, run.exitCode);
    EXPECT_EQ((std::vector<int>{1, 2, 3}), StartedControllers());
    EXPECT_EQ("last good calibration", ReadWholeFile(kRecordPath));
    EXPECT_EQ("", HandleProblems());
}

TEST_F(WholeRun, WaitsForACalibrationWindowOfAnotherProgram) {
    const CScopedHandle ready(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    const CScopedHandle holder(CreateThread(nullptr, 0, HoldForeignCalibrationWindow, ready.Get(), 0, nullptr));
    WaitForSingleObject(ready.Get(), 5000);
    const DWORD windowOpened = GetTickCount();
    UseScenario(ScenarioOf({"Completion=inline"}));
    const RunResult run = RunBremtide();
    const DWORD sinceWindow = GetTickCount() - windowOpened;
    WaitForSingleObject(holder.Get(), 10000);
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(0u, run.exitCode);
    // Held for 3 s, then the run's own 500 ms pause.
    EXPECT_GE(sinceWindow, 3400u);
    EXPECT_FALSE(RunOnceValueExists());
}

TEST_F(WholeRun, FortyControllersAreCalibratedInOrderAndAllClosed) {
    std::vector<std::string> controllers;
    const char* const modes[] = {"inline", "posted", "worker", "inline", "posted"};
    for (int i = 0; i < 40; ++i) controllers.push_back(std::string("Delay=5\nCompletion=") + modes[i % 5]);
    UseScenario(ScenarioOf(controllers));
    const RunResult run = RunBremtide(120000);
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(0u, run.exitCode);
    std::vector<int> all;
    for (int i = 1; i <= 40; ++i) all.push_back(i);
    EXPECT_EQ(all, StartedControllers());
    EXPECT_EQ("", HandleProblems());
    EXPECT_EQ(40u, JournalOf({"DrvClose"}).size());
    EXPECT_EQ(LastDeliveredRecordHex(), ToHex(ReadWholeFile(kRecordPath)));
}

// A controller that always fails: each run is a try that keeps the value,
// and the last one allowed removes it anyway, with its warning. Arming anew
// gives every try again; 1 is a single run, 0 tries until the job is done.
TEST_F(WholeRun, ARunThatNeverDoesTheJobIsTriedTheNumberOfTimesAllowed) {
    UseTestFolderAsTemp();
    UseScenario(ScenarioOf({"Completion=inline\nEnding=fail"}));
    const struct {
        DWORD allowed;  // 0xFFFFFFFF: none stored, the default 3
        DWORD runs;
        DWORD removedAt;  // the run that removes the value (0: none)
    } cases[] = {{0xFFFFFFFF, 3, 3}, {0xFFFFFFFF, 3, 3}, {1, 1, 1}, {0, 5, 0}};
    for (const auto& c : cases) {
        SetTriesAllowed(c.allowed);
        SetRunOnceValue();  // armed afresh
        for (DWORD run = 1; run <= c.runs; ++run) {
            const std::string what = "allowed " + std::to_string(c.allowed) + ", run " + std::to_string(run);
            const RunResult result = RunBremtide();
            ASSERT_TRUE(result.finished) << what;
            const bool removed = run == c.removedAt;
            EXPECT_EQ(!removed, RunOnceValueExists()) << what;
            EXPECT_EQ(removed ? 0u : run, StoredTriesUsed()) << what;
            const std::string log = NewestRunLog();
            if (removed) {
                EXPECT_NE(std::string::npos, log.find("run-once value removed anyway: this run was try " +
                                                      std::to_string(run) + " of " + std::to_string(run) +
                                                      " allowed, the last; never done: a calibration ended "
                                                      "without success")) << what << "\n" << log;
                EXPECT_NE(std::string::npos, log.find("event 1005")) << what << "\n" << log;
            } else {
                EXPECT_NE(std::string::npos, log.find("tries: this run was try " + std::to_string(run))) << what;
                EXPECT_NE(std::string::npos, log.find("event 1001")) << what;
            }
        }
    }
    SetTriesAllowed(0xFFFFFFFF);
}

// No system dialog may hold a logon's run: the driver library's calls, on
// the main thread and on the library's own, run with no critical-error and
// no open-file box, while faults still reach Windows Error Reporting; the
// log says so. The program starts with the system's default error mode.
TEST_F(WholeRun, TheLibrarysCallsRunWithoutSystemDialogs) {
    UseScenario(ScenarioOf({"Completion=worker\nDelay=1"}));
    UseTestFolderAsTemp();
    const RunResult run = RunBremtide();
    ASSERT_TRUE(run.finished);
    const std::vector<std::string> modes = JournalOf({"@ErrorMode"});
    ASSERT_EQ(2u, modes.size()) << "one for the enumeration, one for the start";
    for (const std::string& line : modes) {
        const unsigned long process = std::stoul(Field(line, "process"), nullptr, 16);
        EXPECT_EQ(unsigned(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX),
                  process & (SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX))
            << line;
        EXPECT_EQ(0u, process & SEM_NOGPFAULTERRORBOX) << line << ": a crash must still be reported";
    }
    const std::string log = NewestRunLog();
    EXPECT_NE(std::string::npos, log.find("system dialogs: error mode 0x8001; ")) << log;
}
