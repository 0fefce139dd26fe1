// The run log: one plain line per event of the run, each with a time stamp,
// in a file of each start's own, and each line to the debugger
// (OutputDebugStringW) as well. A technician reads it to see what the run
// found, wrote and decided.
//
// The file is Bremtide-<start>Z-pid<ID>.log, after the process's start (UTC)
// and ID, so that the names sort by time and each start of a hand-over can
// name the other's, in the machine's log folder %ProgramData%\Bremtide\Logs
// (machine_folder.h), which every account's run writes and a technician finds
// without knowing which account ran. The last runs' logs are kept there,
// older ones removed. A folder someone put in its place is not used: the log
// then goes to the account's temporary folder, and its first line says why.
//
// The file is UTF-8 text, whatever the user's name or the system's code page:
// paths come from the wide API, and a line's text is UTF-8. A text in the
// system code page (a driver library's names, a name read from a settings
// file) goes into a line through Utf8FromAnsi, which converts it whole; a byte that
// is still not UTF-8 becomes U+FFFD. When the temporary folder cannot be used
// either (missing, not writable, not representable), the log goes to the
// Windows folder's Temp.
//
// Logging never fails or stops the run: a log that cannot be opened or written
// is skipped. Nothing but Open allocates, and Open copes without, so any code
// may log, the driver library's callbacks and a run out of memory included.
// Any thread may log.
//
// A line is in the file when Line returns, so that a run that then hangs in a
// driver call, crashes or is ended from outside has logged everything up to
// there; an unhandled exception adds a closing line saying so. A line costs
// the logging thread a few microseconds: the debugger output, which costs far
// more, is told by a thread of the log's own between Open and Close, every
// line in order.
#pragma once

#include <cstddef>
#include <string>

namespace runlog {

// The file's size bound: room for every line of a run with hundreds of
// controllers (about 1 KB each). The last part is kept for the closing lines,
// so that a run that logs without end still ends its log with its outcome.
const std::size_t kMaxLogBytes = 1024 * 1024;
const std::size_t kClosingReserveBytes = 4 * 1024;
// The logs kept in the log's folder, this run's among them: the newest, as
// many as fit in the bytes (this run's counted at its bound).
const std::size_t kKeptLogs = 10;
const unsigned long long kKeptLogsBytes = 4ull * 1024 * 1024;
// A longer line is cut, and ends in kCutMark.
const std::size_t kMaxLineBytes = 600;
extern const char kCutMark[];

// Starts this run's log file. Lines logged before go to the debugger only.
void Open();
// Ends the log file, once the debugger has been told every line (as long as
// it takes them); later lines go to the debugger only.
void Close();
// The full path of the log file (UTF-8), or "" before Open or when it could
// not be made.
const char* Path();

// Room for a path of MAX_PATH wide characters in UTF-8.
const std::size_t kPathTextBytes = 3 * 260 + 1;

// A text made for a log line, in a buffer of its own: no allocation.
template <std::size_t Bytes>
class LogText {
public:
    const char* c_str() const { return m_text; }

protected:
    char m_text[Bytes] = "";
};

// The full path (UTF-8) of the log of the other start of a hand-over,
// process `processId`, in this run's log folder: named after that process's
// start while it runs (the elevated start is started before this one ends),
// else the newest log of that process ID there; "" when none (before Open,
// or its log went elsewhere). For log lines; no allocation.
class OtherStartsLog : public LogText<kPathTextBytes> {
public:
    explicit OtherStartsLog(unsigned long processId);
    bool Found() const { return m_text[0] != '\0'; }
};

// A wide text (a path) as UTF-8, for log lines.
class Utf8FromWide : public LogText<kPathTextBytes> {
public:
    explicit Utf8FromWide(const wchar_t* text);
};

// A text in the system code page as UTF-8, for log lines; no allocation.
// It is converted whole, by the system's own conversion, so that a
// double-byte character whose second byte lies in the ASCII range stays one
// character. A lead byte left alone at the end (a name cut in its buffer)
// becomes U+FFFD. A text longer than a line is cut at a character; the line
// it goes into is then cut too, and says so.
class Utf8FromAnsi : public LogText<kMaxLineBytes> {
public:
    explicit Utf8FromAnsi(const char* text);
    // The same from the code page given (one the system knows), whatever
    // the system's own.
    Utf8FromAnsi(const char* text, unsigned codePage);
};

// A UTF-8 text (a line's, a path of the log's, a text the run made) as
// UTF-16, for the registry and the event log, which take wide texts; a byte
// that is no UTF-8 becomes U+FFFD.
std::wstring WideFromUtf8(const std::string& text);
// The same into `wide`, room for `room` characters with the terminating NUL;
// no allocation (a run out of memory converts too). False, with `wide`
// empty, when the whole text does not fit.
bool WideFromUtf8(const char* text, wchar_t* wide, std::size_t room);

// The full path that a file name (system code page), bare or relative, is
// looked for at: the current folder's, as the system resolves it, in UTF-8.
// FullPath(".") is the current folder. For log lines; no allocation.
class FullPath : public LogText<kPathTextBytes> {
public:
    explicit FullPath(const char* name);
};

// Why a file (C runtime) did not open, for log lines: "missing" when it is
// not there, else "cannot be opened (errno N)".
class OpenFailure : public LogText<48> {
public:
    explicit OpenFailure(int openErrno);
};

// One event, printf-style. Control characters of the text (a line end in a
// device name) become '?', so that every event stays one line.
void Line(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
// A closing line (the run-once value, the exit code): it may use the room kept
// at the end of the file.
void ClosingLine(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

}  // namespace runlog
