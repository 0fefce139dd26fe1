#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench_process.h"
#include "classlib/scoped_win.h"
#include "file_time.h"

ProcessRun RunProgram(const std::string& exePath, const std::string& arguments, const std::string& folder,
                      unsigned long timeLimitMs) {
    ProcessRun run;
    std::string command = "\"" + exePath + "\"" + (arguments.empty() ? "" : " " + arguments);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &startup,
                        &process)) {
        std::fprintf(stderr, "cannot start %s: error %lu\n", exePath.c_str(), GetLastError());
        return run;
    }
    const CScopedHandle thread(process.hThread);
    const CScopedHandle program(process.hProcess);
    if (WaitForSingleObject(program.Get(), timeLimitMs) == WAIT_OBJECT_0) {
        run.ended = true;
        DWORD code = 0;
        GetExitCodeProcess(program.Get(), &code);
        run.exitCode = code;
        FILETIME created, exited, kernel, user;
        if (GetProcessTimes(program.Get(), &created, &exited, &kernel, &user))
            run.lifetimeMs = MillisecondsBetween(created, exited);
    } else {
        TerminateProcess(program.Get(), 99);
        WaitForSingleObject(program.Get(), 5000);
    }
    return run;
}

double FirstStamp(const std::vector<JournalEntry>& journal, const std::string& word) {
    for (const JournalEntry& entry : journal)
        if (FirstWord(entry.text) == word) return entry.stampMs;
    return -1;
}

double LastStamp(const std::vector<JournalEntry>& journal, const std::string& word) {
    double stamp = -1;
    for (const JournalEntry& entry : journal)
        if (FirstWord(entry.text) == word) stamp = entry.stampMs;
    return stamp;
}
