#include "whole_run_fixture.h"

// after windows.h, which it needs
#include <tlhelp32.h>

#include <cwchar>

#include <map>
#include <set>

#include "status_key.h"

namespace {

std::string ProgramFolder() {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder(path);
    return folder.substr(0, folder.rfind('\\') + 1);
}

}  // namespace

const char WholeRunTest::kRecordPath[] = "C:\\Windows\\qlCalData.txt";

void WholeRunTest::SetUp() {
    SimTest::SetUp();
    m_hadRecord = GetFileAttributesA(kRecordPath) != INVALID_FILE_ATTRIBUTES;
    if (m_hadRecord) m_savedRecord = ReadWholeFile(kRecordPath);
    DeleteFileA(kRecordPath);
    DeleteSettingsKey();
    DeleteAccountTries();
    SetRunOnceValue();
}

void WholeRunTest::TearDown() {
    if (m_hadRecord)
        WriteWholeFile(kRecordPath, m_savedRecord);
    else
        DeleteFileA(kRecordPath);
    SimTest::TearDown();
}

RunResult WholeRunTest::RunBremtide(DWORD timeLimitMs) {
    const DWORD start = GetTickCount();
    const CScopedHandle process = StartBremtide();
    if (process.Get() == nullptr) return RunResult();
    return WaitForBremtide(process.Get(), timeLimitMs, start);
}

CScopedHandle WholeRunTest::StartBremtide(const std::string& arguments) {
    const std::string command = "\"" + ProgramFolder() + "bremtide.exe\"" + (arguments.empty() ? "" : " " + arguments);
    std::wstring wideCommand = Widened(command);
    const std::wstring folder = m_runFolder.empty() ? Widened(m_dir) : m_runFolder;
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    // With the system's default error mode, as a logon starts it (a test
    // program's own, which the test framework sets, would hide the tool's).
    if (!CreateProcessW(nullptr, &wideCommand[0], nullptr, nullptr, FALSE, CREATE_DEFAULT_ERROR_MODE, nullptr, folder.c_str(), &startup,
                        &process)) {
        ADD_FAILURE() << "bremtide.exe did not start: " << GetLastError();
        return CScopedHandle();
    }
    CloseHandle(process.hThread);
    return CScopedHandle(process.hProcess);
}

WholeRunTest::SideBySide WholeRunTest::RunASecondStartBeside(DWORD laterMs,
                                                            const std::function<void()>& afterTheSecond) {
    SideBySide runs;
    const DWORD firstStarted = GetTickCount();
    const CScopedHandle first = StartBremtide();
    if (first.Get() == nullptr) return runs;
    Sleep(laterMs);
    const DWORD secondStarted = GetTickCount();
    const CScopedHandle second = StartBremtide();
    if (second.Get() != nullptr) runs.second = WaitForBremtide(second.Get(), 60000, secondStarted);
    runs.firstOutlivedSecond = WaitForSingleObject(first.Get(), 0) == WAIT_TIMEOUT;
    if (afterTheSecond) afterTheSecond();
    runs.first = WaitForBremtide(first.Get(), 60000, firstStarted);
    return runs;
}

RunResult WholeRunTest::WaitForBremtide(HANDLE process, DWORD timeLimitMs, DWORD startedAt) {
    RunResult result;
    const DWORD waited = WaitForSingleObject(process, timeLimitMs);
    result.elapsedMs = GetTickCount() - startedAt;
    if (waited == WAIT_OBJECT_0) {
        result.finished = true;
        GetExitCodeProcess(process, &result.exitCode);
    } else {
        TerminateProcess(process, 99);
        WaitForSingleObject(process, 5000);
    }
    return result;
}

void WholeRunTest::DeleteSettingsKey() {
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, kSettingsKey);
}

void WholeRunTest::SetSettingDword(const char* name, DWORD value) {
    HKEY key;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kSettingsKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr) == ERROR_SUCCESS) {
        RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
        RegCloseKey(key);
    }
}

bool WholeRunTest::GetSettingDword(const char* name, DWORD* value) {
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSettingsKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    DWORD size = sizeof *value;
    const bool ok = RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size) ==
                    ERROR_SUCCESS;
    RegCloseKey(key);
    return ok;
}

