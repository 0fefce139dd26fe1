// The run log's file: one line per event, whatever the texts hold.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <utility>
#include <ostream>
#include <string>
#include <vector>

#include "classlib/scoped_win.h"
#include "runlog/machine_folder.h"
#include "runlog/run_log.h"
#include "support/failing_calls.h"
#include "support/sim_fixture.h"

namespace {

class RunLogFile : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        UseTestFolderAsTemp();
    }
    void TearDown() override {
        runlog::Close();
        SimTest::TearDown();
    }
    std::vector<std::string> Lines() const {
        std::vector<std::string> lines;
        const std::string text = NewestRunLog();
        size_t start = 0;
        for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
            lines.push_back(text.substr(start, end - start));
        EXPECT_EQ(text.size(), start) << "every line ends in CR LF";
        return lines;
    }
};

// Named after this process's start (UTC) and ID, so that the names sort by time.
std::string ThisProcesssLogName() {
    FILETIME created, ended, kernel, user;
    SYSTEMTIME start;
    EXPECT_TRUE(GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user));
    EXPECT_TRUE(FileTimeToSystemTime(&created, &start));
    char name[80];
    std::snprintf(name, sizeof name, "Bremtide-%04u%02u%02u-%02u%02u%02u.%03uZ-pid%lu.log", start.wYear, start.wMonth,
                  start.wDay, start.wHour, start.wMinute, start.wSecond, start.wMilliseconds, GetCurrentProcessId());
    return name;
}

}  // namespace

TEST_F(RunLogFile, KeepsEveryEventOnOneLineOfBoundedLength) {
    runlog::Line("before the log is opened");  // to the debugger only
    runlog::Open();
    EXPECT_EQ(MachineLogFolder() + ThisProcesssLogName(), runlog::Path());
    runlog::Line("device name \"%s\"", "two\r\nlines\tand\x7f");
    runlog::Line("long %s", std::string(5000, 'x').c_str());
    runlog::Close();
    runlog::Line("after the log is closed");

    const std::vector<std::string> lines = Lines();
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ("device name \"two??lines?and?\"", lines[0].substr(24));
    EXPECT_EQ(' ', lines[0][23]) << "a time stamp in front: " << lines[0];
    EXPECT_EQ(runlog::kMaxLineBytes - 1, lines[1].size()) << "a long line is cut";
    EXPECT_EQ(runlog::kCutMark, lines[1].substr(lines[1].size() - std::string(runlog::kCutMark).size()))
        << "and says so";
}

TEST_F(RunLogFile, KeepsTheLastRunsLogAndRoomForTheClosingLines) {
    const std::string earlier = MachineLogFolder() + "Bremtide-20261230-094051.381Z-pid4.log";
    ASSERT_TRUE(runlog::OpenMachineFolder(L"Logs").Usable());
    ASSERT_TRUE(WriteWholeFile(earlier, "the last run's log\r\n"));
    runlog::Open();
    // Lines of about 90 bytes, more than the file holds.
    const int events = static_cast<int>(runlog::kMaxLogBytes / 90) + 100;
    for (int i = 0; i < events; ++i) runlog::Line("event %d %s", i, std::string(60, 'e').c_str());
    runlog::ClosingLine("exit code 0");
    runlog::Close();

    const std::vector<std::string> lines = Lines();
    ASSERT_GT(lines.size(), 3u);
    EXPECT_EQ("event 0", lines.front().substr(24, 7));
    EXPECT_EQ("the last run's log\r\n", ReadWholeFile(earlier)) << "a log of its own, beside the last run's";
    EXPECT_EQ("(the log is full: further lines go to the debugger only)", lines[lines.size() - 2].substr(24));
    EXPECT_EQ("exit code 0", lines.back().substr(24));
    EXPECT_LE(NewestRunLog().size(), runlog::kMaxLogBytes);
}

