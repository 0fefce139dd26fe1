#include "sim_fixture.h"

#include <windows.h>

#include <cstdio>
#include <sstream>

namespace {

std::string NewTestFolder() {
    static int counter = 0;
    char temp[MAX_PATH] = {};
    GetTempPathA(sizeof temp, temp);
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    for (char& ch : name)
        if (ch == '/' || ch == '\\' || ch == ':') ch = '_';
    char suffix[48];
    std::snprintf(suffix, sizeof suffix, "-%lu-%d", GetCurrentProcessId(), ++counter);
    const std::string dir = std::string(temp) + "bremtide-" + name + suffix + "\\";
    CreateDirectoryA(dir.c_str(), nullptr);
    return dir;
}

}  // namespace

void SimTest::SetUp() {
    m_dir = NewTestFolder();
    m_journalPath = m_dir + "journal.txt";
    DeleteFileA(m_journalPath.c_str());
    SetEnvironmentVariableA("VQLSIM_JOURNAL", m_journalPath.c_str());
    SetEnvironmentVariableA("VQLSIM_SCENARIO", nullptr);
}

void SimTest::TearDown() {
    SetEnvironmentVariableA("VQLSIM_JOURNAL", nullptr);
    SetEnvironmentVariableA("VQLSIM_SCENARIO", nullptr);
}

void SimTest::UseScenario(const std::string& iniText) {
    static int counter = 0;
    const std::string path = m_dir + "scenario" + std::to_string(++counter) + ".ini";
    ASSERT_TRUE(WriteWholeFile(path, iniText));
    SetEnvironmentVariableA("VQLSIM_SCENARIO", path.c_str());
}

std::vector<std::string> SimTest::Journal() const {
    std::vector<std::string> lines;
    std::istringstream in(ReadWholeFile(m_journalPath));
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t space = line.find(' ');
        lines.push_back(space == std::string::npos ? line : line.substr(space + 1));
    }
    return lines;
}

std::vector<std::string> SimTest::JournalOf(const std::vector<std::string>& words) const {
    std::vector<std::string> picked;
    for (const std::string& line : Journal())
        for (const std::string& word : words)
            if (FirstWord(line) == word) picked.push_back(line);
    return picked;
}

std::string FirstWord(const std::string& line) {
    return line.substr(0, line.find(' '));
}

std::string Field(const std::string& line, const std::string& key) {
    const std::string needle = " " + key + "=";
    const size_t at = line.find(needle);
    if (at == std::string::npos) return "";
    const size_t begin = at + needle.size();
    return line.substr(begin, line.find(' ', begin) - begin);
}

std::string ResultOf(const std::string& line) {
    const size_t at = line.find("-> ");
    return at == std::string::npos ? "" : line.substr(at + 3, line.find(' ', at + 3) - at - 3);
}
