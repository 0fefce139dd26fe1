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

// A library in the Windows folder is loaded by its full path, and the
// delay-loaded calls go to it, not to another of that name in the current
// folder (one that lacks the table and would end the run).
TEST_F(DriverSearch, ALibraryInTheWindowsFolderIsLoadedAndUsedBeforeOneInTheCurrentFolder) {
    UseScenario(ScenarioOf({"Completion=inline"}));
    UseTestFolderAsTemp();
    const std::string program = Folder("program"), current = Folder("current");
    char windows[MAX_PATH] = {};
    GetSystemWindowsDirectoryA(windows, MAX_PATH);
    const std::string inWindows = std::string(windows) + "\\vqlutility.dll";
    ASSERT_TRUE(CopyFileA((Bin() + "vqlutility.dll").c_str(), inWindows.c_str(), FALSE));
    ASSERT_TRUE(CopyFileA((Bin() + "..\\partial-driver\\vqlutility.dll").c_str(), (current + "vqlutility.dll").c_str(),
                          FALSE));

    const RunResult run = RunCopy(program, current, "");
    DeleteFileA(inWindows.c_str());
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(0u, run.exitCode);
    EXPECT_EQ((std::vector<int>{1}), StartedControllers());
    EXPECT_EQ(264u, ReadWholeFile(kRecordPath).size());
    EXPECT_FALSE(RunOnceValueExists());
    const std::string log = NewestRunLog();
    EXPECT_NE(std::string::npos, log.find("driver library: " + inWindows + ", in the Windows folder")) << log;
}

// Wine reports every token elevated: a folder of PATH is refused as a run
// with administrator rights refuses it, and so is a PATH entry written with
// forward slashes (the table of the folder test shows the run without).
TEST_F(DriverSearch, ALibraryOnlyInPathIsRefusedToARunWithAdministratorRights) {
    UseScenario(ScenarioOf({"Completion=inline"}));
    UseTestFolderAsTemp();
    const struct {
        const char* what;
        bool forwardSlashes;
        const char* refused;
    } cases[] = {
        {"an absolute folder", false,
         "it is only in a folder of PATH, which a run with administrator rights never searches"},
        {"a folder with forward slashes", true, "it is only in a folder that PATH names with forward slashes"},
    };
    for (const auto& c : cases) {
        const std::string program = Folder("program"), current = Folder("current"), onPath = Folder("on path");
        ASSERT_TRUE(CopyFileA((Bin() + "vqlutility.dll").c_str(), (onPath + "vqlutility.dll").c_str(), FALSE));
        std::string entry = onPath.substr(0, onPath.size() - 1);
        if (c.forwardSlashes)
            for (char& ch : entry)
                if (ch == '\\') ch = '/';
        SetRunOnceValue();
        const RunResult run = RunCopy(program, current, entry);
        ASSERT_TRUE(run.finished) << c.what;
        EXPECT_EQ(0u, run.exitCode) << c.what;
        EXPECT_TRUE(Journal().empty()) << c.what << ": the library of PATH was loaded";
        EXPECT_TRUE(RunOnceValueExists()) << c.what;
        const std::string log = NewestRunLog();
        EXPECT_NE(std::string::npos, log.find(c.refused)) << c.what << "\n" << log;
        if (c.forwardSlashes) {
            EXPECT_NE(std::string::npos,
                      log.find("driver library: PATH's entry " + entry + " is written with forward slashes and is not "
                               "searched"))
                << log;
        }
        DeleteFileA((onPath + "vqlutility.dll").c_str());
    }
}

