// The run's count of tries at its start: before its first call that can hang
// or crash, a run that may try records that it is under way, where it may
// write (the tool key with administrator rights, else its account's file
// in the machine-wide folder); a run found recorded there that never reached
// its end is counted now; and a run whose tries are spent tries no more. The
// decisions are the run's end report's (run_end_report.h); the run's end
// completes the record (CompleteTries).
#include <windows.h>

#include <new>

#include "runlog/run_log.h"
#include "settings/account_tries.h"
#include "settings/registry_settings.h"
#include "settings/run_tries.h"
#include "auto_cal_app.h"
#include "run_end_event.h"

namespace {

std::string UtcNow() {
    SYSTEMTIME now;
    GetSystemTime(&now);
    return run_status::TimeText({now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond});
}

// Whether the run a record names is still going: the process is alive, runs
// this program and began no later than the record says (a process ID given
// again since belongs to a later process).
bool IsStillRunning(const settings::UnderWayRecord& record) {
    if (record.processId == GetCurrentProcessId()) return false;
    const CScopedHandle process(
        OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, record.processId));
    if (process.Get() == nullptr || WaitForSingleObject(process.Get(), 0) != WAIT_TIMEOUT) return false;
    wchar_t own[MAX_PATH + 1] = L"";
    wchar_t other[MAX_PATH + 1] = L"";
    DWORD otherLength = MAX_PATH + 1;
    if (GetModuleFileNameW(nullptr, own, MAX_PATH + 1) != 0 &&
        QueryFullProcessImageNameW(process.Get(), 0, other, &otherLength) && _wcsicmp(own, other) != 0)
        return false;
    run_status::UtcTime began;
    FILETIME created = {}, exited = {}, kernel = {}, user = {};
    if (!run_status::ParseTimeText(record.began, &began) ||
        !GetProcessTimes(process.Get(), &created, &exited, &kernel, &user))
        return true;
    SYSTEMTIME recorded = {};
    recorded.wYear = static_cast<WORD>(began.year);
    recorded.wMonth = static_cast<WORD>(began.month);
    recorded.wDay = static_cast<WORD>(began.day);
    recorded.wHour = static_cast<WORD>(began.hour);
    recorded.wMinute = static_cast<WORD>(began.minute);
    recorded.wSecond = static_cast<WORD>(began.second);
    FILETIME recordedTime = {};
    if (!SystemTimeToFileTime(&recorded, &recordedTime)) return true;
    ULARGE_INTEGER limit, start;
    limit.LowPart = recordedTime.dwLowDateTime;
    limit.HighPart = recordedTime.dwHighDateTime;
    limit.QuadPart += 2ull * 10000000ull;  // the record's time is cut to the second
    start.LowPart = created.dwLowDateTime;
    start.HighPart = created.dwHighDateTime;
    return start.QuadPart <= limit.QuadPart;
}

}  // namespace

bool CAutoCalApp::BeginTries() {
    m_bTriesBegun = true;
    // Running out of memory here leaves the run unrecorded; it goes on all the same.
    try {
        return BeginTriesAsFound();
    } catch (const std::bad_alloc&) {
        m_run.tries.place = run_end::TriesPlace::kNone;
        runlog::Line("tries: out of memory: this run is not recorded as under way, and counts no try");
        return true;
    }
}

