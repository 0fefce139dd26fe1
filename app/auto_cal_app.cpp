#include "auto_cal_app.h"

#include <cstdio>
#include <new>
#include <string>

#include "build_facts.h"
#include "classlib/scoped_win.h"
#include "controller/discovery.h"
#include "controller/driver_library.h"
#include "display/desktop_bounds.h"
#include "display/monitor_list.h"
#include "runlog/run_log.h"
#include "settings/run_tries.h"
#include "settings/settings_file_log.h"
#include "calibration_record.h"
#include "run_end_event.h"
#include "run_mutex.h"
#include "system_dialogs.h"

namespace {
// The vendor's language numbers: one for each language file (0 to 16), and
// the number just past them (17), which names no language file of its own
// (the message table then stays as it is); anything above is no language and
// counts as the first, English.
const unsigned kLanguageFileCount = CMessageTable::kLanguageCount;

// Kept for the run's end, which builds its texts: given back when the run ran
// out of memory.
const size_t kMemoryReserveBytes = 64 * 1024;

void LogMonitors(const CMonitorList& monitors, const DesktopRect& desktop) {
    int number = 0;
    for (POSITION pos = monitors.GetHeadPosition(); pos != nullptr;) {
        const CMonitorEntry* entry = monitors.GetNext(pos);
        if (entry == nullptr) continue;
        const DesktopRect& rc = entry->m_rcMonitor;
        const DesktopRect& work = entry->m_rcWork;
        runlog::Line("monitor %d: %s %d,%d,%d,%d (work area %d,%d,%d,%d)%s", ++number,
                     runlog::Utf8FromAnsi(entry->m_strDevice).c_str(), rc.left, rc.top, rc.right, rc.bottom, work.left,
                     work.top, work.right, work.bottom, (entry->m_dwFlags & MONITORINFOF_PRIMARY) ? ", primary" : "");
    }
    if (number == 0) runlog::Line("no monitor found");
    runlog::Line("desktop bounds %d,%d,%d,%d (%d x %d)", desktop.left, desktop.top, desktop.right, desktop.bottom,
                 desktop.right - desktop.left, desktop.bottom - desktop.top);
}
}  // namespace

run_end::SessionFound FindThisSession() {
    run_end::SessionFound session;
    session.remoteMetric = GetSystemMetrics(SM_REMOTESESSION) != 0;
    DWORD processSession = 0;
    session.processSessionKnown = ProcessIdToSessionId(GetCurrentProcessId(), &processSession) != FALSE;
    session.processSession = processSession;
    session.consoleSession = WTSGetActiveConsoleSessionId();
    return session;
}

CAutoCalApp::CAutoCalApp(elevation::StartElevatedFunction startElevated, FindSessionFunction findSession)
    : CWinApp(nullptr),
      m_controllerList(10),
      m_monitorList(10),
      m_pStartElevated(startElevated),
      m_pFindSession(findSession) {}

CAutoCalApp::~CAutoCalApp() {
    delete[] m_pMemoryReserve;
}

