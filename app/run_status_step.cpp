// The run's step of the status: the values of this run, gathered from the
// controller list, the calibration loop and discovery, written once at the
// run's end (run_status.h).
#include <windows.h>

#include "runlog/run_log.h"
#include "auto_cal_app.h"

// The controllers kept, in the order found, with what the sequence made of
// each (one it never reached is "not reached", or "not asking"), then those
// dropped at discovery with the step that dropped them.
std::vector<std::string> CAutoCalApp::StatusControllerLines() const {
    std::vector<std::string> lines;
    int index = 0;
    for (POSITION pos = m_controllerList.GetHeadPosition(); pos != nullptr; ++index) {
        const CTouchController* kept = m_controllerList.GetNext(pos);
        if (kept == nullptr) continue;
        const run_status::Conclusion conclusion =
            run_status::ConclusionOf(m_calibrationLoop.OutcomeOf(index), kept->CalRequest());
        lines.push_back(run_status::ControllerLine(conclusion, "", runlog::Utf8FromAnsi(kept->DevicePath()).c_str()));
    }
    for (const controller::DroppedController& dropped : m_dropped)
        lines.push_back(run_status::ControllerLine(run_status::Conclusion::kDroppedAtDiscovery, dropped.failedStep,
                                                   runlog::Utf8FromAnsi(dropped.devicePath).c_str()));
    return lines;
}

std::string CAutoCalApp::WriteRunStatus(const outcome::RunOnceDecision& decision, const outcome::TriesFound& stored) {
    run_status::RunStatus status;
    status.outcome = run_status::OutcomeOf(m_run, decision);
    try {
        status.notDoneBecause = run_status::NotDoneBecause(decision, status.outcome);
        SYSTEMTIME now;
        GetSystemTime(&now);
        status.endedAt = {now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond};
        status.version = BREMTIDE_VERSION_TEXT;
        status.triesUsed = run_status::TriesUsedAfter(m_run.end, stored, decision);
        status.triesAllowed = stored.allowed;
        status.controllers = StatusControllerLines();
        status.runLog = runlog::Path();
    } catch (const std::bad_alloc&) {
        runlog::ClosingLine("run status not written: out of memory; HKLM\\%s keeps the last one", BREMTIDE_STATUS_KEY);
        return "not written: the run ran out of memory";
    }
    return run_status::DescribeWrite(run_status::WriteRunStatus(status), status.outcome);
}
