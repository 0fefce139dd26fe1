#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "classlib/scoped_win.h"
#include "app/run_end_report.h"
#include "support/app_fixture.h"
#include "simdriver/journal_hex.h"

namespace {


const char kQuick[] = "Completion=posted\nDelay=5\n";

// Ends the test program if the loop is still running after the time limit
// (it ignores a quit request while the sequence runs), so that a lost step
// fails the test instead of hanging it.
class LoopWatchdog {
public:
    explicit LoopWatchdog(DWORD limitMs) : m_limitMs(limitMs) {
        m_stop.Reset(CreateEventA(nullptr, TRUE, FALSE, nullptr));
        m_handle.Reset(CreateThread(nullptr, 0, &LoopWatchdog::Main, this, 0, nullptr));
    }
    ~LoopWatchdog() {
        SetEvent(m_stop.Get());
        WaitForSingleObject(m_handle.Get(), INFINITE);
    }
    bool Fired() const { return m_fired != 0; }

private:
    static DWORD WINAPI Main(void* self) {
        LoopWatchdog* w = static_cast<LoopWatchdog*>(self);
        if (WaitForSingleObject(w->m_stop.Get(), w->m_limitMs) == WAIT_TIMEOUT) {
            InterlockedExchange(&w->m_fired, 1);
            std::printf("the calibration loop stood still for %lu ms: the test program ends\n",
                        static_cast<unsigned long>(w->m_limitMs));
            std::fflush(stdout);
            ExitProcess(3);
        }
        return 0;
    }
    DWORD m_limitMs;
    CScopedHandle m_stop, m_handle;
    volatile LONG m_fired = 0;
};

// Waits until the thread's queue holds the message.
bool Queued(UINT message) {
    for (int i = 0; i < 1000; ++i) {
        MSG msg;
        if (PeekMessageA(&msg, nullptr, message, message, PM_NOREMOVE)) return true;
        Sleep(10);
    }
    return false;
}

// A message loop that is not the tool's, as a driver library or a dialog
// runs one: it dispatches the thread's messages to no one.
void AnotherLoopTakesEveryMessage() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
}

class CalibrationLoop : public AppTest {
protected:
    // Paths of the controllers whose calibration was started, in order.
    std::vector<std::string> Started() const { return HandlesOf("DrvCal4Start"); }
    std::string HandleOf(int index) { return std::to_string(Controllers()[static_cast<size_t>(index)]->Handle()); }
    void RunWithTheStepTakenByAnotherLoop(const std::vector<std::string>& controllers, UINT step) {
        UseScenario(ScenarioOf(controllers));
        StartSequence();
        ASSERT_TRUE(Queued(step));
        AnotherLoopTakesEveryMessage();
        {
            LoopWatchdog watchdog(20000);
            m_app.RunCalibrationLoop();
            EXPECT_FALSE(watchdog.Fired()) << "the sequence stood still";
        }
        EXPECT_EQ((std::vector<std::string>{HandleOf(0), HandleOf(1)}), Started());
        AnotherLoopTakesEveryMessage();  // the step's second message, if it came twice
    }
    RunSummary Summary() const { return m_app.SummarizeRun(); }
    int CursorDisplayCount() {
        const int count = ShowCursor(TRUE) - 1;
        ShowCursor(FALSE);
        return count;
    }
};

}  // namespace

TEST_F(CalibrationLoop, AnEmptyListEndsAtOnceWithoutAnyDriverCall) {
    UseScenario(ScenarioOf({}));
    RunSequence();
    // The calls, without the stand-in's events.
    std::vector<std::string> calls;
    for (const std::string& line : Journal())
        if (FirstWord(line).rfind('@', 0) != 0) calls.push_back(line);
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ("DrvEnumControllers", FirstWord(calls[0]));
}

TEST_F(CalibrationLoop, RecordedRequestsStartRenewedOnesOnlyWhenOne) {
    // Discovery records: 1, 2 (calibrated as recorded), 0 then renewed 2 (passed
    // over), 0 then renewed 1 (calibrated), 0 then 0 as the last (the run ends).
    UseScenario(ScenarioOf({std::string(kQuick) + "CalRequest=1", std::string(kQuick) + "CalRequest=2",
                            std::string(kQuick) + "CalRequest=0,2", std::string(kQuick) + "CalRequest=0,1",
                            std::string(kQuick) + "CalRequest=0"}));
    RunSequence();
    const std::vector<CTouchController*> list = Controllers();
    ASSERT_EQ(5u, list.size());
    EXPECT_EQ((std::vector<std::string>{HandleOf(0), HandleOf(1), HandleOf(3)}), Started());
    EXPECT_EQ(2, list[2]->CalRequest()) << "the renewed answer is recorded";
    // Asked again only where discovery recorded 0: once at discovery and once more.
    const std::vector<std::string> asked = HandlesOf("DrvGetCalRequest");
    EXPECT_EQ((std::vector<std::string>{HandleOf(0), HandleOf(1), HandleOf(2), HandleOf(3), HandleOf(4),
                                        HandleOf(2), HandleOf(3), HandleOf(4)}),
              asked);
}

