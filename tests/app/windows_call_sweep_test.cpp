// The sweep of Windows calls: a whole run in this process (two controllers
// that ask for calibration, one that does not), with one Windows function
// the tool calls made to fail, on each of its calls in turn and then on every call,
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

#include "runlog/run_log.h"
#include "support/app_fixture.h"
#include "support/failing_calls.h"
#include "simdriver/journal_hex.h"
#include "support/machine_registry.h"

namespace {

// The functions swept, their errors and log steps: the fault injector's
// table, one row each.
using CallSite = FaultableFunction;

// The table's row of a function, or null.
const CallSite* FindCallSite(const std::string& function) {
    for (const CallSite& site : FaultableFunctions())
        if (site.name == function) return &site;
    return nullptr;
}

// Whether a log line names the step: one of its names, split by '|'.
bool NamesTheStep(const std::string& line, const std::string& steps) {
    for (size_t start = 0; start <= steps.size();) {
        const size_t end = std::min(steps.find('|', start), steps.size());
        if (line.find(steps.substr(start, end - start)) != std::string::npos) return true;
        start = end + 1;
    }
    return false;
}

// Where a run's log goes when neither the machine's log folder nor the temporary folder can be used.
const char kWindowsTemp[] = "C:\\windows\\Temp\\";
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

// Which calls of the function fail in a case: one (0: the first), the first
// few, or every one.
class FailedCalls {
public:
    static FailedCalls Call(int index) { return FailedCalls(index, 0); }
    static FailedCalls First(int count) { return FailedCalls(kFirst, count); }
    static FailedCalls Every() { return FailedCalls(kEvery, 0); }
    bool IsEvery() const { return m_index == kEvery; }
    bool IsFirst() const { return m_index == kFirst; }
    int Index() const { return m_index; }
    int Count() const { return m_count; }

private:
    static const int kEvery = -1;
    static const int kFirst = -2;
    FailedCalls(int index, int count) : m_index(index), m_count(count) {}
    int m_index;
    int m_count;
};

// The records put in place in a case: by ReplaceFileA over an old record and
// by MoveFileExA for a first one. Each function is counted by its owner in
// the case (the fault, the companion), or by a counter of its own here.
class RecordsPlaced {
public:
    RecordsPlaced(const FailingCall& fault, const char* function, const FailingCall& companion,
                  const char* companionName)
        : m_replaces(Owner("ReplaceFileA", fault, function, companion, companionName) != nullptr ? "" : "ReplaceFileA", 0),
          m_moves(Owner("MoveFileExA", fault, function, companion, companionName) != nullptr ? "" : "MoveFileExA", 0),
          m_replaceOwner(Owner("ReplaceFileA", fault, function, companion, companionName)),
          m_moveOwner(Owner("MoveFileExA", fault, function, companion, companionName)) {}
    int Count() const {
        return (m_replaceOwner != nullptr ? m_replaceOwner->Succeeded() : m_replaces.Succeeded()) +
               (m_moveOwner != nullptr ? m_moveOwner->Succeeded() : m_moves.Succeeded());
    }

private:
    static const FailingCall* Owner(const std::string& placer, const FailingCall& fault, const char* function,
                                    const FailingCall& companion, const char* companionName) {
        if (placer == function) return &fault;
        if (companionName != nullptr && placer == companionName) return &companion;
        return nullptr;
    }
    FailingCall m_replaces;
    FailingCall m_moves;
    const FailingCall* m_replaceOwner;
    const FailingCall* m_moveOwner;
};

// A bound on the calls of one function in one run, so that a sweep ends.
const int kMostCalls = 200;

std::string Describe(const CallSite& site, DWORD error, FailedCalls failed) {
    return std::string(site.name) + " failing with error " + std::to_string(error) +
           (failed.IsEvery()   ? std::string(" on every call")
            : failed.IsFirst() ? " on the first " + std::to_string(failed.Count()) + " calls"
                               : " on call " + std::to_string(failed.Index() + 1)) +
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
        UseTestFolderAsTemp();
        // The second completion comes on a thread of the library's, and is
        // handed to the main thread.
        UseScenario(ScenarioOf({"Completion=inline\nDelay=1", "Completion=worker\nDelay=1", "CalRequest=0"}));
    }
    void TearDown() override {
        DeleteRunLogsIn(kWindowsTemp);
        AppTest::TearDown();
    }