bool CAutoCalApp::BeginTriesAsFound() {
    const settings::StoredTries stored = settings::ReadTries();
    run_end::TriesFound& tries = m_run.tries;
    tries.allowed = stored.allowed;
    tries.used = stored.used;
    m_run.armed = settings::IsRunOnceValueArmed();
    if (!m_run.armed) {
        tries.place = run_end::TriesPlace::kNone;
        runlog::Line("tries: the run-once value %s is in no view of the Run key: a run by hand, which counts no try",
                     BREMTIDE_RUN_ONCE_VALUE);
        return true;
    }

    // Where this run is recorded: the tool key when it may be written, else
    // this account's file. Found by trying.
    const settings::UnderWayRecord inToolKey = settings::ReadUnderWay();
    m_underWaySince = UtcNow();
    const std::string underWayText = settings::UnderWayText(GetCurrentProcessId(), m_underWaySince);
    settings::UnderWayRecord previous;
    const LONG recorded = settings::RecordUnderWay(GetCurrentProcessId(), m_underWaySince);
    if (recorded == ERROR_SUCCESS) {
        tries.place = run_end::TriesPlace::kToolKey;
        previous = inToolKey;
        runlog::Line("tries: this run is recorded as under way in HKLM\\%s (%s); %lu of %lu tries used so far",
                     BREMTIDE_TOOL_KEY, underWayText.c_str(), static_cast<unsigned long>(tries.used),
                     static_cast<unsigned long>(tries.allowed));
    } else if (m_accountTries.Open()) {
        tries.place = run_end::TriesPlace::kAccountFile;
        const settings::AccountTries stored = m_accountTries.Read();
        m_toolKeyStamp = settings::ToolKeyStamp();
        // A count of an earlier arming, or from before an administrator's run, starts afresh.
        tries.withoutRights = stored.toolKeyStamp == m_toolKeyStamp ? stored.withoutRights : 0;
        previous = stored.underWay;
        runlog::Line("tries: HKLM\\%s may not be written (error %ld): this run is recorded as under way in this "
                     "account's file %s (%s); %lu logons without the rights to finish so far, beside %lu of %lu "
                     "tries used", BREMTIDE_TOOL_KEY, recorded, m_accountTries.Where().c_str(), underWayText.c_str(),
                     static_cast<unsigned long>(tries.withoutRights), static_cast<unsigned long>(tries.used),
                     static_cast<unsigned long>(tries.allowed));
    } else {
        tries.place = run_end::TriesPlace::kNone;
        runlog::Line("tries: this run cannot be recorded as under way: HKLM\\%s may not be written (error %ld), "
                     "and %s; it counts no try", BREMTIDE_TOOL_KEY, recorded, m_accountTries.Where().c_str());
    }
    tries.previousNeverEnded = previous.present && !IsStillRunning(previous);
    tries.previousBegan = previous.began;

    const run_end::StartDecision start = run_end::DecideStart(tries);
    tries = start.tries;
    if (start.countsPreviousRun) ReportPreviousRun(start);
    if (tries.place == run_end::TriesPlace::kAccountFile) WriteAccountTries(tries.withoutRights, true);
    if (start.triesSpent) {
        runlog::Line("tries: the tries allowed are spent (%lu of %lu): this run tries no more",
                     run_end::CountTowardBound(tries), run_end::BoundOf(tries));
        EndRun(run_end::RunEnd::kTriesSpentBefore);
        return false;
    }
    return true;
}

void CAutoCalApp::WriteAccountTries(DWORD withoutRights, bool underWay) {
    settings::AccountTries written;
    written.withoutRights = withoutRights;
    written.toolKeyStamp = m_toolKeyStamp;
    written.underWay.present = underWay;
    written.underWay.processId = GetCurrentProcessId();
    written.underWay.began = m_underWaySince;
    const DWORD result = m_accountTries.Write(written);
    if (result != ERROR_SUCCESS)
        runlog::Line("tries: this account's file %s cannot be written (error %lu)", m_accountTries.Where().c_str(),
                     static_cast<unsigned long>(result));
    else if (!underWay)
        runlog::ClosingLine("tries: %lu logons without the rights to finish written to this account's file %s",
                            static_cast<unsigned long>(withoutRights), m_accountTries.Where().c_str());
}

void CAutoCalApp::ReportPreviousRun(const run_end::StartDecision& start) {
    const run_end::PreviousRunReport report = run_end::ReportPreviousRun(start, runlog::Path());
    runlog::Line("tries: %s", report.logLine.c_str());
    // The count itself: the tool key's now, the account's file with this run's record.
    if (report.tries.writesCount && report.tries.place == run_end::TriesPlace::kToolKey)
        settings::WriteTriesUsed(report.tries.count);
    run_status::UtcTime began;
    if (!run_status::ParseTimeText(report.began, &began)) began = run_status::UtcTime();
    const std::string statusWritten = WriteRunStatus(report.code, report.notDoneBecause, began, report.statusTriesUsed,
                                                     report.statusTriesAllowed, {}, "");
    std::vector<std::string> inserts = report.inserts;
    inserts.push_back(statusWritten);
    m_eventSource.Write(EventOf(report.eventNumber, report.eventType, inserts));
}

void CAutoCalApp::CompleteTries(const run_end::TriesWrite& write) {
    switch (write.place) {
        case run_end::TriesPlace::kToolKey:
            if (write.writesCount) settings::WriteTriesUsed(write.count);
            settings::CompleteUnderWay();
            break;
        case run_end::TriesPlace::kAccountFile:
            WriteAccountTries(write.writesCount ? write.count : m_run.tries.withoutRights, false);
            break;
        case run_end::TriesPlace::kNone: break;
    }
}