TEST_F(CalibrationLoop, TheFirstOfACallIsAskedBusyBeforeItsRequestAndOneAboutToStartOnceMore) {
    // The first does not ask: asked busy (the first of the call), then its
    // request; the second, behind it, is asked busy before its start, found
    // busy, waits as the first of the next call and is then started.
    UseScenario(ScenarioOf({std::string(kQuick) + "CalRequest=0", std::string(kQuick) + "Busy=1,0"}));
    RunSequence();
    EXPECT_EQ((std::vector<std::string>{HandleOf(0), HandleOf(1), HandleOf(1)}), HandlesOf("DrvIsBusy"));
    EXPECT_EQ((std::vector<std::string>{HandleOf(1)}), Started());
    // In the journal, the sequence's questions of the first: busy, then its request.
    const std::vector<std::string> questions = JournalOf({"DrvIsBusy", "DrvGetCalRequest"});
    std::vector<std::string> ofTheFirst;
    for (const std::string& line : questions)
        if (Field(line, "h") == HandleOf(0)) ofTheFirst.push_back(FirstWord(line));
    EXPECT_EQ((std::vector<std::string>{"DrvGetCalRequest", "DrvIsBusy", "DrvGetCalRequest"}), ofTheFirst)
        << "discovery's request, then the sequence's busy question before its own";
    EXPECT_EQ(0, Summary().passedOver);
}

TEST_F(CalibrationLoop, BusyControllersShareOneBudgetAndAreThenPassedOver) {
    // The first is free after two busy answers; the third stays busy and uses
    // up what is left of the budget; the fourth, busy at its first answer, is
    // then passed over at once; the others are calibrated.
    ChangeBounds([](CalibrationLoopBounds& b) { b.sequence.busyBudgetMs = 2000; });
    UseScenario(ScenarioOf({std::string(kQuick) + "Busy=1,1,0", kQuick, std::string(kQuick) + "Busy=1",
                            std::string(kQuick) + "Busy=1,0", kQuick}));
    RunSequence();
    EXPECT_EQ((std::vector<std::string>{HandleOf(0), HandleOf(1), HandleOf(4)}), Started());
    size_t asked[5] = {};
    for (const std::string& h : HandlesOf("DrvIsBusy"))
        for (int i = 0; i < 5; ++i) asked[i] += h == HandleOf(i);
    EXPECT_EQ(3u, asked[0]);
    EXPECT_EQ(1u, asked[1]);
    EXPECT_GE(asked[2], 2u) << "waited on while budget was left";
    EXPECT_EQ(1u, asked[3]) << "the budget is the run's, not each controller's";
    EXPECT_EQ(2, Summary().passedOver) << "the next logon must try again";
    EXPECT_GE(Loop().BusyWaitedMs(), Loop().Bounds().sequence.busyBudgetMs);
    EXPECT_EQ(264u, ReadWholeFile(m_recordPath).size());
}

// A completion on a worker waits for the main thread, which a message wakes.
// A loop of someone else's takes that message first; the tick still finds
// the completion, and the run goes on.
TEST_F(CalibrationLoop, AWorkersCompletionWhoseWakeUpAnotherMessageLoopTookIsStillTaken) {
    RunWithTheStepTakenByAnotherLoop({"Completion=worker\nDelay=5", "Completion=worker\nDelay=5"},
                                     kMsgCompletionHandedOver);
}

// The sequence has ended: its end ends the loop, whoever took the quit request.
TEST_F(CalibrationLoop, AQuitRequestThatAnotherMessageLoopTookStillEndsTheLoop) {
    UseScenario(ScenarioOf({std::string(kQuick) + "CalRequest=0"}));
    StartSequence();  // nobody asks: the quit request
    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) << "no quit request";
    LoopWatchdog watchdog(20000);
    m_app.RunCalibrationLoop();
    EXPECT_FALSE(watchdog.Fired()) << "the loop never ended";
}

