// The stand-in driver library, driven only through its ordinals, as the tool
// binds it.
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "build_facts.h"
#include "controller/driver.h"
#include "simdriver/journal_hex.h"
#include "support/sim_fixture.h"

namespace {

struct Driver {
    HMODULE dll = LoadLibraryA("vqlutility.dll");
    template <typename F>
    F Get(int ordinal) const {
        return reinterpret_cast<F>(reinterpret_cast<void*>(
            GetProcAddress(dll, reinterpret_cast<LPCSTR>(static_cast<ULONG_PTR>(ordinal)))));
    }
    decltype(&DrvOpen) Open = Get<decltype(&DrvOpen)>(13);
    decltype(&DrvStart) Start = Get<decltype(&DrvStart)>(15);
    decltype(&DrvClose) Close = Get<decltype(&DrvClose)>(14);
    decltype(&DrvUnregisterNotify) Unregister = Get<decltype(&DrvUnregisterNotify)>(27);
    decltype(&DrvGetCalBlock) GetCalBlock = Get<decltype(&DrvGetCalBlock)>(7);
    decltype(&DrvGetCalTable) GetCalTable = Get<decltype(&DrvGetCalTable)>(26);
    decltype(&DrvGetSettings) GetSettings = Get<decltype(&DrvGetSettings)>(10);
    decltype(&DrvSetSettings) SetSettings = Get<decltype(&DrvSetSettings)>(11);
    decltype(&DrvGetBlockA) GetBlockA = Get<decltype(&DrvGetBlockA)>(22);
    decltype(&DrvGetDeviceName) GetDeviceName = Get<decltype(&DrvGetDeviceName)>(32);
    decltype(&DrvQuery) Query = Get<decltype(&DrvQuery)>(33);
    decltype(&DrvGetCalRequest) GetCalRequest = Get<decltype(&DrvGetCalRequest)>(21);
    decltype(&DrvIsBusy) IsBusy = Get<decltype(&DrvIsBusy)>(29);
    decltype(&DrvCal4Prepare) Cal4Prepare = Get<decltype(&DrvCal4Prepare)>(17);
    decltype(&DrvCal4Start) Cal4Start = Get<decltype(&DrvCal4Start)>(28);
    decltype(&DrvEnumControllers) Enum = Get<decltype(&DrvEnumControllers)>(30);
};

const Driver& Drv() {
    static Driver driver;
    return driver;
}

std::vector<std::string> g_found;
int DRVAPI CollectPath(void*, const char* path, std::int32_t) {
    g_found.push_back(path);
    return 1;
}

std::vector<std::string> Enumerate() {
    g_found.clear();
    Drv().Enum(0, nullptr, CollectPath);
    return g_found;
}

struct Completion {
    int calls = 0;
    bool hadInfo = false;
    CalDoneInfo info = {};
    DWORD thread = 0;
    bool windowWhileReporting = false;
    HWND window = nullptr;   // the calibration window found while reporting
    DWORD windowThread = 0;  // and the thread it belongs to
    HANDLE reportingThread = nullptr;  // RecordReportingThread only
};

int DRVAPI RecordCompletion(void* context, std::int32_t, const CalDoneInfo* info) {
    Completion* c = static_cast<Completion*>(context);
    c->calls++;
    c->hadInfo = info != nullptr;
    if (info) c->info = *info;
    c->thread = GetCurrentThreadId();
    c->window = FindWindowA(kCalibrationWindowClass, nullptr);
    c->windowWhileReporting = c->window != nullptr;
    c->windowThread = c->window != nullptr ? GetWindowThreadProcessId(c->window, nullptr) : 0;
    return 1;
}

// The same, and a handle of the reporting thread, to wait for its end.
int DRVAPI RecordReportingThread(void* context, std::int32_t, const CalDoneInfo* info) {
    Completion* c = static_cast<Completion*>(context);
    c->reportingThread = OpenThread(SYNCHRONIZE, FALSE, GetCurrentThreadId());
    return RecordCompletion(context, 0, info);
}

// Pumps this thread's messages until the completion came or the time is up.
bool WaitForCompletion(const Completion& c, DWORD ms = 5000) {
    const DWORD start = GetTickCount();
    while (c.calls == 0 && GetTickCount() - start < ms) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
        Sleep(5);
    }
    return c.calls > 0;
}

class SimDriver : public SimTest {};

}  // namespace

TEST_F(SimDriver, ExportsTheWholeTableByOrdinalOnly) {
    ASSERT_NE(nullptr, Drv().dll);
    for (int ordinal : {BREMTIDE_DRIVER_ORDINALS})
        EXPECT_NE(nullptr, Drv().Get<void*>(ordinal)) << "ordinal " << ordinal;
    for (const char* name : {"DrvOpen", "DrvOpen@4", "_DrvOpen@4", "DrvCal4Start@8"})
        EXPECT_EQ(nullptr, GetProcAddress(Drv().dll, name)) << name;
}

TEST_F(SimDriver, DefaultMachineHasTwoControllersThatAskForCalibration) {
    EXPECT_EQ((std::vector<std::string>{"\\\\?\\sim#ctrl1", "\\\\?\\sim#ctrl2"}), Enumerate());
    const DRVHANDLE h = Drv().Open(g_found[0].c_str());
    EXPECT_GT(h, 0);
    EXPECT_EQ(1, Drv().Start(h));
    EXPECT_EQ(1, Drv().GetCalRequest(h, 0));
    EXPECT_EQ(0, Drv().IsBusy(h));
    char name[kDeviceNameSize];
    EXPECT_EQ(1, Drv().GetDeviceName(h, name, kDeviceNameSize));
    EXPECT_STREQ("Simulated touch controller 1", name);
}

TEST_F(SimDriver, OpenFollowsItsSequenceAndLastAnswerRepeats) {
    struct Case { const char* open; std::vector<bool> valid; std::vector<DRVHANDLE> exact; };
    const Case cases[] = {
        {"-1", {}, {-1, -1}},
        {"0", {}, {0, 0}},
        {"0,auto", {false, true, true}, {}},
        {"4660", {}, {4660, 4660}},
    };
    for (const Case& c : cases) {
        UseScenario(ScenarioOf({std::string("Open=") + c.open + "\n"}));
        Enumerate();
        if (!c.exact.empty()) {
            for (DRVHANDLE expected : c.exact) EXPECT_EQ(expected, Drv().Open("dev1")) << c.open;
        } else {
            for (bool valid : c.valid) EXPECT_EQ(valid, Drv().Open("dev1") > 0) << c.open;
        }
    }
    EXPECT_EQ(-1, Drv().Open("no such device"));
}

