// The sweep of Windows calls: a whole run in this process (two controllers
// that ask for calibration, one that does not), with one Windows function
// the tool calls made to fail, once (its first call) and then on every call,
// with each error that fits it. Whatever fails, the run must end without an
// exception and with exit code 0; the run-once value goes only when every
// controller that asked was calibrated and its record saved and none was
// dropped; the record is the old one or a whole new one, with no temporary
// file of ours left; and the log names the step that failed and the error.
#include <windows.h>
#include <io.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "support/app_fixture.h"
#include "support/failing_calls.h"
#include "support/hex_text.h"
#include "support/machine_registry.h"

namespace {

// One call site of the tool: a function, the errors Windows gives for it, and
// the words of the log line that names its step. A call made only after
// another failure fails beside that one (its companion, on every call).
struct CallSite {
    const char* function;
    std::vector<DWORD> errors;
    const char* step;
    const char* companion = nullptr;
    DWORD companionError = 0;
};

const std::vector<CallSite> kCallSites = {
    {"RegCreateKeyExA", {ERROR_ACCESS_DENIED, ERROR_NOT_ENOUGH_MEMORY, ERROR_OUTOFMEMORY}, "SOFTWARE\\Corvanel"},
    // The Run key's views, and the event source's key.
    {"RegOpenKeyExA", {ERROR_ACCESS_DENIED, ERROR_NOT_ENOUGH_MEMORY}, "run-once value|event source"},
    {"RegQueryValueExA", {ERROR_ACCESS_DENIED, ERROR_NOT_ENOUGH_MEMORY}, "registry setting"},
    {"RegSetValueExA", {ERROR_ACCESS_DENIED, ERROR_NOT_ENOUGH_MEMORY}, "registry setting"},
    {"RegDeleteValueA", {ERROR_ACCESS_DENIED, ERROR_NOT_ENOUGH_MEMORY}, "run-once value"},
    // Access denied: another user's run holds the mutex; this one ends at once.
    {"CreateMutexA", {ERROR_ACCESS_DENIED, ERROR_INVALID_HANDLE, ERROR_NOT_ENOUGH_MEMORY, ERROR_OUTOFMEMORY}, "mutex"},
    {"CreateFileW", {ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION, ERROR_PATH_NOT_FOUND, ERROR_DISK_FULL}, "run log"},
    {"WriteFile", {ERROR_DISK_FULL, ERROR_INVALID_HANDLE}, "could not be written"},
    {"GetTempPathW", {ERROR_NOT_ENOUGH_MEMORY}, "run log"},
    {"GetModuleFileNameW", {ERROR_NOT_ENOUGH_MEMORY}, "program path"},
    {"GetCurrentDirectoryW", {ERROR_NOT_ENOUGH_MEMORY}, "current folder"},
    {"GetFullPathNameW", {ERROR_NOT_ENOUGH_MEMORY}, "full path"},
    {"fopen", {ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION, ERROR_NOT_ENOUGH_MEMORY}, "file"},
    {"GetTempFileNameA", {ERROR_ACCESS_DENIED, ERROR_DISK_FULL, ERROR_PATH_NOT_FOUND}, "record"},
    {"fwrite", {ERROR_DISK_FULL, ERROR_INVALID_HANDLE}, "record"},
    {"fflush", {ERROR_DISK_FULL}, "record"},
    {"_commit", {ERROR_DISK_FULL, ERROR_ACCESS_DENIED}, "record"},
    {"fclose", {ERROR_DISK_FULL}, "record"},
    {"MoveFileExA", {ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION, ERROR_DISK_FULL}, "record"},
    {"DeleteFileA", {ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION}, "record", "MoveFileExA", ERROR_ACCESS_DENIED},
    {"EnumDisplayMonitors", {ERROR_NOT_ENOUGH_MEMORY, ERROR_OUTOFMEMORY}, "monitor"},
    {"GetMonitorInfoA", {ERROR_INVALID_HANDLE, ERROR_NOT_ENOUGH_MEMORY}, "monitor"},
    {"LoadImageA", {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_NOT_ENOUGH_MEMORY}, "bitmap"},
    {"PostThreadMessageA", {ERROR_NOT_ENOUGH_MEMORY, ERROR_INVALID_HANDLE}, "post"},
    {"FindWindowA", {ERROR_NOT_ENOUGH_MEMORY}, "calibration window"},
};

// Whether a log line names the step: one of its names, split by '|'.
bool NamesTheStep(const std::string& line, const std::string& steps) {
    for (size_t start = 0; start <= steps.size();) {
        const size_t end = std::min(steps.find('|', start), steps.size());
        if (line.find(steps.substr(start, end - start)) != std::string::npos) return true;
        start = end + 1;
    }
    return false;
}

const char kWindowsTempLog[] = "C:\\windows\\Temp\\Bremtide.log";
// No case may take this long: the run's own bounds are far shorter.
const DWORD kWatchdogMs = 60000;

// Ends the test program when a case does not end in time: a run that hangs
// is a failed case, and nothing in this process could end it otherwise.
class Watchdog {
public:
    explicit Watchdog(const std::string& what) : m_what(what) {
        m_done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        m_thread = CreateThread(nullptr, 0, &Watch, this, 0, nullptr);
    }
    ~Watchdog() {
        SetEvent(m_done);
        WaitForSingleObject(m_thread, INFINITE);
        CloseHandle(m_thread);
        CloseHandle(m_done);
    }

private:
    static DWORD WINAPI Watch(void* self) {
        Watchdog* dog = static_cast<Watchdog*>(self);
        if (WaitForSingleObject(dog->m_done, kWatchdogMs) == WAIT_OBJECT_0) return 0;
        // Straight to the descriptor: the stream's buffer would go with the process.
        const std::string message = "the run did not end within 60 s: " + dog->m_what + "\n";
        _write(2, message.data(), static_cast<unsigned>(message.size()));
        TerminateProcess(GetCurrentProcess(), 3);
        return 0;
    }
    std::string m_what;
    HANDLE m_done;
    HANDLE m_thread;
};

const int kEveryCall = -1;
// A bound on the calls of one function in one run, so that a sweep ends.
const int kMostCalls = 200;

std::string Describe(const CallSite& site, DWORD error, int failedCall) {
    return std::string(site.function) + " failing with error " + std::to_string(error) +
           (failedCall == kEveryCall ? std::string(" on every call") : " on call " + std::to_string(failedCall + 1)) +
           (site.companion != nullptr ? std::string(" beside ") + site.companion : "");
}

struct CaseResult {
    bool threw = false;
    int exitCode = -1;
    int calls = 0;
    int failed = 0;
    int recordsMoved = 0;  // records that replaced the one in place
    bool everyCall = false;  // the function failed on every call
};

class WholeRunWithFailures : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        SetEnvironmentVariableA("TMP", m_dir.c_str());
        SetEnvironmentVariableA("TEMP", m_dir.c_str());
        // The second completion comes on a thread of the library's, and is
        // handed to the main thread.
        UseScenario(ScenarioOf({"Completion=inline\nDelay=1", "Completion=worker\nDelay=1", "CalRequest=0"}));
        m_oldRecord = std::string(264, '\x5A');
    }
    void TearDown() override {
        SetEnvironmentVariableA("TMP", nullptr);
        SetEnvironmentVariableA("TEMP", nullptr);
        DeleteFileA(kWindowsTempLog);
        AppTest::TearDown();
    }

    // One whole run with the site's function failing with `error`, on its
    // call number `failedCall` (0: the first) or on every call (kEveryCall).
    CaseResult Run(const CallSite& site, DWORD error, int failedCall) {
        const char* function = site.function;
        if (m_freshSettings) RegDeleteKeyA(HKEY_LOCAL_MACHINE, kSettingsKey);  // so that its defaults are written
        SetRunOnceValue();
        WriteWholeFile(m_recordPath, m_oldRecord);
        DeleteFileA((m_dir + "Bremtide.log").c_str());
        DeleteFileA(kWindowsTempLog);
        DeleteTemporaryFiles();  // an earlier case's, so that each case shows its own
        m_journalStart = Journal().size();

        CaseResult result;
        Watchdog watchdog(Describe(site, error, failedCall));
        CAutoCalApp app;
        AutoCalAppProbe::ChangeBounds(app, [](CalibrationLoopBounds& b) { b.settleAfterWindowMs = 0; });
        FailingCall fault(function, error);
        EXPECT_TRUE(fault.Installed()) << function << " is not imported by the tool";
        const bool faultIsMove = std::string(function) == "MoveFileExA";
        const bool companionIsMove = site.companion != nullptr && std::string(site.companion) == "MoveFileExA";
        FailingCall moves(faultIsMove ? "" : "MoveFileExA", companionIsMove ? site.companionError : 0);
        FailingCall companion(site.companion != nullptr && !companionIsMove ? site.companion : "", site.companionError);
        if (companionIsMove) moves.FailEvery();
        companion.FailEvery();
        if (failedCall == kEveryCall)
            fault.FailEvery();
        else
            fault.FailOnce(failedCall);
        try {
            app.InitInstance();
            result.exitCode = app.ExitInstance();
        } catch (...) {
            result.threw = true;
        }
        fault.Pass();
        moves.Pass();
        result.everyCall = failedCall == kEveryCall;
        result.calls = fault.Calls();
        result.failed = fault.Failed();
        result.recordsMoved = faultIsMove ? fault.Succeeded() : moves.Succeeded();
        return result;
    }

    void DeleteTemporaryFiles() const {
        WIN32_FIND_DATAA found;
        HANDLE search = FindFirstFileA((m_dir + "qlc*.tmp").c_str(), &found);
        if (search == INVALID_HANDLE_VALUE) return;
        do DeleteFileA((m_dir + found.cFileName).c_str());
        while (FindNextFileA(search, &found));
        FindClose(search);
    }

    std::vector<std::string> CaseJournal() const {
        const std::vector<std::string> all = Journal();
        return std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(m_journalStart), all.end());
    }

    // What is wrong with the case against the rules, or "" when nothing.
    std::string Problems(const CallSite& site, DWORD error, const CaseResult& result) const {
        std::string problems;
        if (result.threw) problems += "an exception escaped; ";
        if (result.exitCode != 0) problems += "exit code " + std::to_string(result.exitCode) + "; ";

        // What happened, from the stand-in's journal: the controllers reported,
        // dropped and asking, and the calibrations that ended in success.
        const std::vector<std::string> journal = CaseJournal();
        bool enumerated = false;
        int dropped = 0;
        std::vector<std::string> asking;
        std::string block;
        std::vector<std::string> newRecords;
        int calibrated = 0;
        for (const std::string& line : journal) {
            const std::string word = FirstWord(line);
            if (word == "DrvEnumControllers") enumerated = true;
            if (word == "@Found" && Field(line, "kept") != "1") ++dropped;
            if (word == "DrvGetCalRequest" && ResultOf(line) != "0" && ResultOf(line) != "")
                asking.push_back(Field(line, "h"));
            if (word == "@CalDone" && Field(line, "status") == "0" && Field(line, "result") == "1") ++calibrated;
            if (word == "DrvGetCalBlock") block = FromHex(Field(line, "data"));
            if (word == "DrvGetCalTable" && ResultOf(line) == "1")
                newRecords.push_back(block + FromHex(Field(line, "data")));
        }
        // Each controller asks once at discovery; the sequencer may ask again.
        std::vector<std::string> askingOnce;
        for (const std::string& h : asking)
            if (std::find(askingOnce.begin(), askingOnce.end(), h) == askingOnce.end()) askingOnce.push_back(h);
        const int asked = static_cast<int>(askingOnce.size());

        const bool removed = !RunOnceValueExists();
        const bool done = enumerated && dropped == 0 && calibrated >= asked && result.recordsMoved >= asked;
        if (removed && !done)
            problems += "run-once value removed, though " +
                        std::string(!enumerated         ? "the run never enumerated"
                                    : dropped != 0      ? "a controller was dropped"
                                    : calibrated < asked ? "a controller that asked was not calibrated"
                                                         : "a record was not saved") +
                        "; ";
        const std::string function = site.function;
        const bool removalFailed = (function == "RegOpenKeyExA" || function == "RegDeleteValueA") && result.failed;
        if (!removed && done && !removalFailed) problems += "run-once value kept, though the job was done; ";
        if (!enumerated && !(function == "CreateMutexA" && error == ERROR_ACCESS_DENIED))
            problems += "the run ended before the enumeration; ";

        // The record: the old one or a whole new one, and nothing of ours beside it.
        const std::string record = ReadWholeFile(m_recordPath);
        const bool isNew = std::find(newRecords.begin(), newRecords.end(), record) != newRecords.end();
        if (record != m_oldRecord && !isNew) problems += "the record is neither the old one nor a new one; ";
        if (result.recordsMoved > 0 && !isNew) problems += "a record was saved but is not in place; ";
        WIN32_FIND_DATAA found;
        HANDLE search = FindFirstFileA((m_dir + "qlc*.tmp").c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) {
            // A file that can never be deleted stays; the log must name it (below).
            const bool undeletable = function == "DeleteFileA" && result.everyCall;
            if (!undeletable) problems += std::string("a temporary file is left: ") + found.cFileName + "; ";
            FindClose(search);
        }

        // The log: where the run put it, naming the step and the error.
        std::string log = ReadWholeFile(m_dir + "Bremtide.log");
        if (log.empty()) log = ReadWholeFile(kWindowsTempLog);
        const bool logCannotBeWritten = (function == "CreateFileW" || function == "WriteFile") && log.empty();
        // A run that ends beside another leaves that one's log alone.
        const bool anotherRun = function == "CreateMutexA" && error == ERROR_ACCESS_DENIED;
        if (anotherRun && !log.empty()) problems += "a run beside another wrote a log; ";
        if (result.failed > 0 && !logCannotBeWritten && !anotherRun) {
            // The C runtime's functions report errno, which they set from the Windows error.
            const std::string code = "error " + std::to_string(error);
            const std::string crtCode = "errno " + std::to_string(ErrnoOf(error));
            bool named = false;
            for (size_t start = 0; start < log.size() && !named;) {
                const size_t end = log.find('\n', start);
                const std::string line = log.substr(start, end - start);
                named = (line.find(code) != std::string::npos || line.find(crtCode) != std::string::npos) &&
                        NamesTheStep(line, site.step);
                start = end == std::string::npos ? log.size() : end + 1;
            }
            if (!named) problems += "no log line names the " + std::string(site.step) + " and " + code + "; ";
        }
        return problems;
    }

    std::string m_oldRecord;
    size_t m_journalStart = 0;
    bool m_freshSettings = true;  // each run starts without the settings key
};

