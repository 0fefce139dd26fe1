// Whole runs as series of logons on one machine, nothing reset between them:
// the count of tries holds through a run that crashes inside the driver
// library, a run ended from outside during its calibration, and a kiosk whose
// logon account never has the rights; a run by hand counts nothing.
#include <cstdio>
#include <string>
#include <vector>

#include "support/machine_registry.h"
#include "support/status_key.h"
#include "support/whole_run_fixture.h"

namespace {

const int kLogonsTried = 6;

class TriesRun : public StatusRunTest {
protected:
    std::string Log() const { return NewestRunLog(); }
    size_t Calibrations() const { return JournalOf({"DrvCal4Start"}).size(); }

    // Starts bremtide.exe and ends it, by its process ID, once its
    // calibration has started (the journal shows it), as Task Manager or a
    // logoff would. False when the calibration never started.
    bool RunAndEndDuringTheCalibration() {
        const size_t before = Calibrations();
        const CScopedHandle process = StartBremtide();
        if (process.Get() == nullptr) return false;
        const DWORD begun = GetTickCount();
        bool started = false;
        while (!started && GetTickCount() - begun < 30000 && WaitForSingleObject(process.Get(), 50) == WAIT_TIMEOUT)
            started = Calibrations() > before;
        const DWORD id = GetProcessId(process.Get());
        const CScopedHandle ended(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id));
        if (ended.Get() != nullptr) {
            TerminateProcess(ended.Get(), 1);
            WaitForSingleObject(ended.Get(), 10000);
        }
        return started;
    }
};

}  // namespace

// The driver library crashes the tool inside DrvCal4Start at every logon.
// Each start finds the one before recorded as under way, counts it as a try
// and says so; the fourth finds the tries spent and removes the value
// without trying again.
TEST_F(TriesRun, ACrashInsideTheCalibrationCalibratesAtMostThreeLogons) {
    UseScenario(ScenarioOf({"Completion=inline\nEnding=crash"}));
    int logon = 0;
    while (RunOnceValueExists() && logon < kLogonsTried) {
        ++logon;
        const RunResult run = RunBremtide();
        ASSERT_TRUE(run.finished) << "logon " << logon;
        const std::string log = Log();
        if (logon <= 3) {
            EXPECT_NE(0u, run.exitCode) << "logon " << logon << ": the run did not crash\n" << log;
            EXPECT_NE(std::string::npos, StoredUnderWay().find("since ")) << "logon " << logon;
        }
        if (logon >= 2 && logon <= 3) {
            EXPECT_NE(std::string::npos, log.find("never reached its end (a crash, a power cut or the process was "
                                                  "ended): counted as try " + std::to_string(logon - 1)))
                << "logon " << logon << "\n" << log;
            EXPECT_NE(std::string::npos, log.find("event 1007")) << "logon " << logon << "\n" << log;
            const StatusValues status = ReadStatus();
            EXPECT_EQ(13u, status.outcome) << "logon " << logon << ": the run that never ended";
            EXPECT_NE(std::string::npos, status.notDoneBecause.find("ended without its closing")) << logon;
            EXPECT_EQ(static_cast<DWORD>(logon - 1), status.triesUsed) << "logon " << logon;
        }
    }
    EXPECT_EQ(4, logon) << "the value is gone by the fourth logon";
    EXPECT_EQ(3u, Calibrations()) << "calibrated at most three logons";
    EXPECT_FALSE(RunOnceValueExists());
    const std::string log = Log();
    EXPECT_NE(std::string::npos, log.find("run-once value removed anyway: the tries allowed were spent before this run "
                                          "(3 of 3)")) << log;
    EXPECT_NE(std::string::npos, log.find("event 1005")) << log;
    const StatusValues status = ReadStatus();
    EXPECT_EQ(3u, status.outcome) << RegQueryOfStatusKey();
    EXPECT_EQ(0u, StoredTriesUsed(0)) << "the count starts afresh once the value is gone";
    EXPECT_EQ("", StoredUnderWay()) << "the last start completed its record";
}

