// The elevation step inside the test process: the rights found by trying,
// the prompt asked for at most once, and what each answer leads to. The
// prompt itself is a stand-in here (the test program must not start itself);
// the whole runs of tests/e2e show the real elevated start.
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "runlog/run_log.h"
#include "support/app_fixture.h"
#include "support/failing_calls.h"
#include "support/machine_registry.h"

namespace {

// What the prompt was given: its window, whether that was a window in
// front, and the calibrations started before it was asked.
struct PromptStandIn {
    static elevation::ElevatedStart answer;
    static int asked;
    static DWORD limitMs;
    static HWND owner;
    static bool ownerWasWindow;
    static bool ownerWasForeground;
    static size_t startsBefore;
    static std::function<size_t()> countStarts;
    static elevation::ElevatedStart Ask(HWND ownerWindow, DWORD answerLimitMs) {
        ++asked;
        limitMs = answerLimitMs;
        owner = ownerWindow;
        ownerWasWindow = IsWindow(ownerWindow) != FALSE;
        ownerWasForeground = ownerWindow != nullptr && GetForegroundWindow() == ownerWindow;
        startsBefore = countStarts();
        return answer;
    }
};
elevation::ElevatedStart PromptStandIn::answer;
int PromptStandIn::asked = 0;
DWORD PromptStandIn::limitMs = 0;
HWND PromptStandIn::owner = nullptr;
bool PromptStandIn::ownerWasWindow = false;
bool PromptStandIn::ownerWasForeground = false;
size_t PromptStandIn::startsBefore = 0;
std::function<size_t()> PromptStandIn::countStarts;

elevation::ElevatedStart Answer(elevation::ElevatedStart::Answer kind, DWORD error, DWORD processId = 0) {
    elevation::ElevatedStart answer;
    answer.answer = kind;
    answer.error = error;
    answer.processId = processId;
    return answer;
}

// Started, but the new start took no proof of the hand-over in time.
elevation::ElevatedStart StartedWithoutHandOver(DWORD processId) {
    elevation::ElevatedStart answer = Answer(elevation::ElevatedStart::kFailed, ERROR_TIMEOUT, processId);
    answer.startedWithoutTakingProof = true;
    return answer;
}

class Elevation : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        UseTestFolderAsTemp();
        PromptStandIn::asked = 0;
        PromptStandIn::countStarts = [this] { return JournalOf({"DrvCal4Start"}).size(); };
        PromptStandIn::answer = Answer(elevation::ElevatedStart::kDeclined, ERROR_CANCELLED);
    }
    // The whole run, with the prompt's stand-in; its log. The journal's
    // counts below are this run's.
    std::string RunWithPrompt(int* exitCode = nullptr) {
        DeleteFileA(m_recordPath.c_str());
        m_starts = JournalOf({"DrvCal4Start"}).size();
        m_opens = JournalOf({"DrvOpen"}).size();
        m_closes = JournalOf({"DrvClose"}).size();
        CAutoCalApp app(PromptStandIn::Ask);
        UseTestRecord(app);
        AutoCalAppProbe::ChangeBounds(app, [](CalibrationLoopBounds& b) { b.settleAfterWindowMs = 0; });
        app.InitInstance();
        const int code = app.ExitInstance();
        if (exitCode != nullptr) *exitCode = code;
        return ReadWholeFile(runlog::Path());
    }
    static bool Has(const std::string& log, const std::string& text) { return log.find(text) != std::string::npos; }
    size_t Starts() const { return JournalOf({"DrvCal4Start"}).size() - m_starts; }
    size_t Opens() const { return JournalOf({"DrvOpen"}).size() - m_opens; }
    size_t Closes() const { return JournalOf({"DrvClose"}).size() - m_closes; }

    size_t m_starts = 0, m_opens = 0, m_closes = 0;
};

}  // namespace

