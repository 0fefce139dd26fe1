#include "auto_cal_app.h"

#include <cstdio>
#include <new>

#include "build_facts.h"
#include "classlib/scoped_win.h"
#include "controller/discovery.h"
#include "controller/driver_library.h"
#include "display/desktop_bounds.h"
#include "display/monitor_list.h"
#include "runlog/run_log.h"
#include "settings/settings_file_log.h"
#include "run_event.h"
#include "run_mutex.h"

namespace {
// The vendor's language numbers run from 0 to 17: one for each language file
// and 17, which names no language file of its own (the message table then
// stays as it is); anything above is no language and counts as the first,
// English.
const unsigned kHighestLanguageIndex = CMessageTable::kLanguageCount;

void LogMonitors(CObList& monitors, const DesktopRect& desktop) {
    int number = 0;
    for (POSITION pos = monitors.GetHeadPosition(); pos != nullptr;) {
        const CMonitorEntry* entry = static_cast<CMonitorEntry*>(monitors.GetNext(pos));
        if (entry == nullptr) continue;
        const DesktopRect& rc = entry->m_rcMonitor;
        const DesktopRect& work = entry->m_rcWork;
        runlog::Line("monitor %d: %s %d,%d,%d,%d (work area %d,%d,%d,%d)%s", ++number,
                     runlog::Ansi(entry->m_strDevice).c_str(), rc.left, rc.top, rc.right, rc.bottom, work.left,
                     work.top, work.right, work.bottom, (entry->m_dwFlags & MONITORINFOF_PRIMARY) ? ", primary" : "");
    }
    if (number == 0) runlog::Line("no monitor found");
    runlog::Line("desktop bounds %d,%d,%d,%d (%d x %d)", desktop.left, desktop.top, desktop.right, desktop.bottom,
                 desktop.right - desktop.left, desktop.bottom - desktop.top);
}
}  // namespace

CAutoCalApp::CAutoCalApp(elevation::StartElevatedFunction startElevated)
    : CWinApp(nullptr), m_controllerList(10), m_monitorList(10), m_pStartElevated(startElevated) {}

CAutoCalApp::~CAutoCalApp() = default;

BOOL CAutoCalApp::InitInstance() {
    if (IsAnotherRunUnderWay()) {
        ReportSecondInstanceEvent();
        return FALSE;
    }
    StartRunLog();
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
        runlog::ClosingLine("run-once value kept: the run ends beside the vendor's utility");
        WriteRunStatus(run_status::Outcome::kBesideVendorUtility, "the vendor's touch utility is running", 0, 0);
        ReportVendorUtilityEvent();
        return FALSE;
    }

    // Opened now, so that a run that later runs out of memory still reports.
    PrepareRunEvent();
    // Nothing may reach the runtime, which would show a message box at logon:
    // a run that cannot go on ends quietly, and the next logon tries again.
    try {
        LoadMessageTable();
        CollectMonitors();
        LoadAppearance();
        if (!BindDriverLibrary()) return FALSE;
        RefreshControllers();
        if (HandOverToElevatedStart()) return FALSE;
        ApplyDesktopMapping();
        StartCalibrationSequence();
        RunCalibrationLoop();
        WaitForCalibrationWindow();
        FinishRun();
    } catch (const std::bad_alloc&) {
        EndFailedRun("the run failed: out of memory");
    } catch (...) {
        EndFailedRun("the run failed: an unexpected error");
    }
    return FALSE;
}

// Everything the event needs was made before (the event source opened before
// the run's steps, the event itself on the stack): nothing here allocates.
void CAutoCalApp::EndFailedRun(const char* why) {
    m_nExitCode = kExitRunFailed;
    runlog::ClosingLine("%s; the run-once value stays", why);
    if (m_bRunEventReported) return;
    m_bRunEventReported = true;
    RunSummary summary = SummarizeRun();
    summary.runOnceKeptBecause = why;
    summary.rights = m_szRights[0] != '\0' ? m_szRights : nullptr;
    WriteRunStatus(run_status::Outcome::kRunFailed, why, 0, 0);
    ReportRunEvent(summary);
}

int CAutoCalApp::ExitInstance() {
    m_calibrationLoop.WaitForCompletionsUnderWay();
    ClearControllers();
    ClearMonitors();
    CWinApp::ExitInstance();
    runlog::ClosingLine("exit code %d", m_nExitCode);
    runlog::Close();
    // Last: an elevated start that waits for this run begins only now.
    m_hRunMutex.Close();
    return m_nExitCode;
}

