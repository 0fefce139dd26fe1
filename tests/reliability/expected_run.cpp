#include "reliability/expected_run.h"

#include <string>

namespace {

const int kBusyRetries = 30;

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

struct ControllerState {
    const ControllerPlan* plan;
    int position;
    int request;
    int requestCalls;
    int busyCalls;
};

}  // namespace

ExpectedRun ExpectRun(const MachinePlan& plan) {
    ExpectedRun expected;
    if (plan.utilityRunning) return expected;  // the run ends before the driver library is called
    std::vector<ControllerState> list;
    for (size_t i = 0; i < plan.controllers.size(); ++i) {
        const ControllerPlan& c = plan.controllers[i];
        if (!IsKept(c)) continue;
        expected.kept.push_back(static_cast<int>(i) + 1);
        list.push_back(ControllerState{&c, static_cast<int>(i) + 1, Answer(c.calRequests, 0), 1, 0});
    }

    size_t cursor = 0;
    int retries = 0;
    while (cursor < list.size()) {
        const size_t taken = cursor++;
        ControllerState* current = &list[taken];
        if (Answer(current->plan->busy, current->busyCalls++) != 0) {
            if (retries < kBusyRetries) {
                ++retries;
                cursor = taken;
            } else {
                retries = 0;
            }
            continue;
        }
        retries = 0;
        for (;;) {
            if (current->request != 0) break;
            current->request = Answer(current->plan->calRequests, current->requestCalls++);
            if (current->request == 1) break;
            if (cursor == list.size()) return expected;
            current = &list[cursor++];
        }
        expected.calibrated.push_back(current->position);
    }
    return expected;
}
