#include "auto_cal_app.h"

#include <new>

#include "../classlib/scoped_win.h"
#include "../controller/discovery.h"
#include "../display/desktop_mapping.h"
#include "../display/monitor_list.h"
#include "../runlog/run_log.h"

namespace {
// The vendor's language numbers run from 0 to 17 (17 names no language file
// of its own: the message table then stays as it is); anything above is no
// language and counts as the first, English.
const unsigned kHighestLanguageIndex = 17;
// One run at a time on the machine: the Run key and an installer may start
// the tool together.
const char kRunMutexName[] = "Global\\BremtideCalibrationRun";

void LogMonitors(CObList& monitors, const RECT& desktop) {
    int number = 0;
    for (POSITION pos = monitors.GetHeadPosition(); pos != nullptr;) {
        const CMonitorEntry* entry = static_cast<CMonitorEntry*>(monitors.GetNext(pos));
        if (entry == nullptr) continue;
        const RECT& rc = entry->m_rcMonitor;
        const RECT& work = entry->m_rcWork;
        runlog::Line("monitor %d: %s %ld,%ld,%ld,%ld (work area %ld,%ld,%ld,%ld)%s", ++number,
                     static_cast<const char*>(entry->m_strDevice), rc.left, rc.top, rc.right, rc.bottom, work.left,
                     work.top, work.right, work.bottom, (entry->m_dwFlags & MONITORINFOF_PRIMARY) ? ", primary" : "");
    }
    if (number == 0) runlog::Line("no monitor found");
    runlog::Line("desktop bounds %ld,%ld,%ld,%ld (%ld x %ld)", desktop.left, desktop.top, desktop.right,
                 desktop.bottom, desktop.right - desktop.left, desktop.bottom - desktop.top);
}
}  // namespace

CAutoCalApp::CAutoCalApp() : CWinApp(nullptr), m_controllerList(10), m_monitorList(10) {}

// The lock is never deleted: it lives until the process ends.
CAutoCalApp::~CAutoCalApp() {
    if (m_hRunMutex != nullptr) CloseHandle(m_hRunMutex);
}

BOOL CAutoCalApp::InitInstance() {
    if (IsAnotherRunUnderWay()) return FALSE;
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
        return FALSE;
    }

    PrepareRun();
    // Nothing may reach the runtime, which would show a message box at logon:
    // a run that cannot go on ends quietly, and the next logon tries again.
    try {
        LoadMessageTable();
        CollectMonitors();
        LoadAppearance();
        RefreshControllers();
        ApplyDesktopMapping();
        StartCalibrationSequence();
        RunCalibrationLoop();
        WaitForCalibrationWindow();
        FinishRun();
    } catch (const std::bad_alloc&) {
        m_nExitCode = kExitRunFailed;
        runlog::ClosingLine("the run failed: out of memory; the run-once value stays");
    } catch (...) {
        m_nExitCode = kExitRunFailed;
        runlog::ClosingLine("the run failed: an unexpected error; the run-once value stays");
    }
    return FALSE;
}

int CAutoCalApp::ExitInstance() {
    ClearControllers();
    ClearMonitors();
    CWinApp::ExitInstance();
    runlog::ClosingLine("exit code %d", m_nExitCode);
    runlog::Close();
    return m_nExitCode;
}

// The log file is the other run's: why this one ends goes to the debugger only.
bool CAutoCalApp::IsAnotherRunUnderWay() {
    SetLastError(ERROR_SUCCESS);
    m_hRunMutex = CreateMutexA(nullptr, FALSE, kRunMutexName);
    const DWORD error = GetLastError();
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
    if (m_hRunMutex == nullptr) m_dwRunMutexError = error;
    return false;
}