namespace {

// What processes of this machine send to the debugger, as a monitor such as
// DebugView takes it: through the system's shared buffer, one text at a time.
class DebuggerMonitor {
public:
    DebuggerMonitor() {
        m_mutex = CreateMutexA(nullptr, FALSE, "DBWinMutex");
        m_mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kBufferBytes, "DBWIN_BUFFER");
        m_view = static_cast<const char*>(MapViewOfFile(m_mapping, FILE_MAP_READ, 0, 0, kBufferBytes));
        m_bufferReady = CreateEventA(nullptr, FALSE, TRUE, "DBWIN_BUFFER_READY");
        m_dataReady = CreateEventA(nullptr, FALSE, FALSE, "DBWIN_DATA_READY");
        m_stop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        InitializeCriticalSection(&m_lock);
        m_thread = CreateThread(nullptr, 0, &Listen, this, 0, nullptr);
    }
    ~DebuggerMonitor() {
        SetEvent(m_stop);
        WaitForSingleObject(m_thread, INFINITE);
        for (HANDLE h : {m_thread, m_stop, m_dataReady, m_bufferReady, m_mapping, m_mutex}) CloseHandle(h);
        UnmapViewOfFile(m_view);
        DeleteCriticalSection(&m_lock);
    }
    bool Ready() const { return m_view != nullptr && m_thread != nullptr; }
    // Everything one process sent, in order.
    std::string From(DWORD processId) {
        CScopedLock lock(m_lock);
        std::string all;
        for (const auto& text : m_texts)
            if (text.first == processId) all += text.second;
        return all;
    }

private:
    static const DWORD kBufferBytes = 4096;
    static DWORD WINAPI Listen(void* self) {
        DebuggerMonitor& monitor = *static_cast<DebuggerMonitor*>(self);
        const HANDLE events[2] = {monitor.m_dataReady, monitor.m_stop};
        while (WaitForMultipleObjects(2, events, FALSE, INFINITE) == WAIT_OBJECT_0) {
            DWORD processId = 0;
            std::memcpy(&processId, monitor.m_view, sizeof processId);
            const char* text = monitor.m_view + sizeof processId;
            {
                CScopedLock lock(monitor.m_lock);
                monitor.m_texts.emplace_back(processId, std::string(text, strnlen(text, kBufferBytes - 4)));
            }
            SetEvent(monitor.m_bufferReady);
        }
        return 0;
    }
    HANDLE m_mutex, m_mapping, m_bufferReady, m_dataReady, m_stop, m_thread;
    const char* m_view;
    CRITICAL_SECTION m_lock;
    std::vector<std::pair<DWORD, std::string>> m_texts;
};

// How the logging program ends, and how many lines it logs first: more than
// the debugger output's queue holds when it closes the log, so that lines
// wait for room; fewer when it crashes, as a run's start-up does.
struct Ending {
    const char* how;
    int lines;
    bool crashes;
};
const Ending kEndings[] = {
    {"close", 3000, false},
    {"fault", 500, true},
    {"fault-on-thread", 500, true},
};

void PrintTo(const Ending& e, std::ostream* out) { *out << e.how; }

class RunLogEnding : public RunLogFile, public ::testing::WithParamInterface<Ending> {};

}  // namespace

// Every line is in the file and reaches the debugger, in order, however the
// process ends; a crash says so in a last line.
TEST_P(RunLogEnding, KeepsEveryLineInTheFileAndTheDebuggerOutput) {
    const Ending& ending = GetParam();
    DebuggerMonitor monitor;
    ASSERT_TRUE(monitor.Ready());
    char program[MAX_PATH] = "";
    GetModuleFileNameA(nullptr, program, MAX_PATH);
    std::string command = std::string(program);
    command = "\"" + command.substr(0, command.rfind('\\') + 1) + "log_then_end.exe\" " +
              std::to_string(ending.lines) + " " + ending.how;
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    ASSERT_TRUE(CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, m_dir.c_str(), &startup,
                               &process))
        << command;
    const DWORD waited = WaitForSingleObject(process.hProcess, 60000);
    DWORD exitCode = 0;
    GetExitCodeProcess(process.hProcess, &exitCode);
    if (waited != WAIT_OBJECT_0) TerminateProcess(process.hProcess, 99);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    ASSERT_EQ(WAIT_OBJECT_0, waited) << ending.how << ": the program did not end";
    EXPECT_EQ(ending.crashes ? 0xC0000005u : 0u, exitCode) << ending.how;

    const std::vector<std::string> lines = Lines();
    ASSERT_EQ(static_cast<size_t>(ending.lines + (ending.crashes ? 1 : 0)), lines.size()) << ending.how;
    for (int i = 1; i <= ending.lines; ++i) {
        ASSERT_EQ("line " + std::to_string(i) + " of " + std::to_string(ending.lines),
                  lines[static_cast<size_t>(i - 1)].substr(24))
            << ending.how;
    }
    if (ending.crashes) {
        EXPECT_EQ("the run ends here: an unhandled exception 0xC0000005 at ", lines.back().substr(24, 56))
            << ending.how;
    }
    EXPECT_EQ(NewestRunLog(), monitor.From(process.dwProcessId))
        << ending.how << ": the debugger gets what the file has, in the same order";
}

INSTANTIATE_TEST_SUITE_P(Endings, RunLogEnding, ::testing::ValuesIn(kEndings));

