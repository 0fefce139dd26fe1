// Whole runs on 64-bit Windows, where this 32-bit test program and
// bremtide.exe run under WOW64 (CTest runs it in a 64-bit Wine prefix): the
// machine's Run key has a 32-bit and a 64-bit view, and a 32-bit program's
// HKLM\SOFTWARE is SOFTWARE\Wow6432Node as the 64-bit view names it.
#include <string>
#include <vector>

#include "support/machine_registry.h"
#include "support/sim_fixture.h"
#include "support/utility_window.h"
#include "support/whole_run_fixture.h"

namespace {

const char kOtherProgramsRunName[] = "TouchTray";
// The settings key of 32-bit programs, and of 64-bit ones, as the 64-bit view names them.
const char kSettingsKeyOf32BitPrograms[] = "SOFTWARE\\Wow6432Node\\Corvanel";
const char kSettingsKeyOf64BitPrograms[] = "SOFTWARE\\Corvanel";
const char* const kSettingNames[] = {"LanguageID", "Window", "MagicNo"};
const LONG kMagicNo = 0x5EED1234;

struct View {
    const char* name;
    REGSAM flag;
};
const View kViews[] = {{"32-bit view", KEY_WOW64_32KEY}, {"64-bit view", KEY_WOW64_64KEY}};

// The data of a REG_SZ value of the Run key, or "" when there is none.
std::string RunValueText(REGSAM view, const char* name) {
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kRunKey, 0, KEY_QUERY_VALUE | view, &key) != ERROR_SUCCESS) return "";
    char data[MAX_PATH] = {};
    DWORD type = 0, size = sizeof data - 1;
    const bool ok = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data), &size) ==
                    ERROR_SUCCESS;
    RegCloseKey(key);
    return ok && type == REG_SZ ? std::string(data) : std::string();
}

void DeleteRunValue(REGSAM view, const char* name) {
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kRunKey, 0, KEY_SET_VALUE | view, &key) != ERROR_SUCCESS) return;
    RegDeleteValueA(key, name);
    RegCloseKey(key);
}

// Keys and values of the settings, by their 64-bit view names.
bool KeyExistsIn64BitView(const char* path) {
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

bool ReadDwordIn64BitView(const char* path, const char* name, DWORD* value) {
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS) return false;
    DWORD type = 0, size = sizeof *value;
    const bool ok = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size) ==
                        ERROR_SUCCESS &&
                    type == REG_DWORD;
    RegCloseKey(key);
    return ok;
}

void WriteDwordIn64BitView(const char* path, const char* name, DWORD value) {
    HKEY key;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return;
    RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    RegCloseKey(key);
}

class RegistryViews : public WholeRunTest {
protected:
    void SetUp() override {
        WholeRunTest::SetUp();
        BOOL wow64 = FALSE;
        IsWow64Process(GetCurrentProcess(), &wow64);
        ASSERT_TRUE(wow64) << "these runs need a 64-bit prefix: scripts/with-wine with BREMTIDE_WINEARCH=win64";
        ClearMachine();
    }
    void TearDown() override {
        ClearMachine();
        WholeRunTest::TearDown();
    }

    static void ClearMachine() {
        for (const View& view : kViews) {
            DeleteRunValue(view.flag, kRunOnceName);
            DeleteRunValue(view.flag, kOtherProgramsRunName);
        }
        RegDeleteKeyExA(HKEY_LOCAL_MACHINE, kSettingsKeyOf32BitPrograms, KEY_WOW64_64KEY, 0);
        RegDeleteKeyExA(HKEY_LOCAL_MACHINE, kSettingsKeyOf64BitPrograms, KEY_WOW64_64KEY, 0);
        DeleteFileA(kRecordPath);
    }

    RunResult RunOneInlineCalibration() {
        UseScenario(ScenarioOf({"Completion=inline"}));
        DeleteFileA(m_journalPath.c_str());
        return RunBremtide();
    }
};