    // One whole run with the site's function failing with `error` on the
    // calls `failed` names.
    CaseResult Run(const CallSite& site, DWORD error, FailedCalls failed) {
        const char* function = site.name;
        if (m_freshSettings) {
            // Only LanguageID stored: all three are queried, and two are missing and written.
            RegDeleteTreeA(HKEY_LOCAL_MACHINE, kSettingsKey);
            HKEY key;
            if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kSettingsKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                nullptr) == ERROR_SUCCESS) {
                const DWORD language = 0;
                RegSetValueExA(key, "LanguageID", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&language),
                               sizeof language);
                RegCloseKey(key);
            }
        }
        SetRunOnceValue();
        // A first record is moved into place, an old one replaced.
        m_oldRecord = std::string(function) == "MoveFileExA" ? std::string() : std::string(264, '\x5A');
        if (m_oldRecord.empty())
            DeleteFileA(m_recordPath.c_str());
        else
            WriteWholeFile(m_recordPath, m_oldRecord);
        DeleteRunLogsIn(MachineLogFolder());
        DeleteRunLogsIn(m_dir);
        DeleteRunLogsIn(kWindowsTemp);
        DeleteTemporaryFiles();  // an earlier case's, so that each case shows its own
        m_journalStart = Journal().size();

        CaseResult result;
        Watchdog watchdog(Describe(site, error, failed));
        CAutoCalApp app;
        UseTestRecord(app);
        AutoCalAppProbe::ChangeBounds(app, [](CalibrationLoopBounds& b) { b.settleAfterWindowMs = 0; });
        FailingCall fault(function, error);
        EXPECT_TRUE(fault.Installed()) << function << " is not imported by the tool";
        FailingCall companion(site.companion != nullptr ? site.companion : "", site.companionError);
        companion.FailEvery();
        // The records put in place, counted by whichever owns each function.
        RecordsPlaced placed(fault, function, companion, site.companion);
        if (failed.IsEvery())
            fault.FailEvery();
        else if (failed.IsFirst())
            fault.FailFirst(failed.Count());
        else
            fault.FailOnce(failed.Index());
        try {
            app.InitInstance();
            result.exitCode = app.ExitInstance();
        } catch (...) {
            result.threw = true;
        }
        fault.Pass();
        result.everyCall = failed.IsEvery();
        result.calls = fault.Calls();
        result.failed = fault.Failed();
        result.recordsMoved = placed.Count();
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
        const std::string function = site.name;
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
        // The old record under another name: ReplaceFile's backup, or the name it
        // leaves a replaced file under when it has no backup name.
        for (const std::string& away : {m_recordPath + ".bremtide-previous", m_recordPath + kReplacedFileLeftAs}) {
            if (GetFileAttributesA(away.c_str()) != INVALID_FILE_ATTRIBUTES)
                problems += "the old record is left beside the record as " + away + "; ";
        }

        // The log: where the run put it, naming the step and the error.
        const std::string log = ReadWholeFile(runlog::Path());
        const bool logCannotBeWritten = site.logMayBeLost && log.empty();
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
                        NamesTheStep(line, site.logStep);
                start = end == std::string::npos ? log.size() : end + 1;
            }
            if (!named) problems += "no log line names the " + std::string(site.logStep) + " and " + code + "; ";
        }
        return problems;
    }

    std::string m_oldRecord;
    size_t m_journalStart = 0;
    bool m_freshSettings = true;  // each run starts with a settings key of LanguageID alone
};

class WindowsCallSweep : public WholeRunWithFailures, public ::testing::WithParamInterface<CallSite> {};

