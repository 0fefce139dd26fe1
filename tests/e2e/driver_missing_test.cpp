// A whole run on a machine without the driver library (the driver package
// not installed yet, or removed), or with one that lacks operations of the
// table: the program starts, says why it can do nothing in its log and its
// event, keeps the run-once value and ends with exit code 0.
#include <cstdio>
#include <string>

#include "support/status_key.h"
#include "support/whole_run_fixture.h"

namespace {

class DriverMissing : public WholeRunTest {
protected:
    static std::string ProgramsFolder() {
        char program[MAX_PATH] = {};
        GetModuleFileNameA(nullptr, program, MAX_PATH);
        return std::string(program).substr(0, std::string(program).rfind('\\') + 1);
    }
    // bremtide.exe from `folder`, which is its current folder and its TEMP.
    static RunResult RunCopyIn(const std::string& folder) {
        SetEnvironmentVariableA("TMP", folder.c_str());
        SetEnvironmentVariableA("TEMP", folder.c_str());
        std::wstring command = L"\"" + Widened(folder + "bremtide.exe") + L"\"";
        STARTUPINFOW startup = {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION started = {};
        const BOOL ok = CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr,
                                       Widened(folder).c_str(), &startup, &started);
        SetEnvironmentVariableA("TMP", nullptr);
        SetEnvironmentVariableA("TEMP", nullptr);
        if (!ok) {
            ADD_FAILURE() << "bremtide.exe did not start: " << GetLastError();
            return RunResult();
        }
        CloseHandle(started.hThread);
        const RunResult run = WaitForBremtide(started.hProcess, 30000, GetTickCount());
        CloseHandle(started.hProcess);
        return run;
    }
};

}  // namespace

// The program alone in a folder of its own, which is also the current folder
// (the library is neither beside it nor in a system folder), or beside a
// library of that name that lacks operations of the table.
TEST_F(DriverMissing, TheRunStartsTellsItAndKeepsTheRunOnceValue) {
    const std::string bin = ProgramsFolder();
    const struct {
        const char* what;
        const char* library;  // beside the program, or none
        const char* logged;
        const char* found;  // what the library's table of exports showed, or ""
    } cases[] = {
        {"no library", nullptr,
         "the driver library vqlutility.dll cannot be loaded (error 126): it is missing; the driver package installs "
         "it: no controller can be reached, the run ends here",
         ""},
        {"a library without the table", "..\\partial-driver\\vqlutility.dll",
         "the driver library vqlutility.dll lacks operation 7 of its table (error 127): no controller can be reached, "
         "the run ends here",
         "driver library: operation 7: outside its table of exports"},
        // Windows may give an address for an ordinal in a gap that is no
        // function: only the library's table of exports tells.
        {"a library with a gap in its table", "..\\gap-driver\\vqlutility.dll",
         "the driver library vqlutility.dll lacks operation 21 of its table (error 127)",
         "driver library: operation 21: a gap in its table of exports"},
        {"a library whose table ends early", "..\\short-driver\\vqlutility.dll",
         "the driver library vqlutility.dll lacks operation 31 of its table (error 127)",
         "driver library: operation 31: outside its table of exports"},
    };
    for (const auto& c : cases) {
        SetRunOnceValue();  // armed afresh: every case is a first try
        const std::string folder = m_dir + c.what + "\\";
        CreateDirectoryA(folder.c_str(), nullptr);
        const std::string copy = folder + "bremtide.exe";
        ASSERT_TRUE(CopyFileA((bin + "bremtide.exe").c_str(), copy.c_str(), FALSE)) << c.what << ": " << GetLastError();
        if (c.library != nullptr) {
            ASSERT_TRUE(CopyFileA((bin + c.library).c_str(), (folder + "vqlutility.dll").c_str(), FALSE))
                << c.what << ": " << GetLastError();
        }
        const RunResult run = RunCopyIn(folder);

        ASSERT_TRUE(run.finished) << c.what;
        EXPECT_EQ(0u, run.exitCode) << c.what << ": the loader refused the program, or it failed";
        EXPECT_TRUE(Journal().empty()) << c.what;
        EXPECT_TRUE(RunOnceValueExists()) << c.what;
        EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(kRecordPath)) << c.what;
        const std::string log = NewestRunLog();
        EXPECT_NE(std::string::npos, log.find(c.logged)) << c.what << "\n" << log;
        EXPECT_NE(std::string::npos, log.find(c.found)) << c.what << "\n" << log;
        EXPECT_NE(std::string::npos, log.find("run-once value kept: the driver library vqlutility.dll")) << c.what;
        EXPECT_NE(std::string::npos, log.find("event 1009")) << c.what << ": a warning that it waits";
        EXPECT_NE(std::string::npos, log.find("tries: not counted as a try: it showed nobody anything")) << c.what;
        EXPECT_NE(std::string::npos, log.find("exit code 0")) << c.what;
        const StatusValues status = ReadStatus();
        EXPECT_EQ(10u, status.outcome) << c.what << ": the status's code\n" << RegQueryOfStatusKey();
        EXPECT_NE(std::string::npos, status.notDoneBecause.find("the driver library vqlutility.dll")) << c.what;
        DeleteStatusKey();
    }
}

// A tool installed before its driver package: five logons find no driver
// library, show nobody anything and spend no try; the sixth, with the
// library in place, calibrates and removes the value. One machine throughout.
TEST_F(DriverMissing, FiveLogonsWithoutTheLibrarySpendNoTryAndTheSixthCalibrates) {
    UseScenario(ScenarioOf({"Completion=inline"}));
    const std::string folder = m_dir + "installed first\\";
    CreateDirectoryA(folder.c_str(), nullptr);
    ASSERT_TRUE(CopyFileA((ProgramsFolder() + "bremtide.exe").c_str(), (folder + "bremtide.exe").c_str(), FALSE));
    for (int logon = 1; logon <= 5; ++logon) {
        const RunResult run = RunCopyIn(folder);
        ASSERT_TRUE(run.finished) << "logon " << logon;
        std::printf("[ figure   ] logon %d without the driver library took %.2f s\n", logon, run.elapsedMs / 1000.0);
        EXPECT_TRUE(RunOnceValueExists()) << "logon " << logon;
        EXPECT_EQ(0u, StoredTriesUsed(0)) << "logon " << logon << ": a logon that showed nothing spent a try";
        EXPECT_EQ(10u, ReadStatus().outcome) << "logon " << logon;
        EXPECT_TRUE(Journal().empty()) << "logon " << logon;
    }
    ASSERT_TRUE(CopyFileA((ProgramsFolder() + "vqlutility.dll").c_str(), (folder + "vqlutility.dll").c_str(), FALSE));
    const RunResult run = RunCopyIn(folder);
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(1u, JournalOf({"DrvCal4Start"}).size());
    EXPECT_EQ(264u, ReadWholeFile(kRecordPath).size());
    EXPECT_FALSE(RunOnceValueExists()) << NewestRunLog();
    EXPECT_EQ(1u, ReadStatus().outcome);
    EXPECT_EQ(0u, StoredTriesUsed(0)) << "the count starts afresh once the value is gone";
    DeleteStatusKey();
}