TEST_F(SimDriver, FailingOperationsAndClosedHandlesAnswerZero) {
    UseScenario(ScenarioOf({"Fail=GetSettings,QueryD\nFailAfterCalibration=GetCalBlock\n"}));
    Enumerate();
    const DRVHANDLE h = Drv().Open("dev1");
    SettingsBlock settings;
    EXPECT_EQ(0, Drv().GetSettings(h, &settings));
    char reply[kQueryReplySize] = {};
    std::int32_t length = kQueryReplySize;
    const unsigned char requestD[3] = {0x0A, 0x01, 'D'};
    const unsigned char requestF[3] = {0x0A, 0x01, 'F'};
    EXPECT_EQ(0, Drv().Query(h, 'D', requestD, 3, reply, &length));
    EXPECT_EQ(1, Drv().Query(h, 'F', requestF, 3, reply, &length));
    EXPECT_STREQ("FW 2.10", reply);
    EXPECT_EQ(0, Drv().Query(h, 'F', requestD, 3, reply, &length));  // letter and request disagree
    unsigned char block[kCalBlockSize];
    EXPECT_EQ(1, Drv().GetCalBlock(h, block));

    EXPECT_EQ(1, Drv().Unregister(h, 0));
    EXPECT_EQ(1, Drv().Close(h));
    EXPECT_EQ(0, Drv().Close(h));
    EXPECT_EQ(0, Drv().Start(h));
    EXPECT_EQ(0, Drv().GetCalBlock(h, block));
    const std::vector<std::string> closes = JournalOf({"DrvClose"});
    ASSERT_EQ(2u, closes.size());
    EXPECT_EQ("DrvClose h=" + std::to_string(h) + " -> 1", closes[0]);
}

TEST_F(SimDriver, TextsCanFillTheirBuffersWithoutNul) {
    UseScenario(ScenarioOf({"FillTexts=1\nName=abc\nFirmware=V\n"}));
    Enumerate();
    const DRVHANDLE h = Drv().Open("dev1");
    char name[kDeviceNameSize + 1];
    name[kDeviceNameSize] = '#';
    EXPECT_EQ(1, Drv().GetDeviceName(h, name, kDeviceNameSize));
    EXPECT_EQ('#', name[kDeviceNameSize]);
    for (int i = 0; i < kDeviceNameSize; ++i) ASSERT_EQ("abc"[i % 3], name[i]);
    char reply[kQueryReplySize + 1];
    reply[kQueryReplySize] = '#';
    std::int32_t length = kQueryReplySize;
    const unsigned char request[3] = {0x0A, 0x01, 'F'};
    EXPECT_EQ(1, Drv().Query(h, 'F', request, 3, reply, &length));
    EXPECT_EQ(std::string(kQueryReplySize, 'V'), std::string(reply, kQueryReplySize));
    EXPECT_EQ('#', reply[kQueryReplySize]);
}

TEST_F(SimDriver, RequestAndBusyAnswersFollowTheirSequences) {
    UseScenario(ScenarioOf({"CalRequest=0,2,1\nBusy=1,1,0\n"}));
    Enumerate();
    const DRVHANDLE h = Drv().Open("dev1");
    std::vector<int> requests, busy;
    for (int i = 0; i < 4; ++i) {
        requests.push_back(Drv().GetCalRequest(h, 0));
        busy.push_back(Drv().IsBusy(h));
    }
    EXPECT_EQ((std::vector<int>{0, 2, 1, 1}), requests);
    EXPECT_EQ((std::vector<int>{1, 1, 0, 0}), busy);
}

TEST_F(SimDriver, SettingsWrittenComeBackAndAreJournalled) {
    UseScenario(ScenarioOf({""}));
    Enumerate();
    const DRVHANDLE h = Drv().Open("dev1");
    SettingsBlock settings;
    ASSERT_EQ(1, Drv().GetSettings(h, &settings));
    const MapRect map = {-1280, 0, 1920, 1080};
    std::memcpy(settings.bytes + kMapRectOffset, &map, sizeof map);
    EXPECT_EQ(1, Drv().SetSettings(h, &settings));
    SettingsBlock again;
    ASSERT_EQ(1, Drv().GetSettings(h, &again));
    EXPECT_EQ(0, std::memcmp(settings.bytes, again.bytes, sizeof settings.bytes));
    const std::vector<std::string> sets = JournalOf({"DrvSetSettings"});
    ASSERT_EQ(1u, sets.size());
    EXPECT_EQ("-1280,0,1920,1080", Field(sets[0], "map"));
}

TEST_F(SimDriver, AStartWithoutItsPreparationIsRefusedAndJournalledSo) {
    UseScenario(ScenarioOf({"Completion=inline\nDelay=1\n"}));
    Enumerate();
    const DRVHANDLE h = Drv().Open("dev1");
    Completion done;
    const std::int32_t token = Drv().Cal4Prepare(h, 0, &done, RecordCompletion);
    EXPECT_EQ(0, Drv().Cal4Start(h, token + 1)) << "another token";
    EXPECT_EQ(1, Drv().Cal4Start(h, token));
    EXPECT_EQ(0, Drv().Cal4Start(h, token)) << "a prepared calibration starts once";
    EXPECT_EQ(1, done.calls);
    std::vector<std::string> results;
    for (const std::string& line : JournalOf({"DrvCal4Start"})) results.push_back(ResultOf(line));
    EXPECT_EQ((std::vector<std::string>{"0", "1", "0"}), results);
}

