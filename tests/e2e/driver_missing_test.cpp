// A whole run on a machine without the driver library (the driver package
// not installed yet, or removed): the program starts, says why it can do
// nothing in its log and its event, keeps the run-once value and ends with
// exit code 0.
#include <string>

#include "support/whole_run_fixture.h"

namespace {

class DriverMissing : public WholeRunTest {};

std::wstring Widen(const std::string& text) {
    return std::wstring(text.begin(), text.end());  // the test's folder is plain ASCII
}

}  // namespace

TEST_F(DriverMissing, TheRunStartsTellsItAndKeepsTheRunOnceValue) {
    // The program alone in a folder of its own, which is also the current
    // folder: the library is neither beside it nor in a system folder.
    char program[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, program, MAX_PATH);
    std::string built(program);
    built = built.substr(0, built.rfind('\\') + 1) + "bremtide.exe";
    const std::string copy = m_dir + "bremtide.exe";
    ASSERT_TRUE(CopyFileA(built.c_str(), copy.c_str(), FALSE)) << GetLastError();
    SetEnvironmentVariableA("TMP", m_dir.c_str());
    SetEnvironmentVariableA("TEMP", m_dir.c_str());
    std::wstring command = L"\"" + Widen(copy) + L"\"";
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started = {};
    const BOOL ok = CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, Widen(m_dir).c_str(),
                                   &startup, &started);
    SetEnvironmentVariableA("TMP", nullptr);
    SetEnvironmentVariableA("TEMP", nullptr);
    ASSERT_TRUE(ok) << GetLastError();
    CloseHandle(started.hThread);
    const RunResult run = WaitForBremtide(started.hProcess, 30000, GetTickCount());
    CloseHandle(started.hProcess);

    ASSERT_TRUE(run.finished);
    EXPECT_EQ(0u, run.exitCode) << "the loader refused the program";
    EXPECT_TRUE(Journal().empty());
    EXPECT_TRUE(RunOnceValueExists());
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(kRecordPath));
    const std::string log = ReadWholeFile(m_dir + "Bremtide.log");
    EXPECT_NE(std::string::npos, log.find("the driver library vqlutility.dll cannot be loaded (error 126): it is "
                                          "missing; the driver package installs it: no controller can be reached, "
                                          "the run ends here")) << log;
    EXPECT_NE(std::string::npos, log.find("run-once value kept: the driver library vqlutility.dll cannot be loaded"))
        << log;
    EXPECT_NE(std::string::npos, log.find("event 1001")) << log;
    EXPECT_NE(std::string::npos, log.find("exit code 0")) << log;
}
