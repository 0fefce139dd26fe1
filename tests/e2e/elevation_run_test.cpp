// Whole runs on a logon without the rights to save the work, as UAC gives an
// administrator's Run entries: the Run key and the settings key may only be
// read (their access lists, which Wine checks). Wine has no UAC, and its
// "runas" starts the program with the same rights, so the elevated start
// lacks them too: it must not ask again. Toolhelp's snapshots give each
// process's parent, which shows how many starts there were and who made them.
#include <windows.h>

#include <sddl.h>

#include <algorithm>
#include <cwchar>
#include <map>
#include <string>

#include "app/elevation.h"
#include "support/machine_registry.h"
#include "support/sim_fixture.h"
#include "support/whole_run_fixture.h"

namespace {

class ElevationRun : public WholeRunTest {
protected:
    void SetUp() override {
        WholeRunTest::SetUp();
        UseTestFolderAsTemp();
    }

    std::string Log() const { return NewestRunLog(); }
    static size_t Count(const std::string& text, const std::string& what) {
        size_t count = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
        return count;
    }
};

}  // namespace

// The run without the rights starts the program once more, elevated, closes
// its controllers and ends before that start calibrates; the elevated start,
// marked, does the job and never asks again: two starts in all.
TEST_F(ElevationRun, ALogonWithoutTheRightsStartsOnceMoreElevatedAndThatStartNeverAsksAgain) {
    UseScenario(ScenarioOf({"Completion=inline\nDelay=5"}));
    std::map<DWORD, DWORD> starts;
    {
        ReadOnlyForEveryone settings(kSettingsKey);
        ReadOnlyForEveryone runKey(kRunKey);
        ASSERT_TRUE(settings.Applied() && runKey.Applied());
        starts = RunWithItsStarts();
    }
    ASSERT_EQ(2u, starts.size()) << "the first start and exactly one elevated start";
    const DWORD first = std::find_if(starts.begin(), starts.end(), [](const std::pair<const DWORD, DWORD>& s) {
                            return s.second == GetCurrentProcessId();
                        })->first;
    for (const auto& start : starts) {
        if (start.first == first) continue;
        EXPECT_EQ(first, start.second) << "the elevated start is the first one's";
    }

    // The first start opened and closed its controller before anything was
    // calibrated; the elevated start calibrated it once.
    const std::vector<std::string> journal = Journal();
    ASSERT_EQ(1u, JournalOf({"DrvCal4Start"}).size());
    const auto firstClose = std::find_if(journal.begin(), journal.end(),
                                         [](const std::string& line) { return line.rfind("DrvClose", 0) == 0; });
    const auto calibration = std::find_if(journal.begin(), journal.end(),
                                          [](const std::string& line) { return line.rfind("DrvCal4Start", 0) == 0; });
    EXPECT_LT(firstClose - journal.begin(), calibration - journal.begin()) << "two runs at the controllers at once";
    // Each start's library gives the same handle: each opened and closed its own.
    EXPECT_EQ(2u, JournalOf({"DrvEnumControllers"}).size());
    EXPECT_EQ(2u, JournalOf({"DrvOpen"}).size());
    EXPECT_EQ(2u, JournalOf({"DrvClose"}).size());
    EXPECT_EQ(264u, ReadWholeFile(kRecordPath).size()) << "the elevated start saved the record";

    // Each start leaves a log of its own, and each names the other's.
    const DWORD elevated = std::find_if(starts.begin(), starts.end(), [&](const std::pair<const DWORD, DWORD>& s) {
                               return s.first != first;
                           })->first;
    const std::string folder = MachineLogFolder();
    const std::vector<std::string> logs = RunLogsIn(folder);
    ASSERT_EQ(2u, logs.size());
    const std::string firstsName = "-pid" + std::to_string(first) + ".log";
    const std::string elevatedsName = "-pid" + std::to_string(elevated) + ".log";
    const bool firstIsOlder = logs[0].find(firstsName) != std::string::npos;
    EXPECT_TRUE(firstIsOlder) << logs[0] << " " << logs[1] << ": the names sort by time";
    const std::string firstLog = firstIsOlder ? logs[0] : logs[1];
    const std::string elevatedLog = firstIsOlder ? logs[1] : logs[0];
    EXPECT_NE(std::string::npos, elevatedLog.find(elevatedsName)) << elevatedLog;
    const std::string firstsText = ReadWholeFile(folder + firstLog);
    EXPECT_NE(std::string::npos, firstsText.find("asking for administrator rights")) << firstsText;
    EXPECT_NE(std::string::npos, firstsText.find("the elevated start's log: " + folder + elevatedLog + "\r\n"))
        << firstsText;
    EXPECT_NE(std::string::npos, ReadWholeFile(folder + elevatedLog)
                                     .find("the log of the start that handed over (process " + std::to_string(first) +
                                           "): " + folder + firstLog + "\r\n"))
        << ReadWholeFile(folder + elevatedLog);

    // Under Wine the elevated start lacks the rights as well: it says so, asks
    // no more, and keeps the value. Its log is the newest, with one event.
    EXPECT_TRUE(RunOnceValueExists());
    const std::string log = Log();
    EXPECT_NE(std::string::npos, log.find("started with the elevated start's marker, and the token is elevated")) << log;
    EXPECT_NE(std::string::npos, log.find("for the start that handed over (process " + std::to_string(first) + ") to end"))
        << log;
    EXPECT_NE(std::string::npos, log.find("although started elevated for them; no second prompt")) << log;
    EXPECT_EQ(0u, Count(log, "asking for administrator rights")) << log;
    EXPECT_NE(std::string::npos, log.find("run-once value BremtideOnce stays in the 32-bit view: HKLM\\SOFTWARE"
                                          "\\Microsoft\\Windows\\CurrentVersion\\Run cannot be opened for "
                                          "writing (error 5)")) << log;
    EXPECT_NE(std::string::npos, log.find("run-once value kept: it cannot be removed")) << log;
    EXPECT_EQ(1u, Count(log, "event 1001")) << log;
}