namespace {

// The library lingers in a loop of its own after the second completion,
// inside DrvCal4Start (inline) or inside the window's message on the tool's
// loop (posted), and takes the ticks that ask the busy third controller again.
class LingeringLibrary : public CalibrationLoop, public ::testing::WithParamInterface<const char*> {};

// Only status 0 with result 1 counts as a success.
struct EndingCase {
    const char* name;
    const char* ending;
    bool recorded;
};
const EndingCase kEndings[] = {
    {"success", "Ending=success", true},
    {"fail_status_0_result_0", "Ending=fail\nStatus=0\nResult=0", false},
    {"fail_status_0_result_2", "Ending=fail\nStatus=0\nResult=2", false},
    {"fail_status_1_result_1", "Ending=fail\nStatus=1\nResult=1", false},
    {"fail_status_minus_1_result_1", "Ending=fail\nStatus=-1\nResult=1", false},
    {"null_info", "Ending=null", false},
    {"cancel", "Ending=cancel", false},
};
// The case's name, for the test's name and its failure messages.
void PrintTo(const EndingCase& c, std::ostream* out) { *out << c.name; }

class Ending : public CalibrationLoop, public ::testing::WithParamInterface<EndingCase> {};

}  // namespace

TEST_P(LingeringLibrary, TheSequenceGoesOnWhenTheLibrarysOwnLoopTakesTheNextStep) {
    const char* mode = GetParam();
    UseScenario(ScenarioOf({kQuick, std::string("Delay=5\nPumpAfterEnd=600\nCompletion=") + mode,
                            std::string(kQuick) + "Busy=1,0"}));
    {
        LoopWatchdog watchdog(20000);
        RunSequence();
        EXPECT_FALSE(watchdog.Fired()) << mode << ": the sequence stood still";
    }
    EXPECT_EQ((std::vector<std::string>{HandleOf(0), HandleOf(1), HandleOf(2)}), Started()) << mode;
    EXPECT_EQ(0, Summary().passedOver + Summary().givenUp) << mode;
    // The library's loop ran while the third was busy; the sequence's ticks
    // come from the clock, so it had none to take.
    ASSERT_EQ(1u, JournalOf({"@LooseLoop"}).size()) << mode;
    m_app.ClearControllers();
    AnotherLoopTakesEveryMessage();
}