BOOL CAutoCalApp::InitInstance() {
    // Before anything that may load a library or touch a drive.
    m_systemDialogs = system_dialogs::KeepSystemDialogsAway();
    m_pMemoryReserve = new (std::nothrow) char[kMemoryReserveBytes];
    FindStartAndSession();
    // A run in another session than the console's (a technician's Remote
    // Desktop logon) would map the controllers onto that session's screens:
    // it leaves everything, the single-instance lock included, to the
    // console's run.
    if (!run_end::NotConsoleSessionBecause(m_run.session).empty()) {
        StartRunLog();
        runlog::Line("%s: this run maps and calibrates nothing",
                     run_end::NotConsoleSessionBecause(m_run.session).c_str());
        EndRun(run_end::RunEnd::kRemoteSession);
        return FALSE;
    }
    // The elevated start works only once the start that handed over has ended.
    if (!WaitForStartThatHandedOver()) {
        EndRun(run_end::RunEnd::kHandOverUnfinished);
        return FALSE;
    }
    if (IsAnotherRunUnderWay()) {
        LogMarkerOfNoHandOver();
        EndRun(run_end::RunEnd::kSecondInstance);
        return FALSE;
    }
    StartRunLog();
    LogRunMutex();
    LogMarkerOfNoHandOver();
    RegistrySettings settings = {0, 0, 0};
    ReadRegistrySettings(&settings);
    m_nLanguage = LanguageIndexOf(settings.dwLanguageID);
    runlog::Line("registry settings: LanguageID %lu (language %u), Window 0x%08lX, MagicNo %lu",
                 static_cast<unsigned long>(settings.dwLanguageID), m_nLanguage,
                 static_cast<unsigned long>(settings.dwWindow), static_cast<unsigned long>(settings.dwMagicNo));
    // The vendor's main utility is running: leave before anything is touched.
    if (IsVendorUtilityRunning(settings)) {
        runlog::Line("the vendor's touch utility is running (window 0x%08lX): the run ends here",
                     static_cast<unsigned long>(settings.dwWindow));
        EndRun(run_end::RunEnd::kVendorUtility);
        return FALSE;
    }

    // Opened now, so that a run that later runs out of memory still reports.
    PrepareRunEvent();
    // Nothing may reach the runtime, which would show a message box at logon:
    // a run that cannot go on ends quietly, and the next logon tries again.
    try {
        // Before the first call that can hang or crash: the count of tries.
        if (!BeginTries()) return FALSE;
        LoadMessageTable();
        CollectMonitors();
        LoadAppearance();
        if (!BindDriverLibrary()) {
            EndRun(run_end::RunEnd::kLibraryUnbound);
            return FALSE;
        }
        RefreshControllers();
        ApplyDesktopMapping();
        StartCalibrationSequence();
        RunCalibrationLoop();
        if (m_calibrationLoop.StoppedBeforeFirstPrepare()) {
            // The elevated start waits for this process to end before it begins.
            ClearControllers();
            runlog::Line("handed over to the elevated start (process %lu): this start has calibrated nothing, has "
                         "closed its controllers and ends; the elevated one waits for it to end, then does the job",
                         static_cast<unsigned long>(m_run.answer.processId));
            EndRun(run_end::RunEnd::kHandedOver);
            return FALSE;
        }
        WaitForCalibrationWindow();
        WaitForCompletionsUnderWay();
        EndRun(run_end::RunEnd::kSequenceRan);
    } catch (const std::bad_alloc&) {
        m_run.failure = "out of memory";
        EndRun(run_end::RunEnd::kFailed);
    } catch (...) {
        m_run.failure = "an unexpected error";
        EndRun(run_end::RunEnd::kFailed);
    }
    return FALSE;
}

int CAutoCalApp::ExitInstance() {
    WaitForCompletionsUnderWay();
    ClearControllers();
    ClearMonitors();
    CWinApp::ExitInstance();
    runlog::ClosingLine("exit code 0");
    runlog::Close();
    // Last: nothing of this run is left when a start that waits for it begins.
    m_hRunMutex.Close();
    return 0;
}

void CAutoCalApp::FindStartAndSession() {
    m_mark = elevation::ThisStartsMark();
    m_run.start = run_end::StartKindOf(m_mark.marked, m_mark.marked ? elevation::ThisTokenElevation()
                                                                    : run_end::TokenElevation::kUnknown);
    m_run.handOverProcessId = m_mark.handedOverBy;
    m_run.session = m_pFindSession != nullptr ? m_pFindSession() : run_end::SessionFound();
}

// Before the run's mutex: the start that handed over holds it until it ends.
bool CAutoCalApp::WaitForStartThatHandedOver() {
    if (m_mark.handedOverBy == 0) return true;
    const elevation::HandOverWait wait =
        elevation::WaitForStartThatHandedOver(m_mark.handedOverBy, elevation::kHandOverWaitMs);
    // Not a hand-over: this start waits for nothing, and meets the run's
    // mutex as any start does.
    if (wait.outcome == elevation::HandOverWait::kNotHandingOver) {
        m_dwMarkerProofError = wait.error;
        return true;
    }
    m_run.handOverWaitMs = wait.waitedMs;
    const unsigned long id = m_mark.handedOverBy;
    // Only now, so that the log says how the wait ended.
    StartRunLog();
    const runlog::OtherStartsLog handedOverLog(id);
    if (handedOverLog.Found())
        runlog::Line("the log of the start that handed over (process %lu): %s", id, handedOverLog.c_str());
    else
        runlog::Line("the log of the start that handed over (process %lu) is not in this log's folder (it may be in "
                     "its account's temporary folder)", id);
    switch (wait.outcome) {
        case elevation::HandOverWait::kEnded:
            runlog::Line("waited %lu ms for the start that handed over (process %lu) to end: it has ended, this start "
                         "does the job", static_cast<unsigned long>(wait.waitedMs), id);
            return true;
        case elevation::HandOverWait::kAlreadyGone:
            runlog::Line("the start that handed over (process %lu) had ended already: this start does the job", id);
            return true;
        case elevation::HandOverWait::kNotThisProgram:
            runlog::Line("process %lu is not the start that handed over (another program, or a later one): that start "
                         "has ended, this start does the job", id);
            return true;
        case elevation::HandOverWait::kCannotWait:
            // Another account's process (credentials given at the prompt): its
            // mutex is waited for instead, within the same bound.
            runlog::Line("the start that handed over (process %lu) cannot be waited for (error %lu): its run's mutex "
                         "is waited for instead, %lu s at most", id, static_cast<unsigned long>(wait.error),
                         static_cast<unsigned long>(elevation::kHandOverWaitMs / 1000));
            m_dwRunMutexWaitMs = elevation::kHandOverWaitMs;
            return true;
        case elevation::HandOverWait::kStillRunning:
        case elevation::HandOverWait::kNotHandingOver: break;
    }
    runlog::Line("the start that handed over (process %lu) is still running after %lu s: this start does nothing "
                 "beside it", id, static_cast<unsigned long>(wait.waitedMs / 1000));
    return false;
}