// What the run is and where it runs: the settings files are looked for in
// the current folder, which at logon is rarely the program's own.
void CAutoCalApp::StartRunLog() {
    runlog::Open();
    wchar_t program[MAX_PATH + 1] = L"";
    if (GetModuleFileNameW(nullptr, program, MAX_PATH) != 0)
        runlog::Line("Bremtide %s, program %s", BREMTIDE_VERSION, runlog::Utf8(program).c_str());
    else
        runlog::Line("Bremtide %s, program path unknown (error %lu)", BREMTIDE_VERSION, GetLastError());
    wchar_t folder[MAX_PATH + 1] = L"";
    const DWORD length = GetCurrentDirectoryW(MAX_PATH + 1, folder);
    if (length != 0 && length <= MAX_PATH)
        runlog::Line("current folder %s", runlog::Utf8(folder).c_str());
    else
        runlog::Line("current folder unknown (error %lu)", length == 0 ? GetLastError() : ERROR_BUFFER_OVERFLOW);
    if (m_hRunMutex == nullptr)
        runlog::Line("single-instance mutex %s cannot be made (error %lu%s): the run goes on without it",
                     kRunMutexName, m_dwRunMutexError,
                     m_dwRunMutexError == ERROR_INVALID_HANDLE ? ": its name is held by an object of another type" : "");
}

void CAutoCalApp::ReadRegistrySettings(RegistrySettings* settings) {
    if (settings::ReadRegistrySettings(*settings) == ERROR_ACCESS_DENIED)
        runlog::Line("no administrator rights: HKLM\\SOFTWARE\\Corvanel may only be read (error 5), so the record and "
                     "the run-once value cannot be written either and the tool runs again at the next logon; a "
                     "technician starts it with administrator rights (README, \"Deploying on Windows\")");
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

void CAutoCalApp::PrepareRun() {
    InitializeCriticalSection(&m_lock);
    m_bLockInitialized = true;
    m_dwMainThreadId = GetCurrentThreadId();
}

void CAutoCalApp::LoadMessageTable() {
    const char* name = CMessageTable::LanguageFileName(m_nLanguage);
    try {
        if (name == nullptr) {
            runlog::Line("language %u has no language file: the texts stay as they are", m_nLanguage);
            return;
        }
        CString path(name);
        CMessageTable::PrependAppDirectory(path);
        const bool read = m_messageTable.SetLanguage(m_nLanguage);
        runlog::Line("language file %s: %s%s", runlog::FullPath(path).c_str(),
                     read ? "read" : runlog::OpenFailure(m_messageTable.m_nOpenErrno).c_str(),
                     read ? "" : ", English texts");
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

void CAutoCalApp::RefreshControllers() {
    ClearControllers();
    CScopedLock lock(m_lock);
    DrvEnumControllers(0, this, OnControllerFound);
    if (m_controllerList.IsEmpty()) runlog::Line("no controller found");
}

void CAutoCalApp::ClearControllers() {
    // The single-instance exit reaches here before the lock exists; the list
    // is empty then and there is nothing to guard.
    if (!m_bLockInitialized) {
        m_pCurrentController = nullptr;
        return;
    }
    CScopedLock lock(m_lock);
    controller::DeleteControllers(m_controllerList);
    m_pCurrentController = nullptr;
}

void CAutoCalApp::ApplyDesktopMapping() {
    CScopedLock lock(m_lock);
    display::MapControllersOnto(m_controllerList, m_rcDesktop);
}

void CAutoCalApp::ClearMonitors() {
    display::ClearMonitors(m_monitorList);
}

void CAutoCalApp::StartCalibrationSequence() {
    // Make sure this thread has its message queue before anything is posted to it.
    MSG msg;
    PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
    m_posCursor = m_controllerList.GetHeadPosition();
    AdvanceCalibration();
}

void CAutoCalApp::FinishRun() {
    // A controller that asked and was passed over, or a sequence that did not
    // reach its end, is calibrated at the next logon.
    if (!m_bSequenceEnded)
        runlog::ClosingLine("run-once value kept: the calibration sequence did not reach its end");
    else if (m_bPassedOverController)
        runlog::ClosingLine("run-once value kept: a controller that asked for calibration was passed over");
    else if (!RemoveRunOnceValue())
        runlog::ClosingLine("run-once value kept: it cannot be removed, so the tool runs again at the next logon");
}

bool CAutoCalApp::RemoveRunOnceValue() {
    return settings::RemoveRunOnceValue();
}

int DRVAPI OnControllerFound(void* context, const char* devicePath, std::int32_t) {
    CAutoCalApp* app = static_cast<CAutoCalApp*>(context);
    if (app == nullptr) return 0;
    return controller::AddFoundController(app->m_controllerList, devicePath);
}