INSTANTIATE_TEST_SUITE_P(Completions, LingeringLibrary, ::testing::Values("inline", "posted"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

TEST_P(Ending, DecidesTheRecordAndTheSequenceGoesOnAfterIt) {
    const EndingCase& c = GetParam();
    UseScenario(ScenarioOf({std::string(kQuick) + c.ending, kQuick}));
    RunSequence();
    EXPECT_EQ(2u, Started().size()) << c.ending;
    // The second always succeeds; the record shows whether the first did.
    const std::vector<std::string> blocks = JournalOf({"DrvGetCalBlock"});
    std::vector<std::string> recorded;
    for (const std::string& line : blocks) recorded.push_back(Field(line, "h"));
    // Discovery reads each block once; each success reads it once more.
    const size_t expected = 2 + (c.recorded ? 2 : 1);
    EXPECT_EQ(expected, recorded.size()) << c.ending;
    EXPECT_EQ(HandleOf(1), recorded.back()) << c.ending;
}

INSTANTIATE_TEST_SUITE_P(Endings, Ending, ::testing::ValuesIn(kEndings), ::testing::PrintToStringParamName());

TEST_F(CalibrationLoop, TwoSuccessesLeaveTheSecondRecord) {
    UseScenario(ScenarioOf({kQuick, kQuick}));
    RunSequence();
    const std::vector<std::string> blocks = JournalOf({"DrvGetCalBlock"});
    const std::vector<std::string> tables = JournalOf({"DrvGetCalTable"});
    ASSERT_EQ(4u, blocks.size());
    ASSERT_EQ(2u, tables.size());
    EXPECT_EQ(HandleOf(1), Field(blocks.back(), "h"));
    const std::string record = ReadWholeFile(m_recordPath);
    ASSERT_EQ(264u, record.size());
    const std::string expectedHex = Field(blocks.back(), "data") + Field(tables.back(), "data");
    EXPECT_EQ(expectedHex, ToHex(record));
}

TEST_F(CalibrationLoop, CompletionsInsideTheCallOnTheLoopOrOnAWorkerAllMoveOn) {
    const char* const modes[] = {"inline", "posted", "worker"};
    std::vector<std::string> controllers;
    for (int i = 0; i < 9; ++i)
        controllers.push_back(std::string("Delay=5\nCompletion=") + modes[(i * 7 / 3) % 3]);
    controllers.push_back("Completion=worker\nDelay=5");
    controllers.push_back("Completion=worker\nDelay=5");
    controllers.push_back("Completion=inline");
    UseScenario(ScenarioOf(controllers));
    const int cursorBefore = CursorDisplayCount();
    RunSequence();
    std::vector<std::string> all;
    for (size_t i = 0; i < controllers.size(); ++i) all.push_back(HandleOf(static_cast<int>(i)));
    EXPECT_EQ(all, Started());
    // The cursor is hidden once more at every start, even while already hidden.
    EXPECT_EQ(cursorBefore - static_cast<int>(controllers.size()), CursorDisplayCount());
    while (CursorDisplayCount() < cursorBefore) ShowCursor(TRUE);
    const std::vector<std::string> reports = JournalOf({"@CalDone"});
    int onWorker = 0;
    for (const std::string& line : reports) onWorker += Field(line, "thread") == "worker";
    EXPECT_GE(onWorker, 3);
}

TEST(ExitInstance, WithoutARunEndsAtOnceWithNothingToClose) {
    // The single-instance exit: no sequence was started, no controller found.
    CAutoCalApp app;
    const DWORD start = GetTickCount();
    EXPECT_EQ(0, app.ExitInstance());
    EXPECT_LT(GetTickCount() - start, 1000u) << "shut-down waited for completions of a run that never was";
    EXPECT_EQ(0, AutoCalAppProbe::ControllersOf(app).GetCount());
}

namespace {

// A start that the library accepts or refuses without a word, and then never
// reports: its window closed at once, or none was ever shown.
class SilentStart : public CalibrationLoop, public ::testing::WithParamInterface<const char*> {};

// Posts WM_CLOSE to the calibration window after a while, as a person closing it.
DWORD WINAPI CloseTheCalibrationWindowLater(void*) {
    Sleep(1200);
    PostMessageA(FindWindowA(kCalibrationWindowClass, nullptr), WM_CLOSE, 0, 0);
    return 0;
}

}  // namespace

TEST_P(SilentStart, IsGivenUpOnceNoWindowIsSeenAndTheNextIsCalibrated) {
    ChangeBounds([](CalibrationLoopBounds& b) { b.sequence.giveUpBeforeWindowMs = 400; b.sequence.giveUpAfterWindowMs = 400; });
    UseScenario(ScenarioOf({std::string(kQuick) + GetParam(), kQuick}));
    {
        LoopWatchdog watchdog(20000);
        RunSequence();
        EXPECT_FALSE(watchdog.Fired()) << "the sequence stood still";
    }
    EXPECT_EQ((std::vector<std::string>{HandleOf(0), HandleOf(1)}), Started());
    EXPECT_EQ(264u, ReadWholeFile(m_recordPath).size()) << "the next one is calibrated and recorded";
    EXPECT_EQ(1, Summary().givenUp) << "the next logon must try again";
}

INSTANTIATE_TEST_SUITE_P(Starts, SilentStart,
                         ::testing::Values("Ending=none", "Fail=Cal4Start", "Fail=Cal4Prepare"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             return name.substr(name.find('=') + 1);
                         });

TEST_F(CalibrationLoop, ACalibrationWhoseWindowStaysOpenIsNotGivenUp) {
    // Nobody touches the first: its window stays until it is closed, well
    // past the grace period.
    ChangeBounds([](CalibrationLoopBounds& b) { b.sequence.giveUpBeforeWindowMs = 300; b.sequence.giveUpAfterWindowMs = 300; });
    UseScenario(ScenarioOf({"Completion=posted\nMode=manual", kQuick}));
    const CScopedHandle closer(CreateThread(nullptr, 0, CloseTheCalibrationWindowLater, nullptr, 0, nullptr));
    {
        LoopWatchdog watchdog(20000);
        RunSequence();
        EXPECT_FALSE(watchdog.Fired()) << "the sequence stood still";
    }
    WaitForSingleObject(closer.Get(), INFINITE);
    EXPECT_EQ((std::vector<std::string>{HandleOf(0), HandleOf(1)}), Started());
    ASSERT_EQ(1u, JournalOf({"@Cancel"}).size()) << "the first ended only when its window was closed";
    EXPECT_EQ(0, Summary().givenUp);
    EXPECT_EQ(1, Summary().failed) << "a cancel is an end without success";
}

TEST_F(CalibrationLoop, ALateEndOfAGivenUpCalibrationOnlyWritesItsRecord) {
    // The first start is lost; the second runs in a window nobody touches.
    UseScenario(ScenarioOf({"Fail=Cal4Start", "Completion=posted\nMode=manual"}));
    StartSequence();
    const DRVHANDLE lost = Controllers()[0]->Handle();
    Loop().Tick(GetTickCount() + 2 * Loop().Bounds().sequence.giveUpBeforeWindowMs);
    ASSERT_EQ((std::vector<std::string>{HandleOf(0), HandleOf(1)}), Started()) << "given up, the next started";

    // Its end comes after all: a success, then the same end again as a
    // failure, which changes nothing.
    for (int status : {0, 1}) {
        CalDoneInfo info = {0, lost, status, status == 0 ? 1 : 0};
        EXPECT_EQ(1, CCalibrationLoop::OnCalibrationDone(&Loop(), 0, &info));
    }
    Loop().TakeWaitingEnds();
    // Reported on this thread, its record is read on a thread the loop makes
    // for it once the end is taken: wait, bounded, for the save to return.
    const DWORD saveStart = GetTickCount();
    while (ReadWholeFile(m_recordPath).size() != 264u && GetTickCount() - saveStart < 10000) {
        Sleep(20);
        Loop().TakeWaitingEnds();
    }
    EXPECT_EQ(2u, Started().size()) << "no second step: nothing else is started";
    EXPECT_TRUE(Loop().IsCalibrating()) << "the second calibration is still under way";
    MSG msg;
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE)) << "and the sequence goes on";
    const std::vector<std::string> blocks = JournalOf({"DrvGetCalBlock"});
    ASSERT_EQ(3u, blocks.size()) << "two at discovery, one for the success";
    EXPECT_EQ(std::to_string(lost), Field(blocks.back(), "h"));
    EXPECT_EQ(264u, ReadWholeFile(m_recordPath).size());

    // The second ends when its window is closed; then the sequence ends.
    SendMessageA(FindWindowA(kCalibrationWindowClass, nullptr), WM_CLOSE, 0, 0);
    Loop().TakeWaitingEnds();
    EXPECT_TRUE(PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    AnotherLoopTakesEveryMessage();
}

TEST_F(CalibrationLoop, AnEndThatBeginsAfterTheOutcomeWasDrawnSavesNothing) {
    // The start is lost and given up; its late success comes only once the
    // completions under way have been drained for the run's outcome.
    UseScenario(ScenarioOf({"Fail=Cal4Start"}));
    StartSequence();
    const DRVHANDLE lost = Controllers()[0]->Handle();
    Loop().Tick(GetTickCount() + 2 * Loop().Bounds().sequence.giveUpBeforeWindowMs);
    ASSERT_TRUE(Loop().HasEnded());
    m_app.WaitForCompletionsUnderWay();
    const size_t blocksBefore = JournalOf({"DrvGetCalBlock"}).size();
    CalDoneInfo info = {0, lost, 0, 1};
    EXPECT_EQ(1, CCalibrationLoop::OnCalibrationDone(&Loop(), 0, &info));
    Loop().TakeWaitingEnds();
    EXPECT_EQ(blocksBefore, JournalOf({"DrvGetCalBlock"}).size()) << "a record read after the outcome";
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(m_recordPath.c_str()));
    EXPECT_EQ(1, Summary().givenUp) << "an end after the outcome changed it";
    AnotherLoopTakesEveryMessage();
}

