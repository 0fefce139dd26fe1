#include "run_log.h"

#include <windows.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <cwchar>

#include <new>
#include <string>

#include "classlib/scoped_win.h"
#include "debugger_output.h"
#include "kept_logs.h"
#include "machine_folder.h"

namespace runlog {
const char kCutMark[] = "\xE2\x80\xA6(cut)";  // "…(cut)"
}  // namespace runlog

namespace {

// In the machine's folders (machine_folder.h).
const wchar_t kLogFolderLeaf[] = L"Logs";
const wchar_t kWindowsTemp[] = L"\\Temp\\";
// "2026-12-30 09:40:51.381 ": the time stamp in front of every line.
const int kStampLength = 24;

// Why nothing is lost: a line is in the file before Line returns. WriteFile
// hands it to the system's file cache, which writes it out even when this
// process then hangs in a driver call for good, crashes, or is ended from
// outside (Task Manager, a logoff) while a calibration window is up, of which
// a program learns nothing. It costs the logging thread about a microsecond;
// the debugger output, which costs tens, is told by a thread of its own
// (debugger_output.h), and an unhandled exception lets it catch up first.
//
// The lock of the file and its counters is statically initialised, so that
// any thread may log at any time, before Open and after Close included. It is
// not re-entrant: nothing done under it logs, and the crash handler, which
// logs, knows whether its own thread holds it.
SRWLOCK g_lock = SRWLOCK_INIT;
DWORD g_lockOwner = 0;  // the thread holding g_lock, 0 when none
CScopedHandle g_file;
char g_path[runlog::kPathTextBytes] = "";
std::size_t g_written = 0;
bool g_full = false;  // the body's room is spent; the line saying so is written
// Lines that could not be written since the last one that was, and why.
unsigned g_lostLines = 0;
DWORD g_lostError = 0;

// How long Close, or a crash, waits for a debugger output that has stopped
// telling lines (as long as it tells, they wait).
const DWORD kTellerStallMs = 2000;
LPTOP_LEVEL_EXCEPTION_FILTER g_previousFilter = nullptr;
bool g_filterSet = false;

class FileLock {
public:
    FileLock() {
        AcquireSRWLockExclusive(&g_lock);
        g_lockOwner = GetCurrentThreadId();
    }
    ~FileLock() {
        g_lockOwner = 0;
        ReleaseSRWLockExclusive(&g_lock);
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
};

// A line as it leaves: UTF-8 on one line, CR LF at its end.
struct OutgoingLine {
    char bytes[runlog::kMaxLineBytes + 3];
    std::size_t length;
};

// The length of the UTF-8 sequence at `text` (at most `left` bytes), or 0
// when none starts there.
std::size_t Utf8SequenceAt(const unsigned char* text, std::size_t left) {
    const unsigned char lead = text[0];
    std::size_t length;
    unsigned char low = 0x80, high = 0xBF;  // the second byte's range
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (left < length || text[1] < low || text[1] > high) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if ((text[i] & 0xC0) != 0x80) return 0;
    return length;
}

// The line's text as UTF-8 into `out` (room for `room` bytes): control
// characters become '?' (so that every event stays one line), and a byte
// that does not belong to a UTF-8 sequence becomes U+FFFD: texts of the
// system code page come in through Utf8FromAnsi, converted whole. False when it did
// not all fit.
bool ToUtf8(const char* text, std::size_t length, char* out, std::size_t room, std::size_t* used) {
    static const char kReplacement[] = "\xEF\xBF\xBD";
    const unsigned char* in = reinterpret_cast<const unsigned char*>(text);
    std::size_t at = 0, put = 0;
    while (at < length) {
        if (in[at] < 0x80) {
            if (put == room) break;
            out[put++] = (in[at] < 0x20 || in[at] == 0x7F) ? '?' : static_cast<char>(in[at]);
            ++at;
            continue;
        }
        const std::size_t sequence = Utf8SequenceAt(in + at, length - at);
        const char* bytes = sequence != 0 ? text + at : kReplacement;
        const std::size_t count = sequence != 0 ? sequence : sizeof kReplacement - 1;
        if (put + count > room) break;
        for (std::size_t i = 0; i < count; ++i) out[put++] = bytes[i];
        at += sequence != 0 ? sequence : 1;
    }
    *used = put;
    return at == length;
}

// Writes bytes to the file; counts what could not be written.
bool WriteBytes(const char* text, std::size_t length) {
    DWORD done = 0;
    if (WriteFile(g_file.Get(), text, static_cast<DWORD>(length), &done, nullptr) && done == length) {
        g_written += done;
        return true;
    }
    g_written += done;
    return false;
}

// "2026-12-30 09:40:51.381 " into `out` (room for kStampLength + 1); its length.
int FormatStamp(char* out, std::size_t room) {
    SYSTEMTIME now;
    GetLocalTime(&now);
    return std::snprintf(out, room, "%04u-%02u-%02u %02u:%02u:%02u.%03u ", now.wYear, now.wMonth, now.wDay, now.wHour,
                         now.wMinute, now.wSecond, now.wMilliseconds);
}

// Says how many lines could not be written, with the time stamp of `stamp`,
// once the file takes lines again.
void WriteLostLinesNotice(const char* stamp) {
    if (g_lostLines == 0) return;
    char notice[128];
    const int noticeLength =
        std::snprintf(notice, sizeof notice, "%.*s(%u of the lines before could not be written: error %lu)\r\n",
                      kStampLength, stamp, g_lostLines, g_lostError);
    if (noticeLength > 0 && WriteBytes(notice, static_cast<std::size_t>(noticeLength))) g_lostLines = 0;
}

// Writes the line to the file while its room allows (the body's, or the
// whole file for a closing line); the caller holds g_lock.
void WriteToFile(const OutgoingLine& line, std::size_t room) {
    if (!g_file.IsOpen()) return;
    if (g_written + line.length > room) {
        if (room < runlog::kMaxLogBytes && !g_full) {
            // Once, with the time stamp of the first line left out.
            g_full = true;
            char notice[128];
            const int noticeLength = std::snprintf(notice, sizeof notice, "%.*s(the log is full: further lines go to "
                                                   "the debugger only)\r\n", kStampLength, line.bytes);
            if (noticeLength > 0) WriteBytes(notice, static_cast<std::size_t>(noticeLength));
        }
        return;
    }
    WriteLostLinesNotice(line.bytes);
    if (!WriteBytes(line.bytes, line.length)) {
        ++g_lostLines;
        g_lostError = GetLastError();
    }
}

// The time stamp and the formatted text into `text`, cut at a character when
// it is too long; its length (0: nothing to log), and whether it was cut.
std::size_t StampAndFormat(char (&text)[runlog::kMaxLineBytes], const char* format, va_list arguments, bool* cut) {
    const int stamp = FormatStamp(text, sizeof text);
    if (stamp < 0) return 0;
    const int wanted = std::vsnprintf(text + stamp, sizeof text - static_cast<std::size_t>(stamp), format, arguments);
    if (wanted < 0) return 0;
    std::size_t length = static_cast<std::size_t>(stamp) + static_cast<std::size_t>(wanted);
    *cut = length >= sizeof text;
    if (*cut) {
        // A UTF-8 sequence left incomplete goes.
        length = sizeof text - 1;
        std::size_t start = length;
        while (start > 0 && (static_cast<unsigned char>(text[start - 1]) & 0xC0) == 0x80) --start;
        if (start > 0 && static_cast<unsigned char>(text[start - 1]) >= 0xC2 &&
            Utf8SequenceAt(reinterpret_cast<const unsigned char*>(text) + start - 1, length - start + 1) == 0)
            length = start - 1;
    }
    return length;
}

// The text as it leaves: UTF-8 on one line, the cut mark in place of its last
// whole characters when it was cut, CR LF.
void MakeOutgoingLine(const char* text, std::size_t length, bool cut, OutgoingLine* line) {
    std::size_t used = 0;
    const std::size_t markLength = sizeof runlog::kCutMark - 1;
    if (!ToUtf8(text, length, line->bytes, runlog::kMaxLineBytes - 1, &used)) cut = true;
    if (cut) {
        std::size_t keep = used;
        if (keep > runlog::kMaxLineBytes - 1 - markLength) keep = runlog::kMaxLineBytes - 1 - markLength;
        while (keep > 0 && keep < used && (static_cast<unsigned char>(line->bytes[keep]) & 0xC0) == 0x80) --keep;
        used = keep;
        for (std::size_t i = 0; i < markLength; ++i) line->bytes[used++] = runlog::kCutMark[i];
    }
    line->bytes[used++] = '\r';
    line->bytes[used++] = '\n';
    line->bytes[used] = '\0';
    line->length = used;
}

// The room of the lines before the closing ones.
const std::size_t kBodyRoom = runlog::kMaxLogBytes - runlog::kClosingReserveBytes;

}  // namespace

namespace runlog {

// The holds under way, each with its thread; guarded by g_lock, and every
// function here is called under it.
struct HeldLinesOfTheLog {
    struct Hold {
        DWORD thread;
        HeldLines* lines;
    };
    static Hold holds[4];  // steps side by side: a few threads at most