TEST_F(SimDriver, CalibrationCompletesInEveryModeWithItsWindowOpenMeanwhile) {
    struct Case { const char* completion; bool beforeReturn; bool sameThread; };
    const Case cases[] = {
        {"inline", true, true},
        {"posted", false, true},
        {"worker", false, false},
    };
    for (const Case& c : cases) {
        UseScenario(ScenarioOf({std::string("Completion=") + c.completion + "\nDelay=100\n"}));
        Enumerate();
        const DRVHANDLE h = Drv().Open("dev1");
        unsigned char before[kCalBlockSize], after[kCalBlockSize];
        Drv().GetCalBlock(h, before);
        Completion done;
        const std::int32_t token = Drv().Cal4Prepare(h, 0, &done, RecordCompletion);
        EXPECT_NE(0, token);
        EXPECT_EQ(1, Drv().Cal4Start(h, token));
        EXPECT_EQ(c.beforeReturn, done.calls == 1) << c.completion;
        if (!c.beforeReturn) {
            bool windowSeen = false;
            const DWORD start = GetTickCount();
            while (!windowSeen && done.calls == 0 && GetTickCount() - start < 2000) {
                MSG msg;
                while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
                windowSeen = FindWindowA(kCalibrationWindowClass, nullptr) != nullptr;
                Sleep(1);
            }
            EXPECT_TRUE(windowSeen) << c.completion;
        }
        ASSERT_TRUE(WaitForCompletion(done)) << c.completion;
        Sleep(50);
        EXPECT_EQ(1, done.calls) << c.completion;
        EXPECT_TRUE(done.hadInfo);
        EXPECT_EQ(h, done.info.hDevice);
        EXPECT_EQ(0, done.info.nStatus);
        EXPECT_EQ(1, done.info.nResult);
        EXPECT_EQ(c.sameThread, done.thread == GetCurrentThreadId()) << c.completion;
        EXPECT_FALSE(done.windowWhileReporting) << "the window closes before the report";
        EXPECT_EQ(nullptr, FindWindowA(kCalibrationWindowClass, nullptr));
        Drv().GetCalBlock(h, after);
        EXPECT_NE(0, std::memcmp(before, after, 32)) << "a success changes the calibration data";
    }
}

TEST_F(SimDriver, EndingsReportWhatTheScenarioSays) {
    UseScenario(ScenarioOf({"Completion=inline\nEnding=fail,null,cancel,none,success\nStatus=9\nResult=3\n"}));
    Enumerate();
    const DRVHANDLE h = Drv().Open("dev1");
    struct Expect { int calls; bool info; int status; int result; };
    const Expect expected[] = {{1, true, 9, 3}, {1, false, 0, 0}, {1, true, 2, 0}, {0, false, 0, 0}, {1, true, 0, 1}};
    for (const Expect& e : expected) {
        Completion done;
        Drv().Cal4Start(h, Drv().Cal4Prepare(h, 0, &done, RecordCompletion));
        EXPECT_EQ(e.calls, done.calls);
        EXPECT_EQ(e.info, done.hadInfo);
        if (e.info) {
            EXPECT_EQ(e.status, done.info.nStatus);
            EXPECT_EQ(e.result, done.info.nResult);
        }
    }
    // A start without a matching prepare starts nothing.
    Completion none;
    EXPECT_EQ(0, Drv().Cal4Start(h, 12345));
    EXPECT_EQ(0, none.calls);
}

namespace {

std::int32_t IntAt(const unsigned char* bytes, int offset) {
    std::int32_t value;
    std::memcpy(&value, bytes + offset, sizeof value);
    return value;
}

double DoubleAt(const unsigned char* bytes, int offset) {
    double value;
    std::memcpy(&value, bytes + offset, sizeof value);
    return value;
}

// One calibration of controller dev1, prepared and started, its messages
// pumped until it reports; the data read back afterwards.
struct CalRun {
    Completion done;
    unsigned char block[kCalBlockSize] = {};
    unsigned char table[kCalTableSize] = {};
};

CalRun Calibrate(DRVHANDLE h, const MapRect* map) {
    if (map != nullptr) {
        SettingsBlock settings;
        Drv().GetSettings(h, &settings);
        std::memcpy(settings.bytes + kMapRectOffset, map, sizeof *map);
        Drv().SetSettings(h, &settings);
    }
    CalRun run;
    Drv().Cal4Start(h, Drv().Cal4Prepare(h, 0, &run.done, RecordCompletion));
    WaitForCompletion(run.done);
    Drv().GetCalBlock(h, run.block);
    Drv().GetCalTable(h, run.table);
    return run;
}

}  // namespace

TEST_F(SimDriver, ASuccessfulCalibrationDeliversTheFitInTheDocumentedLayout) {
    UseScenario(ScenarioOf({"Completion=inline\nDelay=1\nRawScaleX=10\nRawScaleY=20\nRawOffsetX=500\n"
                            "RawOffsetY=700\n"}));
    Enumerate();
    const DRVHANDLE h = Drv().Open("dev1");
    const MapRect map = {-1280, 0, 1920, 1080};
    const CalRun run = Calibrate(h, &map);
    ASSERT_EQ(1, run.done.calls);
    EXPECT_EQ(0, run.done.info.nStatus);
    EXPECT_EQ(1, run.done.info.nResult);

    // Targets inset an eighth of 3200 x 1080 from the corners of the mapped area.
    const int targets[4][2] = {{-880, 135}, {1520, 135}, {1520, 945}, {-880, 945}};
    const std::vector<std::string> shown = JournalOf({"@Target"});
    ASSERT_EQ(4u, shown.size());
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(std::to_string(targets[k][0]), Field(shown[k], "x"));
        EXPECT_EQ(std::to_string(targets[k][1]), Field(shown[k], "y"));
        // The block: raw x, y of each point (touched exactly, no jitter).
        EXPECT_EQ(500 + 10 * (targets[k][0] + 1280), IntAt(run.block, 8 * k)) << k;
        EXPECT_EQ(700 + 20 * targets[k][1], IntAt(run.block, 8 * k + 4)) << k;
        EXPECT_EQ(targets[k][0], IntAt(run.table, 104 + 8 * k));
        EXPECT_EQ(targets[k][1], IntAt(run.table, 108 + 8 * k));
        EXPECT_EQ(targets[k][0], IntAt(run.table, 136 + 8 * k));
        EXPECT_NEAR(0.0, DoubleAt(run.table, 56 + 8 * k), 1e-9);
    }
    EXPECT_EQ(0, std::memcmp("SC4P", run.table, 4));
    EXPECT_EQ(1, IntAt(run.table, 4));
    // screen = raw / scale + (area corner - offset / scale)
    const double expected[6] = {0.1, 0, -1280 - 50, 0, 0.05, -35};
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(expected[i], DoubleAt(run.table, 8 + 8 * i), 1e-9) << "coefficient " << i;
    EXPECT_NEAR(0.0, DoubleAt(run.table, 88), 1e-9);
    EXPECT_EQ(-1280, IntAt(run.table, 168));
    EXPECT_EQ(1080, IntAt(run.table, 180));
    EXPECT_EQ(0, IntAt(run.table, 184));
    EXPECT_EQ(1, IntAt(run.table, 192)) << "the controller's place in the scenario";
    EXPECT_EQ(1, IntAt(run.table, 196)) << "its first successful calibration";
    for (int i = 200; i < kCalTableSize; ++i) ASSERT_EQ(0, run.table[i]) << "byte " << i;
}