// What a completion brings as its context: the loop it came for, one a loop
// that ran before left behind, a value of the library's own, or none. Only
// the first is the running loop, and only it is ever followed; the running
// loop takes the end whichever it is.
class CompletionContext : public CalibrationLoop, public ::testing::WithParamInterface<const char*> {};

TEST_P(CompletionContext, IsTakenByTheRunningLoopWhicheverItIs) {
    const std::string kind = GetParam();
    // The address of a loop that is gone, kept as a number: it is only ever
    // handed over as a context, never followed here (volatile, so that the
    // compiler does not follow it either).
    volatile std::uintptr_t gone = 0;
    {
        CCalibrationLoop earlier;
        const CControllerList none;
        earlier.Start(none, TestRecord());
        gone = reinterpret_cast<std::uintptr_t>(&earlier);
    }
    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) << "the earlier loop's sequence ended";
    // The start is lost: the calibration stays under way until an end comes.
    UseScenario(ScenarioOf({"Fail=Cal4Start"}));
    StartSequence();
    void* const context = kind == "its_loop" ? static_cast<void*>(&Loop())
                          : kind == "a_loop_gone" ? reinterpret_cast<void*>(gone)
                          : kind == "foreign" ? reinterpret_cast<void*>(static_cast<std::uintptr_t>(0xBAD))
                                              : nullptr;
    CalDoneInfo info = {0, Controllers()[0]->Handle(), 0, 1};
    EXPECT_EQ(1, CCalibrationLoop::OnCalibrationDone(context, 0, &info));
    // Reported on this thread, its record is read on a thread of the loop's:
    // wait, bounded, for the end to come back.
    const DWORD start = GetTickCount();
    while (!Loop().HasEnded() && GetTickCount() - start < 10000) {
        Loop().TakeWaitingEnds();
        Sleep(20);
    }
    EXPECT_TRUE(Loop().HasEnded()) << kind;
    EXPECT_EQ(1, Summary().calibrated) << kind;
    EXPECT_EQ(264u, ReadWholeFile(m_recordPath).size()) << kind;
    AnotherLoopTakesEveryMessage();
}