// Nothing to calibrate: no prompt, one start, and the log says why.
TEST_F(ElevationRun, NoPromptWhenNoControllerAsksForCalibration) {
    UseScenario(ScenarioOf({"CalRequest=0"}));
    std::map<DWORD, DWORD> starts;
    {
        ReadOnlyForEveryone runKey(kRunKey);
        ASSERT_TRUE(runKey.Applied());
        starts = RunWithItsStarts();
    }
    EXPECT_EQ(1u, starts.size());
    EXPECT_TRUE(RunOnceValueExists());
    EXPECT_NE(std::string::npos, Log().find("no prompt: no controller was about to be calibrated")) << Log();
}

// A first start whose controller takes 35 s to close: the elevated start
// begins only once that start has ended, waiting for the process itself, and
// does the job.
TEST_F(ElevationRun, TheElevatedStartBeginsOnlyOnceASlowlyClosingFirstStartHasEnded) {
    UseScenario(ScenarioOf({"Completion=inline\nDelay=5\nCloseMs=35000"}));
    std::map<DWORD, DWORD> starts;
    {
        ReadOnlyForEveryone runKey(kRunKey);
        ASSERT_TRUE(runKey.Applied());
        starts = RunWithItsStarts(200000);
    }
    ASSERT_EQ(2u, starts.size());
    const std::vector<std::string> journal = Journal();
    ASSERT_EQ(1u, JournalOf({"DrvCal4Start"}).size()) << "the elevated start calibrated";
    const auto firstClose = std::find_if(journal.begin(), journal.end(),
                                         [](const std::string& line) { return line.rfind("DrvClose", 0) == 0; });
    const auto secondOpen = std::find_if(firstClose, journal.end(),
                                         [](const std::string& line) { return line.rfind("DrvEnumControllers", 0) == 0; });
    EXPECT_NE(journal.end(), secondOpen) << "the elevated start began before the first one had closed";
    EXPECT_EQ(264u, ReadWholeFile(kRecordPath).size());
    const std::string log = Log();
    const size_t waited = log.find("waited ");
    ASSERT_NE(std::string::npos, waited) << log;
    EXPECT_GE(std::stoul(log.substr(waited + 7)), 30000ul) << "the wait outlasted the close: " << log;
    EXPECT_NE(std::string::npos, log.find("for the start that handed over (process ")) << log;
}

// A controller that asks only when the sequence asks again (0 at discovery,
// then 1) gets its prompt just before its calibration, and the start that
// asked calibrates nothing.
TEST_F(ElevationRun, ARequestThatTurnsToOneLaterGetsItsPrompt) {
    UseScenario(ScenarioOf({"Completion=inline\nDelay=5\nCalRequest=0,1"}));
    std::map<DWORD, DWORD> starts;
    {
        ReadOnlyForEveryone runKey(kRunKey);
        ASSERT_TRUE(runKey.Applied());
        starts = RunWithItsStarts();
    }
    EXPECT_EQ(2u, starts.size()) << "no elevated start: the prompt went by discovery's answer";
    EXPECT_EQ(1u, JournalOf({"DrvCal4Start"}).size());
}

// A marker typed by hand names no start that handed over, and the log says
// what the token shows; it asks no more.
TEST_F(ElevationRun, AHandTypedMarkerIsToldAsSuch) {
    UseScenario(ScenarioOf({"Completion=inline\nDelay=5"}));
    std::map<DWORD, DWORD> starts;
    {
        ReadOnlyForEveryone runKey(kRunKey);
        ASSERT_TRUE(runKey.Applied());
        starts = RunWithItsStarts(60000, "/elevated-start");
    }
    EXPECT_EQ(1u, starts.size()) << "a marked start asked again";
    const std::string log = Log();
    EXPECT_NE(std::string::npos, log.find("started with the elevated start's marker, and the token is elevated")) << log;
    EXPECT_NE(std::string::npos, log.find("the marker names no start that handed over")) << log;
}