// Told once the log is this run's (before it, to the debugger only): the
// log of a run still going is that run's.
void CAutoCalApp::LogMarkerOfNoHandOver() {
    if (m_mark.marked && m_mark.handedOverBy == 0)
        runlog::Line("the marker names no start that handed over: this start was not made by a hand-over (typed by "
                     "hand, or by another program)");
    else if (m_dwMarkerProofError != ERROR_SUCCESS)
        runlog::Line("the marker names process %lu, which is not a start of Bremtide handing over to this one (no "
                     "proof of a hand-over to take, error %lu): this start waits for nothing and does what a start "
                     "without the marker does", static_cast<unsigned long>(m_mark.handedOverBy),
                     static_cast<unsigned long>(m_dwMarkerProofError));
}

// The log file is the other run's: why this one ends goes to the debugger only.
bool CAutoCalApp::IsAnotherRunUnderWay() {
    const DWORD waitStart = GetTickCount();
    HANDLE mutex = nullptr;
    DWORD error = ERROR_SUCCESS;
    for (;;) {
        SetLastError(ERROR_SUCCESS);
        mutex = CreateMutexA(nullptr, FALSE, kRunMutexName);
        error = GetLastError();
        const bool underWay = error == ERROR_ALREADY_EXISTS || error == ERROR_ACCESS_DENIED;
        if (!underWay || GetTickCount() - waitStart >= m_dwRunMutexWaitMs) break;
        if (mutex != nullptr) CloseHandle(mutex);
        Sleep(100);
    }
    m_hRunMutex.Reset(mutex);
    if (error == ERROR_ALREADY_EXISTS) {
        runlog::Line("another run of Bremtide is under way: this one ends at once");
        return true;
    }
    // A mutex that exists but may not be opened belongs to a run of another user.
    if (error == ERROR_ACCESS_DENIED) {
        runlog::Line("another user's run of Bremtide is under way (its mutex may not be opened, error 5): this one "
                     "ends at once");
        return true;
    }
    if (mutex == nullptr) m_dwRunMutexError = error;
    return false;
}

// What the run is and where it runs: the settings files are looked for in
// the current folder, which at logon is rarely the program's own.
void CAutoCalApp::StartRunLog() {
    if (m_bLogStarted) return;  // the elevated start opens it for its wait's line
    m_bLogStarted = true;
    runlog::Open();
    wchar_t program[MAX_PATH + 1] = L"";
    if (GetModuleFileNameW(nullptr, program, MAX_PATH) != 0)
        runlog::Line("Bremtide %s, program %s", BREMTIDE_VERSION_TEXT, runlog::Utf8FromWide(program).c_str());
    else
        runlog::Line("Bremtide %s, program path unknown (error %lu)", BREMTIDE_VERSION_TEXT, GetLastError());
    system_dialogs::LogKept(m_systemDialogs);
    wchar_t folder[MAX_PATH + 1] = L"";
    const DWORD length = GetCurrentDirectoryW(MAX_PATH + 1, folder);
    if (length != 0 && length <= MAX_PATH)
        runlog::Line("current folder %s", runlog::Utf8FromWide(folder).c_str());
    else
        runlog::Line("current folder unknown (error %lu)", length == 0 ? GetLastError() : ERROR_BUFFER_OVERFLOW);
    const std::string start = run_end::DescribeStart(m_run.start);
    if (!start.empty()) runlog::Line("%s", start.c_str());
}

void CAutoCalApp::LogRunMutex() {
    if (!m_hRunMutex.IsOpen())
        runlog::Line("single-instance mutex %s cannot be made (error %lu%s): the run goes on without it",
                     kRunMutexName, m_dwRunMutexError,
                     m_dwRunMutexError == ERROR_INVALID_HANDLE ? ": its name is held by an object of another type" : "");
}

void CAutoCalApp::ReadRegistrySettings(RegistrySettings* settings) {
    settings::ReadRegistrySettings(*settings);
}

unsigned CAutoCalApp::LanguageIndexOf(DWORD languageId) {
    return languageId > kLanguageFileCount ? 0 : languageId;
}

