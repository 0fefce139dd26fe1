#include "journal_reader.h"

#include <cstdlib>
#include <fstream>

std::vector<JournalEntry> ReadJournalEntries(const std::string& path) {
    std::vector<JournalEntry> entries;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        JournalEntry entry;
        char* end = nullptr;
        const double stamp = std::strtod(line.c_str(), &end);
        if (end != line.c_str() && *end == ' ') {
            entry.stampMs = stamp;
            entry.text = end + 1;
        } else {
            entry.text = line;
        }
        entries.push_back(entry);
    }
    return entries;
}

std::vector<std::string> ReadJournalLines(const std::string& path) {
    std::vector<std::string> lines;
    for (const JournalEntry& entry : ReadJournalEntries(path)) lines.push_back(entry.text);
    return lines;
}

std::string FirstWord(const std::string& line) { return line.substr(0, line.find(' ')); }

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
