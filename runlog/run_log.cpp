#include "run_log.h"

#include <windows.h>

#include <cstdarg>
#include <cstdio>

#include "../classlib/scoped_win.h"

namespace {

const char kLogName[] = "Bremtide.log";
// "2026-12-30 09:40:51.381 ": the time stamp in front of every line.
const int kStampLength = 24;

CRITICAL_SECTION g_lock;
bool g_lockReady = false;
HANDLE g_file = INVALID_HANDLE_VALUE;
char g_path[MAX_PATH + 1] = "";
std::size_t g_written = 0;
bool g_full = false;  // the body's room is spent; the line saying so is written

// Writes the line to the file while the bound allows; the caller holds g_lock.
void WriteToFile(const char* text, std::size_t length, bool closing) {
    if (g_file == INVALID_HANDLE_VALUE) return;
    const std::size_t room = closing ? runlog::kMaxLogBytes : runlog::kMaxLogBytes - runlog::kClosingReserveBytes;
    if (g_written + length > room) {
        if (!closing && !g_full) {
            // Once, with the time stamp of the first line left out.
            g_full = true;
            char notice[128];
            const int noticeLength = std::snprintf(notice, sizeof notice, "%.*s(the log is full: further lines go to "
                                                   "the debugger only)\r\n", kStampLength, text);
            DWORD done = 0;
            if (noticeLength > 0 && WriteFile(g_file, notice, static_cast<DWORD>(noticeLength), &done, nullptr))
                g_written += done;
        }
        return;
    }
    DWORD done = 0;
    if (WriteFile(g_file, text, static_cast<DWORD>(length), &done, nullptr)) g_written += done;
}

void Write(bool closing, const char* format, va_list arguments) {
    char line[runlog::kMaxLineBytes + 3];
    SYSTEMTIME now;
    GetLocalTime(&now);
    int length = std::snprintf(line, runlog::kMaxLineBytes, "%04u-%02u-%02u %02u:%02u:%02u.%03u ", now.wYear,
                               now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond, now.wMilliseconds);
    if (length < 0) return;
    const int text = std::vsnprintf(line + length, runlog::kMaxLineBytes - static_cast<std::size_t>(length), format,
                                    arguments);
    if (text < 0) return;
    length += text;
    if (static_cast<std::size_t>(length) >= runlog::kMaxLineBytes) length = static_cast<int>(runlog::kMaxLineBytes) - 1;
    for (int i = 0; i < length; ++i)
        if (static_cast<unsigned char>(line[i]) < 0x20 || line[i] == 0x7F) line[i] = '?';
    line[length++] = '\r';
    line[length++] = '\n';
    line[length] = '\0';

    OutputDebugStringA(line);
    if (!g_lockReady) return;
    CScopedLock lock(g_lock);
    WriteToFile(line, static_cast<std::size_t>(length), closing);
}

}  // namespace

namespace runlog {

void Open() {
    if (!g_lockReady) {
        InitializeCriticalSection(&g_lock);
        g_lockReady = true;
    }
    CScopedLock lock(g_lock);
    if (g_file == INVALID_HANDLE_VALUE) {
        char folder[MAX_PATH + 1] = "";
        const DWORD length = GetTempPathA(sizeof folder, folder);
        if (length > 0 && length + sizeof kLogName <= sizeof g_path) {
            std::snprintf(g_path, sizeof g_path, "%s%s", folder, kLogName);
            // Others may read it while the run goes on; the previous run's is replaced.
            g_file = CreateFileA(g_path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
        }
        if (g_file == INVALID_HANDLE_VALUE) g_path[0] = '\0';
        g_written = 0;
        g_full = false;
    }
}

void Close() {
    if (!g_lockReady) return;
    CScopedLock lock(g_lock);
    if (g_file != INVALID_HANDLE_VALUE) CloseHandle(g_file);
    g_file = INVALID_HANDLE_VALUE;
}

FullPath::FullPath(const char* name) {
    const DWORD length = GetFullPathNameA(name, sizeof m_text, m_text, nullptr);
    if (length == 0 || length >= sizeof m_text) std::snprintf(m_text, sizeof m_text, "%s", name);
}

const char* Path() {
    return g_path;
}

void Line(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    Write(false, format, arguments);
    va_end(arguments);
}

void ClosingLine(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    Write(true, format, arguments);
    va_end(arguments);
}

}  // namespace runlog