INSTANTIATE_TEST_SUITE_P(Contexts, CompletionContext, ::testing::Values("its_loop", "a_loop_gone", "foreign", "none"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

namespace {
class SlowRecordSave : public CalibrationLoop, public ::testing::WithParamInterface<const char*> {};
}  // namespace

TEST_P(SlowRecordSave, OutlastsItsBoundIsLeftBehindAndWritesNothingWhenItReturns) {
    // The first's success (on the library's thread, or on the main thread
    // from the loop or inside DrvCal4Start) has a table read of 2 s: the
    // sequence goes on at the bound, and the save, when it returns during
    // the wait before the outcome, leaves no file behind.
    const char* mode = GetParam();
    ChangeBounds([](CalibrationLoopBounds& b) { b.sequence.saveBoundMs = 600; });
    // The second's sensor reads other raw values: its record is its own.
    UseScenario(ScenarioOf({std::string("Delay=5\nCalTableMs=2000\nCompletion=") + mode,
                            std::string(kQuick) + "RawOffsetX=5000"}));
    const DWORD start = GetTickCount();
    RunSequence();
    EXPECT_LT(GetTickCount() - start, 1900u) << mode << ": the sequence waited for the save";
    EXPECT_EQ((std::vector<std::string>{HandleOf(0), HandleOf(1)}), Started()) << mode;
    m_app.WaitForCompletionsUnderWay();
    const RunSummary summary = Summary();
    EXPECT_EQ(1, summary.notSaved) << mode;
    EXPECT_EQ(1, summary.calibrated) << mode;
    std::string secondsBlock;
    for (const std::string& line : JournalOf({"DrvGetCalBlock"}))
        if (Field(line, "h") == HandleOf(1)) secondsBlock = Field(line, "data");
    EXPECT_EQ(secondsBlock, ToHex(ReadWholeFile(m_recordPath).substr(0, 32)))
        << mode << ": the late save replaced the record";
    const std::string folder = m_recordPath.substr(0, m_recordPath.find_last_of('\\') + 1);
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "qlc*.tmp").c_str(), &found);
    EXPECT_EQ(INVALID_HANDLE_VALUE, search) << mode << ": its temporary file is left behind";
    if (search != INVALID_HANDLE_VALUE) FindClose(search);
}

INSTANTIATE_TEST_SUITE_P(Completions, SlowRecordSave, ::testing::Values("worker", "posted", "inline"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

namespace {

struct ClosingWindow {
    bool threadTimer;     // closed from a thread timer's procedure, else from its own window's timer
    bool returned = false;
    bool gone = false;
};

HWND g_closingWindow = nullptr;

LRESULT CALLBACK ClosingWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_TIMER) {
        KillTimer(hwnd, wp);
        DestroyWindow(hwnd);
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wp, lp);
}

void CALLBACK CloseFromThreadTimer(HWND, UINT, UINT_PTR timer, DWORD) {
    KillTimer(nullptr, timer);
    DestroyWindow(g_closingWindow);
}

// A library that shows "done" for a moment after its last completion: its
// window closes on a timer, which only a dispatching thread runs.
DWORD WINAPI WaitBesideAClosingWindow(void* param) {
    ClosingWindow* c = static_cast<ClosingWindow*>(param);
    WNDCLASSA wc = {};
    wc.lpfnWndProc = ClosingWindowProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = kCalibrationWindowClass;
    RegisterClassA(&wc);
    g_closingWindow = CreateWindowExA(0, kCalibrationWindowClass, "done", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                      wc.hInstance, nullptr);
    if (c->threadTimer)
        SetTimer(nullptr, 0, 700, CloseFromThreadTimer);
    else
        SetTimer(g_closingWindow, 1, 700, nullptr);
    CAutoCalApp app;
    AutoCalAppProbe::ChangeBounds(app, [](CalibrationLoopBounds& b) { b.settleAfterWindowMs = 100; });
    app.WaitForCalibrationWindow();
    c->returned = true;
    c->gone = !IsWindow(g_closingWindow);
    return 0;
}

}  // namespace

TEST(AfterTheLoop, TheWaitForTheWindowDispatchesSoThatItsTimersCloseIt) {
    for (bool threadTimer : {false, true}) {
        ClosingWindow c{threadTimer};
        const CScopedHandle thread(CreateThread(nullptr, 0, WaitBesideAClosingWindow, &c, 0, nullptr));
        const bool ended = WaitForSingleObject(thread.Get(), 20000) == WAIT_OBJECT_0;
        if (!ended) TerminateThread(thread.Get(), 1);  // it would wait for ever
        ASSERT_TRUE(ended) << (threadTimer ? "thread timer" : "window timer") << ": the wait never ended";
        EXPECT_TRUE(c.returned);
        EXPECT_TRUE(c.gone);
    }
}

