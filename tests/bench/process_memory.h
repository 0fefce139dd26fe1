// A program's memory, read while it runs: started in a folder of its own and
// read once the stand-in's journal shows a word (the first calibration
// window: the whole start-up is behind it), then ended.
#pragma once

#include <string>

struct ProcessMemory {
    bool read = false;           // false: the word never came, or the figures could not be read
    double peakWorkingSetMB = 0; // the most physical memory it held
    double privateMB = 0;        // its private bytes (commit) at that moment
};

ProcessMemory MemoryOnceJournalShows(const std::string& exePath, const std::string& folder,
                                     const std::string& journalPath, const std::string& word,
                                     unsigned long timeLimitMs);