TEST_F(SimDriver, CalibrationsEndAsTheirTouchesAndTheFitDecide) {
    struct Case {
        const char* what;
        const char* keys;
        int status;
        const char* verdict;  // of the fit; "" when no fit was made
        int misclicks;
    };
    const Case cases[] = {
        {"jittered touches", "Jitter=4\n", 0, "ok", 0},
        {"a missed touch is tried again", "TouchOffsets=0:0,400:0\n", 0, "ok", 1},
        {"touches too crooked", "TouchOffsets=0:0,0:0,60:60\nMaxResidual=10\n", 4, "residual", 0},
        {"the same touches, a looser bound", "TouchOffsets=0:0,0:0,60:60\nMaxResidual=30\n", 0, "ok", 0},
        {"a dead sensor axis", "RawScaleY=0\n", 4, "degenerate", 0},
        {"the time runs out", "Delay=60\nTimeout=100\n", 3, "", 0},
        {"the driver reports a failure", "Ending=fail\nStatus=7\n", 7, "", 0},
    };
    for (const Case& c : cases) {
        // The first of two equal keys counts: the case's own come first.
        UseScenario(ScenarioOf({std::string(c.keys) + "Completion=inline\nDelay=1\n"}));
        Enumerate();
        const DRVHANDLE h = Drv().Open("dev1");
        unsigned char before[kCalTableSize];
        Drv().GetCalTable(h, before);
        const size_t journalBefore = Journal().size();
        const CalRun run = Calibrate(h, nullptr);
        ASSERT_EQ(1, run.done.calls) << c.what;
        EXPECT_EQ(c.status, run.done.info.nStatus) << c.what;
        EXPECT_EQ(c.status == 0 ? 1 : 0, run.done.info.nResult) << c.what;
        std::string verdict;
        int misclickLines = 0;
        const std::vector<std::string> lines = Journal();
        for (size_t i = journalBefore; i < lines.size(); ++i) {
            if (FirstWord(lines[i]) == "@Fit") verdict = Field(lines[i], "verdict");
            misclickLines += FirstWord(lines[i]) == "@Misclick";
        }
        EXPECT_EQ(c.verdict, verdict) << c.what;
        EXPECT_EQ(c.misclicks, misclickLines) << c.what;
        if (c.status == 0) {
            EXPECT_EQ(c.misclicks, IntAt(run.table, 184)) << c.what;
            EXPECT_LE(DoubleAt(run.table, 88), 30.0) << c.what;
        } else {
            EXPECT_EQ(0, std::memcmp(before, run.table, kCalTableSize)) << c.what << ": a failure keeps the old data";
        }
    }
}

TEST_F(SimDriver, TheWindowTakesPressesNearItsTargetAndEscapeCancels) {
    // Manual mode by the environment switch: the window waits for presses.
    UseScenario(ScenarioOf({"Completion=posted\nMode=auto\n"}));
    SetEnvironmentVariableA("VQLSIM_MODE", "manual");
    Enumerate();
    SetEnvironmentVariableA("VQLSIM_MODE", nullptr);
    const DRVHANDLE h = Drv().Open("dev1");
    Completion done;
    ASSERT_EQ(1, Drv().Cal4Start(h, Drv().Cal4Prepare(h, 0, &done, RecordCompletion)));
    HWND window = FindWindowA(kCalibrationWindowClass, nullptr);
    ASSERT_NE(nullptr, window);
    RECT rect;
    GetWindowRect(window, &rect);
    EXPECT_EQ(0, rect.left);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), rect.right) << "no map written: the primary monitor";
    EXPECT_TRUE(GetWindowLongA(window, GWL_EXSTYLE) & WS_EX_TOPMOST);
    EXPECT_FALSE(GetWindowLongA(window, GWL_STYLE) & (WS_CAPTION | WS_THICKFRAME));
    EXPECT_EQ(window, GetFocus()) << "Escape must reach the window";

    const int w = rect.right - rect.left, hgt = rect.bottom - rect.top;
    PostMessageA(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(w / 2, hgt / 2));   // far off: ignored
    PostMessageA(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(w / 8 + 3, hgt / 8 - 2));
    Sleep(300);
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    EXPECT_EQ(0, done.calls) << "a manual calibration waits for its touches";
    PostMessageA(window, WM_KEYDOWN, VK_ESCAPE, 0);
    ASSERT_TRUE(WaitForCompletion(done));
    EXPECT_EQ(2, done.info.nStatus);
    EXPECT_EQ(0, done.info.nResult);
    EXPECT_FALSE(done.windowWhileReporting);
    const std::vector<std::string> events = JournalOf({"@CalWindow", "@Misclick", "@Touch", "@Cancel"});
    ASSERT_EQ(4u, events.size());
    EXPECT_EQ("manual", Field(events[0], "mode"));
    EXPECT_EQ("1", Field(events[1], "n"));
    EXPECT_EQ(std::to_string(w / 8 + 3), Field(events[2], "x"));
    EXPECT_EQ("escape", Field(events[3], "by"));
}

namespace {

void DispatchWaiting() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
}

