// Whole runs around the registry settings: the single-instance check against
// a real window of this test process, and the run-once value.
#include <string>
#include <vector>

#include "support/sim_fixture.h"
#include "support/utility_window.h"
#include "support/whole_run_fixture.h"

namespace {

class RegistryRun : public WholeRunTest {
protected:
    std::vector<std::string> DriverCalls() const {
        std::vector<std::string> calls;
        for (const std::string& line : Journal())
            if (line.rfind("Drv", 0) == 0) calls.push_back(line);
        return calls;
    }
    static DWORD Setting(const char* name) {
        DWORD value = 0xFFFFFFFF;
        GetSettingDword(name, &value);
        return value;
    }
};

const LONG kMagicNo = 0x5EED1234;

TEST_F(RegistryRun, TheVendorsUtilityRunningEndsTheRunBeforeAnythingElse) {
    UtilityWindow utility(kMagicNo);
    ASSERT_NE(0u, utility.Handle());
    SetSettingDword("LanguageID", 3);
    SetSettingDword("Window", utility.Handle());
    SetSettingDword("MagicNo", static_cast<DWORD>(kMagicNo));
    UseScenario(ScenarioOf({"Completion=inline"}));

    const RunResult run = RunBremtide();
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(0u, run.exitCode);
    EXPECT_EQ(std::vector<std::string>(), DriverCalls()) << "the driver library is never called";
    EXPECT_TRUE(RunOnceValueExists()) << "the run-once value stays for the next logon";
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(kRecordPath));
    EXPECT_EQ(3u, Setting("LanguageID"));
    EXPECT_EQ(utility.Handle(), Setting("Window"));
    EXPECT_EQ(static_cast<DWORD>(kMagicNo), Setting("MagicNo"));
}

// A window with other user data, or one that no longer exists, is not the
// vendor's utility: the run goes all the way and removes the run-once value.
// Nor is any window at all when MagicNo is 0: that is what the tool writes
// when the value is missing, and what every window without user data carries
// (a stale Window value naming a window of someone else's after a reboot).
TEST_F(RegistryRun, WithoutTheUtilityAFullRunRemovesTheRunOnceValue) {
    const struct {
        const char* what;
        LONG userData;
        DWORD magicNo;
        bool destroyed;
    } cases[] = {
        {"live window, other user data", kMagicNo + 1, kMagicNo, false},
        {"window closed before the run", kMagicNo, kMagicNo, true},
        {"live window without user data, MagicNo 0", 0, 0, false},
    };
    for (const auto& c : cases) {
        SetRunOnceValue();
        DeleteFileA(kRecordPath);
        UtilityWindow utility(c.userData);
        SetSettingDword("Window", utility.Handle());
        SetSettingDword("MagicNo", c.magicNo);
        SetSettingDword("LanguageID", 17);
        if (c.destroyed) utility.Destroy();
        UseScenario(ScenarioOf({"Completion=inline"}));
        DeleteFileA(m_journalPath.c_str());

        const RunResult run = RunBremtide();
        ASSERT_TRUE(run.finished) << c.what;
        EXPECT_EQ(0u, run.exitCode) << c.what;
        EXPECT_EQ(1u, JournalOf({"DrvCal4Start"}).size()) << c.what;
        EXPECT_EQ(264u, ReadWholeFile(kRecordPath).size()) << c.what;
        EXPECT_FALSE(RunOnceValueExists()) << c.what;
        EXPECT_EQ(17u, Setting("LanguageID")) << c.what << ": the run only reads the settings";
    }
}

TEST_F(RegistryRun, TheFirstRunCreatesTheThreeSettings) {
    UseScenario(ScenarioOf({"CalRequest=0"}));
    const RunResult run = RunBremtide();
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(0u, run.exitCode);
    EXPECT_EQ(0u, Setting("LanguageID"));
    EXPECT_EQ(0u, Setting("Window"));
    EXPECT_EQ(0u, Setting("MagicNo"));
    EXPECT_FALSE(RunOnceValueExists());
}

}  // namespace

// A standard user's logon (or an administrator's filtered one): the settings
// key and the Run key may only be read. The settings are read all the same,
// nothing is created, and the vendor's utility is recognised. (Without it the
// run asks for administrator rights: elevation_run_test.cpp.)
TEST_F(RegistryRun, AStandardUserReadsTheSettingsAndKeepsTheRunOnceValue) {
    UtilityWindow utility(kMagicNo);
    ASSERT_NE(0u, utility.Handle());
    DeleteSettingsKey();
    SetSettingDword("Window", utility.Handle());
    SetSettingDword("MagicNo", static_cast<DWORD>(kMagicNo));  // LanguageID missing: it is not created
    SetRunOnceValue();
    DeleteFileA(kRecordPath);
    UseScenario(ScenarioOf({"Completion=inline\nDelay=5"}));
    UseTestFolderAsTemp();
    RunResult run;
    {
        ReadOnlyForEveryone settings(kSettingsKey);
        ReadOnlyForEveryone runKey(kRunKey);
        ASSERT_TRUE(settings.Applied() && runKey.Applied());
        run = RunBremtide();
    }
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(0u, run.exitCode);
    DWORD language = 0;
    EXPECT_FALSE(GetSettingDword("LanguageID", &language)) << "nothing is created";
    EXPECT_TRUE(RunOnceValueExists());
    const std::string log = NewestRunLog();
    EXPECT_NE(std::string::npos, log.find("registry settings: HKLM\\SOFTWARE\\Corvanel may only be read "
                                          "(error 5): it is read as it is, and nothing missing is created"))
        << log;
    EXPECT_EQ(std::string::npos, log.find("cannot be written")) << "nothing was refused yet\n" << log;
    EXPECT_EQ(std::vector<std::string>(), DriverCalls());
    EXPECT_NE(std::string::npos, log.find("the vendor's touch utility is running"));
}

// Only the settings key may only be read: the record, the run-once value and
// the last run's status (its key made by an earlier run) are written all the
// same, and the log claims nothing it did not try.
TEST_F(RegistryRun, ASettingsKeyThatMayOnlyBeReadSaysNothingOfTheWritesThatSucceed) {
    SetSettingDword("Window", 0);
    HKEY status = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Corvanel\\Bremtide\\Status", 0, nullptr, 0,
                                              KEY_SET_VALUE, nullptr, &status, nullptr));
    RegCloseKey(status);
    SetRunOnceValue();
    DeleteFileA(kRecordPath);
    UseScenario(ScenarioOf({"Completion=inline\nDelay=5"}));
    UseTestFolderAsTemp();
    RunResult run;
    {
        ReadOnlyForEveryone settings(kSettingsKey);
        ASSERT_TRUE(settings.Applied());
        run = RunBremtide();
    }
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(0u, run.exitCode);
    EXPECT_EQ(264u, ReadWholeFile(kRecordPath).size());
    EXPECT_FALSE(RunOnceValueExists());
    const std::string log = NewestRunLog();
    EXPECT_NE(std::string::npos, log.find("registry settings: HKLM\\SOFTWARE\\Corvanel may only be read (error 5)"))
        << log;
    EXPECT_NE(std::string::npos, log.find("record written: handle ")) << log;
    EXPECT_NE(std::string::npos, log.find("run-once value BremtideOnce removed from the 32-bit view")) << log;
    EXPECT_NE(std::string::npos, log.find("run status written: outcome 1")) << log;
    for (const char* untrue : {"cannot be written", "administrator", "run-once value kept"})
        EXPECT_EQ(std::string::npos, log.find(untrue)) << untrue << "\n" << log;
}