// The log file is the other run's: why this one ends goes to the debugger only.
bool CAutoCalApp::IsAnotherRunUnderWay() {
    // The elevated start of a run that handed over waits, bounded, for that
    // run to end (its mutex may not be opened when the prompt gave another
    // user's credentials); any other start finding a run under way ends at once.
    const DWORD waitLimit = elevation::IsElevatedStart() ? elevation::kHandOverWaitMs : 0;
    const DWORD waitStart = GetTickCount();
    DWORD error = ERROR_SUCCESS;
    HANDLE mutex = nullptr;
    for (;;) {
        SetLastError(ERROR_SUCCESS);
        mutex = CreateMutexA(nullptr, FALSE, kRunMutexName);
        error = GetLastError();
        const bool underWay = error == ERROR_ALREADY_EXISTS || error == ERROR_ACCESS_DENIED;
        if (!underWay || GetTickCount() - waitStart >= waitLimit) break;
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
    runlog::Open();
    wchar_t program[MAX_PATH + 1] = L"";
    if (GetModuleFileNameW(nullptr, program, MAX_PATH) != 0)
        runlog::Line("Bremtide %s, program %s", BREMTIDE_VERSION_TEXT, runlog::Utf8(program).c_str());
    else
        runlog::Line("Bremtide %s, program path unknown (error %lu)", BREMTIDE_VERSION_TEXT, GetLastError());
    wchar_t folder[MAX_PATH + 1] = L"";
    const DWORD length = GetCurrentDirectoryW(MAX_PATH + 1, folder);
    if (length != 0 && length <= MAX_PATH)
        runlog::Line("current folder %s", runlog::Utf8(folder).c_str());
    else
        runlog::Line("current folder unknown (error %lu)", length == 0 ? GetLastError() : ERROR_BUFFER_OVERFLOW);
    if (!m_hRunMutex.IsOpen())
        runlog::Line("single-instance mutex %s cannot be made (error %lu%s): the run goes on without it",
                     kRunMutexName, m_dwRunMutexError,
                     m_dwRunMutexError == ERROR_INVALID_HANDLE ? ": its name is held by an object of another type" : "");
}

void CAutoCalApp::ReadRegistrySettings(RegistrySettings* settings) {
    settings::ReadRegistrySettings(*settings);
}

unsigned CAutoCalApp::LanguageIndexOf(DWORD languageId) {
    return languageId > kHighestLanguageIndex ? 0 : languageId;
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
    const controller::DriverBinding binding = controller::BindDriverLibrary();
    if (binding.Bound()) return true;
    if (binding.error == ERROR_PROC_NOT_FOUND)
        std::snprintf(m_szRunFailure, sizeof m_szRunFailure,
                      "the driver library %s lacks operation %u of its table (error 127)",
                      controller::kDriverLibraryName, binding.missingOrdinal);
    else
        std::snprintf(m_szRunFailure, sizeof m_szRunFailure, "the driver library %s cannot be loaded (error %lu)%s",
                      controller::kDriverLibraryName, static_cast<unsigned long>(binding.error),
                      binding.error == ERROR_MOD_NOT_FOUND ? ": it is missing; the driver package installs it" : "");
    runlog::Line("%s: no controller can be reached, the run ends here", m_szRunFailure);
    runlog::ClosingLine("run-once value kept: %s; the next logon runs the tool again", m_szRunFailure);
    m_bRunEventReported = true;
    RunSummary summary = SummarizeRun();
    summary.runOnceKeptBecause = m_szRunFailure;
    WriteRunStatus(run_status::Outcome::kNoDriverLibrary, m_szRunFailure, 0, 0);
    ReportRunEvent(summary);
    return false;
}

void CAutoCalApp::RefreshControllers() {
    ClearControllers();
    m_dropped.clear();
    m_nReported = controller::EnumerateControllers(m_controllerList, &m_dropped);
    if (m_controllerList.IsEmpty()) runlog::Line("no controller found");
}

// At shut-down the calibration loop has waited for the completions under
// way; any later one leaves the controllers alone.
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
        CTouchController* found = static_cast<CTouchController*>(m_controllerList.GetNext(pos));
        if (found != nullptr) found->WriteMapRect(desktop);
    }
}

void CAutoCalApp::ClearMonitors() {
    display::ClearMonitors(m_monitorList);
}

void CAutoCalApp::StartCalibrationSequence() {
    m_calibrationLoop.Start(m_controllerList);
}

void CAutoCalApp::RunCalibrationLoop() {
    m_calibrationLoop.Run();
}

void CAutoCalApp::WaitForCalibrationWindow() {
    m_calibrationLoop.WaitForCalibrationWindow();
}

RunSummary CAutoCalApp::SummarizeRun() const {
    return m_calibrationLoop.Summarize(m_nReported);
}

void CAutoCalApp::FinishRun() {
    RunSummary summary = SummarizeRun();
    summary.runOnceKeptBecause = RunOnceValueStaysBecause(summary, m_calibrationLoop.HasEnded());
    if (summary.runOnceKeptBecause == nullptr) {
        summary.runOnceRemoved = RemoveRunOnceValue();
        if (!summary.runOnceRemoved) summary.runOnceKeptBecause = "it cannot be removed";
    }
    runlog::ClosingLine("controllers: %d reported, %d dropped at discovery, %d asked for calibration, %d calibrated "
                        "and recorded, %d calibrated but not recorded, %d ended without success, %d given up, "
                        "%d passed over, %d not asking",
                        summary.reported, summary.dropped, summary.asked, summary.calibrated, summary.notSaved,
                        summary.failed, summary.givenUp, summary.passedOver, summary.notAsked);
    if (summary.runOnceKeptBecause != nullptr)
        runlog::ClosingLine("run-once value kept: %s; the next logon runs the tool again", summary.runOnceKeptBecause);
    summary.rights = m_szRights[0] != '\0' ? m_szRights : nullptr;
    m_bRunEventReported = true;
    run_status::Outcome code = run_status::Outcome::kDone;
    if (summary.reported == 0)
        code = run_status::Outcome::kNoController;
    else if (summary.runOnceKeptBecause != nullptr || summary.notSaved > 0)
        code = run_status::Outcome::kNotDoneTriesLeft;
    WriteRunStatus(code, summary.runOnceKeptBecause != nullptr ? summary.runOnceKeptBecause : "", 0, 0);
    ReportRunEvent(summary);
}

bool CAutoCalApp::RemoveRunOnceValue() {
    return settings::RemoveRunOnceValue();
}
