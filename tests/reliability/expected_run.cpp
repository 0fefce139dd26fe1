#include "expected_run.h"

#include <string>

#include "simdriver/scenario.h"

namespace {

// A BusyFor at least this long still answers busy a tick after its first ask.
const int kBusyForSurelyBusyMs = 1000;

// The start-up steps whose failure drops a controller (DrvStart's answer is ignored).
const char* const kDroppingSteps[] = {"GetBlockC", "GetCalBlock", "GetDeviceName", "GetBlockA",
                                      "GetSettings", "QueryD",    "GetBlockB",     "QueryF"};

bool OpensForGood(const ControllerPlan& c) {
    const std::string first = NthOrLast(c.open, 0);
    if (first == "-1") return false;
    if (first != "0") return true;
    const std::string second = NthOrLast(c.open, 1);  // the second try of the start-up
    return second != "0" && second != "-1";
}

// A controller whose DrvOpen gives the handle of one discovery keeps is that
// controller reported again: neither kept a second time nor dropped.
bool IsReportedAgain(const ControllerPlan& c) { return c.sharesHandleOf > 0; }

bool IsKept(const ControllerPlan& c) {
    if (IsReportedAgain(c) || !OpensForGood(c)) return false;
    for (const char* step : kDroppingSteps)
        if (c.fail.count(step)) return false;
    return true;
}

// Status 0 with result 1 is a success however the driver calls it, but only
// in an end that names its controller, and only once it was started.
bool EndsInSuccess(const ControllerPlan& c) {
    if (c.endInPrepare) return false;  // its end came before its start: never a success
    if (c.completionNamesNoHandle) return false;  // its ends name no controller of the list
    if (c.ending == "success") return true;
    if (c.ending == "late") return !c.GivenUp();
    return c.ending == "fail" && c.status == 0 && c.result == 1;
}

// The record of a success is saved when it can be replaced, the driver
// delivers the calibration block (the table's answer means nothing), and the
// save returns within the tool's bound.
bool RecordSaved(const MachinePlan& plan, const ControllerPlan& c) {
    return !plan.recordUnwritable && c.failAfterCalibration.count("GetCalBlock") == 0 && !c.SaveOutlastsItsBound();
}

// The sequencer's walk over the kept controllers, one call after the other.
class Walk {
public:
    Walk(const MachinePlan& plan, ExpectedRun& expected) : m_plan(plan), m_expected(expected) {
        for (int position : expected.kept) m_recorded.push_back(NthOrLast(Plan(position).calRequests, 0));
    }

    void Run() {
        size_t at = 0;
        bool askedAlready = false;  // the walk asked it DrvIsBusy and found it busy
        while (at < m_recorded.size()) {
            if (!askedAlready) Say("DrvIsBusy", at);
            const bool foundBusyByTheWalk = askedAlready;
            askedAlready = false;
            if (!WaitUntilFree(at, foundBusyByTheWalk)) {
                if (m_recorded[at] != 0) m_expected.runOnceValueStays = true;  // passed over, though it asked
                ++at;
                continue;
            }
            if (m_recorded[at] != 0 || AsksAgain(at)) {
                Start(at++);
                continue;
            }
            // The walk: the next controller that asks, asked DrvIsBusy once.
            for (++at; at < m_recorded.size(); ++at) {
                if (m_recorded[at] == 0 && !AsksAgain(at)) continue;
                Say("DrvIsBusy", at);
                if (Plan(m_expected.kept[at]).BusyWaitMs() == 0)
                    Start(at++);
                else
                    askedAlready = true;  // the first of the next call
                break;
            }
        }
    }

private:
    const ControllerPlan& Plan(int position) const { return m_plan.controllers[static_cast<size_t>(position - 1)]; }

    void Say(const char* call, size_t at) {
        m_expected.calls.push_back(std::string(call) + " dev" + std::to_string(m_expected.kept[at]));
    }

    // Whether the controller answers free within what is left of the budget.
    bool WaitUntilFree(size_t at, bool foundBusyByTheWalk) {
        const ControllerPlan& c = Plan(m_expected.kept[at]);
        const int busyMs = c.BusyWaitMs();
        if (busyMs == 0) return true;
        // Found busy by the walk once the budget was spent, it is asked once
        // more at the next tick, as the first of that call.
        if (foundBusyByTheWalk && m_budgetMs == 0) return SecondAnswerFree(c);
        if (busyMs == ControllerPlan::kNeverFree || busyMs > m_budgetMs) {
            m_budgetMs = 0;  // waited on for what was left
            return false;
        }
        m_budgetMs -= busyMs;
        return true;
    }

    // Its second DrvIsBusy answer, up to a tick after its first. Within a
    // short BusyFor the clock decides, which the plan cannot tell.
    bool SecondAnswerFree(const ControllerPlan& c) {
        if (c.busyForMs == 0) return NthOrLast(c.busy, 1) == 0;
        if (c.busyForMs < kBusyForSurelyBusyMs) m_expected.timingDecides = true;
        return false;
    }

    // A controller recorded as 0 is asked again; only the answer 1 asks.
    bool AsksAgain(size_t at) {
        Say("DrvGetCalRequest", at);
        m_recorded[at] = NthOrLast(Plan(m_expected.kept[at]).calRequests, 1);
        return m_recorded[at] == 1;
    }

    void Start(size_t at) {
        const int position = m_expected.kept[at];
        const ControllerPlan& c = Plan(position);
        Say("DrvCal4Prepare", at);
        // Its end came inside DrvCal4Prepare: that was its end, and it is not started.
        if (c.endInPrepare) {
            m_expected.runOnceValueStays = true;
            return;
        }
        Say("DrvCal4Start", at);
        m_expected.started.push_back(position);
        if (c.GivenUp()) m_expected.givenUp.push_back(position);
        if (c.GivenUp() || !EndsInSuccess(c) || !RecordSaved(m_plan, c)) m_expected.runOnceValueStays = true;
    }

    const MachinePlan& m_plan;
    ExpectedRun& m_expected;
    std::vector<int> m_recorded;  // each kept controller's recorded request
    int m_budgetMs = kBusyBudgetMs;
};

}  // namespace

ExpectedRun ExpectRun(const MachinePlan& plan) {
    ExpectedRun expected;
    if (plan.utilityRunning) {  // the run ends before the driver library is called
        expected.runOnceValueStays = true;
        return expected;
    }
    // No controller found: a try that did not do the job (a driver may report late).
    if (plan.controllers.empty()) expected.runOnceValueStays = true;
    for (size_t i = 0; i < plan.controllers.size(); ++i) {
        if (IsKept(plan.controllers[i]))
            expected.kept.push_back(static_cast<int>(i) + 1);
        else if (!IsReportedAgain(plan.controllers[i]))
            expected.runOnceValueStays = true;  // a reported controller dropped
        if (plan.controllers[i].SaveOutlastsItsBound()) expected.savesPastBound.push_back(static_cast<int>(i) + 1);
    }
    Walk(plan, expected).Run();
    return expected;
}
