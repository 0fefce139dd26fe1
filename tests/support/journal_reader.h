// The stand-in driver's journal read back: one line per driver call or event,
// "<milliseconds since the process started> <text>". Every test that reads the
// journal reads it here. No windows.h, so that the benchmarks use it too.
#pragma once

#include <string>
#include <vector>

struct JournalEntry {
    double stampMs = -1;   // -1 when the line has no stamp
    std::string text;      // the line after its stamp
};

std::vector<JournalEntry> ReadJournalEntries(const std::string& path);
// The texts alone, in order.
std::vector<std::string> ReadJournalLines(const std::string& path);

// The first word of a journal line (the operation or event name).
std::string FirstWord(const std::string& line);
// The value of key=value in a journal line, or "" when absent.
std::string Field(const std::string& line, const std::string& key);
// What the call returned, after "-> " in its journal line, or "" when absent.
std::string ResultOf(const std::string& line);
