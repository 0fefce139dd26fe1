#include "journal.h"

#include <windows.h>

#include <cstdio>

#include "classlib/scoped_win.h"

namespace {

CRITICAL_SECTION g_journalLock;
bool g_lockReady = false;
HANDLE g_file = INVALID_HANDLE_VALUE;
std::string g_openPath;

struct LockInit {
    LockInit() {
        InitializeCriticalSection(&g_journalLock);
        g_lockReady = true;
    }
} g_lockInit;

// The creation time is asked once: under Wine each GetProcessTimes costs about
// 20 us, which would otherwise weigh on every journalled call.
ULARGE_INTEGER ProcessCreationTime() {
    static ULARGE_INTEGER created = [] {
        FILETIME creation, exited, kernel, user;
        GetProcessTimes(GetCurrentProcess(), &creation, &exited, &kernel, &user);
        ULARGE_INTEGER value;
        value.LowPart = creation.dwLowDateTime;
        value.HighPart = creation.dwHighDateTime;
        return value;
    }();
    return created;
}

unsigned long MillisecondsSinceProcessStart() {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    const ULARGE_INTEGER a = ProcessCreationTime();
    ULARGE_INTEGER b;
    b.LowPart = now.dwLowDateTime;
    b.HighPart = now.dwHighDateTime;
    return b.QuadPart > a.QuadPart ? static_cast<unsigned long>((b.QuadPart - a.QuadPart) / 10000) : 0;
}

// The file stays open between lines; a changed VQLSIM_JOURNAL reopens it.
HANDLE JournalFile() {
    char path[MAX_PATH] = {};
    const DWORD length = GetEnvironmentVariableA("VQLSIM_JOURNAL", path, sizeof path);
    if (length == 0 || length >= sizeof path) {
        if (g_file != INVALID_HANDLE_VALUE) CloseHandle(g_file);
        g_file = INVALID_HANDLE_VALUE;
        g_openPath.clear();
        return g_file;
    }
    if (g_file != INVALID_HANDLE_VALUE && g_openPath == path) return g_file;
    if (g_file != INVALID_HANDLE_VALUE) CloseHandle(g_file);
    g_file = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    g_openPath = g_file != INVALID_HANDLE_VALUE ? path : "";
    return g_file;
}

}  // namespace

void JournalLine(const std::string& text) {
    if (!g_lockReady) return;
    char stamp[24];
    std::snprintf(stamp, sizeof stamp, "%lu ", MillisecondsSinceProcessStart());
    const std::string line = stamp + text + "\n";
    CScopedLock lock(g_journalLock);
    HANDLE file = JournalFile();
    if (file != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    }
}
