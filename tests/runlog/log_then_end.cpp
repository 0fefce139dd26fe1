// A program that logs and then ends, for the run log's tests: it opens the
// run log, logs COUNT numbered lines, and then closes the log and returns,
// or faults, on its main thread or on a thread of its own (as a driver
// library's worker might). An unhandled exception ends it with the
// exception's code: the handler it sets before the log's, which the log's
// hands on to, says so, as the system's own would after its report, and no
// debugger is started.
//   log_then_end.exe COUNT close|fault|fault-on-thread
#include <windows.h>

#include <cstdlib>
#include <cstring>

#include "runlog/run_log.h"

namespace {

LONG WINAPI EndTheProcess(EXCEPTION_POINTERS*) { return EXCEPTION_EXECUTE_HANDLER; }

DWORD WINAPI Fault(void*) {
    volatile int* nowhere = nullptr;
    *nowhere = 1;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    SetUnhandledExceptionFilter(&EndTheProcess);
    runlog::Open();
    const int count = std::atoi(argv[1]);
    for (int i = 1; i <= count; ++i) runlog::Line("line %d of %d", i, count);
    if (std::strcmp(argv[2], "close") == 0) {
        runlog::Close();
        return 0;
    }
    if (std::strcmp(argv[2], "fault-on-thread") == 0) {
        HANDLE thread = CreateThread(nullptr, 0, &Fault, nullptr, 0, nullptr);
        WaitForSingleObject(thread, INFINITE);
        return 1;
    }
    Fault(nullptr);
    return 1;
}