bool CAutoCalApp::IsVendorUtilityRunning(const RegistrySettings& settings) {
    // A MagicNo of 0 is what this tool itself writes when the value is
    // missing, and what every window without user data carries: it names no one.
    if (settings.dwMagicNo == 0) return false;
    HWND utility = reinterpret_cast<HWND>(static_cast<UINT_PTR>(settings.dwWindow));
    return IsWindow(utility) && static_cast<DWORD>(GetWindowLongA(utility, GWL_USERDATA)) == settings.dwMagicNo;
}

void CAutoCalApp::LoadMessageTable() {
    const char* name = CMessageTable::LanguageFileName(m_nLanguage);
    try {
        if (name == nullptr) {
            runlog::Line("language %u has no language file: the texts stay as they are", m_nLanguage);
            return;
        }
        const SettingsFileReport report = m_messageTable.SetLanguage(m_nLanguage, settings::ProgramFolder());
        char used[96];
        settings::LogSettingsFile("language file", report,
                                  settings::ValuesUsed(report, "texts", "English", used, sizeof used), "English texts");
    } catch (const std::bad_alloc&) {
        // Nothing shows the texts during the run; the slots read so far stay.
        runlog::Line("language file %s: out of memory, the texts read so far stay", name);
    }
}

void CAutoCalApp::CollectMonitors() {
    BeginWaitCursor();
    display::EnumerateMonitors(m_monitorList);
    m_rcDesktop = display::ComputeDesktopBounds(m_monitorList);
    EndWaitCursor();
    LogMonitors(m_monitorList, m_rcDesktop);
}

void CAutoCalApp::LoadAppearance() {
    settings::LoadAppearance(m_appearance, m_messageTable, AfxGetInstanceHandle());
}

bool CAutoCalApp::BindDriverLibrary() {
    // PATH only for a run without administrator rights; a token that cannot
    // be read counts as elevated.
    const bool searchPath = elevation::ThisTokenElevation() == run_end::TokenElevation::kNotElevated;
    const controller::DriverBinding binding = controller::BindDriverLibrary(searchPath);
    if (binding.Bound()) return true;
    m_run.library.bound = false;
    m_run.library.name = controller::kDriverLibraryName;
    m_run.library.error = binding.error;
    m_run.library.missingOrdinal = binding.missingOrdinal;
    if (binding.refusedIn != nullptr) m_run.library.refusedIn = binding.refusedIn;
    if (binding.reason != nullptr) m_run.library.reason = binding.reason;
    runlog::Line("%s: no controller can be reached, the run ends here",
                 run_end::DescribeLibraryFailure(m_run.library).c_str());
    return false;
}

void CAutoCalApp::RefreshControllers() {
    ClearControllers();
    m_dropped.clear();
    m_nReported = controller::EnumerateControllers(m_controllerList, &m_dropped);
    if (m_controllerList.IsEmpty()) runlog::Line("no controller found");
}

// The calibration loop has waited for the completions under way before the
// run's outcome; any later one leaves the controllers alone.
void CAutoCalApp::ClearControllers() {
    controller::DeleteControllers(m_controllerList);
}

void CAutoCalApp::ApplyDesktopMapping() {
    const DesktopRect& desktop = m_rcDesktop;
    if (!display::EnclosesArea(desktop)) {
        runlog::Line("no mapping written: the desktop bounds %d,%d,%d,%d enclose no area", desktop.left, desktop.top,
                     desktop.right, desktop.bottom);
        return;
    }
    for (POSITION pos = m_controllerList.GetHeadPosition(); pos != nullptr;) {
        CTouchController* found = m_controllerList.GetNext(pos);
        if (found != nullptr) found->WriteMapRect(desktop);
    }
}

void CAutoCalApp::ClearMonitors() {
    display::ClearMonitors(m_monitorList);
}

void CAutoCalApp::StartCalibrationSequence() {
    m_calibrationLoop.SetBeforeFirstPrepare(&CAutoCalApp::BeforeFirstCalibration, this);
    m_calibrationLoop.Start(m_controllerList, m_recordPlace);
}

void CAutoCalApp::RunCalibrationLoop() {
    m_calibrationLoop.Run();
}

void CAutoCalApp::WaitForCalibrationWindow() {
    m_calibrationLoop.WaitForCalibrationWindow();
}

void CAutoCalApp::WaitForCompletionsUnderWay() {
    m_calibrationLoop.DrainCompletions();
}

RunSummary CAutoCalApp::SummarizeRun() const {
    return m_calibrationLoop.Summarize(m_nReported);
}

bool CAutoCalApp::RemoveRunOnceValue() {
    return settings::RemoveRunOnceValue();
}