class WindowsCallSweep : public WholeRunWithFailures, public ::testing::WithParamInterface<CallSite> {};

void PrintTo(const CallSite& site, std::ostream* out) { *out << site.function; }

std::string SiteName(const ::testing::TestParamInfo<CallSite>& info) {
    std::string name = info.param.function;
    if (name[0] == '_') name = name.substr(1);
    return name;
}

}  // namespace

// Each call of the function fails once in turn (each of its call sites, in
// the manner of the allocation sweep), then every call, with each error.
TEST_P(WindowsCallSweep, EveryFailureOfTheCallKeepsTheRunsRules) {
    const CallSite& site = GetParam();
    int cases = 0;
    int held = 0;
    for (DWORD error : site.errors) {
        for (int call = 0;; ++call) {
            ASSERT_LT(call, kMostCalls) << site.function << " is called without end";
            const CaseResult result = Run(site, error, call);
            if (result.failed == 0) break;  // the run makes no call that many
            const std::string problems = Problems(site, error, result);
            ++cases;
            held += problems.empty();
            EXPECT_EQ("", problems) << Describe(site, error, call) << " (" << result.calls << " calls)";
        }
        const CaseResult result = Run(site, error, kEveryCall);
        const std::string problems = Problems(site, error, result);
        ++cases;
        held += problems.empty();
        EXPECT_EQ("", problems) << Describe(site, error, kEveryCall) << " (" << result.calls << " calls)";
    }
    EXPECT_GT(cases, static_cast<int>(site.errors.size())) << site.function << " is never called in the run";
    std::printf("[ figures  ] %s: %d cases, %d held\n", site.function, cases, held);
}

