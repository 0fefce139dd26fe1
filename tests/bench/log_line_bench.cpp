// What one run-log line costs the thread that logs it: the line of a
// controller found (four texts of the system code page converted, as
// discovery logs it), timed line by line. Once at the pace of a start-up
// with 256 controllers (a line about every 60 us, two a controller), once
// back to back. Prints Markdown rows for scripts/bench. Not a test: figures only.
//   log_line_bench.exe
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "runlog/run_log.h"

namespace {

double g_ticksPerUs = 0;

double NowUs() {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) / g_ticksPerUs;
}

double LogOneLine(int number) {
    const double before = NowUs();
    runlog::Line("controller found: handle %d, %s (request %d), name \"%s\", firmware \"%s\", type \"%s\", path %s",
                 256 + number, "asks for calibration", 1, runlog::Utf8FromAnsi("Simulated touch controller").c_str(),
                 runlog::Utf8FromAnsi("FW 2.10").c_str(), runlog::Utf8FromAnsi("SIM-4W").c_str(),
                 runlog::Utf8FromAnsi("\\\\?\\sim#ctrl").c_str());
    return NowUs() - before;
}

// For comparison: the file write alone of a line as long, to a file of its
// own, which is the least a line that is in the file on return can cost. On
// a loaded machine its spread shows how much of the line's is the machine's.
HANDLE g_plainFile = INVALID_HANDLE_VALUE;

double WriteOneLineAlone(int number) {
    char line[200];
    const int length = std::snprintf(line, sizeof line, "2026-12-30 22:00:00.000 controller found: handle %d, asks for "
                                     "calibration (request 1), name \"Simulated touch controller\"\r\n", 256 + number);
    const double before = NowUs();
    DWORD written = 0;
    WriteFile(g_plainFile, line, static_cast<DWORD>(length), &written, nullptr);
    return NowUs() - before;
}

double At(const std::vector<double>& sorted, double share) {
    return sorted[static_cast<size_t>(share * static_cast<double>(sorted.size() - 1))];
}

void Row(const char* what, std::vector<double> us, const char* goal) {
    std::sort(us.begin(), us.end());
    std::printf("| %s (%u lines) | median %.1f us, 90%% %.1f us, 99%% %.1f us, longest %.1f us |  |  |  | %s |\n", what,
                static_cast<unsigned>(us.size()), At(us, 0.5), At(us, 0.9), At(us, 0.99), us.back(), goal);
}

}  // namespace

int main() {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    g_ticksPerUs = static_cast<double>(frequency.QuadPart) / 1e6;
    const int rounds = 5;
    const int linesARound = 512;
    char path[MAX_PATH] = "";
    GetTempPathA(MAX_PATH, path);
    const std::string plainPath = std::string(path) + "log-line-bench.txt";
    g_plainFile = CreateFileA(plainPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    std::vector<double> paced, backToBack, alone;
    for (int round = 0; round < rounds; ++round) {
        runlog::Open();
        for (int i = 0; i < linesARound; ++i) {
            const double start = NowUs();
            paced.push_back(LogOneLine(i));
            while (NowUs() - start < 60) {
            }
        }
        for (int i = 0; i < linesARound / 2; ++i) backToBack.push_back(LogOneLine(i));
        runlog::Close();
        for (int i = 0; i < linesARound; ++i) {
            const double start = NowUs();
            alone.push_back(WriteOneLineAlone(i));
            while (NowUs() - start < 60) {
            }
        }
    }
    CloseHandle(g_plainFile);
    DeleteFileA(plainPath.c_str());
    Row("the run log: one line's cost to the logging thread, at a start-up's pace", paced, "at most 10 us");
    Row("the same, back to back", backToBack, "at most 10 us");
    Row("for comparison: the file write alone of such a line, at a start-up's pace", alone,
        "none: the machine's spread");
    DeleteFileA(runlog::Path());
    return 0;
}