// A marker typed by hand (or by another program) that names a process which
// is not a start handing over to this one: a run of the tool still going, or
// another program. The start waits for neither and does what a start without
// the marker does: beside the run still going it ends at once (no second
// calibration, no second run's end, the other run's log left alone); beside
// another program it does the job once, and its log says why it did not wait.
TEST_F(ElevationRun, AMarkerNamingNoStartHandingOverChangesNothing) {
    UseScenario(ScenarioOf({"Completion=posted\nDelay=1500"}));
    const struct {
        const char* what;
        bool besideARun;
    } cases[] = {{"a run of the tool still going", true}, {"another program", false}};
    for (const auto& c : cases) {
        DeleteFileA(m_journalPath.c_str());
        DeleteFileA((m_dir + "Bremtide.log").c_str());
        const DWORD begun = GetTickCount();
        const CScopedHandle first(c.besideARun ? StartBremtide() : CScopedHandle());
        const DWORD named = c.besideARun ? GetProcessId(first.Get()) : GetCurrentProcessId();
        if (c.besideARun) Sleep(300);
        const DWORD marked = GetTickCount();
        const CScopedHandle second = StartBremtide("/elevated-start " + std::to_string(named));
        const RunResult secondRun = WaitForBremtide(second.Get(), 60000, marked);
        ASSERT_TRUE(secondRun.finished) << c.what;
        if (c.besideARun) {
            EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(first.Get(), 0)) << c.what << ": the marked start waited for the run";
            ASSERT_TRUE(WaitForBremtide(first.Get(), 60000, begun).finished) << c.what;
        }
        EXPECT_EQ(1u, JournalOf({"DrvCal4Start"}).size()) << c.what;
        EXPECT_EQ(1u, JournalOf({"DrvEnumControllers"}).size()) << c.what;
        const std::string log = Log();
        EXPECT_EQ(1u, Count(log, "exit code 0")) << c.what << ": one run's log\n" << log;
        EXPECT_EQ(0u, Count(log, "waited ")) << c.what << "\n" << log;
        EXPECT_EQ(c.besideARun ? 0u : 1u, Count(log, "the marker names process " + std::to_string(named) +
                                                          ", which is not a start of Bremtide handing over"))
            << c.what << "\n" << log;
    }
}

// An elevated start under another account than the first start's (the
// credentials given at the prompt) may not open that start's process: it
// waits for the run's mutex instead, and once the first start lets it go,
// does the job. The first start is a process made with an access list that
// lets nobody open it, as another account's would be.
TEST_F(ElevationRun, AnElevatedStartThatCannotOpenTheFirstStartWaitsForTheRunsMutexThenDoesTheJob) {
    UseScenario(ScenarioOf({"Completion=inline\nDelay=5"}));
    wchar_t program[MAX_PATH];
    ASSERT_NE(0u, GetModuleFileNameW(nullptr, program, MAX_PATH));
    PSECURITY_DESCRIPTOR nobody = nullptr;  // an empty list: nobody may open it
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA("D:P", SDDL_REVISION_1, &nobody, nullptr));
    SECURITY_ATTRIBUTES closed = {sizeof closed, nobody, FALSE};
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION other = {};
    std::wstring line = L"\"" + std::wstring(program) + L"\" --gtest_list_tests";
    const BOOL made =
        CreateProcessW(nullptr, &line[0], &closed, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr, &startup, &other);
    LocalFree(nobody);
    ASSERT_TRUE(made);
    const CScopedHandle otherProcess(other.hProcess), otherThread(other.hThread);
    ASSERT_EQ(nullptr, OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, other.dwProcessId)) << "the first start's process opened";

    const elevation::CHandOverProof proof(other.dwProcessId);
    ASSERT_TRUE(proof.Made()) << proof.Error();
    CScopedHandle runMutex(CreateMutexA(nullptr, FALSE, "Global\\BremtideCalibrationRun"));
    ASSERT_TRUE(runMutex.IsOpen());
    const DWORD begun = GetTickCount();
    const CScopedHandle elevated = StartBremtide("/elevated-start " + std::to_string(other.dwProcessId));
    ASSERT_TRUE(elevated.IsOpen());
    EXPECT_TRUE(proof.WaitUntilTaken(30000)) << "the elevated start took no proof";
    const DWORD heldMs = 2000;
    Sleep(heldMs);
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(elevated.Get(), 0)) << "the elevated start ended beside the run";
    EXPECT_TRUE(JournalOf({"DrvEnumControllers"}).empty()) << "the elevated start began beside the run";
    runMutex.Close();
    const RunResult run = WaitForBremtide(elevated.Get(), 60000, begun);
    TerminateProcess(otherProcess.Get(), 0);
    ASSERT_TRUE(run.finished);
    EXPECT_GE(run.elapsedMs, heldMs);
    EXPECT_EQ(1u, JournalOf({"DrvCal4Start"}).size()) << "the elevated start did not do the job";
    EXPECT_EQ(264u, ReadWholeFile(kRecordPath).size());
    const std::string log = Log();
    EXPECT_NE(std::string::npos, log.find("the start that handed over (process " + std::to_string(other.dwProcessId) +
                                          ") cannot be waited for (error 5): its run's mutex is waited for instead"))
        << log;
}
