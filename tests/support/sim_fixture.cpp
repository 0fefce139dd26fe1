#include "sim_fixture.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>

namespace {

// Named by the test, the process and a counter; a name taken already (by a
// process of the same id before) moves on to the next number.
std::string NewTestFolder() {
    static int counter = 0;
    char temp[MAX_PATH] = {};
    GetTempPathA(sizeof temp, temp);
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    for (char& ch : name)
        if (ch == '/' || ch == '\\' || ch == ':') ch = '_';
    for (;;) {
        char suffix[48];
        std::snprintf(suffix, sizeof suffix, "-%lu-%d", GetCurrentProcessId(), ++counter);
        const std::string dir = std::string(temp) + "bremtide-" + name + suffix + "\\";
        if (CreateDirectoryA(dir.c_str(), nullptr)) return dir;
        if (GetLastError() != ERROR_ALREADY_EXISTS) {
            ADD_FAILURE() << "cannot make the test's folder " << dir << ": error " << GetLastError();
            return dir;
        }
    }
}

// The folder and all in it, read-only files too. `folder` ends in '\\'.
void RemoveFolder(const std::wstring& folder) {
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW((folder + L"*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = found.cFileName;
            if (name == L"." || name == L"..") continue;
            const std::wstring path = folder + name;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveFolder(path + L"\\");
            } else {
                SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileW(path.c_str());
            }
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    RemoveDirectoryW(folder.c_str());
}

}  // namespace

std::wstring Widened(const std::string& text) {
    std::wstring wide(text.size() + 1, L'\0');
    const int length = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, &wide[0], static_cast<int>(wide.size()));
    wide.resize(length > 0 ? static_cast<size_t>(length - 1) : 0);
    return wide;
}

// After the fixtures built on this one are gone, with whatever of theirs
// still held a file in the folder. A stand-in loaded into the test program
// keeps its journal open until the program ends: the journal is deleted now
// and goes when its last handle closes.
SimTest::~SimTest() {
    if (m_dir.empty()) return;
    const std::wstring folder = Widened(m_dir);
    RemoveFolder(folder);
    if (GetFileAttributesW(folder.c_str()) != INVALID_FILE_ATTRIBUTES)
        ADD_FAILURE() << "the test's folder " << m_dir << " could not be removed: is a file in it still open?";
    DeleteFileA(m_journalPath.c_str());
}

void SimTest::SetUp() {
    m_dir = NewTestFolder();
    // Beside the folder, named after it.
    m_journalPath = m_dir.substr(0, m_dir.size() - 1) + ".journal.txt";
    DeleteFileA(m_journalPath.c_str());
    SetEnvironmentVariableA("VQLSIM_JOURNAL", m_journalPath.c_str());
    SetEnvironmentVariableA("VQLSIM_SCENARIO", nullptr);
}

void SimTest::TearDown() {
    if (m_bTempIsTestFolder) {
        SetEnvironmentVariableA("TMP", nullptr);
        SetEnvironmentVariableA("TEMP", nullptr);
        m_bTempIsTestFolder = false;
    }
    SetEnvironmentVariableA("VQLSIM_JOURNAL", nullptr);
    SetEnvironmentVariableA("VQLSIM_SCENARIO", nullptr);
}

void SimTest::UseTestFolderAsTemp() {
    SetEnvironmentVariableA("TMP", m_dir.c_str());
    SetEnvironmentVariableA("TEMP", m_dir.c_str());
    m_bTempIsTestFolder = true;
}


void SimTest::UseScenario(const std::string& iniText) {
    static int counter = 0;
    const std::string path = m_dir + "scenario" + std::to_string(++counter) + ".ini";
    ASSERT_TRUE(WriteWholeFile(path, iniText));
    SetEnvironmentVariableA("VQLSIM_SCENARIO", path.c_str());
}

std::string MachineLogFolder() {
    char folder[MAX_PATH + 1] = "";
    const DWORD length = ExpandEnvironmentStringsA("%ProgramData%", folder, sizeof folder);
    return length != 0 && length <= sizeof folder ? std::string(folder) + "\\Bremtide\\Logs\\" : std::string();
}

std::vector<std::string> RunLogsIn(const std::string& folder) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    const HANDLE search = FindFirstFileA((folder + "Bremtide-*.log").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(found.cFileName);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    std::sort(names.begin(), names.end());
    return names;
}

std::string NewestRunLog(const std::string& folder) {
    const std::vector<std::string> names = RunLogsIn(folder);
    return names.empty() ? std::string() : ReadWholeFile(folder + names.back());
}

void DeleteRunLogsIn(const std::string& folder) {
    for (const std::string& name : RunLogsIn(folder)) DeleteFileA((folder + name).c_str());
}

std::wstring NewestRunLogName(const std::wstring& folder) {
    std::wstring newest;
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW((folder + L"Bremtide-*.log").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return newest;
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && newest < found.cFileName) newest = found.cFileName;
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return newest;
}

bool PlantAFileWhereTheLogFolderGoes() {
    const std::string folder = MachineLogFolder();
    if (folder.empty()) return false;
    const std::string logs = folder.substr(0, folder.size() - 1);
    CreateDirectoryA(logs.substr(0, logs.rfind('\\')).c_str(), nullptr);
    DeleteRunLogsIn(folder);
    RemoveDirectoryA(logs.c_str());
    return WriteWholeFile(logs, "planted") && !(GetFileAttributesA(logs.c_str()) & FILE_ATTRIBUTE_DIRECTORY);
}

std::vector<std::string> SimTest::Journal() const { return ReadJournalLines(m_journalPath); }

std::vector<std::string> SimTest::JournalOf(const std::vector<std::string>& words) const {
    std::vector<std::string> picked;
    for (const std::string& line : Journal())
        for (const std::string& word : words)
            if (FirstWord(line) == word) picked.push_back(line);
    return picked;
}
