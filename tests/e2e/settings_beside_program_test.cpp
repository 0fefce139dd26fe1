// A start at logon: Windows starts the program with the Windows folder as
// its current folder. The settings files installed beside the program are
// read from there, and the log says so.
#include <windows.h>

#include <string>
#include <vector>

#include "support/whole_run_fixture.h"

namespace {

std::string ThisProgramsFolder() {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    const std::string folder(path);
    return folder.substr(0, folder.rfind('\\') + 1);
}

// A copy of bremtide.exe and the driver library in a folder of the test's own,
// with the sample settings files beside them: an installed program.
class SettingsBesideProgram : public WholeRunTest {
protected:
    void SetUp() override {
        WholeRunTest::SetUp();
        m_program = m_dir + "Program Files\\Bremtide\\";
        CreateDirectoryA((m_dir + "Program Files").c_str(), nullptr);
        CreateDirectoryA(m_program.c_str(), nullptr);
        for (const char* file : {"bremtide.exe", "vqlutility.dll"})
            ASSERT_TRUE(CopyFileA((ThisProgramsFolder() + file).c_str(), (m_program + file).c_str(), FALSE)) << file;
        for (const char* file : {"touch_e.ini", "Touch.ini", "profile.txt", "Logo.bmp", "Logo1.bmp"})
            ASSERT_TRUE(WriteWholeFile(m_program + file,
                                       ReadWholeFile(std::string(BREMTIDE_SAMPLES_DIR) + "/" + file)))
                << file;
        SetEnvironmentVariableA("TMP", m_dir.c_str());
        SetEnvironmentVariableA("TEMP", m_dir.c_str());
    }
    void TearDown() override {
        SetEnvironmentVariableA("TMP", nullptr);
        SetEnvironmentVariableA("TEMP", nullptr);
        WholeRunTest::TearDown();
    }

    // The installed copy, started as Windows starts it at logon.
    RunResult RunFromTheWindowsFolder() {
        char windows[MAX_PATH] = {};
        GetWindowsDirectoryA(windows, MAX_PATH);
        std::string command = "\"" + m_program + "bremtide.exe\"";
        STARTUPINFOA startup = {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process = {};
        const DWORD start = GetTickCount();
        if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, windows, &startup, &process)) {
            ADD_FAILURE() << "bremtide.exe did not start: " << GetLastError();
            return RunResult();
        }
        CloseHandle(process.hThread);
        const CScopedHandle owned(process.hProcess);
        return WaitForBremtide(owned.Get(), 60000, start);
    }

    std::string m_program;
};

}  // namespace

TEST_F(SettingsBesideProgram, AreReadFromBesideTheProgramWhenTheCurrentFolderIsTheWindowsFolder) {
    UseScenario(ScenarioOf({"Completion=inline\nDelay=5"}));
    const RunResult run = RunFromTheWindowsFolder();
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(0u, run.exitCode);
    EXPECT_FALSE(RunOnceValueExists());

    const std::string log = ReadWholeFile(m_dir + "Bremtide.log");
    const std::string beside = " (beside the program, not in the current folder): read, ";
    for (const std::string& line :
         {std::string("current folder C:\\windows\r\n"), "language file " + m_program + "touch_e.ini" + beside +
                                                "156 of the 156 texts from it\r\n",
          "appearance file " + m_program + "Touch.ini" + beside, "profile text " + m_program + "profile.txt" + beside,
          "bitmap \"Logo1.bmp\", not in C:\\windows: loaded from beside the program, " + m_program +
              "Logo1.bmp\r\n",
          "bitmap \"Logo.bmp\", not in C:\\windows: loaded from beside the program, " + m_program +
              "Logo.bmp\r\n"})
        EXPECT_NE(std::string::npos, log.find(line)) << line << "\n" << log;
    EXPECT_EQ(std::string::npos, log.find("missing")) << log;
}
