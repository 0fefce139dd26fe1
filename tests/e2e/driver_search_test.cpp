// Where a whole run takes the driver library from: never the current folder,
// which Wine keeps in the search for a bare name even after
// SetDllDirectoryW(L""), and which at a start by hand may be any folder of
// the user's. The program runs alone in a folder of its own; the library is
// put in the current folder, in a folder of PATH, or both.
#include <string>

#include "support/whole_run_fixture.h"

namespace {

class DriverSearch : public WholeRunTest {
protected:
    // Starts the program copied into `programFolder`, in `currentFolder`,
    // with PATH's `pathFolder` (if any) first, and waits for its end.
    RunResult RunCopy(const std::string& programFolder, const std::string& currentFolder,
                      const std::string& pathFolder) {
        const std::string copy = programFolder + "bremtide.exe";
        if (!CopyFileA((Bin() + "bremtide.exe").c_str(), copy.c_str(), FALSE)) {
            ADD_FAILURE() << "copy: " << GetLastError();
            return RunResult();
        }
        char oldPath[32767] = {};
        const DWORD oldLength = GetEnvironmentVariableA("PATH", oldPath, sizeof oldPath);
        if (!pathFolder.empty()) SetEnvironmentVariableA("PATH", (pathFolder + ";" + oldPath).c_str());
        std::string command = "\"" + copy + "\"";
        STARTUPINFOA startup = {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION started = {};
        const DWORD startedAt = GetTickCount();
        const BOOL ok = CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr,
                                       currentFolder.c_str(), &startup, &started);
        const DWORD error = GetLastError();
        SetEnvironmentVariableA("PATH", oldLength > 0 ? oldPath : nullptr);
        if (!ok) {
            ADD_FAILURE() << "start: " << error;
            return RunResult();
        }
        CloseHandle(started.hThread);
        const RunResult run = WaitForBremtide(started.hProcess, 60000, startedAt);
        CloseHandle(started.hProcess);
        return run;
    }
    static std::string Bin() {
        char program[MAX_PATH] = {};
        GetModuleFileNameA(nullptr, program, MAX_PATH);
        return std::string(program).substr(0, std::string(program).rfind('\\') + 1);
    }
    std::string Folder(const char* name) {
        const std::string folder = m_dir + name + "\\";
        CreateDirectoryA(folder.c_str(), nullptr);
        return folder;
    }
};

// Also when PATH names the current folder by a relative entry.
TEST_F(DriverSearch, ALibraryOnlyInTheCurrentFolderIsRefused) {
    UseScenario(ScenarioOf({"Completion=inline"}));
    UseTestFolderAsTemp();
    for (const char* pathEntry : {"", "."}) {
        const std::string program = Folder("program"), current = Folder("current");
        ASSERT_TRUE(CopyFileA((Bin() + "vqlutility.dll").c_str(), (current + "vqlutility.dll").c_str(), FALSE));
        SetRunOnceValue();

        const RunResult run = RunCopy(program, current, pathEntry);
        ASSERT_TRUE(run.finished) << "PATH entry '" << pathEntry << "'";
        EXPECT_EQ(0u, run.exitCode) << pathEntry;
        EXPECT_TRUE(Journal().empty()) << pathEntry << ": the library in the current folder was loaded";
        EXPECT_TRUE(RunOnceValueExists()) << pathEntry;
        const std::string log = NewestRunLog();
        EXPECT_NE(std::string::npos,
                  log.find("driver library: " + current + "vqlutility.dll is refused: it is only in the current folder"))
            << pathEntry << "\n" << log;
        EXPECT_NE(std::string::npos, log.find("cannot be loaded (error 126): it is only in the current folder"))
            << pathEntry << "\n" << log;
        if (*pathEntry != '\0') {
            EXPECT_NE(std::string::npos,
                      log.find("driver library: PATH's entry . is not an absolute folder and is not searched"))
                << log;
        }
    }
}

// The library of a folder of PATH is loaded by its full path, and the
// delay-loaded calls go to it, not to another of that name in the current
// folder (one that lacks the table and would end the run).
TEST_F(DriverSearch, ALibraryInAFolderOfPathIsLoadedAndUsedBeforeOneInTheCurrentFolder) {
    UseScenario(ScenarioOf({"Completion=inline"}));
    UseTestFolderAsTemp();
    const std::string program = Folder("program"), current = Folder("current"), onPath = Folder("on path");
    ASSERT_TRUE(CopyFileA((Bin() + "vqlutility.dll").c_str(), (onPath + "vqlutility.dll").c_str(), FALSE));
    ASSERT_TRUE(CopyFileA((Bin() + "..\\partial-driver\\vqlutility.dll").c_str(), (current + "vqlutility.dll").c_str(),
                          FALSE));

    const RunResult run = RunCopy(program, current, onPath.substr(0, onPath.size() - 1));
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(0u, run.exitCode);
    EXPECT_EQ((std::vector<int>{1}), StartedControllers());
    EXPECT_EQ(264u, ReadWholeFile(kRecordPath).size());
    EXPECT_FALSE(RunOnceValueExists());
    const std::string log = NewestRunLog();
    EXPECT_NE(std::string::npos, log.find("driver library: " + onPath + "vqlutility.dll, in a folder of PATH")) << log;
}

}  // namespace