// A 32-bit installer writes the run-once value into the 32-bit view, a 64-bit
// one (or a .reg file imported with the 64-bit regedit) into the 64-bit view.
TEST_F(RegistryViews, AFullRunRemovesTheRunOnceValueFromBothViewsAndNothingElse) {
    const struct {
        const char* what;
        bool in32BitView;
        bool in64BitView;
    } cases[] = {
        {"value in the 32-bit view", true, false},
        {"value in the 64-bit view", false, true},
        {"value in both views", true, true},
    };
    for (const auto& c : cases) {
        ClearMachine();
        for (const View& view : kViews) SetRunValue(view.flag, kOtherProgramsRunName);
        if (c.in32BitView) SetRunValue(KEY_WOW64_32KEY, kRunOnceName);
        if (c.in64BitView) SetRunValue(KEY_WOW64_64KEY, kRunOnceName);
        ASSERT_EQ(c.in32BitView, RunValueExists(KEY_WOW64_32KEY, kRunOnceName)) << c.what;
        ASSERT_EQ(c.in64BitView, RunValueExists(KEY_WOW64_64KEY, kRunOnceName))
            << c.what << ": the prefix does not keep two views of the Run key";

        const RunResult run = RunOneInlineCalibration();
        ASSERT_TRUE(run.finished) << c.what;
        EXPECT_EQ(0u, run.exitCode) << c.what;
        EXPECT_EQ(1u, JournalOf({"DrvCal4Start"}).size()) << c.what;
        EXPECT_EQ(264u, ReadWholeFile(kRecordPath).size()) << c.what;
        for (const View& view : kViews) {
            EXPECT_FALSE(RunValueExists(view.flag, kRunOnceName)) << c.what << ", " << view.name;
            EXPECT_TRUE(RunValueExists(view.flag, kOtherProgramsRunName))
                << c.what << ", " << view.name << ": another program's value must stay";
        }
    }
}

// The package's .reg sample, imported into the 64-bit view as a double click
// on 64-bit Windows does (the 64-bit regedit). reg's /reg:64 picks that view:
// Wine would start the 32-bit regedit for this 32-bit program.
TEST_F(RegistryViews, TheSampleRegFileRegistersTheValueThatAFullRunRemoves) {
    std::string sample = std::string("Z:") + BREMTIDE_SAMPLES_DIR + "/bremtide-runonce.reg";
    for (char& ch : sample)
        if (ch == '/') ch = '\\';
    std::string command = "reg.exe import \"" + sample + "\" /reg:64";
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    ASSERT_TRUE(CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                               &process))
        << command;
    const CScopedHandle thread(process.hThread);
    const CScopedHandle program(process.hProcess);
    WaitForSingleObject(program.Get(), 30000);
    ASSERT_EQ("\"C:\\Program Files\\Corvanel\\Bremtide\\bremtide.exe\"",
              RunValueText(KEY_WOW64_64KEY, kRunOnceName))
        << "no value from " << sample;
    EXPECT_FALSE(RunValueExists(KEY_WOW64_32KEY, kRunOnceName));

    const RunResult run = RunOneInlineCalibration();
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(0u, run.exitCode);
    for (const View& view : kViews) EXPECT_FALSE(RunValueExists(view.flag, kRunOnceName)) << view.name;
}

TEST_F(RegistryViews, TheFirstRunCreatesTheSettingsInTheThirtyTwoBitView) {
    const RunResult run = RunOneInlineCalibration();
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(0u, run.exitCode);
    for (const char* name : kSettingNames) {
        DWORD value = 99;
        EXPECT_TRUE(ReadDwordIn64BitView(kSettingsKeyOf32BitPrograms, name, &value)) << name;
        EXPECT_EQ(0u, value) << name;
    }
    EXPECT_FALSE(KeyExistsIn64BitView(kSettingsKeyOf64BitPrograms))
        << "the settings key must not appear among the 64-bit programs' keys";
}

// The vendor's 32-bit utility keeps Window and MagicNo in the 32-bit view; the
// same numbers among the 64-bit programs' keys are someone else's.
TEST_F(RegistryViews, TheRunningUtilityIsRecognisedFromTheThirtyTwoBitViewOnly) {
    const struct {
        const char* what;
        const char* settingsKey;
        bool recognised;
    } cases[] = {
        {"settings in SOFTWARE\\Wow6432Node\\Corvanel", kSettingsKeyOf32BitPrograms, true},
        {"settings in the 64-bit view's SOFTWARE\\Corvanel", kSettingsKeyOf64BitPrograms, false},
    };
    for (const auto& c : cases) {
        ClearMachine();
        for (const View& view : kViews) SetRunValue(view.flag, kRunOnceName);
        UtilityWindow utility(kMagicNo);
        ASSERT_NE(0u, utility.Handle());
        WriteDwordIn64BitView(c.settingsKey, "Window", utility.Handle());
        WriteDwordIn64BitView(c.settingsKey, "MagicNo", static_cast<DWORD>(kMagicNo));

        const RunResult run = RunOneInlineCalibration();
        ASSERT_TRUE(run.finished) << c.what;
        EXPECT_EQ(0u, run.exitCode) << c.what;
        EXPECT_EQ(c.recognised ? 0u : 1u, JournalOf({"DrvCal4Start"}).size()) << c.what;
        for (const View& view : kViews)
            EXPECT_EQ(c.recognised, RunValueExists(view.flag, kRunOnceName))
                << c.what << ", " << view.name << ": an early end leaves the value for the next logon";
    }
}

}  // namespace