// Lacking rights is found by trying each way the run saves its work: the Run
// key's access list, or a folder of the record where no file may be made.
// Only then, and only with a controller that asks, is the prompt shown.
TEST_F(Elevation, ThePromptComesOnlyWhenTryingFindsTheRightsLackingAndACalibrationIsAsked) {
    const struct {
        const char* what;
        bool runKeyReadOnly;
        bool recordFolderDenied;
        const char* calRequest;
        bool asked;
        std::string logged;
    } cases[] = {
        {"all rights", false, false, "1", false, ""},
        {"Run key read-only", true, false, "1", true,
         "rights: the run-once value's Run key cannot be opened for removal (error 5)"},
        {"no new file beside the record", false, true, "1", true,
         "rights: no probe file can be made beside the record " + m_recordPath + " (error 5)"},
        {"both, but no controller asks", true, true, "0", false,
         "no prompt: no controller was about to be calibrated"},
    };
    for (const auto& c : cases) {
        UseScenario(ScenarioOf({std::string("Completion=inline\nDelay=1\nCalRequest=") + c.calRequest}));
        PromptStandIn::asked = 0;
        SetRunOnceValue();
        std::string log;
        {
            std::unique_ptr<ReadOnlyForEveryone> runKey;
            if (c.runKeyReadOnly) runKey.reset(new ReadOnlyForEveryone(kRunKey));
            FailingCall newFile("CreateFileA", ERROR_ACCESS_DENIED);
            ASSERT_TRUE(newFile.Installed());
            if (c.recordFolderDenied) newFile.FailEvery();  // the rights check's probe
            log = RunWithPrompt();
        }
        EXPECT_EQ(c.asked ? 1 : 0, PromptStandIn::asked) << c.what << "\n" << log;
        if (c.asked) {
            EXPECT_EQ(elevation::kPromptAnswerLimitMs, PromptStandIn::limitMs) << c.what;
            // In front: a window of the run's own, in the foreground while
            // the prompt is asked, and gone after the answer.
            EXPECT_TRUE(PromptStandIn::ownerWasWindow) << c.what;
            EXPECT_TRUE(PromptStandIn::ownerWasForeground) << c.what;
            EXPECT_FALSE(IsWindow(PromptStandIn::owner)) << c.what << ": the prompt's window stays";
            EXPECT_EQ(m_starts, PromptStandIn::startsBefore) << c.what << ": a calibration before the prompt";
        }
        if (!c.logged.empty()) {
            EXPECT_TRUE(Has(log, c.logged)) << c.what << "\n" << log;
        }
        EXPECT_EQ(c.calRequest[0] == '1' ? 1u : 0u, Starts()) << c.what << ": a declined prompt goes on as before";
    }
}

// Started: this run closes its controllers before any calibration, writes no
// event (the elevated start writes the logon's one) and keeps the value.
// Declined, unanswered in time, or failed: the run goes on with the rights it
// has, and its log and its event say why.
TEST_F(Elevation, EachAnswerToThePrompt) {
    typedef elevation::ElevatedStart Start;
    const struct {
        const char* what;
        Start answer;
        const char* logged;
    } cases[] = {
        {"started", Answer(Start::kStarted, ERROR_SUCCESS, 4242),
         "handed over to the elevated start (process 4242): this start has calibrated nothing, has closed its "
         "controllers and ends"},
        {"declined", Answer(Start::kDeclined, ERROR_CANCELLED),
         "the prompt for administrator rights was declined (error 1223); the run goes on with them"},
        {"unanswered", Answer(Start::kUnanswered, ERROR_TIMEOUT),
         "the prompt for administrator rights went unanswered for 120 s; the run goes on with them"},
        {"failed", Answer(Start::kFailed, ERROR_NO_ASSOCIATION),
         "the prompt for administrator rights could not be shown (error 1155); the run goes on with them"},
        {"started, but the hand-over never taken", StartedWithoutHandOver(4343),
         "the elevated start (process 4343) never took the hand-over, and this start went on itself; the run goes "
         "on with them"},
    };
    UseScenario(ScenarioOf({"Completion=inline\nDelay=1"}));
    for (const auto& c : cases) {
        PromptStandIn::answer = c.answer;
        SetRunOnceValue();
        std::string log;
        int exitCode = -1;
        {
            ReadOnlyForEveryone runKey(kRunKey);
            ASSERT_TRUE(runKey.Applied());
            log = RunWithPrompt(&exitCode);
        }
        const bool handedOver = c.answer.answer == Start::kStarted;
        EXPECT_EQ(0, exitCode) << c.what;
        EXPECT_TRUE(Has(log, c.logged)) << c.what << "\n" << log;
        EXPECT_TRUE(RunOnceValueExists()) << c.what;
        EXPECT_EQ(handedOver ? 0u : 1u, Starts()) << c.what;
        EXPECT_EQ(Opens(), Closes()) << c.what << ": every handle closed";
        EXPECT_EQ(handedOver ? 0u : 1u, static_cast<size_t>(Has(log, "event 1001"))) << c.what << "\n" << log;
        EXPECT_FALSE(Has(log, "event 1000")) << c.what;
    }
}