// Texts in UTF-8 stay as they are; a text of a code page comes in through
// Utf8FromAnsi; a byte that is still not UTF-8 becomes U+FFFD; a cut never splits a
// character.
TEST_F(RunLogFile, EveryLineIsUtf8WhateverItsTextsHold) {
    const std::string cyrillic = "\xD0\x9F\xD1\x91\xD1\x82\xD1\x80";  // four Cyrillic letters
    runlog::Open();
    runlog::Line("user %s", cyrillic.c_str());
    runlog::Line("name %s, stray %s", runlog::Utf8FromAnsi("Caf\xE9", 1252).c_str(), "Caf\xE9");
    runlog::Line("long %s", [&] {
        std::string many;
        for (int i = 0; i < 400; ++i) many += cyrillic;
        return many;
    }().c_str());
    for (int shift = 0; shift < 4; ++shift)
        runlog::Line("%s%s", std::string(static_cast<size_t>(shift) + 1, 'x').c_str(),
                     runlog::Utf8FromAnsi(std::string(300, '\xE9').c_str(), 1252).c_str());
    runlog::Close();

    const std::vector<std::string> lines = Lines();
    ASSERT_EQ(7u, lines.size());
    EXPECT_EQ("user " + cyrillic, lines[0].substr(24));
    EXPECT_EQ("name Caf\xC3\xA9, stray Caf\xEF\xBF\xBD", lines[1].substr(24));
    for (const std::string& line : lines) {
        EXPECT_GT(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, line.data(), static_cast<int>(line.size()),
                                      nullptr, 0), 0)
            << "not UTF-8: " << line;
        EXPECT_LE(line.size(), runlog::kMaxLineBytes) << line;
    }
    const std::string mark = runlog::kCutMark;
    for (size_t i = 2; i < lines.size(); ++i)
        EXPECT_EQ(mark, lines[i].substr(lines[i].size() - mark.size())) << "cut, and says so: " << lines[i];
}

TEST_F(RunLogFile, ATemporaryFolderThatCannotBeUsedGivesWayToTheWindowsFoldersTemp) {
    ASSERT_TRUE(PlantAFileWhereTheLogFolderGoes());
    const std::string windowsLog = "C:\\windows\\Temp\\" + ThisProcesssLogName();
    const std::string missing = m_dir + "missing\\";
    SetEnvironmentVariableA("TMP", missing.c_str());
    SetEnvironmentVariableA("TEMP", missing.c_str());
    runlog::Open();
    runlog::Line("an event");
    const std::string path = runlog::Path();
    runlog::Close();
    const std::string text = ReadWholeFile(windowsLog);
    DeleteFileA(windowsLog.c_str());
    EXPECT_EQ(windowsLog, path);
    const std::string logs = MachineLogFolder().substr(0, MachineLogFolder().size() - 1);
    EXPECT_NE(std::string::npos, text.find("run log: the machine's log folder is not used: " + logs + ": it is a file, "
                                           "not a folder; the temporary folder " + missing + " cannot be used either "
                                           "(error 3): the log is " + windowsLog + "\r\n"))
        << text;
    EXPECT_NE(std::string::npos, text.find(" an event\r\n")) << text;
}