// A run ended from outside while its calibration is up (Task Manager, a
// logoff, a power cut): the same bound.
TEST_F(TriesRun, ARunEndedDuringItsCalibrationCalibratesAtMostThreeLogons) {
    UseScenario(ScenarioOf({"Completion=inline\nMode=manual\nTimeout=120000"}));
    int logon = 0;
    while (RunOnceValueExists() && logon < kLogonsTried) {
        ++logon;
        const size_t before = Calibrations();
        if (logon <= 3) {
            ASSERT_TRUE(RunAndEndDuringTheCalibration()) << "logon " << logon << "\n" << Log();
            EXPECT_NE(std::string::npos, StoredUnderWay().find("since ")) << "logon " << logon;
        } else {
            const RunResult run = RunBremtide();
            ASSERT_TRUE(run.finished) << "logon " << logon;
            EXPECT_EQ(before, Calibrations()) << "logon " << logon << ": the tries were spent";
        }
    }
    EXPECT_EQ(4, logon) << "the value is gone by the fourth logon";
    EXPECT_EQ(3u, Calibrations());
    EXPECT_FALSE(RunOnceValueExists());
    EXPECT_EQ(3u, ReadStatus().outcome) << RegQueryOfStatusKey();
    EXPECT_NE(std::string::npos, Log().find("the last of them, which began at ")) << Log();
}

// A kiosk whose logon account never has the rights: the Run key and the
// vendor's key may only be read, and the elevated start (Wine's "runas"
// gives the same rights) lacks them too. Each such logon counts in the
// account's own file; once the bound is spent a logon ends at once: no
// prompt, no calibration, one process.
// The tries allowed as the package wrote them: three, and 0 (until the job
// is done), which a logon without the rights can never do: it too is asked
// three logons at most.
class KioskTries : public TriesRun, public ::testing::WithParamInterface<DWORD> {};

TEST_P(KioskTries, AKioskWithoutTheRightsIsCalibratedAtMostThreeLogonsAndThenEndsAtOnce) {
    // The tool's own key and its Status, made as the tool makes them (here by
    // a run that finds no controller, which spends no try), then the
    // standard user's view of them: they, the vendor's key and the Run key
    // may only be read.
    UseScenario(ScenarioOf({}));
    ASSERT_TRUE(RunBremtide().finished);
    ASSERT_EQ(11u, ReadStatus().outcome);
    SetTriesAllowed(GetParam());
    UseScenario(ScenarioOf({"Completion=inline\nDelay=5"}));
    ReadOnlyForEveryone statusKey(kStatusKey);
    ReadOnlyForEveryone tool(kToolKey);
    ReadOnlyForEveryone settings(kSettingsKey);
    ReadOnlyForEveryone runKey(kRunKey);
    ASSERT_TRUE(statusKey.Applied() && settings.Applied() && tool.Applied() && runKey.Applied());
    for (int logon = 1; logon <= 5; ++logon) {
        const size_t before = Calibrations();
        const DWORD begun = GetTickCount();
        const std::map<DWORD, DWORD> starts = RunWithItsStarts();
        const DWORD tookMs = GetTickCount() - begun;
        std::printf("[ figure   ] kiosk logon %d: %u start(s), %.2f s\n", logon, static_cast<unsigned>(starts.size()),
                    tookMs / 1000.0);
        const std::string log = Log();
        EXPECT_TRUE(RunOnceValueExists()) << "logon " << logon << ": it cannot be removed without the rights";
        if (logon <= 3) {
            EXPECT_EQ(2u, starts.size()) << "logon " << logon << ": the start and its elevated start\n" << log;
            EXPECT_EQ(before + 1, Calibrations()) << "logon " << logon;
            EXPECT_NE(std::string::npos, AccountTriesFiles().find("WithoutRights=" + std::to_string(logon)))
                << "logon " << logon << ": " << AccountTriesFolder() << ": " << AccountTriesFiles() << "\n" << log;
        } else {
            EXPECT_EQ(1u, starts.size()) << "logon " << logon << ": a prompt or a second start\n" << log;
            EXPECT_EQ(before, Calibrations()) << "logon " << logon;
            EXPECT_EQ(std::string::npos, log.find("asking for administrator rights")) << "logon " << logon;
            EXPECT_NE(std::string::npos, log.find("tries: the tries allowed are spent (3 of 3)")) << log;
            EXPECT_NE(std::string::npos, log.find("event 1008")) << log;
        }
    }
    EXPECT_NE(std::string::npos, AccountTriesFiles().find("WithoutRights=3")) << AccountTriesFiles();
    EXPECT_EQ(std::string::npos, AccountTriesFiles().find("UnderWay=")) << "a run left its record under way";
    EXPECT_EQ("", StoredUnderWay()) << "a run without the rights wrote the tool key";
}