// The marker is a word of its own after the program's name, in any case,
// and the process ID the word after it when that is a number a process ID
// can be; a program name in quotes may hold blanks and the marker's text.
TEST(ElevatedStartMark, IsAWordAfterTheProgramsNameFollowedByTheProcessId) {
    const struct {
        const wchar_t* commandLine;
        bool marked;
        DWORD handedOverBy;
    } cases[] = {
        {nullptr, false, 0},
        {L"", false, 0},
        {L"\"C:\\Program Files\\Bremtide\\bremtide.exe\"", false, 0},
        {L"\"C:\\Program Files\\Bremtide\\bremtide.exe\" /elevated-start 1234", true, 1234},
        {L"C:\\Bremtide\\bremtide.exe /elevated-start 1234", true, 1234},
        {L"bremtide.exe /ELEVATED-START 7", true, 7},
        {L"bremtide.exe\t/elevated-start\t\t99", true, 99},
        {L"bremtide.exe other /elevated-start 5 more", true, 5},
        {L"bremtide.exe /elevated-start 5 /elevated-start 6", true, 5},
        {L"bremtide.exe /elevated-start", true, 0},
        {L"bremtide.exe /elevated-start   ", true, 0},
        {L"bremtide.exe /elevated-start 0", true, 0},
        {L"bremtide.exe /elevated-start abc", true, 0},
        {L"bremtide.exe /elevated-start 12ab", true, 0},
        {L"bremtide.exe /elevated-start -5", true, 0},
        {L"bremtide.exe /elevated-start 4294967295", true, 4294967295u},
        {L"bremtide.exe /elevated-start 4294967296", true, 0},
        {L"bremtide.exe /elevated-start 00000000042", true, 0},
        {L"bremtide.exe /elevated-starts 5", false, 0},
        {L"bremtide.exe x/elevated-start 5", false, 0},
        {L"/elevated-start 5", false, 0},
        {L"\"C:\\x /elevated-start 5\\bremtide.exe\"", false, 0},
        {L"\"bremtide.exe\"/elevated-start 5", false, 0},
        {L"\"C:\\no closing quote /elevated-start 5", false, 0},
    };
    for (const auto& c : cases) {
        const std::wstring shown = c.commandLine != nullptr ? c.commandLine : L"(none)";
        const elevation::ElevatedStartMark mark = elevation::ReadElevatedStartMark(c.commandLine);
        EXPECT_EQ(c.marked, mark.marked) << "command line " << testing::PrintToString(shown);
        EXPECT_EQ(c.handedOverBy, mark.handedOverBy) << "command line " << testing::PrintToString(shown);
    }
}