// Waits up to `ms` for the window to go, dispatching this thread's messages
// or not; true when it went.
bool WaitForWindowToGo(HWND window, bool dispatch, DWORD ms) {
    const DWORD start = GetTickCount();
    while (IsWindow(window) && GetTickCount() - start < ms) {
        if (dispatch) DispatchWaiting();
        Sleep(5);
    }
    return !IsWindow(window);
}

}  // namespace

TEST_F(SimDriver, AWindowThatOutlivesTheEndClosesOnItsOwnTimerWhenItsThreadDispatches) {
    const int closeMs = 300;
    struct Case {
        const char* completion;
        const char* keys;
        bool closesWithoutTheCaller;  // nothing of the caller's thread needs to dispatch
    };
    const Case cases[] = {
        {"inline", "", false},
        {"posted", "", false},
        {"worker", "", true},
        // The library's own loop after the completion dispatches the close timer.
        {"posted", "PumpAfterEnd=800\n", true},
    };
    for (const Case& c : cases) {
        const std::string what = std::string(c.completion) + " " + c.keys;
        UseScenario(ScenarioOf({std::string(c.keys) + "Completion=" + c.completion +
                                "\nDelay=1\nCloseAfterEnd=" + std::to_string(closeMs) + "\n"}));
        Enumerate();
        const DRVHANDLE h = Drv().Open("dev1");
        const size_t journalBefore = Journal().size();
        Completion done;
        ASSERT_EQ(1, Drv().Cal4Start(h, Drv().Cal4Prepare(h, 0, &done, RecordReportingThread))) << what;
        const bool worker = std::string(c.completion) == "worker";
        if (std::string(c.completion) == "inline") {
            EXPECT_EQ(1, done.calls) << "inline reports before it returns";
        }
        ASSERT_TRUE(WaitForCompletion(done)) << what;
        ASSERT_NE(nullptr, done.window) << what << ": the window is still there at the completion";
        EXPECT_EQ(!worker, done.windowThread == GetCurrentThreadId()) << what;

        if (c.closesWithoutTheCaller) {
            EXPECT_TRUE(WaitForWindowToGo(done.window, false, 5000)) << what;
        } else {
            Sleep(2 * closeMs);
            EXPECT_TRUE(IsWindow(done.window)) << what << ": nobody dispatched its timer";
            EXPECT_TRUE(WaitForWindowToGo(done.window, true, 5000)) << what;
        }
        if (worker) {
            EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(done.reportingThread, 5000)) << "the worker ends with its window";
        }
        if (done.reportingThread != nullptr) CloseHandle(done.reportingThread);
        Sleep(50);
        DispatchWaiting();
        EXPECT_EQ(1, done.calls) << what;
        EXPECT_EQ(0, done.info.nStatus) << what;

        std::vector<std::string> events;
        const std::vector<std::string> lines = Journal();
        for (size_t i = journalBefore; i < lines.size(); ++i)
            if (FirstWord(lines[i]) == "@CalDone" || FirstWord(lines[i]) == "@CalWindowClosed") events.push_back(lines[i]);
        ASSERT_EQ(2u, events.size()) << what;
        EXPECT_EQ("@CalDone", FirstWord(events[0])) << what;
        EXPECT_EQ("@CalWindowClosed", FirstWord(events[1])) << what;
        EXPECT_EQ(std::to_string(h), Field(events[1], "h")) << what;
        EXPECT_GE(std::atoi(Field(events[1], "after").c_str()), closeMs - 20) << what;
    }
}

TEST_F(SimDriver, ASilentStartIsAcceptedAndThenNeitherShowsAWindowNorReports) {
    UseScenario(ScenarioOf({"Ending=silent,success\nCompletion=posted\nDelay=1\n"}));
    Enumerate();
    const DRVHANDLE h = Drv().Open("dev1");
    Completion silent;
    ASSERT_EQ(1, Drv().Cal4Start(h, Drv().Cal4Prepare(h, 0, &silent, RecordCompletion)));
    bool windowSeen = false;
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < 1500) {
        DispatchWaiting();
        windowSeen = windowSeen || FindWindowA(kCalibrationWindowClass, nullptr) != nullptr;
        Sleep(5);
    }
    EXPECT_FALSE(windowSeen);
    EXPECT_EQ(0, silent.calls);
    EXPECT_EQ(0, Drv().Cal4Start(h, 1)) << "the silent start used up its preparation";

    // The next calibration takes the next ending of the list.
    Completion next;
    ASSERT_EQ(1, Drv().Cal4Start(h, Drv().Cal4Prepare(h, 0, &next, RecordCompletion)));
    ASSERT_TRUE(WaitForCompletion(next));
    EXPECT_EQ(0, next.info.nStatus);
    EXPECT_EQ(0, silent.calls);
    const std::vector<std::string> events = JournalOf({"@Silent", "@CalWindow", "@CalDone"});
    ASSERT_EQ(3u, events.size());
    EXPECT_EQ("@Silent h=" + std::to_string(h), events[0]);
    const std::vector<std::string> starts = JournalOf({"DrvCal4Start"});
    ASSERT_FALSE(starts.empty());
    EXPECT_EQ("1", ResultOf(starts[0]));
    EXPECT_EQ("@CalWindow", FirstWord(events[1]));
}

TEST_F(SimDriver, BusyForHoldsFromTheFirstAskAndThenTheBusyListAnswersFromItsStart) {
    const int busyMs = 300;
    struct Case { const char* keys; std::vector<int> afterwards; };
    const Case cases[] = {
        {"", {0, 0}},
        {"Busy=1,0\n", {1, 0, 0}},
    };
    for (const Case& c : cases) {
        UseScenario(ScenarioOf({std::string(c.keys) + "BusyFor=" + std::to_string(busyMs) + "\n"}));
        Enumerate();
        const DRVHANDLE h = Drv().Open("dev1");
        Sleep(2 * busyMs);  // the time counts from the first ask, not from the enumeration
        const DWORD firstAsk = GetTickCount();
        EXPECT_EQ(1, Drv().IsBusy(h)) << c.keys;
        if (GetTickCount() - firstAsk < busyMs / 2) {
            EXPECT_EQ(1, Drv().IsBusy(h)) << c.keys;
        }
        Sleep(3 * busyMs);
        std::vector<int> answers;
        for (size_t i = 0; i < c.afterwards.size(); ++i) answers.push_back(Drv().IsBusy(h));
        EXPECT_EQ(c.afterwards, answers) << c.keys;
    }
}