// The newest logs are kept, this run's among them, within a count and a
// size; older ones go, and nothing but a run log's plain file is touched.
TEST_F(RunLogFile, KeepsTheNewestLogsWithinTheirCountAndSize) {
    const std::string folder = MachineLogFolder();
    const std::string kiB(1024, 'k');
    const std::string miB(runlog::kMaxLogBytes, 'm');
    // The n-th older log, by its name: the higher, the newer.
    auto older = [](int n) {
        char name[64];
        std::snprintf(name, sizeof name, "Bremtide-202601%02d-120000.000Z-pid%d.log", n, 100 + n);
        return std::string(name);
    };
    const struct {
        const char* what;
        std::vector<std::pair<int, const std::string*>> planted;  // the n-th older log and its text
        std::vector<int> kept;
        const char* line;  // "" when none
    } cases[] = {
        {"fewer than the count", {{1, &kiB}, {2, &kiB}}, {1, 2}, ""},
        {"fifteen small ones", {{1, &kiB}, {2, &kiB}, {3, &kiB}, {4, &kiB}, {5, &kiB}, {6, &kiB}, {7, &kiB}, {8, &kiB},
                                {9, &kiB}, {10, &kiB}, {11, &kiB}, {12, &kiB}, {13, &kiB}, {14, &kiB}, {15, &kiB}},
         {7, 8, 9, 10, 11, 12, 13, 14, 15}, "run log: 6 older logs removed, 9 kept beside this one"},
        {"full ones beyond the size", {{1, &kiB}, {2, &kiB}, {3, &miB}, {4, &miB}, {5, &miB}, {6, &miB}, {7, &miB}},
         {5, 6, 7}, "run log: 4 older logs removed, 3 kept beside this one"},
    };
    const std::string others[] = {"Bremtide-notes.log", "Bremtide-20260101-120000.000Z-pidx.log", "other.txt"};
    const std::string folderNamedLikeALog = folder + older(0);
    for (const auto& c : cases) {
        ASSERT_TRUE(runlog::OpenMachineFolder(L"Logs").Usable()) << c.what;
        ASSERT_TRUE(CreateDirectoryA(folderNamedLikeALog.c_str(), nullptr)) << c.what;
        for (const std::string& other : others) ASSERT_TRUE(WriteWholeFile(folder + other, "other")) << c.what;
        for (const auto& log : c.planted) ASSERT_TRUE(WriteWholeFile(folder + older(log.first), *log.second)) << c.what;
        runlog::Open();
        runlog::Close();
        std::vector<std::string> expected;
        for (const int n : c.kept) expected.push_back(older(n));
        expected.push_back(ThisProcesssLogName());
        // Names that only look like a log's at first sight stay too.
        expected.push_back(others[0]);
        expected.push_back(others[1]);
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(expected, RunLogsIn(folder)) << c.what;
        for (const std::string& other : others) EXPECT_EQ("other", ReadWholeFile(folder + other)) << c.what;
        EXPECT_TRUE(GetFileAttributesA(folderNamedLikeALog.c_str()) & FILE_ATTRIBUTE_DIRECTORY) << c.what;
        const std::string text = ReadWholeFile(runlog::Path());
        if (c.line[0] != '\0')
            EXPECT_NE(std::string::npos, text.find(std::string(c.line) + "\r\n")) << c.what << ": " << text;
        else
            EXPECT_EQ(std::string::npos, text.find("older log")) << c.what << ": " << text;
        for (const std::string& name : RunLogsIn(folder)) DeleteFileA((folder + name).c_str());
        for (const std::string& other : others) DeleteFileA((folder + other).c_str());
        RemoveDirectoryA(folderNamedLikeALog.c_str());
    }
    // One that may not be removed stays, and the log says so.
    const std::string readOnly = folder + older(1);
    for (int n = 1; n <= 10; ++n) ASSERT_TRUE(WriteWholeFile(folder + older(n), kiB));
    SetFileAttributesA(readOnly.c_str(), FILE_ATTRIBUTE_READONLY);
    runlog::Open();
    runlog::Close();
    SetFileAttributesA(readOnly.c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(readOnly.c_str()));
    EXPECT_NE(std::string::npos,
              ReadWholeFile(runlog::Path()).find("run log: 1 older log could not be removed (error 5): another account's, or open\r\n"))
        << ReadWholeFile(runlog::Path());
}

// A line the file did not take is counted in the next one written, or at the
// close when it was the last.
TEST_F(RunLogFile, ALineThatCouldNotBeWrittenIsToldInTheNextOne) {
    runlog::Open();
    {
        FailingCall write("WriteFile", ERROR_DISK_FULL);
        ASSERT_TRUE(write.Installed());
        write.FailOnce();
        runlog::Line("lost");
        runlog::Line("kept");
        write.FailOnce();
        runlog::ClosingLine("the last, lost");
        runlog::Close();
    }
    const std::vector<std::string> lines = Lines();
    ASSERT_EQ(3u, lines.size());
    EXPECT_EQ("(1 of the lines before could not be written: error 112)", lines[0].substr(24));
    EXPECT_EQ("kept", lines[1].substr(24));
    EXPECT_EQ("(1 of the lines before could not be written: error 112)", lines[2].substr(24));
}