std::string WholeRunTest::HandleProblems() const {
    std::set<std::string> opened;
    std::map<std::string, std::vector<std::string>> lastCalls;  // per handle, unregister/close in order
    std::string problems;
    for (const std::string& line : Journal()) {
        const std::string word = FirstWord(line);
        if (word == "DrvOpen") {
            const std::string h = ResultOf(line);
            if (h != "0" && h != "-1") opened.insert(h);
            continue;
        }
        const std::string h = Field(line, "h");
        if (h == "-1") problems += "call with handle -1: " + line + "\n";
        if (word == "DrvUnregisterNotify") {
            if (Field(line, "arg") != "0") problems += "unregister without 0: " + line + "\n";
            lastCalls[h].push_back("unregister");
        } else if (word == "DrvClose") {
            lastCalls[h].push_back("close");
        } else if (!h.empty() && lastCalls.count(h) && word[0] != '@') {
            problems += "call after close: " + line + "\n";
        }
    }
    for (const std::string& h : opened) {
        const std::vector<std::string> expected = {"unregister", "close"};
        if (lastCalls[h] != expected) problems += "handle " + h + " not unregistered and closed exactly once\n";
    }
    for (const auto& entry : lastCalls)
        if (!opened.count(entry.first)) problems += "closing handle " + entry.first + " that no open gave\n";
    return problems;
}

std::vector<int> WholeRunTest::StartedControllers() const {
    std::map<std::string, int> controllerOf;
    std::vector<int> started;
    bool sharedNext = false;  // the stand-in gave a handle open for another path: it stays that one's
    for (const std::string& line : Journal()) {
        const std::string word = FirstWord(line);
        if (word == "@SharedHandle") {
            sharedNext = true;
        } else if (word == "DrvOpen") {
            const std::string path = Field(line, "path");
            if (path.rfind("dev", 0) == 0 && !sharedNext) controllerOf[ResultOf(line)] = std::stoi(path.substr(3));
            sharedNext = false;
        } else if (word == "DrvCal4Start") {
            const auto it = controllerOf.find(Field(line, "h"));
            started.push_back(it == controllerOf.end() ? -1 : it->second);
        }
    }
    return started;
}

std::map<DWORD, DWORD> WholeRunTest::RunWithItsStarts(DWORD limitMs, const std::string& arguments) {
    std::map<DWORD, DWORD> starts;
    const DWORD begun = GetTickCount();
    const CScopedHandle first = StartBremtide(arguments);
    if (first.Get() == nullptr) return starts;
    starts[GetProcessId(first.Get())] = GetCurrentProcessId();
    for (;;) {
        bool anyAlive = WaitForSingleObject(first.Get(), 0) == WAIT_TIMEOUT;
        const CScopedHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
        PROCESSENTRY32W entry = {};
        entry.dwSize = sizeof entry;
        for (BOOL more = Process32FirstW(snapshot.Get(), &entry); more; more = Process32NextW(snapshot.Get(), &entry)) {
            if (_wcsicmp(entry.szExeFile, L"bremtide.exe") != 0) continue;
            if (starts.count(entry.th32ParentProcessID) != 0 && entry.th32ProcessID != GetCurrentProcessId())
                starts.emplace(entry.th32ProcessID, entry.th32ParentProcessID);
            if (starts.count(entry.th32ProcessID) != 0) anyAlive = true;
        }
        if (!anyAlive) break;
        if (GetTickCount() - begun > limitMs) {
            ADD_FAILURE() << "the runs did not end within " << limitMs << " ms";
            for (const auto& start : starts) {
                CScopedHandle process(OpenProcess(PROCESS_TERMINATE, FALSE, start.first));
                if (process.Get() != nullptr) TerminateProcess(process.Get(), 99);
            }
            break;
        }
        Sleep(20);
    }
    return starts;
}

void StatusRunTest::SetUp() {
    WholeRunTest::SetUp();
    DeleteStatusKey();
    UseTestFolderAsTemp();
}

void StatusRunTest::TearDown() {
    DeleteStatusKey();
    WholeRunTest::TearDown();
}