TEST_F(SimDriver, TheTableCallAnswersWhatTheScenarioSaysAndStillFillsTheTable) {
    struct Case {
        const char* keys;
        int answer;
        bool filled;
    };
    const Case cases[] = {
        {"", 1, true},
        {"CalTableAnswer=0\n", 0, true},
        {"CalTableAnswer=5\n", 5, true},
        {"CalTableAnswer=0\nFail=GetCalTable\n", 0, false},
    };
    unsigned char reference[232];
    for (const Case& c : cases) {
        UseScenario(ScenarioOf({c.keys}));
        Enumerate();
        const DRVHANDLE h = Drv().Open("dev1");
        unsigned char table[232];
        std::memset(table, 0x5A, sizeof table);
        const size_t journalBefore = Journal().size();
        EXPECT_EQ(c.answer, Drv().GetCalTable(h, table)) << c.keys;
        if (c.keys[0] == '\0') std::memcpy(reference, table, sizeof table);
        if (c.filled) {
            EXPECT_EQ(0, std::memcmp(reference, table, sizeof table)) << c.keys << ": the same bytes as ever";
        } else {
            EXPECT_EQ(std::string(232, '\x5A'), std::string(reinterpret_cast<char*>(table), 232)) << c.keys;
        }
        const std::vector<std::string> lines = Journal();
        ASSERT_EQ(journalBefore + 1, lines.size()) << c.keys;
        EXPECT_EQ(std::to_string(c.answer), ResultOf(lines.back())) << c.keys;
        const std::string delivered = c.filled ? ToHex(std::string(reinterpret_cast<char*>(table), 232)) : "";
        EXPECT_EQ(delivered, Field(lines.back(), "data")) << c.keys;
    }

    // After a success the table holds the fit, and the call still answers 0.
    UseScenario(ScenarioOf({"CalTableAnswer=0\nCompletion=inline\nDelay=1\n"}));
    Enumerate();
    const CalRun run = Calibrate(Drv().Open("dev1"), nullptr);
    ASSERT_EQ(1, run.done.calls);
    EXPECT_EQ(0, std::memcmp("SC4P", run.table, 4));
    EXPECT_EQ(1, IntAt(run.table, 196));
    EXPECT_EQ("0", ResultOf(JournalOf({"DrvGetCalTable"}).back()));
}

TEST_F(SimDriver, TheCompletionsRecordNamesTheHandleTheScenarioSays) {
    struct Case {
        const char* keys;
        bool ownHandle;
        std::int32_t named;  // when not its own
        int status;
    };
    const Case cases[] = {
        {"", true, 0, 0},
        {"DoneHandle=0\n", false, 0, 0},
        {"DoneHandle=0\nEnding=cancel\n", false, 0, 2},
        {"DoneHandle=4660\n", false, 4660, 0},
        {"DoneHandle=-1\nEnding=fail\nStatus=1\n", false, -1, 1},
    };
    for (const Case& c : cases) {
        UseScenario(ScenarioOf({std::string(c.keys) + "Completion=inline\nDelay=1\n"}));
        Enumerate();
        const DRVHANDLE h = Drv().Open("dev1");
        const size_t journalBefore = JournalOf({"@CalDone"}).size();
        const CalRun run = Calibrate(h, nullptr);
        ASSERT_EQ(1, run.done.calls) << c.keys;
        ASSERT_TRUE(run.done.hadInfo) << c.keys;
        const std::int32_t named = c.ownHandle ? h : c.named;
        EXPECT_EQ(named, run.done.info.hDevice) << c.keys;
        EXPECT_EQ(c.status, run.done.info.nStatus) << c.keys;
        const std::vector<std::string> ends = JournalOf({"@CalDone"});
        ASSERT_EQ(journalBefore + 1, ends.size()) << c.keys;
        EXPECT_EQ(std::to_string(h), Field(ends.back(), "h")) << c.keys << ": the journal names the controller";
        EXPECT_EQ(std::to_string(named), Field(ends.back(), "infoHandle")) << c.keys << ": and what was sent";
    }
}

namespace {

// A driver call made on a thread of its own, so that this thread can act
// while the call takes its time.
struct CallOnThread {
    DRVHANDLE handle = 0;
    int result = -99;
    unsigned char table[232] = {};
    HANDLE thread = nullptr;

    void Start(LPTHREAD_START_ROUTINE call) { thread = CreateThread(nullptr, 0, call, this, 0, nullptr); }
    bool Finish() {
        const bool ended = WaitForSingleObject(thread, 10000) == WAIT_OBJECT_0;
        CloseHandle(thread);
        return ended;
    }
};

DWORD WINAPI AskBusy(void* param) {
    CallOnThread* call = static_cast<CallOnThread*>(param);
    call->result = Drv().IsBusy(call->handle);
    return 0;
}

DWORD WINAPI ReadTable(void* param) {
    CallOnThread* call = static_cast<CallOnThread*>(param);
    call->result = Drv().GetCalTable(call->handle, call->table);
    return 0;
}

size_t IndexOfFirst(const std::vector<std::string>& lines, const std::string& word) {
    for (size_t i = 0; i < lines.size(); ++i)
        if (FirstWord(lines[i]) == word) return i;
    return lines.size();
}

}  // namespace

TEST_F(SimDriver, ABusyCallTakesItsTimeWithoutHoldingUpTheOtherCalls) {
    const int callMs = 400;
    UseScenario(ScenarioOf({"Busy=1,0\nBusyCallMs=" + std::to_string(callMs) + "\n"}));
    Enumerate();
    const DRVHANDLE h = Drv().Open("dev1");
    for (int expected : {1, 0}) {
        const DWORD start = GetTickCount();
        EXPECT_EQ(expected, Drv().IsBusy(h));
        EXPECT_GE(GetTickCount() - start, static_cast<DWORD>(callMs - 20)) << "every call sleeps";
    }

    // Another thread's call goes through while one waits in DrvIsBusy.
    CallOnThread busy;
    busy.handle = h;
    busy.Start(AskBusy);
    Sleep(100);
    EXPECT_EQ(1, Drv().GetCalRequest(h, 0));
    ASSERT_TRUE(busy.Finish());
    EXPECT_EQ(0, busy.result);
    const std::vector<std::string> lines = JournalOf({"DrvIsBusy", "DrvGetCalRequest"});
    ASSERT_EQ(4u, lines.size());
    EXPECT_EQ("DrvGetCalRequest", FirstWord(lines[2])) << "answered while DrvIsBusy slept";
}