    static HeldLines* OfThisThread() {
        const DWORD thread = GetCurrentThreadId();
        for (const Hold& hold : holds)
            if (hold.lines != nullptr && hold.thread == thread) return hold.lines;
        return nullptr;
    }
    static void Forget(const HeldLines* lines) {
        for (Hold& hold : holds)
            if (hold.lines == lines) hold.lines = nullptr;
    }
    static void Remember(HeldLines* lines) {
        Forget(lines);
        const DWORD thread = GetCurrentThreadId();
        for (Hold& hold : holds)
            if (hold.lines != nullptr && hold.thread == thread) hold.lines = nullptr;  // one hold a thread
        for (Hold& hold : holds)
            if (hold.lines == nullptr) {
                hold = {thread, lines};
                return;
            }
    }
    // Writes what `lines` held, each line as a line of its own, and holds no more.
    static void WriteOut(HeldLines& lines) {
        Forget(&lines);
        lines.m_bReleased = true;
        std::size_t at = 0;
        while (at < lines.m_used) {
            const char* end = static_cast<const char*>(std::memchr(lines.m_pBytes + at, '\n', lines.m_used - at));
            const std::size_t length = end != nullptr ? static_cast<std::size_t>(end - lines.m_pBytes) + 1 - at
                                                      : lines.m_used - at;
            OutgoingLine line;
            std::memcpy(line.bytes, lines.m_pBytes + at, length);
            line.bytes[length] = '\0';
            line.length = length;
            WriteToFile(line, kBodyRoom);
            debugger_output::Send(line.bytes, line.length);
            at += length;
        }
        lines.m_used = 0;
    }
    static void WriteOutAll() {
        for (Hold& hold : holds)
            if (hold.lines != nullptr) WriteOut(*hold.lines);
    }
    // Whether the line waits in this thread's hold. A full hold is written
    // out, and the line after it.
    static bool Held(const OutgoingLine& line) {
        HeldLines* lines = OfThisThread();
        if (lines == nullptr) return false;
        if (lines->m_used + line.length > HeldLines::kRoomBytes) {
            WriteOut(*lines);
            return false;
        }
        std::memcpy(lines->m_pBytes + lines->m_used, line.bytes, line.length);
        lines->m_used += line.length;
        return true;
    }
};

HeldLinesOfTheLog::Hold HeldLinesOfTheLog::holds[4] = {};

HeldLines::HeldLines() : m_pBytes(new (std::nothrow) char[kRoomBytes]) {}

HeldLines::~HeldLines() {
    Release();
    delete[] m_pBytes;
}

void HeldLines::HoldThisThread() {
    FileLock lock;
    if (m_pBytes != nullptr && !m_bReleased) HeldLinesOfTheLog::Remember(this);
}

void HeldLines::StopHolding() {
    FileLock lock;
    HeldLinesOfTheLog::Forget(this);
}

void HeldLines::Release() {
    FileLock lock;
    if (m_pBytes != nullptr) HeldLinesOfTheLog::WriteOut(*this);
    m_bReleased = true;
}

}  // namespace runlog

namespace {

// One event: made into its line, held for its step (a body line of a thread
// that holds its lines), or written to the file within `fileRoom` and sent to
// the debugger, in the same order for both.
void Write(std::size_t fileRoom, const char* format, va_list arguments) {
    char text[runlog::kMaxLineBytes];
    bool cut = false;
    const std::size_t length = StampAndFormat(text, format, arguments, &cut);
    if (length == 0) return;
    OutgoingLine line;
    MakeOutgoingLine(text, length, cut, &line);
    FileLock lock;
    if (fileRoom == kBodyRoom && runlog::HeldLinesOfTheLog::Held(line)) return;
    WriteToFile(line, fileRoom);
    runlog::debugger_output::Send(line.bytes, line.length);
}

// Says why the run ends, and lets the debugger output catch up, before the
// system ends the process; then whoever handled such exceptions before.
LONG WINAPI OnUnhandledException(EXCEPTION_POINTERS* exception) {
    const EXCEPTION_RECORD* record = exception != nullptr ? exception->ExceptionRecord : nullptr;
    // A thread that crashed holding the lock cannot take it again.
    if (g_lockOwner != GetCurrentThreadId()) {
        FileLock lock;
        runlog::HeldLinesOfTheLog::WriteOutAll();
    }
    if (g_lockOwner != GetCurrentThreadId())
        runlog::ClosingLine("the run ends here: an unhandled exception 0x%08lX at %p",
                            record != nullptr ? static_cast<unsigned long>(record->ExceptionCode) : 0ul,
                            record != nullptr ? record->ExceptionAddress : nullptr);
    runlog::debugger_output::TellTheRest(kTellerStallMs);
    return g_previousFilter != nullptr ? g_previousFilter(exception) : EXCEPTION_CONTINUE_SEARCH;
}

void HandleUnhandledExceptions() {
    if (g_filterSet) return;
    g_previousFilter = SetUnhandledExceptionFilter(&OnUnhandledException);
    g_filterSet = true;
}

// Hands the handling back, unless someone has set a filter after this one.
void LeaveUnhandledExceptions() {
    if (!g_filterSet) return;
    const LPTOP_LEVEL_EXCEPTION_FILTER current = SetUnhandledExceptionFilter(g_previousFilter);
    if (current != &OnUnhandledException) SetUnhandledExceptionFilter(current);
    g_filterSet = false;
}

// This run's log file's name (kept_logs.h), and its folder, ending in a backslash.
wchar_t g_name[runlog::kept_logs::kNameChars] = L"";
wchar_t g_folder[MAX_PATH + 1] = L"";

// Opens this run's log in `folder` (ending in a backslash), a folder of this
// account's own; the error when it cannot.
DWORD OpenIn(const wchar_t* folder) {
    if (std::wcslen(folder) + std::wcslen(g_name) > MAX_PATH) return ERROR_FILENAME_EXCED_RANGE;
    wchar_t path[MAX_PATH + 1];
    std::wcscpy(path, folder);
    std::wcscat(path, g_name);
    // Others may read it while the run goes on. Only a log opened before by
    // this same process has its name.
    g_file.Reset(CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!g_file.IsOpen()) return GetLastError();
    std::wcscpy(g_folder, folder);
    return ERROR_SUCCESS;
}

// The machine's log folder, which every account's run writes and a
// technician finds without knowing which account ran: why it is not used,
// or "" when the log is open there. A file of this run's name found there is
// used only when it is a plain file of this account's own (an earlier log of
// this same process), and then replaced.
void OpenInMachineFolder(char (&whyNot)[runlog::kMaxLineBytes]) {
    try {
        const runlog::MachineFolder folder = runlog::OpenMachineFolder(kLogFolderLeaf);
        if (!folder.Usable()) {
            if (!folder.refusedBecause.empty())
                std::snprintf(whyNot, sizeof whyNot, "the machine's log folder is not used: %s",
                              folder.refusedBecause.c_str());
            else
                std::snprintf(whyNot, sizeof whyNot,
                              "the machine's log folder (Bremtide\\Logs in the machine's program data folder) cannot be "
                              "made or opened (error %lu)", folder.error);
            return;
        }
        runlog::MachineFile file = runlog::OpenMachineFile(folder, g_name, GENERIC_WRITE, FILE_SHARE_READ, CREATE_NEW);
        if (!file.IsOpen() && file.error == ERROR_FILE_EXISTS) {
            file = runlog::OpenMachineFile(folder, g_name, GENERIC_WRITE, FILE_SHARE_READ, OPEN_EXISTING);
            if (file.IsOpen() && !SetEndOfFile(file.handle.Get())) file.handle.Close();
        }
        const std::string shown = runlog::Utf8FromWide(folder.path.c_str()).c_str();
        if (!file.IsOpen()) {
            if (!file.refusedBecause.empty())
                std::snprintf(whyNot, sizeof whyNot, "the log file %s\\%s found in the machine's log folder is not used: %s",
                              shown.c_str(), runlog::Utf8FromWide(g_name).c_str(), file.refusedBecause.c_str());
            else
                std::snprintf(whyNot, sizeof whyNot, "no log file can be made in the machine's log folder %s (error %lu)",
                              shown.c_str(), file.error);
            return;
        }
        g_file = std::move(file.handle);
        std::swprintf(g_folder, MAX_PATH + 1, L"%ls\\", folder.path.c_str());
    } catch (const std::bad_alloc&) {
        std::snprintf(whyNot, sizeof whyNot, "the machine's log folder cannot be looked at for want of memory");
    }
}

}  // namespace

namespace runlog {

void Open() {
    debugger_output::Start();
    HandleUnhandledExceptions();
    char machineWhyNot[kMaxLineBytes] = "";
    wchar_t temp[MAX_PATH + 1] = L"";
    wchar_t windows[MAX_PATH + 1] = L"";
    DWORD tempError = ERROR_SUCCESS;
    DWORD windowsError = ERROR_SUCCESS;
    {
        FileLock lock;
        if (g_file.IsOpen()) return;
        g_written = 0;
        g_full = false;
        g_lostLines = 0;
        g_path[0] = '\0';
        g_folder[0] = L'\0';
        if (!kept_logs::NameOf(GetCurrentProcess(), GetCurrentProcessId(), g_name))
            std::swprintf(g_name, kept_logs::kNameChars, L"Bremtide-00000000-000000.000Z-pid%lu.log",
                          static_cast<unsigned long>(GetCurrentProcessId()));

        OpenInMachineFolder(machineWhyNot);
        // Else the account's temporary folder, else the Windows folder's
        // Temp, which every user may write.
        if (!g_file.IsOpen()) {
            const DWORD tempLength = GetTempPathW(MAX_PATH + 1, temp);
            tempError = tempLength == 0 ? GetLastError() : ERROR_SUCCESS;
            if (tempLength > MAX_PATH) tempError = ERROR_FILENAME_EXCED_RANGE;
            if (tempError == ERROR_SUCCESS) tempError = OpenIn(temp);
        }
        if (!g_file.IsOpen()) {
            const std::size_t tempChars = sizeof kWindowsTemp / sizeof kWindowsTemp[0] - 1;
            const UINT windowsLength = GetWindowsDirectoryW(windows, static_cast<UINT>(MAX_PATH + 1 - tempChars));
            windowsError = windowsLength == 0 ? GetLastError() : ERROR_SUCCESS;
            if (windowsLength > MAX_PATH - tempChars) windowsError = ERROR_FILENAME_EXCED_RANGE;
            if (windowsError == ERROR_SUCCESS) windowsError = OpenIn(std::wcscat(windows, kWindowsTemp));
        }
        if (g_file.IsOpen()) {
            wchar_t path[MAX_PATH + 1];
            std::swprintf(path, MAX_PATH + 1, L"%ls%ls", g_folder, g_name);
            std::snprintf(g_path, sizeof g_path, "%s", Utf8FromWide(path).c_str());
        }
    }
    // Said once the lock is left: a line takes it.
    if (machineWhyNot[0] != '\0') {
        if (tempError != ERROR_SUCCESS && windowsError == ERROR_SUCCESS)
            Line("run log: %s; the temporary folder %s cannot be used either (error %lu): the log is %s", machineWhyNot,
                 Utf8FromWide(temp).c_str(), tempError, g_path);
        else if (g_file.IsOpen())
            Line("run log: %s: the log is %s", machineWhyNot, g_path);
        else
            Line("run log: %s; neither the temporary folder %s (error %lu) nor the Windows folder's Temp %s (error %lu) "
                 "can be used: the lines go to the debugger only",
                 machineWhyNot, Utf8FromWide(temp).c_str(), tempError, Utf8FromWide(windows).c_str(), windowsError);
    }
    if (!g_file.IsOpen()) return;
    // The last runs' logs stay, this one's among them.
    const kept_logs::Pruned pruned = kept_logs::Prune(g_folder, g_name, kKeptLogs - 1, kKeptLogsBytes - kMaxLogBytes);
    if (pruned.removed != 0)
        Line("run log: %u older %s removed, %u kept beside this one", pruned.removed,
             pruned.removed == 1 ? "log" : "logs", pruned.kept);
    if (pruned.notRemoved != 0)
        Line("run log: %u older %s could not be removed (error %lu): another account's, or open", pruned.notRemoved,
             pruned.notRemoved == 1 ? "log" : "logs", pruned.error);
}

OtherStartsLog::OtherStartsLog(unsigned long processId) {
    m_text[0] = '\0';
    wchar_t folder[MAX_PATH + 1];
    wchar_t ownName[kept_logs::kNameChars];
    {
        FileLock lock;
        if (!g_file.IsOpen()) return;
        std::wcscpy(folder, g_folder);
        std::wcscpy(ownName, g_name);
    }
    wchar_t name[kept_logs::kNameChars] = L"";
    // Named after its start while it runs (or its process is still known);
    // else the newest log of that process ID there.
    bool named = false;
    const CScopedHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
    if (process.IsOpen() && kept_logs::NameOf(process.Get(), processId, name)) {
        DWORD exitCode = 0;
        wchar_t path[MAX_PATH + 1];
        std::swprintf(path, MAX_PATH + 1, L"%ls%ls", folder, name);
        named = GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES ||
                (GetExitCodeProcess(process.Get(), &exitCode) && exitCode == STILL_ACTIVE);
    }
    if (!named) named = kept_logs::FindNewestOf(folder, processId, ownName, name);
    if (!named) return;
    wchar_t path[MAX_PATH + 1];
    std::swprintf(path, MAX_PATH + 1, L"%ls%ls", folder, name);
    std::snprintf(m_text, sizeof m_text, "%s", Utf8FromWide(path).c_str());
}

void Close() {
    {
        FileLock lock;
        HeldLinesOfTheLog::WriteOutAll();
    }
    // Every line the teller has yet to tell, before the file goes.
    debugger_output::Finish(kTellerStallMs);
    LeaveUnhandledExceptions();
    FileLock lock;
    // The last lines lost are still told, if the file takes that.
    if (g_file.IsOpen() && g_lostLines != 0) {
        char stamp[kStampLength + 1];
        FormatStamp(stamp, sizeof stamp);
        WriteLostLinesNotice(stamp);
    }
    g_file.Close();
}

Utf8FromWide::Utf8FromWide(const wchar_t* text) {
    m_text[0] = '\0';
    // A text too long for the room is cut at a character: at most MAX_PATH of them.
    int length = static_cast<int>(std::wcslen(text));
    if (length > MAX_PATH) length = MAX_PATH;
    const int written =
        WideCharToMultiByte(CP_UTF8, 0, text, length, m_text, static_cast<int>(sizeof m_text - 1), nullptr, nullptr);
    m_text[written > 0 ? written : 0] = '\0';
}

FullPath::FullPath(const char* name) {
    wchar_t wideName[MAX_PATH + 1];
    wchar_t full[MAX_PATH + 1];
    DWORD length = 0;
    if (MultiByteToWideChar(CP_ACP, 0, name, -1, wideName, MAX_PATH + 1) > 0)
        length = GetFullPathNameW(wideName, MAX_PATH + 1, full, nullptr);
    if (length == 0 || length > MAX_PATH) {
        // The name as it was given.
        std::snprintf(m_text, sizeof m_text, "%s (its full path unknown: error %lu)", Utf8FromAnsi(name).c_str(),
                      length == 0 ? GetLastError() : static_cast<unsigned long>(ERROR_FILENAME_EXCED_RANGE));
        return;
    }
    std::snprintf(m_text, sizeof m_text, "%s", Utf8FromWide(full).c_str());
}

OpenFailure::OpenFailure(int openErrno) {
    if (openErrno == ENOENT)
        std::snprintf(m_text, sizeof m_text, "missing");
    else
        std::snprintf(m_text, sizeof m_text, "cannot be opened (errno %d)", openErrno);
}

const char* Path() {
    return g_path;
}

void Line(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    Write(kBodyRoom, format, arguments);
    va_end(arguments);
}

void ClosingLine(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    Write(runlog::kMaxLogBytes, format, arguments);
    va_end(arguments);
}

}  // namespace runlog