namespace {

// A window of the calibration window class that belongs to someone else and
// never closes, on a thread of its own until `stop` is set.
struct ForeignWindow {
    CScopedHandle stop{CreateEventA(nullptr, TRUE, FALSE, nullptr)};
    CScopedHandle ready{CreateEventA(nullptr, TRUE, FALSE, nullptr)};
    CScopedHandle thread;

    ForeignWindow() { thread.Reset(CreateThread(nullptr, 0, &ForeignWindow::Main, this, 0, nullptr)); }
    ~ForeignWindow() {
        SetEvent(stop.Get());
        WaitForSingleObject(thread.Get(), INFINITE);
    }
    static DWORD WINAPI Main(void* param) {
        ForeignWindow* self = static_cast<ForeignWindow*>(param);
        // Registered for another module than this program, where the stand-in
        // registers its own class of this name.
        WNDCLASSA wc = {};
        wc.lpfnWndProc = DefWindowProcA;
        wc.hInstance = GetModuleHandleA("kernel32.dll");
        wc.lpszClassName = kCalibrationWindowClass;
        RegisterClassA(&wc);
        HWND window = CreateWindowExA(0, kCalibrationWindowClass, "someone else's", WS_POPUP, 0, 0, 10, 10, nullptr,
                                      nullptr, wc.hInstance, nullptr);
        SetEvent(self->ready.Get());
        HANDLE stop = self->stop.Get();
        while (MsgWaitForMultipleObjects(1, &stop, FALSE, INFINITE, QS_ALLINPUT) != WAIT_OBJECT_0) {
            MSG msg;
            while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
        }
        DestroyWindow(window);
        return 0;
    }
};

}  // namespace

TEST_F(CalibrationLoop, AnotherProgramsCalibrationWindowThatNeverClosesHoldsTheRunOnlyWithinItsBounds) {
    // A start the library never reports, beside a window of the class that
    // stays: given up at the bound for a window; nothing is started beside
    // the window within the wait for it, the rest are then passed over, and
    // the wait after the loop does not begin again.
    ChangeBounds([](CalibrationLoopBounds& b) {
        b.sequence.giveUpWithWindowMs = 800;
        b.sequence.windowGoneWaitMs = 600;
        b.windowWaitLimitMs = 5000;
        b.settleAfterWindowMs = 0;
    });
    ForeignWindow foreign;
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(foreign.ready.Get(), 10000));
    UseScenario(ScenarioOf({"Fail=Cal4Start", kQuick}));
    const DWORD start = GetTickCount();
    {
        LoopWatchdog watchdog(20000);
        RunSequence();
    }
    EXPECT_EQ((std::vector<std::string>{HandleOf(0)}), Started()) << "a second calibration beside the window";
    EXPECT_EQ(1, Summary().givenUp);
    EXPECT_EQ(1, Summary().passedOver);
    m_app.WaitForCalibrationWindow();
    const DWORD took = GetTickCount() - start;
    EXPECT_GE(took, 800u + 600u);
    EXPECT_LT(took, 4000u) << "the waits are bounded, and the one after the loop is not begun again";
}

TEST_F(CalibrationLoop, ATableCallThatAnswersZeroStillGivesTheNewRecord) {
    UseScenario(ScenarioOf({std::string(kQuick) + "CalTableAnswer=0"}));
    RunSequence();
    const std::vector<std::string> tables = JournalOf({"DrvGetCalTable"});
    ASSERT_EQ(1u, tables.size());
    const std::string record = ReadWholeFile(m_recordPath);
    ASSERT_EQ(264u, record.size());
    EXPECT_EQ(Field(tables[0], "data"), ToHex(record.substr(32)));
    EXPECT_EQ(1, Summary().calibrated);
}

namespace {

// A library that sends 0 or -1 for a success or a cancel, or no record.
class UnnamedEnd : public CalibrationLoop, public ::testing::WithParamInterface<const char*> {};
std::string UnnamedEndName(size_t index) {
    const char* const names[] = {"success_0", "cancel_0", "success_minus_1", "no_record"};
    return names[index];
}

}  // namespace