TEST_F(SimDriver, ClosingAHandleWhileItsTableIsStillBeingReadIsJournalled) {
    const int readMs = 600;
    struct Case {
        const char* what;
        bool duringRead;
        bool close;  // DrvClose; otherwise DrvUnregisterNotify
        int answer;  // of the read
    };
    const Case cases[] = {
        {"DrvClose during the read", true, true, 0},
        {"DrvUnregisterNotify during the read", true, false, 1},
        {"DrvClose after the read", false, true, 1},
    };
    for (const Case& c : cases) {
        UseScenario(ScenarioOf({"CalTableMs=" + std::to_string(readMs) + "\n"}));
        Enumerate();
        const DRVHANDLE h = Drv().Open("dev1");
        const size_t journalBefore = Journal().size();
        CallOnThread read;
        read.handle = h;
        const DWORD start = GetTickCount();
        read.Start(ReadTable);
        if (c.duringRead) {
            Sleep(150);
        } else {
            ASSERT_TRUE(read.Finish()) << c.what;
        }
        EXPECT_EQ(1, c.close ? Drv().Close(h) : Drv().Unregister(h, 0)) << c.what;
        if (c.duringRead) {
            ASSERT_TRUE(read.Finish()) << c.what;
        }
        EXPECT_GE(GetTickCount() - start, static_cast<DWORD>(readMs - 20)) << c.what;
        EXPECT_EQ(c.answer, read.result) << c.what;

        const std::vector<std::string> all = Journal();
        const std::vector<std::string> lines(all.begin() + static_cast<long>(journalBefore), all.end());
        const size_t flagged = IndexOfFirst(lines, "@CloseDuringRead");
        const std::string call = c.close ? "DrvClose" : "DrvUnregisterNotify";
        if (c.duringRead) {
            ASSERT_LT(flagged, lines.size()) << c.what;
            EXPECT_EQ("@CloseDuringRead h=" + std::to_string(h) + " call=" + call, lines[flagged]) << c.what;
            EXPECT_EQ(flagged + 1, IndexOfFirst(lines, call)) << c.what << ": right before the call's own line";
            EXPECT_LT(flagged, IndexOfFirst(lines, "DrvGetCalTable")) << c.what << ": while the read was under way";
        } else {
            EXPECT_EQ(lines.size(), flagged) << c.what;
        }
    }
}

TEST_F(SimDriver, ALateEndReportsASuccessFromAThreadOfItsOwnWithoutAWindowEvenAfterTheHandleIsClosed) {
    const int lateMs = 500;
    for (bool closeFirst : {false, true}) {
        const char* what = closeFirst ? "closed after the start" : "left open";
        UseScenario(ScenarioOf({"Ending=late\nLateEndMs=" + std::to_string(lateMs) + "\nCompletion=posted\n"}));
        Enumerate();
        const DRVHANDLE h = Drv().Open("dev1");
        const size_t journalBefore = Journal().size();
        Completion done;
        const DWORD start = GetTickCount();
        ASSERT_EQ(1, Drv().Cal4Start(h, Drv().Cal4Prepare(h, 0, &done, RecordCompletion))) << what;
        EXPECT_EQ(0, done.calls) << what << ": not before the start returns";
        if (closeFirst) {
            Drv().Unregister(h, 0);
            Drv().Close(h);
        }
        bool windowSeen = false;
        while (done.calls == 0 && GetTickCount() - start < 5000) {
            DispatchWaiting();
            windowSeen = windowSeen || FindWindowA(kCalibrationWindowClass, nullptr) != nullptr;
            Sleep(5);
        }
        ASSERT_EQ(1, done.calls) << what;
        EXPECT_GE(GetTickCount() - start, static_cast<DWORD>(lateMs - 20)) << what;
        EXPECT_FALSE(windowSeen) << what;
        EXPECT_NE(GetCurrentThreadId(), done.thread) << what;
        EXPECT_EQ(h, done.info.hDevice) << what;
        EXPECT_EQ(0, done.info.nStatus) << what;
        EXPECT_EQ(1, done.info.nResult) << what;
        if (!closeFirst) {
            unsigned char table[232];
            ASSERT_EQ(1, Drv().GetCalTable(h, table));
            EXPECT_EQ(0, std::memcmp("SC4P", table, 4)) << "the success delivers its fit";
        }

        const std::vector<std::string> all = Journal();
        const std::vector<std::string> lines(all.begin() + static_cast<long>(journalBefore), all.end());
        const size_t late = IndexOfFirst(lines, "@Late"), end = IndexOfFirst(lines, "@CalDone");
        ASSERT_LT(end, lines.size()) << what;
        EXPECT_LT(late, end) << what;
        EXPECT_EQ("@Late h=" + std::to_string(h) + " after=" + std::to_string(lateMs), lines[late]) << what;
        EXPECT_EQ("worker", Field(lines[end], "thread")) << what;
        EXPECT_EQ(lines.size(), IndexOfFirst(lines, "@CalWindow")) << what;
    }
}

namespace {

// A completion that, as a careless caller would, reads the calibration block
// from inside the completion.
int DRVAPI ReadBlockWhileReporting(void* context, std::int32_t zero, const CalDoneInfo* info) {
    unsigned char block[kCalBlockSize];
    if (info != nullptr) Drv().GetCalBlock(info->hDevice, block);
    return RecordCompletion(context, zero, info);
}

}  // namespace