INSTANTIATE_TEST_SUITE_P(CallSites, WindowsCallSweep, ::testing::ValuesIn(kCallSites), SiteName);

// A standard user's logon: the settings key and the Run key may only be read
// (their access lists, as Wine enforces them), and every write in the
// record's folder is denied. The settings are read, the controllers are
// calibrated, the record and the run-once value fail with access denied, and
// the run-once value stays for the next logon.
TEST_F(WholeRunWithFailures, AStandardUsersLogonCalibratesAndKeepsTheRunOnceValue) {
    const CallSite site = {"GetTempFileNameA", {ERROR_ACCESS_DENIED}, "record"};
    CaseResult result;
    {
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, kSettingsKey);
        SetRunOnceValue();
        ReadOnlyForEveryone settings(kSettingsKey);
        ReadOnlyForEveryone runKey(kRunKey);
        ASSERT_TRUE(settings.Applied() && runKey.Applied());
        m_freshSettings = false;
        result = Run(site, ERROR_ACCESS_DENIED, true);
    }
    EXPECT_EQ("", Problems(site, ERROR_ACCESS_DENIED, result));
    EXPECT_EQ(2u, JournalOf({"DrvCal4Start"}).size()) << "both controllers that ask are calibrated";
    EXPECT_TRUE(RunOnceValueExists());
    const std::string log = ReadWholeFile(m_dir + "Bremtide.log");
    EXPECT_NE(std::string::npos, log.find("no administrator rights: HKLM\\SOFTWARE\\Corvanel may only be read")) << log;
    // A record that could not be saved keeps the value before its removal is tried.
    EXPECT_NE(std::string::npos, log.find("run-once value kept: a calibration record could not be saved")) << log;
}