// Its end ends the one under way, as no success; its window is gone, so the
// next starts at the next tick.
TEST_P(UnnamedEnd, IsNoSuccessAndTheNextStartsOnceNoWindowIsThere) {
    const char* ending = GetParam();
    UseScenario(ScenarioOf({std::string(kQuick) + ending, kQuick}));
    const DWORD start = GetTickCount();
    RunSequence();
    EXPECT_LT(GetTickCount() - start, 3000u) << ending << ": waited for a give-up instead of going on";
    EXPECT_EQ((std::vector<std::string>{HandleOf(0), HandleOf(1)}), Started()) << ending;
    EXPECT_EQ((std::vector<std::string>{HandleOf(0), HandleOf(1), HandleOf(1)}), HandlesOf("DrvGetCalBlock"))
        << ending << ": a record read for an end that named no controller";
    const RunSummary summary = Summary();
    EXPECT_EQ(1, summary.endedUnnamed) << ending;
    EXPECT_EQ(0, summary.failed + summary.givenUp) << ending;
    EXPECT_EQ(1, summary.calibrated) << ending;
    run_end::RunFindings run;
    run.summary = summary;
    run.sequenceEnded = true;
    EXPECT_NE("", run_end::JobNotDoneBecause(run)) << ending;
}

INSTANTIATE_TEST_SUITE_P(Ends, UnnamedEnd,
                         ::testing::Values("Ending=success\nDoneHandle=0", "Ending=cancel\nDoneHandle=0",
                                           "Ending=success\nDoneHandle=-1", "Ending=null"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return UnnamedEndName(info.index); });

// A library that calibrates inside DrvCal4Start and reports there: each
// next calibration is prepared only once the start has returned.
TEST_F(CalibrationLoop, InlineEndsAreTakenOnceTheStartHasReturnedAndCostNoStack) {
    std::vector<std::string> controllers(40, "Completion=inline\nDelay=0");
    UseScenario(ScenarioOf(controllers));
    RunSequence();
    EXPECT_EQ(40u, Started().size());
    EXPECT_EQ(std::vector<std::string>(), JournalOf({"@Nested"})) << "a library call inside another";
    EXPECT_EQ(40, Summary().calibrated);
}

TEST_F(CalibrationLoop, ASlowBusyQuestionStaysWithinTheBusyBudgetByTheClock) {
    ChangeBounds([](CalibrationLoopBounds& b) { b.sequence.busyBudgetMs = 2000; });
    UseScenario(ScenarioOf({std::string(kQuick) + "Busy=1\nBusyCallMs=500", kQuick}));
    const DWORD start = GetTickCount();
    {
        LoopWatchdog watchdog(20000);
        RunSequence();
        ASSERT_FALSE(watchdog.Fired()) << "the sequence stood still";
    }
    const DWORD took = GetTickCount() - start;
    EXPECT_EQ((std::vector<std::string>{HandleOf(1)}), Started());
    EXPECT_EQ(1, Summary().passedOver);
    // The budget, one tick, the question that spent it and the next one's.
    EXPECT_LT(took, 2000u + 200u + 2 * 500u + 1000u) << "the time inside DrvIsBusy counts";
    EXPECT_LE(JournalOf({"DrvIsBusy"}).size(), 6u) << "each question costs half a second of the budget";
}

namespace {

// A window of the driver library's that never validates its paint: the
// system keeps handing out WM_PAINT, and the queue is never empty.
LRESULT CALLBACK NeverPaintsProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_PAINT) return 0;
    return DefWindowProcA(hwnd, msg, wp, lp);
}

}  // namespace

TEST_F(CalibrationLoop, AWindowThatNeverStopsPaintingDoesNotKeepTheTicksAway) {
    ChangeBounds([](CalibrationLoopBounds& b) { b.sequence.giveUpBeforeWindowMs = 300; b.sequence.giveUpAfterWindowMs = 300; });
    WNDCLASSA wc = {};
    wc.lpfnWndProc = NeverPaintsProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "BremtideTestNeverPaints";
    RegisterClassA(&wc);
    HWND window = CreateWindowExA(0, wc.lpszClassName, "never paints", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, nullptr,
                                  nullptr, wc.hInstance, nullptr);
    ASSERT_NE(nullptr, window);
    InvalidateRect(window, nullptr, FALSE);
    // Two starts that only the ticks can give up (the paints would keep a
    // calibration window's own timers away as well).
    UseScenario(ScenarioOf({"Ending=silent", "Ending=silent"}));
    {
        LoopWatchdog watchdog(10000);
        RunSequence();
        EXPECT_FALSE(watchdog.Fired()) << "the sequence stood still behind the paints";
    }
    // The wait after the loop ends by its time as well.
    ChangeBounds([](CalibrationLoopBounds& b) { b.settleAfterWindowMs = 300; });
    const DWORD settleStart = GetTickCount();
    m_app.WaitForCalibrationWindow();
    EXPECT_LT(GetTickCount() - settleStart, 5000u) << "the settling pause stood still behind the paints";
    DestroyWindow(window);
    EXPECT_EQ((std::vector<std::string>{HandleOf(0), HandleOf(1)}), Started());
    EXPECT_EQ(2, Summary().givenUp);
}
