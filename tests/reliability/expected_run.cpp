#include "reliability/expected_run.h"

#include <string>

namespace {

const int kBusyBudgetMs = 30000;

// The start-up steps whose failure drops a controller (DrvStart's answer is ignored).
const char* const kDroppingSteps[] = {"GetBlockC", "GetCalBlock", "GetDeviceName", "GetBlockA",
                                      "GetSettings", "QueryD",    "GetBlockB",     "QueryF"};

// The n-th answer of a list whose last answer repeats.
template <typename T>
T Answer(const std::vector<T>& answers, int n) {
    return answers[static_cast<size_t>(n) < answers.size() ? static_cast<size_t>(n) : answers.size() - 1];
}

bool OpensForGood(const ControllerPlan& c) {
    const std::string first = Answer(c.open, 0);
    if (first == "-1") return false;
    if (first != "0") return true;
    const std::string second = Answer(c.open, 1);  // the second try of the start-up
    return second != "0" && second != "-1";
}

bool IsKept(const ControllerPlan& c) {
    if (!OpensForGood(c)) return false;
    for (const char* step : kDroppingSteps)
        if (c.fail.count(step)) return false;
    return true;
}

// Discovery took the first DrvGetCalRequest answer; the sequencer's own ask
// of a controller recorded as 0 gets the second.
bool AsksForCalibration(const ControllerPlan& c) {
    if (Answer(c.calRequests, 0) != 0) return true;
    return Answer(c.calRequests, 1) == 1;
}

}  // namespace

ExpectedRun ExpectRun(const MachinePlan& plan) {
    ExpectedRun expected;
    if (plan.utilityRunning) {  // the run ends before the driver library is called
        expected.runOnceValueStays = true;
        return expected;
    }
    std::vector<int> walk;  // the kept controllers, as positions
    for (size_t i = 0; i < plan.controllers.size(); ++i) {
        if (!IsKept(plan.controllers[i])) continue;
        expected.kept.push_back(static_cast<int>(i) + 1);
        walk.push_back(static_cast<int>(i) + 1);
    }

    int busyBudgetMs = kBusyBudgetMs;
    for (int position : walk) {
        const ControllerPlan& c = plan.controllers[static_cast<size_t>(position - 1)];
        if (!AsksForCalibration(c)) continue;
        const int busyMs = c.BusyWaitMs();
        if (busyMs != 0 && (busyMs == ControllerPlan::kNeverFree || busyMs > busyBudgetMs)) {
            busyBudgetMs = 0;  // waited on for what was left, then passed over
            expected.runOnceValueStays = true;
            continue;
        }
        busyBudgetMs -= busyMs;
        expected.started.push_back(position);
        if (c.ending == "silent") expected.runOnceValueStays = true;  // given up
    }
    return expected;
}
