// The prediction of whole runs on small hand-made machines, one rule of
// expected_run.h at a time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "expected_run.h"

namespace {

// The defaults describe a controller that asks (request 1), is free and succeeds, so a case sets
// just the keys its rule is about. A plain Keys() behind a misbehaving controller shows whether
// the run goes on to it. In the answer lists the last entry repeats: busy {1} is busy for good.
struct Keys {
    std::vector<int> calRequests = {1};
    std::vector<int> busy = {0};
    int busyForMs = 0;
    std::string ending = "success";
    // The successful pair is status 0 with result 1, so these defaults suit a failure. They do not
    // decide the "success" ending: a plain Keys() is expected to be calibrated.
    int status = 1, result = 0;
    int lateEndMs = 0;
    std::vector<std::string> open = {"auto"};
    std::set<std::string> failAfterCalibration;
    bool tableAnswersZero = false;
    bool completionNamesNoHandle = false;
    int stayMs = 0;
    bool endInPrepare = false;
    bool prepareEndSucceeds = false;
    bool prepareEndFromWorker = false;
    int sharesHandleOf = 0;
    int calTableMs = 0;
    int windowLateMs = 0;
    int repeatEndMs = 0;
    bool quitOnClose = false;
    std::string context = "given";
};

// The order of `controllers` gives the positions: the first is dev1 in the expected calls and 1 in
// the expected lists. Each key is copied by hand, so a key added to Keys needs its line here, or
// the plan keeps its own default for it. Switches of the whole machine, such as recordUnwritable,
// are set by the tests on the returned plan.
MachinePlan Machine(const std::vector<Keys>& controllers) {
    MachinePlan plan;
    for (const Keys& keys : controllers) {
        ControllerPlan c;
        c.calRequests = keys.calRequests;
        c.busy = keys.busy;
        c.busyForMs = keys.busyForMs;
        c.ending = keys.ending;
        c.status = keys.status;
        c.result = keys.result;
        c.lateEndMs = keys.lateEndMs;
        c.open = keys.open;
        c.failAfterCalibration = keys.failAfterCalibration;
        c.tableAnswersZero = keys.tableAnswersZero;
        c.completionNamesNoHandle = keys.completionNamesNoHandle;
        c.stayMs = keys.stayMs;
        c.endInPrepare = keys.endInPrepare;
        c.prepareEndSucceeds = keys.prepareEndSucceeds;
        c.prepareEndFromWorker = keys.prepareEndFromWorker;
        c.sharesHandleOf = keys.sharesHandleOf;
        c.calTableMs = keys.calTableMs;
        c.windowLateMs = keys.windowLateMs;
        c.repeatEndMs = keys.repeatEndMs;
        c.quitOnClose = keys.quitOnClose;
        c.context = keys.context;
        plan.controllers.push_back(c);
    }
    return plan;
}

// The first answer is the one discovery records, the second the one to the sequencer's renewed
// question: {0, 1} is recorded as 0 and still started, {0, 2} is not.
Keys Requests(std::vector<int> answers) {
    Keys k;
    k.calRequests = answers;
    return k;
}

// The two kinds of busy add up: while forMs lasts the controller is busy whatever the list says,
// so Busy({0}, 3000) is free only after 3 s, and Busy({1}, 400) stays busy after its time as well.
Keys Busy(std::vector<int> answers, int forMs = 0) {
    Keys k;
    k.busy = answers;
    k.busyForMs = forMs;
    return k;
}

Keys Ending(const char* ending, int status = 1, int result = 0) {
    Keys k;
    k.ending = ending;
    k.status = status;
    k.result = result;
    return k;
}

// With no window to watch, the 30 s limit applies and not the 10 s one. An end after 12 500 ms
// therefore still counts, and one after 32 500 ms comes too late.
Keys Late(int ms) {
    Keys k = Ending("late");
    k.lateEndMs = ms;
    return k;
}

TEST(ExpectedRun, FollowsTheSequencersRules) {
    Keys notAskingButBusy = Requests({0});
    notAskingButBusy.busy = {1, 0};
    // It uses up the whole budget, but its recorded request is 0, so passing it over is no reason
    // to keep the run-once value. A busy controller with request 1 behind it does keep the value.
    Keys notAskingBusyForGood = Requests({0});
    notAskingBusyForGood.busy = {1};
    Keys unopened = Busy({1});
    unopened.open = {"-1"};
    Keys openedAtTheSecondTry;
    openedAtTheSecondTry.open = {"0", "auto"};
    // The single answer serves both tries, so discovery gets 0 twice and drops the controller.
    Keys zeroTwice;
    zeroTwice.open = {"0"};
    Keys noBlockAfterwards;
    noBlockAfterwards.failAfterCalibration = {"GetCalBlock"};
    Keys tableAnswersZero;
    tableAnswersZero.tableAnswersZero = true;
    Keys namesNoHandle;
    namesNoHandle.completionNamesNoHandle = true;
    Keys stays = Ending("stay");
    stays.stayMs = 1000;
    Keys endsInPrepare;
    endsInPrepare.endInPrepare = true;
    Keys succeedsInPrepare = endsInPrepare;
    succeedsInPrepare.prepareEndSucceeds = true;
    Keys succeedsInPrepareFromWorker = succeedsInPrepare;
    succeedsInPrepareFromWorker.prepareEndFromWorker = true;
    Keys sharesTheFirstsHandle;
    sharesTheFirstsHandle.sharesHandleOf = 1;
    Keys slowSave;
    // The two slow saves lie 4 s to either side of the bound, so that they follow it if it
    // changes.
    slowSave.calTableMs = kSaveBoundMs + 4000;
    Keys slowSaveWithinBound;
    slowSaveWithinBound.calTableMs = kSaveBoundMs - 4000;
    // Four oddities are put on one controller, since none of them may alter the outcome: the
    // expected lists are those of two plain controllers.
    Keys lateWindow;
    lateWindow.windowLateMs = 2000;
    lateWindow.repeatEndMs = 300;
    lateWindow.quitOnClose = true;
    lateWindow.context = "other";
    struct Case {
        const char* what;
        std::vector<Keys> controllers;
        std::vector<int> kept;
        std::vector<int> started;
        bool runOnceValueStays;
        std::vector<int> givenUp;
    };
    // In the case that spends the budget, dev1 takes one tick of 200 ms and dev2 all the rest of
    // the 30 000 ms. From then on a single question decides for the first controller of a call:
    // dev3 and dev5 answer busy and are passed over, dev4 ({0, 1}) and dev6 answer free and start.
    // The value stays because dev2, dev3 and dev5 had asked. In the case of times within the
    // budget the waits come to roughly 6 s, so all four start.
    const Case cases[] = {
        {"a controller recorded as 0 asks only when asked again it answers exactly 1",
         {Requests({0, 1}), Requests({0, 2}), Requests({0}), Requests({2})}, {1, 2, 3, 4}, {1, 4}, false, {}},
        {"the busy test meets a controller behind one that does not ask",
         {Requests({0}), Busy({1, 0})}, {1, 2}, {2}, false, {}},
        {"a first controller that does not ask is still asked whether it is busy, and waited for",
         {notAskingButBusy, Busy({0}, 1000)}, {1, 2}, {2}, false, {}},
        {"busy times within the budget are waited for",
         {Busy({1, 1, 0}), Busy({0}, 3000), Busy({3, 0}), Busy({1, 0}, 2500)}, {1, 2, 3, 4}, {1, 2, 3, 4}, false, {}},
        {"busy for good spends the budget; then every busy first answer is passed over",
         {Busy({1, 0}), Busy({1}), Busy({0}, 300), Busy({0, 1}), Busy({1, 1, 0}), Keys()}, {1, 2, 3, 4, 5, 6},
         {1, 4, 6}, true, {}},
        {"busy for good after its busy time, too", {Busy({1}, 400), Keys()}, {1, 2}, {2}, true, {}},
        {"once the budget is spent, a walked controller still busy a tick later is passed over",
         {Busy({1}), Requests({0}), Busy({1, 1, 0})}, {1, 2, 3}, {}, true, {}},
        {"one busy for good that does not ask spends the budget: the next busy one is passed over",
         {notAskingBusyForGood, Busy({1, 0}), Keys()}, {1, 2, 3}, {3}, true, {}},
        {"one busy for good that does not ask is passed over and keeps no value",
         {notAskingBusyForGood, Keys()}, {1, 2}, {2}, false, {}},
        {"a silent start counts as started, is given up, and the run goes on",
         {Ending("silent"), Keys()}, {1, 2}, {1, 2}, true, {1}},
        {"a late end in time is a success", {Late(3000), Keys()}, {1, 2}, {1, 2}, false, {}},
        {"a late end within the wait for its window is a success", {Late(12500), Keys()}, {1, 2}, {1, 2}, false, {}},
        {"a late end past the give-up is given up", {Late(32500), Keys()}, {1, 2}, {1, 2}, true, {1}},
        {"a window that stays without an end is given up", {stays, Keys()}, {1, 2}, {1, 2}, true, {1}},
        {"an end inside DrvCal4Prepare is a failure, and that one is not started", {endsInPrepare, Keys()}, {1, 2},
         {2}, true, {}},
        {"a repeated end, a late window, a quit on close or another context change nothing",
         {lateWindow, Keys()}, {1, 2}, {1, 2}, false, {}},
        {"a failed calibration keeps the value", {Ending("fail"), Keys()}, {1, 2}, {1, 2}, true, {}},
        {"a cancelled calibration keeps the value", {Ending("cancel"), Keys()}, {1, 2}, {1, 2}, true, {}},
        {"a completion without a record keeps the value", {Ending("null"), Keys()}, {1, 2}, {1, 2}, true, {}},
        {"status 0 and result 1 are a success, whatever the library calls them",
         {Ending("fail", 0, 1)}, {1}, {1}, false, {}},
        {"a success whose block is not delivered keeps the value", {noBlockAfterwards}, {1}, {1}, true, {}},
        {"a table call that answers 0 still saves the record", {tableAnswersZero}, {1}, {1}, false, {}},
        {"a completion naming handle 0 ends the one under way, and is never a success",
         {namesNoHandle, Keys()}, {1, 2}, {1, 2}, true, {}},
        {"a success inside DrvCal4Prepare is never a success, and that one is not started",
         {succeedsInPrepare, Keys()}, {1, 2}, {2}, true, {}},
        {"nor from another thread before the start", {succeedsInPrepareFromWorker, Keys()}, {1, 2}, {2}, true, {}},
        {"a second path with the handle of the first is that controller again: kept once, not dropped",
         {Keys(), sharesTheFirstsHandle}, {1}, {1}, false, {}},
        {"a record save past the bound keeps the value, and the run goes on", {slowSave, Keys()}, {1, 2}, {1, 2},
         true, {}},
        {"a slow save within the bound is recorded", {slowSaveWithinBound}, {1}, {1}, false, {}},
        {"a controller that discovery drops is not walked, and keeps the value",
         {unopened, Keys()}, {2}, {2}, true, {}},
        {"DrvOpen giving 0 twice drops a controller; 0 and then a handle keeps it",
         {zeroTwice, openedAtTheSecondTry}, {2}, {2}, true, {}},
        {"no controller", {}, {}, {}, true, {}},  // kept as a try: the next logon looks again
    };
    for (const Case& c : cases) {
        const ExpectedRun run = ExpectRun(Machine(c.controllers));
        EXPECT_EQ(c.kept, run.kept) << c.what;
        EXPECT_EQ(c.started, run.started) << c.what;
        EXPECT_EQ(c.runOnceValueStays, run.runOnceValueStays) << c.what;
        EXPECT_EQ(c.givenUp, run.givenUp) << c.what;
    }
}

// Checks the order of the questions, which the lists of started controllers cannot show. Repeated
// busy questions are joined, so the number of ticks waited does not appear in the calls.
TEST(ExpectedRun, AsksDrvIsBusyOfTheFirstOfEachCallBeforeItsRequest) {
    struct Case {
        const char* what;
        std::vector<Keys> controllers;
        std::vector<std::string> calls;
    };
    // A walked controller recorded as 0 is asked its request first, and DrvIsBusy only if it is
    // about to start: dev2 in the second case gets no busy question at all. In the third case dev2
    // answers 1 in the walk, then 1 and 0 as the first of the next call, and these three questions
    // make one entry. In the fourth, dev2 ({1, 0}) would be free at a second question, but the
    // spent budget allows a first controller just one.
    const Case cases[] = {
        {"a recorded request starts at once, after the busy question",
         {Keys(), Keys()},
         {"DrvIsBusy dev1", "DrvCal4Prepare dev1", "DrvCal4Start dev1", "DrvIsBusy dev2", "DrvCal4Prepare dev2",
          "DrvCal4Start dev2"}},
        {"a request recorded as 0 is asked again after the busy question; the walk asks the next one busy once",
         {Requests({0, 2}), Requests({0}), Requests({0, 1})},
         {"DrvIsBusy dev1", "DrvGetCalRequest dev1", "DrvGetCalRequest dev2", "DrvGetCalRequest dev3",
          "DrvIsBusy dev3", "DrvCal4Prepare dev3", "DrvCal4Start dev3"}},
        {"a walked controller found busy waits as the first of the next call",
         {Requests({0}), Busy({1, 1, 0})},
         {"DrvIsBusy dev1", "DrvGetCalRequest dev1", "DrvIsBusy dev2", "DrvCal4Prepare dev2", "DrvCal4Start dev2"}},
        {"once the budget is spent, a busy first controller is passed over and the next one is asked",
         {Busy({1}), Busy({1, 0}), Keys()},
         {"DrvIsBusy dev1", "DrvIsBusy dev2", "DrvIsBusy dev3", "DrvCal4Prepare dev3", "DrvCal4Start dev3"}},
        {"once the budget is spent, a walked controller found busy is still asked again at the next tick",
         {Busy({1}), Requests({0}), Busy({1, 0})},
         {"DrvIsBusy dev1", "DrvIsBusy dev2", "DrvGetCalRequest dev2", "DrvIsBusy dev3", "DrvCal4Prepare dev3",
          "DrvCal4Start dev3"}},
        {"no controller asks: each is asked once, and the sequence ends",
         {Requests({0}), Requests({0})},
         {"DrvIsBusy dev1", "DrvGetCalRequest dev1", "DrvGetCalRequest dev2"}},
    };
    for (const Case& c : cases) {
        const ExpectedRun run = ExpectRun(Machine(c.controllers));
        EXPECT_EQ(c.calls, run.calls) << c.what;
    }
}

TEST(ExpectedRun, KeepsTheValueWhenTheRecordCannotBeReplacedAndAControllerAsked) {
    // The second controller asks and is calibrated, but its record cannot be saved, so the value
    // must stay for another try.
    MachinePlan asking = Machine({Requests({0}), Keys()});
    asking.recordUnwritable = true;
    EXPECT_TRUE(ExpectRun(asking).runOnceValueStays);
    // Here nobody asks, so there is no record to save, and the same unwritable file must not hold
    // the value back.
    MachinePlan notAsking = Machine({Requests({0})});
    notAsking.recordUnwritable = true;
    EXPECT_FALSE(ExpectRun(notAsking).runOnceValueStays);
}

TEST(ExpectedRun, StopsAtOnceBesideTheRunningUtility) {
    MachinePlan plan = Machine({Keys(), Keys()});
    plan.utilityRunning = true;
    // Both controllers are sound and would be kept and started on their own. Empty lists therefore
    // show that the run ends before discovery, and the value stays since nothing was calibrated.
    const ExpectedRun run = ExpectRun(plan);
    EXPECT_TRUE(run.kept.empty());
    EXPECT_TRUE(run.started.empty());
    EXPECT_TRUE(run.runOnceValueStays);
}

}  // namespace