TEST(CallWithin, ReturnsWhenTheCallDoesOrWhenTheLimitIsReached) {
    static volatile LONG finished = 0;
    auto sleepThenFinish = [](void* ms) {
        Sleep(*static_cast<DWORD*>(ms));
        InterlockedIncrement(&finished);
    };
    static DWORD quick = 0;
    static DWORD slow = 1500;
    EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), elevation::CallWithin(5000, sleepThenFinish, &quick));
    EXPECT_EQ(1, finished);
    const DWORD start = GetTickCount();
    EXPECT_EQ(static_cast<DWORD>(ERROR_TIMEOUT), elevation::CallWithin(100, sleepThenFinish, &slow));
    EXPECT_LT(GetTickCount() - start, 1000u) << "the wait ends at its limit";
    EXPECT_EQ(1, finished) << "the late call is still under way";
    Sleep(2000);
    EXPECT_EQ(2, finished) << "and ends by itself";
}

// The shell's answer as the run takes it: only ERROR_CANCELLED is the person
// saying no; a prompt that could not be shown is a failure, and says why.
TEST(ElevatedStart, OnlyACancelledStartIsADeclinedPrompt) {
    using Start = elevation::ElevatedStart;
    const struct {
        BOOL started;
        DWORD error;
        Start::Answer answer;
    } cases[] = {
        {TRUE, ERROR_SUCCESS, Start::kStarted},
        {FALSE, ERROR_CANCELLED, Start::kDeclined},
        {FALSE, ERROR_NO_ASSOCIATION, Start::kFailed},
        {FALSE, ERROR_ACCESS_DENIED, Start::kFailed},
        {FALSE, ERROR_FILE_NOT_FOUND, Start::kFailed},
        {FALSE, ERROR_SUCCESS, Start::kFailed},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.answer, elevation::AnswerOfPrompt(c.started, c.error)) << c.started << " " << c.error;
}

// A file left beside the record under a name of the rights check's probe (by
// an earlier process of the same ID, or put there) is no answer either way:
// the check makes a probe of its own under the next name and leaves the file
// alone; with every name taken, or where no new file may be made, it fails.
TEST_F(Elevation, AFileLeftWithTheProbesNameNeitherPassesNorFailsTheRightsCheck) {
    const struct {
        const char* what;
        int namesTaken;
        bool noNewFile;
        bool passes;
    } cases[] = {
        {"the first name taken", 1, false, true},
        {"all names but the last taken", 7, false, true},
        {"every name taken", 8, false, false},
        {"the first name taken, and no new file may be made", 1, true, false},
    };
    const std::string folder = m_recordPath.substr(0, m_recordPath.find_last_of('\\') + 1);
    auto probeName = [&](int n) {
        return folder + "qlcrights-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(n) + ".tmp";
    };
    for (const auto& c : cases) {
        for (int n = 0; n < c.namesTaken; ++n) {
            FILE* left = std::fopen(probeName(n).c_str(), "wb");
            ASSERT_NE(nullptr, left) << c.what;
            std::fputs("left", left);
            std::fclose(left);
        }
        run_end::RightsCheck rights;
        {
            FailingCall newFile("CreateFileA", ERROR_ACCESS_DENIED);
            ASSERT_TRUE(newFile.Installed());
            if (c.noNewFile) newFile.FailEvery();
            rights = elevation::CheckRights(TestRecord());
        }
        EXPECT_EQ(c.passes, rights.recordFolderError == ERROR_SUCCESS) << c.what << ": error " << rights.recordFolderError;
        for (int n = 0; n < 8; ++n) {
            const std::string name = probeName(n);
            EXPECT_EQ(n < c.namesTaken ? "left" : "", ReadWholeFile(name)) << c.what << ": " << name;
            EXPECT_EQ(n < c.namesTaken, GetFileAttributesA(name.c_str()) != INVALID_FILE_ATTRIBUTES)
                << c.what << ": " << name;
            DeleteFileA(name.c_str());
        }
    }
}