std::string SiteName(const ::testing::TestParamInfo<CallSite>& info) {
    std::string name = info.param.name;
    if (name[0] == '_') name = name.substr(1);
    return name;
}

// The sweep's figures, from the cases it ran: one line per function as it
// ends, and the totals of this test program at its end.
struct SweepTotals {
    int functions = 0;
    int pairs = 0;  // a function and one of its errors
    int cases = 0;
    int held = 0;
};
SweepTotals g_totals;

class SweepFigures : public ::testing::Environment {
public:
    void TearDown() override {
        if (g_totals.functions < 2) return;  // one function's line says it all
        std::printf("[ figures  ] the sweep: %d of %d functions, %d pairs of a function and an error, %d cases, %d held\n",
                    g_totals.functions, static_cast<int>(FaultableFunctions().size()), g_totals.pairs,
                    g_totals.cases, g_totals.held);
    }
};
::testing::Environment* const g_sweepFigures = ::testing::AddGlobalTestEnvironment(new SweepFigures);

std::string ErrorList(const std::vector<DWORD>& errors) {
    std::string list;
    for (DWORD error : errors) list += (list.empty() ? "" : ", ") + std::to_string(error);
    return list;
}

}  // namespace

// GoogleTest names a case's function by it (found beside the type).
void PrintTo(const FaultableFunction& site, std::ostream* out) { *out << site.name; }

// Each call of the function fails once in turn (each of its call sites, in
// the manner of the allocation sweep), then every call, with each error.
TEST_P(WindowsCallSweep, EveryFailureOfTheCallKeepsTheRunsRules) {
    const CallSite& site = GetParam();
    // The temporary folders are asked for only when the machine's log folder
    // cannot be used.
    const std::string name = site.name;
    if (name == "GetTempPathW" || name == "GetWindowsDirectoryW") {
        ASSERT_TRUE(PlantAFileWhereTheLogFolderGoes());
    }
    int cases = 0;
    int held = 0;
    std::string callsPerError;
    for (DWORD error : site.errors) {
        int calls = 0;
        for (;; ++calls) {
            ASSERT_LT(calls, kMostCalls) << site.name << " is called without end";
            const CaseResult result = Run(site, error, FailedCalls::Call(calls));
            if (result.failed == 0) break;  // the run makes no call that many
            const std::string problems = Problems(site, error, result);
            ++cases;
            held += problems.empty();
            EXPECT_EQ("", problems) << Describe(site, error, FailedCalls::Call(calls)) << " (" << result.calls
                                    << " calls)";
        }
        const CaseResult result = Run(site, error, FailedCalls::Every());
        const std::string problems = Problems(site, error, result);
        ++cases;
        held += problems.empty();
        EXPECT_EQ("", problems) << Describe(site, error, FailedCalls::Every()) << " (" << result.calls << " calls)";
        callsPerError += (callsPerError.empty() ? "" : ", ") + std::to_string(calls);
    }
    EXPECT_GT(cases, static_cast<int>(site.errors.size())) << site.name << " is never called in the run";
    std::printf("[ figures  ] %s%s%s, errors %s: %s calls a run (by error), %d cases, %d held\n", site.name,
                site.companion != nullptr ? " beside " : "", site.companion != nullptr ? site.companion : "",
                ErrorList(site.errors).c_str(), callsPerError.c_str(), cases, held);
    ++g_totals.functions;
    g_totals.pairs += static_cast<int>(site.errors.size());
    g_totals.cases += cases;
    g_totals.held += held;
}

INSTANTIATE_TEST_SUITE_P(CallSites, WindowsCallSweep, ::testing::ValuesIn(FaultableFunctions()), SiteName);

