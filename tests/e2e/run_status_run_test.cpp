// Whole runs and the last run's status in the machine's registry, each read
// back as a fleet's rule reads it and as a technician types `reg query`.
#include <string>
#include <vector>

#include "build_facts.h"
#include "support/machine_registry.h"
#include "support/status_key.h"
#include "support/utility_window.h"
#include "support/whole_run_fixture.h"

namespace {

std::string UtcNowText() {
    SYSTEMTIME now;
    GetSystemTime(&now);
    char text[32];
    wsprintfA(text, "%04u-%02u-%02uT%02u:%02u:%02uZ", now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute,
              now.wSecond);
    return text;
}

std::string Lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += "\n  " + line;
    return text;
}

class RunStatusRun : public StatusRunTest {
protected:
    // The status after a run, with `reg query` of the key, which must show
    // the same code.
    StatusValues StatusAfterRun(const char* what) {
        const StatusValues status = ReadStatus();
        m_regQuery = RegQueryOfStatusKey();
        if (status.hasOutcome) {
            char shown[48];
            wsprintfA(shown, "REG_DWORD    0x%lx", status.outcome);
            EXPECT_NE(std::string::npos, m_regQuery.find("Outcome    " + std::string(shown)))
                << what << ": reg query shows\n" << m_regQuery;
        }
        return status;
    }
    std::string Log() const { return NewestRunLog(); }

    std::string m_regQuery;
};

}  // namespace

TEST_F(RunStatusRun, EachRunLeavesItsCodeTimeAndControllers) {
    const struct {
        const char* what;
        std::vector<std::string> controllers;
        DWORD outcome;
        std::vector<std::string> lines;
        const char* notDone;  // words of NotDoneBecause, "" when done
    } cases[] = {
        {"the job done", {"Completion=inline", "Completion=inline\nCalRequest=0"}, 1,
         {"calibrated and recorded: dev1", "not asking: dev2"}, ""},
        {"a failed calibration and a controller dropped", {"Completion=inline\nEnding=fail", "Fail=GetBlockC"}, 2,
         {"ended without success: dev1", "dropped at discovery (DrvGetBlockC failed): dev2"}, "dropped at discovery"},
        {"no controller: waiting for one", {}, 11, {}, "no controller was found"},
    };
    for (const auto& c : cases) {
        SetRunOnceValue();
        UseScenario(ScenarioOf(c.controllers));
        const std::string before = UtcNowText();
        const RunResult run = RunBremtide();
        const std::string after = UtcNowText();
        ASSERT_TRUE(run.finished) << c.what;
        const StatusValues status = StatusAfterRun(c.what);
        ASSERT_TRUE(status.hasOutcome) << c.what << "\n" << Log();
        EXPECT_EQ(c.outcome, status.outcome) << c.what << "\n" << m_regQuery;
        EXPECT_EQ(c.lines, status.controllers) << c.what << ":" << Lines(status.controllers);
        EXPECT_NE(std::string::npos, status.notDoneBecause.find(c.notDone)) << c.what << ": " << status.notDoneBecause;
        EXPECT_EQ(c.notDone[0] == '\0', status.notDoneBecause.empty()) << c.what << ": " << status.notDoneBecause;
        EXPECT_TRUE(before <= status.endedAt && status.endedAt <= after)
            << c.what << ": " << before << " <= " << status.endedAt << " <= " << after;
        EXPECT_EQ(BREMTIDE_VERSION_TEXT, status.version) << c.what;
        EXPECT_EQ(MachineLogFolder() + RunLogsIn(MachineLogFolder()).back(), status.runLog) << c.what;
        EXPECT_NE(std::string::npos, Log().find("run status written: outcome ")) << c.what;
        // On 64-bit Windows the key is in the 32-bit view, beside the vendor's
        // settings: Wow6432Node in the 64-bit regedit.
        BOOL wow64 = FALSE;
        IsWow64Process(GetCurrentProcess(), &wow64);
        if (wow64) {
            HKEY key = nullptr;
            EXPECT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Wow6432Node\\Corvanel\\Bremtide\\Status",
                                                   0, KEY_READ | KEY_WOW64_64KEY, &key)) << c.what;
            if (key != nullptr) RegCloseKey(key);
            EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Corvanel\\Bremtide\\Status", 0,
                                                          KEY_READ | KEY_WOW64_64KEY, &key)) << c.what;
        }
    }
}