namespace {

struct CodePageCase {
    const char* what;
    unsigned codePage;
    std::string text;      // in the code page
    std::string expected;  // UTF-8
};

// The four double-byte code pages of the tool's languages, each with a
// character whose second byte lies in the ASCII range and a lead byte left
// alone at the end; a Japanese machine's controller and bitmap names among them.
const CodePageCase kCodePageCases[] = {
    {"932: a controller name", 932, "\x93\xFA\x96\x7B\x8C\xEA\x83\x65\x83\x58\x83\x67\x95\x5C\x8E\xA6",
     "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88\xE8\xA1\xA8\xE7\xA4\xBA"},
    {"932: a bitmap name, second bytes \\ and S", 932, "\x95\x5C\x8E\xA6\x83\x8D\x83\x53.bmp",
     "\xE8\xA1\xA8\xE7\xA4\xBA\xE3\x83\xAD\xE3\x82\xB4.bmp"},
    {"932: a half-width katakana", 932, "\xB6", "\xEF\xBD\xB6"},
    {"932: a lone lead byte at the end", 932, "\x93\xFA\x96", "\xE6\x97\xA5\xEF\xBF\xBD"},
    {"936: second byte @", 936, "\xB1\xED\xCA\xBE\x81\x40", "\xE8\xA1\xA8\xE7\xA4\xBA\xE4\xB8\x82"},
    {"936: a lone lead byte at the end", 936, "a\xB1", "a\xEF\xBF\xBD"},
    {"949: second byte A", 949, "\xC7\xA5\xBD\xC3\x81\x41", "\xED\x91\x9C\xEC\x8B\x9C\xEA\xB0\x82"},
    {"949: a lone lead byte at the end", 949, "\xC7\xA5\xC7", "\xED\x91\x9C\xEF\xBF\xBD"},
    {"950: second byte \\", 950, "\xAA\xED\xA5\xDC\xA5\x5C", "\xE8\xA1\xA8\xE7\xA4\xBA\xE5\x8A\x9F"},
    {"950: a lone lead byte at the end", 950, "x\xAA\xED\xAA", "x\xE8\xA1\xA8\xEF\xBF\xBD"},
    {"1252: e acute", 1252, "Caf\xE9", "Caf\xC3\xA9"},
    {"ASCII stays as it is", 932, "\\\\?\\sim#ctrl1 {x}", "\\\\?\\sim#ctrl1 {x}"},
    {"empty", 949, "", ""},
};

void PrintTo(const CodePageCase& c, std::ostream* out) { *out << c.what; }

class CodePageText : public ::testing::TestWithParam<CodePageCase> {};

TEST_P(CodePageText, IsConvertedWhole) {
    const CodePageCase& c = GetParam();
    EXPECT_EQ(c.expected, runlog::Utf8FromAnsi(c.text.c_str(), c.codePage).c_str()) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Cases, CodePageText, ::testing::ValuesIn(kCodePageCases));

// A text longer than a line keeps whole characters only, and as many as a
// line may hold.
TEST(CodePageTextCut, KeepsWholeCharactersOnly) {
    std::string many;
    for (int i = 0; i < 400; ++i) many += "\x95\x5C";  // 800 bytes of one character
    const std::string text = runlog::Utf8FromAnsi(many.c_str(), 932).c_str();
    EXPECT_EQ(597u, text.size()) << "199 characters of 3 bytes";
    std::string whole;
    for (int i = 0; i < 199; ++i) whole += "\xE8\xA1\xA8";
    EXPECT_EQ(whole, text);
}

// The registry's and the event log's wide texts from the log's UTF-8, into
// a string or, with no allocation, into a buffer that must hold it all.
TEST(WideFromUtf8, ConvertsWholeCharactersAndMarksWhatIsNoUtf8) {
    const struct {
        const char* utf8;
        const wchar_t* wide;
    } cases[] = {
        {"", L""},
        {"C:\\Users\\kiosk\\Temp\\Bremtide.log", L"C:\\Users\\kiosk\\Temp\\Bremtide.log"},
        {"C:\\Users\\\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88\\Temp", L"C:\\Users\\\x30C6\x30B9\x30C8\\Temp"},
        {"C:\\Users\\\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD", L"C:\\Users\\\x0418\x0432\x0430\x043D"},
        {"an emoji \xF0\x9F\x98\x80", L"an emoji \xD83D\xDE00"},
        {"100%s %1", L"100%s %1"},
        {"bad \xFF byte", L"bad \xFFFD byte"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(std::wstring(c.wide), runlog::WideFromUtf8(c.utf8)) << c.utf8;
        const std::size_t exact = std::wcslen(c.wide) + 1;
        std::vector<wchar_t> room(exact, L'?');
        EXPECT_TRUE(runlog::WideFromUtf8(c.utf8, room.data(), exact)) << c.utf8;
        EXPECT_EQ(std::wstring(c.wide), room.data()) << c.utf8;
        if (exact > 1) {
            std::vector<wchar_t> tooSmall(exact - 1, L'?');
            EXPECT_FALSE(runlog::WideFromUtf8(c.utf8, tooSmall.data(), exact - 1)) << c.utf8 << ": one too few";
            EXPECT_EQ(L'\0', tooSmall[0]) << c.utf8 << ": a text that does not fit leaves the buffer empty";
        }
    }
}

}  // namespace