// A standard user's logon: the settings key and the Run key may only be read
// (their access lists, as Wine enforces them), and every write in the
// record's folder is denied. The settings are read, the controllers are
// calibrated, the record and the run-once value fail with access denied, and
// the run-once value stays for the next logon.
TEST_F(WholeRunWithFailures, AStandardUsersLogonCalibratesAndKeepsTheRunOnceValue) {
    const CallSite* const record = FindCallSite("GetTempFileNameA");
    ASSERT_NE(nullptr, record);
    const CallSite& site = *record;
    CaseResult result;
    {
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, kSettingsKey);
        SetRunOnceValue();
        ReadOnlyForEveryone settings(kSettingsKey);
        ReadOnlyForEveryone runKey(kRunKey);
        ASSERT_TRUE(settings.Applied() && runKey.Applied());
        // The rights check's probe file is denied too.
        FailingCall probe("CreateFileA", ERROR_ACCESS_DENIED);
        ASSERT_TRUE(probe.Installed());
        probe.FailEvery();
        m_freshSettings = false;
        result = Run(site, ERROR_ACCESS_DENIED, FailedCalls::Every());
    }
    EXPECT_EQ("", Problems(site, ERROR_ACCESS_DENIED, result));
    EXPECT_EQ(result.calls, result.failed) << "every write in the record's folder is denied";
    EXPECT_EQ(2u, JournalOf({"DrvCal4Start"}).size()) << "both controllers that ask are calibrated";
    EXPECT_TRUE(RunOnceValueExists());
    const std::string log = ReadWholeFile(runlog::Path());
    EXPECT_NE(std::string::npos, log.find("registry settings: HKLM\\SOFTWARE\\Corvanel may only be read (error 5)"))
        << log;
    EXPECT_NE(std::string::npos, log.find("no new file can be made in its folder (error 5); a run without "
                                          "administrator rights cannot save it")) << log;
    // A record that could not be saved keeps the value before its removal is tried.
    EXPECT_NE(std::string::npos, log.find("run-once value kept: a calibration record could not be saved")) << log;
}

// A record held by a virus scanner or an indexer: the replace of the old
// record (or the move of a first one) fails with a sharing violation or
// access denied for its first tries and is tried again within its bound.
// Both records are saved, the run-once value goes, and the log says at which
// attempt, and blames no want of rights.
TEST_F(WholeRunWithFailures, AHeldRecordIsSavedOnceLetGo) {
    const struct {
        const char* function;
        DWORD error;
    } cases[] = {
        {"ReplaceFileA", ERROR_SHARING_VIOLATION},
        {"ReplaceFileA", ERROR_ACCESS_DENIED},
        {"MoveFileExA", ERROR_SHARING_VIOLATION},
        {"MoveFileExA", ERROR_ACCESS_DENIED},
    };
    for (const auto& c : cases) {
        const CallSite* const site = FindCallSite(c.function);
        ASSERT_NE(nullptr, site) << c.function;
        const std::string what = Describe(*site, c.error, FailedCalls::First(3));
        const CaseResult result = Run(*site, c.error, FailedCalls::First(3));
        EXPECT_EQ("", Problems(*site, c.error, result)) << what;
        EXPECT_EQ(3, result.failed) << what;
        EXPECT_EQ(2, result.recordsMoved) << what << ": both records saved";
        EXPECT_FALSE(RunOnceValueExists()) << what;
        const std::string log = ReadWholeFile(runlog::Path());
        EXPECT_NE(std::string::npos, log.find("(error " + std::to_string(c.error) + "): tried again for 2 s at most"))
            << what << "\n" << log;
        EXPECT_NE(std::string::npos, log.find(": in place at attempt 4\r\n")) << what << "\n" << log;
        EXPECT_EQ(std::string::npos, log.find("administrator")) << what << ": a held file is no want of rights\n" << log;
    }
}