// Three tries are allowed (TriesAllowed missing): the first two runs of a
// controller that fails keep the run-once value, the third spends the tries.
TEST_F(RunStatusRun, AControllerThatFailsSpendsTheTriesOnTheThirdRun) {
    UseScenario(ScenarioOf({"Completion=inline\nEnding=fail", "Completion=inline"}));
    const struct {
        DWORD outcome;
        DWORD triesUsed;
        bool valueStays;
    } runs[] = {{2, 1, true}, {2, 2, true}, {3, 0, false}};  // the count starts afresh once the value is gone
    int number = 0;
    for (const auto& r : runs) {
        ++number;
        ASSERT_TRUE(RunBremtide().finished) << "run " << number;
        const StatusValues status = StatusAfterRun("a controller that fails");
        EXPECT_EQ(r.outcome, status.outcome) << "run " << number << "\n" << m_regQuery;
        ASSERT_TRUE(status.hasTries) << "run " << number;
        EXPECT_EQ(r.triesUsed, status.triesUsed) << "run " << number;
        EXPECT_EQ(StoredTriesUsed(), status.triesUsed) << "run " << number << ": the status's tries are the tool key's";
        EXPECT_EQ(3u, status.triesAllowed) << "run " << number;
        EXPECT_EQ((std::vector<std::string>{"ended without success: dev1", "calibrated and recorded: dev2"}),
                  status.controllers)
            << "run " << number;
        EXPECT_EQ(r.valueStays, RunOnceValueExists()) << "run " << number;
        EXPECT_NE(std::string::npos, status.notDoneBecause.find("a calibration ended without success"))
            << "run " << number << ": " << status.notDoneBecause;
    }
}

TEST_F(RunStatusRun, BesideTheVendorsUtilityTheCodeSaysSo) {
    UtilityWindow utility(0x5EED1234);
    SetSettingDword("Window", utility.Handle());
    SetSettingDword("MagicNo", 0x5EED1234);
    UseScenario(ScenarioOf({"Completion=inline"}));
    const RunResult run = RunBremtide();
    SetSettingDword("MagicNo", 0);
    ASSERT_TRUE(run.finished);
    const StatusValues status = StatusAfterRun("beside the utility");
    EXPECT_EQ(6u, status.outcome) << m_regQuery;
    EXPECT_EQ(std::vector<std::string>(), status.controllers);
    EXPECT_TRUE(Journal().empty()) << "the driver library is never called";
}

// A standard user's run: every key of the tool's may only be read (Wine has
// no UAC; its access lists stand in). It writes nothing into the status and
// says so; the last status stays as it was. No controller asks, so there is
// no prompt for administrator rights.
TEST_F(RunStatusRun, AStandardUsersRunLeavesTheLastStatusAsItWas) {
    UseScenario(ScenarioOf({"Completion=inline\nCalRequest=0"}));
    SetRunOnceValue();
    ASSERT_TRUE(RunBremtide().finished);
    const StatusValues last = StatusAfterRun("the administrator's run");
    ASSERT_TRUE(last.hasOutcome) << Log();

    SetRunOnceValue();
    UseScenario(ScenarioOf({"Completion=inline\nCalRequest=0", "Fail=GetBlockC"}));
    RunResult run;
    {
        ReadOnlyForEveryone settings(kSettingsKey);
        ReadOnlyForEveryone tool("SOFTWARE\\Corvanel\\Bremtide");
        ReadOnlyForEveryone statusKey(kStatusKey);
        ReadOnlyForEveryone runKey(kRunKey);
        ASSERT_TRUE(settings.Applied() && tool.Applied() && statusKey.Applied() && runKey.Applied());
        run = RunBremtide();
    }
    ASSERT_TRUE(run.finished);
    const StatusValues status = StatusAfterRun("a standard user's run");
    EXPECT_EQ(last.outcome, status.outcome) << m_regQuery;
    EXPECT_EQ(last.endedAt, status.endedAt);
    EXPECT_EQ(last.controllers, status.controllers);
    const std::string log = Log();
    EXPECT_NE(std::string::npos, log.find("run status not written: HKLM\\SOFTWARE\\Corvanel\\Bremtide\\Status may not "
                                          "be written (error 5): a run without administrator rights leaves the last "
                                          "status as it was"))
        << log;
}

