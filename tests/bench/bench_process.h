// One run of a program for the benchmarks: started in a folder of its own,
// waited for, and its creation and exit read back from the system, in the
// same time base as the stand-in driver's journal.
#pragma once

#include <string>
#include <vector>

#include "support/journal_reader.h"

struct ProcessRun {
    bool ended = false;        // false: killed at the time limit, or never started
    unsigned long exitCode = 0;
    double lifetimeMs = 0;     // from process creation to process exit
};

ProcessRun RunProgram(const std::string& exePath, const std::string& arguments, const std::string& folder,
                      unsigned long timeLimitMs);

// The stamp of the first (or last) entry whose first word is `word`; -1 when none.
double FirstStamp(const std::vector<JournalEntry>& journal, const std::string& word);
double LastStamp(const std::vector<JournalEntry>& journal, const std::string& word);