// Access denied is a held file only where the rights check found the rights
// there; where it found them lacking, the replace is not tried again and the
// log says why it failed.
TEST_F(WholeRunWithFailures, AccessDeniedBlamesTheRightsOnlyWhenTheRightsCheckFoundThemLacking) {
    const CallSite* const site = FindCallSite("ReplaceFileA");
    ASSERT_NE(nullptr, site);
    for (const bool lacking : {true, false}) {
        // The rights check's probe file, the one file CreateFileA makes.
        FailingCall probe("CreateFileA", ERROR_ACCESS_DENIED);
        ASSERT_TRUE(probe.Installed());
        if (lacking) probe.FailOnce(0);
        const CaseResult result = Run(*site, ERROR_ACCESS_DENIED, FailedCalls::Every());
        const std::string what = lacking ? "rights lacking" : "rights there";
        EXPECT_EQ("", Problems(*site, ERROR_ACCESS_DENIED, result)) << what;
        EXPECT_TRUE(RunOnceValueExists()) << what;
        const std::string log = ReadWholeFile(runlog::Path());
        const std::string rights = "it cannot take the record's place (error 5); a run without administrator rights "
                                   "cannot save it";
        if (lacking) {
            EXPECT_EQ(2, result.calls) << what << ": once for each record, not tried again";
            EXPECT_NE(std::string::npos, log.find(rights)) << what << "\n" << log;
        } else {
            EXPECT_GT(result.calls, 4) << what << ": tried again for each record";
            EXPECT_NE(std::string::npos, log.find("it cannot take the record's place (error 5)\r\n")) << what << "\n"
                                                                                                   << log;
            EXPECT_EQ(std::string::npos, log.find("administrator")) << what << "\n" << log;
        }
    }
}

// ReplaceFile removed the old record and could not rename the new one
// (ERROR_UNABLE_TO_MOVE_REPLACEMENT without a backup name, which the tool
// gives up only when an earlier backup cannot be deleted: here a folder in its
// name), and the new one cannot be moved into the free name either: the new
// record, the only good one left, stays in its temporary file, which the log
// names, and the run-once value stays.
TEST_F(WholeRunWithFailures, ANewRecordWhoseOldOneIsGoneIsNeverDeleted) {
    const CallSite* const site = FindCallSite("ReplaceFileA");
    ASSERT_NE(nullptr, site);
    const std::string backup = m_recordPath + ".bremtide-previous";
    ASSERT_TRUE(CreateDirectoryA(backup.c_str(), nullptr));
    FailingCall moves("MoveFileExA", ERROR_SHARING_VIOLATION);
    ASSERT_TRUE(moves.Installed());
    moves.FailEvery();
    const CaseResult result = Run(*site, ERROR_UNABLE_TO_MOVE_REPLACEMENT, FailedCalls::First(1));
    EXPECT_FALSE(result.threw);
    EXPECT_EQ(0, result.exitCode);
    EXPECT_EQ(1, result.failed) << "the old record was there only for the first save";
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(m_recordPath.c_str())) << "the old record is gone";
    EXPECT_TRUE(RunOnceValueExists());

    // The first controller's record, in the one temporary file left.
    std::vector<std::string> left;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((m_dir + "qlc*.tmp").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do left.push_back(found.cFileName);
        while (FindNextFileA(search, &found));
        FindClose(search);
    }
    ASSERT_EQ(1u, left.size());
    std::string block;
    std::string firstRecord;
    for (const std::string& line : CaseJournal()) {
        if (FirstWord(line) == "DrvGetCalBlock") block = FromHex(Field(line, "data"));
        if (FirstWord(line) == "DrvGetCalTable" && firstRecord.empty()) firstRecord = block + FromHex(Field(line, "data"));
    }
    EXPECT_EQ(ToHex(firstRecord), ToHex(ReadWholeFile(m_dir + left[0])));
    const std::string log = ReadWholeFile(runlog::Path());
    EXPECT_NE(std::string::npos, log.find("the old record was removed and the new one cannot take its name (error 32): "
                                          "the new record stays in " + m_dir + left[0]))
        << log;
    EXPECT_NE(std::string::npos, log.find("the old backup " + backup + " cannot be deleted")) << log;
    DeleteTemporaryFiles();
    RemoveDirectoryA(backup.c_str());
}