// The stand-in that imports a small library of its own, beside the program:
// bound only when that library is beside it (or in the system folder),
// refused before any of its code runs when it lies only in the current folder
// or in a folder of PATH.
TEST_F(DriverSearch, ALibrarysOwnLibraryComesOnlyFromBesideItOrTheSystemFolder) {
    UseScenario(ScenarioOf({"Completion=inline"}));
    UseTestFolderAsTemp();
    const struct {
        const char* what;
        const char* supportIn;  // "program", "current" or "on path"
        const char* refused;    // null: bound and used
        bool decoyInCurrent;    // a library of that name that lacks its function, in the current folder
    } cases[] = {
        {"beside it", "program", nullptr, false},
        {"beside it, and one of that name that would not do in the current folder", "program", nullptr, true},
        {"only in the current folder", "current",
         "vqlsupport.dll is neither beside it nor in the system folder: it is only in the current folder", false},
        {"only in a folder of PATH", "on path",
         "vqlsupport.dll is neither beside it nor in the system folder: it is only in a folder of PATH", false},
    };
    for (const auto& c : cases) {
        const std::string program = Folder("program"), current = Folder("current"), onPath = Folder("on path");
        ASSERT_TRUE(CopyFileA((Bin() + "..\\dep-driver\\vqlutility.dll").c_str(), (program + "vqlutility.dll").c_str(),
                              FALSE));
        const std::string support = Folder(c.supportIn) + "vqlsupport.dll";
        ASSERT_TRUE(CopyFileA((Bin() + "..\\dep-driver\\vqlsupport.dll").c_str(), support.c_str(), FALSE));
        const std::string decoy = current + "vqlsupport.dll";
        if (c.decoyInCurrent) {
            ASSERT_TRUE(CopyFileA((Bin() + "..\\partial-driver\\vqlutility.dll").c_str(), decoy.c_str(), FALSE));
        }
        SetRunOnceValue();
        const size_t journalBefore = Journal().size();
        const RunResult run = RunCopy(program, current, onPath.substr(0, onPath.size() - 1));
        ASSERT_TRUE(run.finished) << c.what;
        EXPECT_EQ(0u, run.exitCode) << c.what;
        const std::string log = NewestRunLog();
        if (c.refused == nullptr) {
            EXPECT_GT(Journal().size(), journalBefore) << c.what << "\n" << log;
            EXPECT_FALSE(RunOnceValueExists()) << c.what << "\n" << log;
        } else {
            EXPECT_EQ(journalBefore, Journal().size()) << c.what << ": the library ran";
            EXPECT_TRUE(RunOnceValueExists()) << c.what;
            EXPECT_NE(std::string::npos, log.find(std::string("is refused: ") + c.refused)) << c.what << "\n" << log;
            EXPECT_NE(std::string::npos, log.find("cannot be loaded (error 126): it is refused: ")) << c.what << "\n"
                                                                                                     << log;
        }
        if (c.decoyInCurrent) DeleteFileA(decoy.c_str());
        DeleteFileA(support.c_str());
        DeleteFileA((program + "vqlutility.dll").c_str());
    }
}

// An operation forwarded to a library that lacks it, or to one that lies only
// in the current folder: refused with the operation and the target named,
// and no call is made through it.
TEST_F(DriverSearch, AForwardedOperationIsUsedOnlyFromALibraryItMayUse) {
    UseScenario(ScenarioOf({"Completion=inline"}));
    UseTestFolderAsTemp();
    const struct {
        const char* what;
        const char* library;  // a folder beside the test's
        const char* targetFrom;
        const char* target;    // copied into `targetIn`
        const char* targetIn;  // "program" or "current"
        const char* logged;
    } cases[] = {
        {"a target that lacks it", "forward-missing-driver", "dep-driver", "vqlsupport.dll", "program",
         "operation 7: forwarded to vqlsupport.DrvGetCalBlock, which cannot be used: that library lacks it"},
        {"a target only in the current folder", "forward-current-driver", "forward-current-driver", "vqlforward.dll",
         "current",
         "operation 7: forwarded to vqlforward.DrvGetCalBlock, which cannot be used: vqlforward.dll is neither beside "
         "it nor in the system folder: it is only in the current folder"},
    };
    for (const auto& c : cases) {
        const std::string program = Folder("program"), current = Folder("current");
        ASSERT_TRUE(CopyFileA((Bin() + "..\\" + c.library + "\\vqlutility.dll").c_str(),
                              (program + "vqlutility.dll").c_str(), FALSE));
        const std::string target = Folder(c.targetIn) + c.target;
        ASSERT_TRUE(CopyFileA((Bin() + "..\\" + c.targetFrom + "\\" + c.target).c_str(), target.c_str(), FALSE));
        SetRunOnceValue();
        const RunResult run = RunCopy(program, current, "");
        ASSERT_TRUE(run.finished) << c.what;
        EXPECT_EQ(0u, run.exitCode) << c.what << ": no crash at the first call";
        EXPECT_TRUE(RunOnceValueExists()) << c.what;
        const std::string log = NewestRunLog();
        EXPECT_NE(std::string::npos, log.find(c.logged)) << c.what << "\n" << log;
        EXPECT_NE(std::string::npos, log.find("lacks operation 7 of its table (error 127)")) << c.what << "\n" << log;
        DeleteFileA(target.c_str());
        DeleteFileA((program + "vqlutility.dll").c_str());
    }
}

}  // namespace