// A user who may write the vendor's key made the tool's key before the
// first run, with a count of a single try, and a status with the code of a
// job done, keeping a handle to it with write access through the run. The
// run counts as if neither were there, and what the user writes through the
// old handle afterwards is nowhere a reader looks.
TEST_F(RunStatusRun, AForgersKeysNeverKeepTheirCodeOrTheirCount) {
    const std::string forger = "O:S-1-5-21-1004336348-1177238915-682003330-1001D:(A;CI;KA;;;BU)(A;CI;KA;;;BA)";
    DeleteToolKey();
    SetRunValue(0, kRunOnceName);
    ForgedKey tool(kToolKeyOfTests, forger.c_str(), {{"TriesAllowed", 1}, {"TriesUsed", 0}});
    ForgedKey status(kStatusKey, forger.c_str(), {{"Outcome", 1}});
    ASSERT_TRUE(tool.Made() && status.Made());
    UseScenario(ScenarioOf({"Completion=inline\nEnding=fail"}));
    ASSERT_TRUE(RunBremtide().finished);
    EXPECT_NE(ERROR_SUCCESS, status.WriteThroughOldHandle("Outcome", 1));
    EXPECT_NE(ERROR_SUCCESS, tool.WriteThroughOldHandle("TriesUsed", 3));

    const StatusValues after = StatusAfterRun("after the forger's keys");
    const std::string log = Log();
    EXPECT_EQ(2u, after.outcome) << m_regQuery << log;
    EXPECT_EQ(1u, after.triesUsed);
    EXPECT_EQ(3u, after.triesAllowed) << "the forged count of a single try was taken";
    EXPECT_TRUE(RunOnceValueExists()) << "removed on a forged last try";
    EXPECT_EQ(1u, StoredTriesUsed());
    EXPECT_NE(std::string::npos, log.find("is not the tool's own (owned by S-1-5-21-1004336348-")) << log;
    EXPECT_NE(std::string::npos, log.find("deleted with its subkeys and made anew, protected, without its values"))
        << log;
    const StatusKeyAccess access = ReadKeyAccess(kToolKeyOfTests);
    EXPECT_TRUE(access.listProtected);
    EXPECT_FALSE(access.usersWrite);
    EXPECT_EQ("S-1-5-32-544", access.owner);
}

// The first run writes the status at its end; the second, which ends at
// once, writes nothing.
TEST_F(RunStatusRun, ASecondInstanceWritesNothing) {
    UseScenario(ScenarioOf({"Completion=posted\nDelay=400", "Completion=posted\nDelay=400"}));
    StatusValues afterSecond;
    const SideBySide runs =
        RunASecondStartBeside(300, [&] { afterSecond = StatusAfterRun("after the second instance"); });
    ASSERT_TRUE(runs.second.finished && runs.first.finished);
    ASSERT_TRUE(runs.firstOutlivedSecond) << "the second ended after the first: nothing was shown";
    EXPECT_FALSE(afterSecond.keyExists) << "the second instance wrote the status:\n" << m_regQuery;
    const StatusValues afterFirst = StatusAfterRun("after the first");
    EXPECT_EQ(1u, afterFirst.outcome) << m_regQuery;
    EXPECT_EQ((std::vector<std::string>{"calibrated and recorded: dev1", "calibrated and recorded: dev2"}),
              afterFirst.controllers);
}
