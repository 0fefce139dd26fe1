#include "process_memory.h"

#include <windows.h>
#include <psapi.h>

#include "classlib/scoped_win.h"
#include "support/file_bytes.h"

ProcessMemory MemoryOnceJournalShows(const std::string& exePath, const std::string& folder,
                                     const std::string& journalPath, const std::string& word,
                                     unsigned long timeLimitMs) {
    ProcessMemory memory;
    std::string command = "\"" + exePath + "\"";
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &startup,
                        &process))
        return memory;
    const CScopedHandle thread(process.hThread);
    const CScopedHandle program(process.hProcess);
    const DWORD start = GetTickCount();
    bool shown = false;
    while (!shown && GetTickCount() - start < timeLimitMs &&
           WaitForSingleObject(program.Get(), 10) == WAIT_TIMEOUT)
        shown = ReadWholeFile(journalPath).find(" " + word) != std::string::npos;
    PROCESS_MEMORY_COUNTERS_EX counters = {};
    counters.cb = sizeof counters;
    if (shown && GetProcessMemoryInfo(program.Get(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                                      sizeof counters)) {
        memory.read = true;
        memory.peakWorkingSetMB = static_cast<double>(counters.PeakWorkingSetSize) / (1024.0 * 1024.0);
        // The commit charge: what Windows reports as private bytes (PrivateUsage
        // is the same figure there; Wine fills only this one).
        memory.privateMB = static_cast<double>(counters.PagefileUsage) / (1024.0 * 1024.0);
    }
    TerminateProcess(program.Get(), 99);
    WaitForSingleObject(program.Get(), 5000);
    return memory;
}