TEST_F(SimDriver, AnEndInsidePrepareComesBeforeItReturnsOnTheThreadTheScenarioSays) {
    struct Case {
        const char* keys;
        int status, result;
        bool onCaller;
    };
    const Case cases[] = {
        {"EndInPrepare=1\n", 1, 0, true},
        {"EndInPrepare=fail\nEndInPrepareThread=worker\n", 1, 0, false},
        {"EndInPrepare=success\n", 0, 1, true},
        {"EndInPrepare=success\nEndInPrepareThread=worker\n", 0, 1, false},
    };
    for (const Case& c : cases) {
        UseScenario(ScenarioOf({std::string(c.keys) + "Completion=inline\nDelay=1\n"}));
        Enumerate();
        const DRVHANDLE h = Drv().Open("dev1");
        unsigned char tableBefore[kCalTableSize], tableAfter[kCalTableSize];
        ASSERT_EQ(1, Drv().GetCalTable(h, tableBefore));
        const size_t journalBefore = Journal().size();
        Completion done;
        const std::int32_t token = Drv().Cal4Prepare(h, 0, &done, RecordCompletion);
        EXPECT_NE(0, token) << c.keys;
        ASSERT_EQ(1, done.calls) << c.keys << ": reported before DrvCal4Prepare returned";
        EXPECT_EQ(h, done.info.hDevice) << c.keys;
        EXPECT_EQ(c.status, done.info.nStatus) << c.keys;
        EXPECT_EQ(c.result, done.info.nResult) << c.keys;
        EXPECT_EQ(c.onCaller, done.thread == GetCurrentThreadId()) << c.keys;
        EXPECT_FALSE(done.windowWhileReporting) << c.keys << ": no calibration ran";
        ASSERT_EQ(1, Drv().GetCalTable(h, tableAfter));
        EXPECT_EQ(0, std::memcmp(tableBefore, tableAfter, kCalTableSize)) << c.keys << ": the table is unchanged";

        const std::vector<std::string> all = Journal();
        const std::vector<std::string> lines(all.begin() + static_cast<long>(journalBefore), all.end());
        const size_t end = IndexOfFirst(lines, "@CalDone"), prepare = IndexOfFirst(lines, "DrvCal4Prepare");
        ASSERT_LT(prepare, lines.size()) << c.keys;
        EXPECT_LT(end, prepare) << c.keys << ": journalled before the call's own line";
        EXPECT_EQ("DrvCal4Prepare", Field(lines[end], "inside")) << c.keys;
        EXPECT_EQ(c.onCaller ? "caller" : "worker", Field(lines[end], "thread")) << c.keys;
        EXPECT_EQ(std::to_string(c.status), Field(lines[end], "status")) << c.keys;

        // The prepared calibration can still be started, and then ends as usual.
        ASSERT_EQ(1, Drv().Cal4Start(h, token)) << c.keys;
        EXPECT_EQ(2, done.calls) << c.keys;
    }
}

TEST_F(SimDriver, AHandleGivenForTwoPathsStaysWithTheControllerThatHadItFirst) {
    struct Case {
        const char* first;
        const char* second;
        bool shared;
    };
    const Case cases[] = {
        {"auto", "of:1", true},
        {"4660", "4660", true},
        {"auto", "auto", false},
        {"of:2", "auto", false},  // controller 2 has no handle yet: -1
    };
    for (const Case& c : cases) {
        const std::string what = std::string(c.first) + " / " + c.second;
        UseScenario(ScenarioOf({std::string("Open=") + c.first + "\nName=first\n",
                                std::string("Open=") + c.second + "\nName=second\n"}));
        Enumerate();
        const size_t sharedBefore = JournalOf({"@SharedHandle"}).size();
        const DRVHANDLE first = Drv().Open("dev1");
        const DRVHANDLE second = Drv().Open("dev2");
        if (std::string(c.first) == "of:2") {
            EXPECT_EQ(-1, first) << what;
            continue;
        }
        EXPECT_EQ(c.shared, first == second) << what;
        char name[256] = {};
        ASSERT_EQ(1, Drv().GetDeviceName(second, name, sizeof name)) << what;
        EXPECT_STREQ(c.shared ? "first" : "second", name) << what << ": the calls reach its first owner";
        const std::vector<std::string> all = JournalOf({"@SharedHandle"});
        const std::vector<std::string> shared(all.begin() + static_cast<long>(sharedBefore), all.end());
        if (c.shared) {
            ASSERT_EQ(1u, shared.size()) << what;
            EXPECT_EQ("@SharedHandle h=" + std::to_string(first) + " path=dev2 owner=dev1", shared[0]) << what;
            EXPECT_EQ(1, Drv().Close(second)) << what;
            EXPECT_EQ(0, Drv().Close(first)) << what << ": one handle closes once";
        } else {
            EXPECT_TRUE(shared.empty()) << what;
        }
    }
}

TEST_F(SimDriver, ACallMadeInsideACompletionInsideAnotherCallIsJournalledAsNested) {
    struct Case {
        const char* keys;
        const char* inside;  // "" when the completion comes inside no call
    };
    const Case cases[] = {
        {"Completion=inline\n", "DrvCal4Start"},
        {"Completion=posted\n", ""},
        {"Completion=worker\n", ""},
        {"EndInPrepare=success\nCompletion=posted\n", "DrvCal4Prepare"},
    };
    for (const Case& c : cases) {
        UseScenario(ScenarioOf({std::string(c.keys) + "Delay=1\n"}));
        Enumerate();
        const DRVHANDLE h = Drv().Open("dev1");
        const size_t nestedBefore = JournalOf({"@Nested"}).size();
        Completion done;
        const std::int32_t token = Drv().Cal4Prepare(h, 0, &done, ReadBlockWhileReporting);
        if (done.calls == 0) {
            Drv().Cal4Start(h, token);
            ASSERT_TRUE(WaitForCompletion(done)) << c.keys;
        }
        const std::vector<std::string> all = JournalOf({"@Nested"});
        const std::vector<std::string> nested(all.begin() + static_cast<long>(nestedBefore), all.end());
        if (*c.inside == '\0') {
            EXPECT_TRUE(nested.empty()) << c.keys << (nested.empty() ? "" : nested[0]);
        } else {
            ASSERT_EQ(1u, nested.size()) << c.keys;
            EXPECT_EQ(std::string("@Nested call=DrvGetCalBlock inside=") + c.inside, nested[0]) << c.keys;
        }
    }
}
