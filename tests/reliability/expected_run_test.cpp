// The prediction of whole runs on small hand-made machines, one rule of
// expected_run.h at a time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reliability/expected_run.h"

namespace {

struct Keys {
    std::vector<int> calRequests = {1};
    std::vector<int> busy = {0};
    int busyForMs = 0;
    std::string ending = "success";
    std::vector<std::string> open = {"auto"};
};

MachinePlan Machine(const std::vector<Keys>& controllers) {
    MachinePlan plan;
    for (const Keys& keys : controllers) {
        ControllerPlan c;
        c.calRequests = keys.calRequests;
        c.busy = keys.busy;
        c.busyForMs = keys.busyForMs;
        c.ending = keys.ending;
        c.open = keys.open;
        plan.controllers.push_back(c);
    }
    return plan;
}

Keys Requests(std::vector<int> answers) {
    Keys k;
    k.calRequests = answers;
    return k;
}

Keys Busy(std::vector<int> answers, int forMs = 0) {
    Keys k;
    k.busy = answers;
    k.busyForMs = forMs;
    return k;
}

TEST(ExpectedRun, FollowsTheSequencersRules) {
    Keys notAskingButBusy = Requests({0});
    notAskingButBusy.busy = {1};
    Keys silent;
    silent.ending = "silent";
    Keys unopened = Busy({1});
    unopened.open = {"-1"};
    struct Case {
        const char* what;
        std::vector<Keys> controllers;
        std::vector<int> kept;
        std::vector<int> started;
        bool runOnceValueStays;
    };
    const Case cases[] = {
        {"a controller recorded as 0 asks only when asked again it answers exactly 1",
         {Requests({0, 1}), Requests({0, 2}), Requests({0}), Requests({2})}, {1, 2, 3, 4}, {1, 4}, false},
        {"the busy test meets a controller behind one that does not ask",
         {Requests({0}), Busy({1, 0})}, {1, 2}, {2}, false},
        {"a controller that does not ask is never asked whether it is busy",
         {notAskingButBusy, Busy({0}, 1000)}, {1, 2}, {2}, false},
        {"busy times within the budget are waited for",
         {Busy({1, 1, 0}), Busy({0}, 3000), Busy({3, 0}), Busy({1, 0}, 2500)}, {1, 2, 3, 4}, {1, 2, 3, 4}, false},
        {"busy for good spends the budget; then every busy first answer is passed over",
         {Busy({1, 0}), Busy({1}), Busy({0}, 300), Busy({0, 1}), Busy({1, 1, 0}), Keys()}, {1, 2, 3, 4, 5, 6},
         {1, 4, 6}, true},
        {"busy for good after its busy time, too", {Busy({1}, 400), Keys()}, {1, 2}, {2}, true},
        {"a silent start counts as started, is given up, and the run goes on",
         {silent, Keys()}, {1, 2}, {1, 2}, true},
        {"a controller that discovery drops is not walked", {unopened, Keys()}, {2}, {2}, false},
        {"no controller", {}, {}, {}, false},
    };
    for (const Case& c : cases) {
        const ExpectedRun run = ExpectRun(Machine(c.controllers));
        EXPECT_EQ(c.kept, run.kept) << c.what;
        EXPECT_EQ(c.started, run.started) << c.what;
        EXPECT_EQ(c.runOnceValueStays, run.runOnceValueStays) << c.what;
    }
}

TEST(ExpectedRun, StopsAtOnceBesideTheRunningUtility) {
    MachinePlan plan = Machine({Keys(), Keys()});
    plan.utilityRunning = true;
    const ExpectedRun run = ExpectRun(plan);
    EXPECT_TRUE(run.kept.empty());
    EXPECT_TRUE(run.started.empty());
    EXPECT_TRUE(run.runOnceValueStays);
}

}  // namespace
