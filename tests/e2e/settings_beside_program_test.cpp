// A start at logon: Windows starts the program with a folder of the system
// (the Windows folder, or the system folder) as its current folder. The settings files installed beside the program are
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
        CreateDirectoryA((m_dir + "Program Files").c_str(), nullptr);
        m_program = m_dir + "Program Files\\Bremtide\\";
        Install(std::wstring(m_program.begin(), m_program.end()));
        UseTestFolderAsTemp();
    }

    static void Install(const std::wstring& folder) {
        CreateDirectoryW(folder.c_str(), nullptr);
        const std::string from = ThisProgramsFolder();
        for (const char* file : {"bremtide.exe", "vqlutility.dll"}) {
            const std::wstring name(file, file + std::char_traits<char>::length(file));
            ASSERT_TRUE(CopyFileW(std::wstring(from.begin(), from.end()).append(name).c_str(),
                                  (folder + name).c_str(), FALSE))
                << file;
        }
        for (const char* file : {"touch_e.ini", "Touch.ini", "profile.txt", "Logo.bmp", "Logo1.bmp"}) {
            const std::string bytes = ReadWholeFile(std::string(BREMTIDE_SAMPLES_DIR) + "/" + file);
            const std::wstring name(file, file + std::char_traits<char>::length(file));
            const HANDLE out = CreateFileW((folder + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
            ASSERT_NE(INVALID_HANDLE_VALUE, out) << file;
            DWORD written = 0;
            WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
            CloseHandle(out);
        }
    }

    // The copy installed in `folder`, started in `current` as Windows starts
    // it at logon.
    static RunResult RunFrom(const std::wstring& folder, const std::wstring& current) {
        std::wstring command = L"\"" + folder + L"bremtide.exe\"";
        STARTUPINFOW startup = {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process = {};
        const DWORD start = GetTickCount();
        if (!CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, current.c_str(), &startup,
                            &process)) {
            ADD_FAILURE() << "bremtide.exe did not start: " << GetLastError();
            return RunResult();
        }
        CloseHandle(process.hThread);
        const CScopedHandle owned(process.hProcess);
        return WaitForBremtide(owned.Get(), 60000, start);
    }
    static std::wstring WindowsFolder() {
        wchar_t windows[MAX_PATH] = {};
        GetWindowsDirectoryW(windows, MAX_PATH);
        return windows;
    }

    std::string m_program;
};

}  // namespace

// Windows documents no current folder for a Run entry: the Windows folder is
// the common account, the system folder (SysWOW64 for a 32-bit program on
// 64-bit Windows) is reported too. Either way the files beside the program
// are read.
TEST_F(SettingsBesideProgram, AreReadFromBesideTheProgramWhenStartedInAFolderOfTheSystem) {
    wchar_t system[MAX_PATH] = {};
    GetSystemDirectoryW(system, MAX_PATH);
    for (const std::wstring& current : {WindowsFolder(), std::wstring(system)}) {
        const std::string named(current.begin(), current.end());  // plain ASCII under Wine
        SetRunOnceValue();
        UseScenario(ScenarioOf({"Completion=inline\nDelay=5"}));
        const RunResult run = RunFrom(std::wstring(m_program.begin(), m_program.end()), current);
        ASSERT_TRUE(run.finished) << named;
        EXPECT_EQ(0u, run.exitCode) << named;
        EXPECT_FALSE(RunOnceValueExists()) << named;

        const std::string log = NewestRunLog();
        const std::string beside = " (beside the program, not in the current folder): read, ";
        for (const std::string& line :
             {"current folder " + named + "\r\n",
              "language file " + m_program + "touch_e.ini" + beside + "156 of the 156 texts from it\r\n",
              "appearance file " + m_program + "Touch.ini" + beside, "profile text " + m_program + "profile.txt" + beside,
              "bitmap \"Logo1.bmp\", not in " + named + ": loaded from beside the program, " + m_program +
                  "Logo1.bmp\r\n",
              "bitmap \"Logo.bmp\", not in " + named + ": loaded from beside the program, " + m_program +
                  "Logo.bmp\r\n",
              "driver library: " + m_program + "vqlutility.dll, in the program's folder\r\n"})
            EXPECT_NE(std::string::npos, log.find(line)) << named << ": " << line << "\n" << log;
        EXPECT_EQ(std::string::npos, log.find("missing")) << named << "\n" << log;
    }
}

// A program folder that the system code page cannot name (Cyrillic on a
// Western machine): the files are looked for in the current folder only, and
// the log says why.
TEST_F(SettingsBesideProgram, AProgramFolderOutsideTheCodePageIsToldAndTheDefaultsServe) {
    if (GetACP() != 1252) GTEST_SKIP() << "the folder's name must lie outside the system code page";
    const std::wstring folder = std::wstring(m_dir.begin(), m_dir.end()) + L"\u041F\u0451\u0442\u0440\\";
    Install(folder);
    UseScenario(ScenarioOf({"Completion=inline\nDelay=5"}));
    const RunResult run = RunFrom(folder, WindowsFolder());
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(0u, run.exitCode);
    const std::string log = NewestRunLog();
    const std::string named = "settings files: the program's folder " + m_dir + "\xD0\x9F\xD1\x91\xD1\x82\xD1\x80\\ "
                              "cannot be named in the system code page: they are looked for in the current folder only";
    EXPECT_NE(std::string::npos, log.find(named)) << log;
    EXPECT_NE(std::string::npos, log.find("appearance file C:\\windows\\Touch.ini: missing, defaults\r\n")) << log;
    EXPECT_FALSE(RunOnceValueExists());
}
