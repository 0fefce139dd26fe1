// The run's end, performed: what the run found goes to the report
// (run_end_report.h), which decides everything; this step carries it out in
// one fixed order (the run-once value, the closing lines, the count of
// tries, the status, the event) and hands back what each effect came to.
#include <windows.h>

#include <new>

#include "runlog/run_log.h"
#include "settings/run_tries.h"
#include "auto_cal_app.h"
#include "calibration_record.h"
#include "run_end_event.h"

void CAutoCalApp::EndRun(run_end::RunEnd end) {
    if (m_bRunEnded) return;
    m_bRunEnded = true;
    m_run.end = end;
    if (end == run_end::RunEnd::kFailed) {
        delete[] m_pMemoryReserve;
        m_pMemoryReserve = nullptr;
        runlog::Line("the run failed: %s", m_run.failure.c_str());
    }
    try {
        EndRunAsDecided();
    } catch (...) {
        EndRunWithoutMemory();
    }
}

void CAutoCalApp::EndRunAsDecided() {
    const run_end::RunEnd end = m_run.end;
    m_run.logPath = runlog::Path();
    m_run.recordPath = runlog::Utf8FromAnsi(m_recordPlace.Path()).c_str();
    if (end == run_end::RunEnd::kLibraryUnbound || end == run_end::RunEnd::kSequenceRan ||
        end == run_end::RunEnd::kFailed) {
        m_run.summary = SummarizeRun();
        m_run.sequenceEnded = m_calibrationLoop.HasEnded();
        // The rights of a run that never came to a calibration, for the event.
        if (!m_run.rights.checked) {
            m_run.rights = elevation::CheckRights(m_recordPlace);
            elevation::LogRights(m_run.rights, m_recordPlace);
            if (m_run.rights.Lacking()) runlog::Line("rights: %s", run_end::DescribeRights(m_run).c_str());
        }
    }
    // A run that ended before its count of tries still tells the count in its status.
    if (!m_bTriesBegun) {
        const settings::StoredTries stored = settings::ReadTries();
        m_run.tries.allowed = stored.allowed;
        m_run.tries.used = stored.used;
    }

    const run_end::RunOnceDecision decision = run_end::DecideRunOnce(m_run);
    run_end::Removal removal;
    if (decision.remove) {
        removal.tried = true;
        removal.removed = RemoveRunOnceValue();
    }
    const run_end::Report report = run_end::ReportRunEnd(m_run, decision, removal);
    m_report = report;
    for (const std::string& line : report.closingLines) runlog::ClosingLine("%s", line.c_str());
    if (m_bTriesBegun) CompleteTries(report.tries);
    // The last run's status, just before the event, which says what became of it.
    std::string statusWritten;
    if (report.writesStatus) {
        SYSTEMTIME now;
        GetSystemTime(&now);
        const run_status::UtcTime endedAt = {now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond};
        statusWritten = WriteRunStatus(report.code, report.notDoneBecause, endedAt, report.statusTriesUsed,
                                       report.statusTriesAllowed, StatusControllerLines(), runlog::Path());
    }
    if (report.writesEvent)
        WriteRunEvent(EventOf(report.eventNumber, report.eventType, run_end::EventInserts(report, statusWritten)));
}

// Nothing here allocates: the texts are fixed, the path converted on the stack.
void CAutoCalApp::EndRunWithoutMemory() {
    const run_end::FixedEvent& fixed = run_end::kEndWithoutMemory;
    runlog::ClosingLine("%s", fixed.closingLine);
    wchar_t logPath[MAX_PATH * 2] = L"none (it could not be written)";
    const char* path = runlog::Path();
    if (path[0] != '\0') runlog::WideFromUtf8(path, logPath, MAX_PATH * 2);
    const wchar_t* const inserts[] = {fixed.counts, fixed.record, fixed.runOnce, logPath, fixed.rights, fixed.status};
    WriteRunEvent(MessageIdOf(fixed.number),
                  fixed.type == run_end::kEventWarning ? EVENTLOG_WARNING_TYPE : EVENTLOG_INFORMATION_TYPE, inserts, 6);
}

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

std::string CAutoCalApp::WriteRunStatus(run_status::Outcome code, const std::string& notDoneBecause,
                                        const run_status::UtcTime& endedAt, unsigned long triesUsed,
                                        unsigned long triesAllowed, const std::vector<std::string>& controllers,
                                        const std::string& runLog) {
    run_status::RunStatus status;
    status.outcome = code;
    try {
        status.notDoneBecause = notDoneBecause;
        status.endedAt = endedAt;
        status.version = BREMTIDE_VERSION_TEXT;
        status.triesUsed = triesUsed;
        status.triesAllowed = triesAllowed;
        status.controllers = controllers;
        status.runLog = runLog;
    } catch (const std::bad_alloc&) {
        runlog::ClosingLine("run status not written: out of memory; HKLM\\%s keeps the last one", BREMTIDE_STATUS_KEY);
        return "not written: the run ran out of memory";
    }
    return run_status::DescribeWrite(run_status::WriteRunStatus(status), status.outcome);
}