INSTANTIATE_TEST_SUITE_P(TriesAllowed, KioskTries, ::testing::Values(3u, 0u),
                         [](const ::testing::TestParamInfo<DWORD>& info) {
                             return info.param == 0 ? std::string("UntilDone") : "Allowed" + std::to_string(info.param);
                         });

// The value may not be removed (the Run key read-only), but everything else
// may be written: the job is calibrated, and the status says the value
// stays, with a code that is not the done run's.
TEST_F(TriesRun, ARunOnceValueThatCannotBeRemovedIsNotDone) {
    UseScenario(ScenarioOf({"Completion=inline\nDelay=5"}));
    {
        ReadOnlyForEveryone runKey(kRunKey);
        ASSERT_TRUE(runKey.Applied());
        RunWithItsStarts();
    }
    EXPECT_TRUE(RunOnceValueExists());
    EXPECT_EQ(264u, ReadWholeFile(kRecordPath).size());
    const StatusValues kept = ReadStatus();
    EXPECT_EQ(12u, kept.outcome) << RegQueryOfStatusKey() << "\n" << Log();
    EXPECT_NE(std::string::npos, kept.notDoneBecause.find("but the run-once value cannot be removed"))
        << kept.notDoneBecause;
    EXPECT_NE(std::string::npos, Log().find("event 1001")) << Log();
    EXPECT_EQ(1u, StoredTriesUsed(0)) << "a try that did not finish the job";

    RunWithItsStarts();
    EXPECT_FALSE(RunOnceValueExists());
    const StatusValues done = ReadStatus();
    EXPECT_EQ(1u, done.outcome) << RegQueryOfStatusKey();
    EXPECT_NE(kept.outcome, done.outcome);
    EXPECT_EQ("", done.notDoneBecause);
}

// A technician starts the tool by hand (no run-once value): no try is
// counted, no record of it is left, and the status says it was not armed.
TEST_F(TriesRun, ARunByHandCountsNoTryAndSaysItWasNotArmed) {
    const struct {
        const char* what;
        const char* controller;
        DWORD outcome;
        const char* event;
    } cases[] = {
        {"a calibration that fails", "Completion=inline\nEnding=fail", 15, "event 1010"},
        {"a calibration that succeeds", "Completion=inline", 1, "event 1000"},
    };
    for (const auto& c : cases) {
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, kToolKey);
        HKEY run;
        ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, kRunKey, 0, KEY_SET_VALUE, &run));
        RegDeleteValueA(run, kRunOnceName);
        RegCloseKey(run);
        UseScenario(ScenarioOf({c.controller}));
        ASSERT_TRUE(RunBremtide().finished) << c.what;
        const std::string log = Log();
        EXPECT_EQ(1u, Calibrations()) << c.what << ": a run by hand calibrates all the same";
        EXPECT_NE(std::string::npos, log.find("a run by hand, which counts no try")) << c.what << "\n" << log;
        EXPECT_NE(std::string::npos, log.find("run-once value: none was armed (a run by hand): nothing to remove"))
            << c.what;
        EXPECT_NE(std::string::npos, log.find(c.event)) << c.what << "\n" << log;
        EXPECT_EQ(std::string::npos, log.find("the next logon")) << c.what << ": nothing is armed\n" << log;
        const StatusValues status = ReadStatus();
        EXPECT_EQ(c.outcome, status.outcome) << c.what << "\n" << RegQueryOfStatusKey();
        EXPECT_EQ(0xFFFFFFFFu, StoredTriesUsed()) << c.what << ": a run by hand counted a try";
        EXPECT_EQ("", StoredUnderWay()) << c.what;
        EXPECT_FALSE(RunOnceValueExists()) << c.what;
        DeleteFileA(m_journalPath.c_str());
    }
}
