#include "auto_cal_app.h"

#include <new>

namespace {
const unsigned kHighestLanguageIndex = 17;
// One run at a time on the machine: the Run key and an installer may start
// the tool together.
const char kRunMutexName[] = "Global\\BremtideCalibrationRun";

// Dispatches the main thread's messages for `ms` milliseconds. The sequence
// has ended: a quit request is already taken, and a thread message of the
// sequencer goes to no one.
void DispatchMessagesFor(DWORD ms) {
    const DWORD start = GetTickCount();
    for (;;) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) continue;
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        const DWORD elapsed = GetTickCount() - start;
        if (elapsed >= ms) return;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, ms - elapsed, QS_ALLINPUT);
    }
}
}  // namespace

CAutoCalApp::CAutoCalApp() : CWinApp(nullptr), m_controllerList(10), m_monitorList(10) {}

// The lock is never deleted: it lives until the process ends.
CAutoCalApp::~CAutoCalApp() {
    if (m_hRunMutex != nullptr) CloseHandle(m_hRunMutex);
}

BOOL CAutoCalApp::InitInstance() {
    // A second instance leaves before anything is read or touched. A mutex
    // that exists but may not be opened belongs to a run of another user.
    SetLastError(ERROR_SUCCESS);
    m_hRunMutex = CreateMutexA(nullptr, FALSE, kRunMutexName);
    const DWORD mutexError = GetLastError();
    if (mutexError == ERROR_ALREADY_EXISTS || mutexError == ERROR_ACCESS_DENIED) return FALSE;

    RegistrySettings settings = {0, 0, 0};
    ReadRegistrySettings(&settings, FALSE);
    m_nLanguage = settings.dwLanguageID > kHighestLanguageIndex ? 0 : settings.dwLanguageID;

    // The vendor's main utility is running: leave before anything is touched.
    // A MagicNo of 0 is what this tool itself writes when the value is
    // missing, and what every window without user data carries: it names no one.
    HWND utility = reinterpret_cast<HWND>(static_cast<UINT_PTR>(settings.dwWindow));
    if (settings.dwMagicNo != 0 && IsWindow(utility) &&
        static_cast<DWORD>(GetWindowLongA(utility, GWL_USERDATA)) == settings.dwMagicNo)
        return FALSE;

    InitializeCriticalSection(&m_lock);
    m_bLockInitialized = true;
    m_dwMainThreadId = GetCurrentThreadId();
    // Nothing may reach the runtime, which would show a message box at logon:
    // a run that cannot go on ends quietly, and the next logon tries again.
    try {
        RunCalibrations();
    } catch (...) {
        m_nExitCode = kExitRunFailed;
    }
    return FALSE;
}

void CAutoCalApp::RunCalibrations() {
    LoadMessageTable();

    BeginWaitCursor();
    EnumerateMonitors();
    ComputeDesktopBounds();
    EndWaitCursor();

    LoadAppearance();
    RefreshControllers();
    ApplyDesktopMapping();

    // Make sure this thread has its message queue before anything is posted to it.
    MSG msg;
    PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
    m_posCursor = m_controllerList.GetHeadPosition();
    AdvanceCalibration();
    RunCalibrationLoop();

    WaitForCalibrationWindow();
    // A controller that asked and was passed over, or a sequence that did not
    // reach its end, is calibrated at the next logon.
    if (m_bSequenceEnded && !m_bPassedOverController) RemoveRunOnceValue();
}

void CAutoCalApp::LoadMessageTable() {
    try {
        m_messageTable.SetLanguage(m_nLanguage);
    } catch (const std::bad_alloc&) {
        // Nothing shows the texts during the run; the slots read so far stay.
    }
}

int CAutoCalApp::ExitInstance() {
    ClearControllers();
    ClearMonitors();
    CWinApp::ExitInstance();
    return m_nExitCode;
}

void CAutoCalApp::WaitForCalibrationWindow() {
    while (FindWindowA(kCalibrationWindowClass, nullptr) != nullptr) DispatchMessagesFor(kWindowPollMs);
    DispatchMessagesFor(m_dwSettleAfterWindowMs);
}

void CAutoCalApp::RunCalibrationLoop() {
    // A thread timer: its ticks come again however often another message
    // loop takes one, so nothing that hangs on them can be lost.
    const UINT_PTR tick = SetTimer(nullptr, 0, kSequencerTickMs, nullptr);
    MSG msg;
    for (;;) {
        RepostLostSteps();
        const BOOL got = GetMessageA(&msg, nullptr, 0, 0);
        if (got == 0 || got == -1) break;
        if (msg.hwnd == nullptr && msg.message == WM_TIMER && msg.wParam == tick) {
            OnSequencerTick();
            continue;
        }
        // A step's message may come twice (posted again above); it runs once.
        if (msg.hwnd == nullptr && msg.message == kMsgAdvanceCalibration) {
            if (InterlockedExchange(&m_bAdvancePending, 0) != 0) AdvanceCalibration();
            continue;
        }
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    if (tick != 0) KillTimer(nullptr, tick);
    m_bQuitRequested = false;  // this loop has taken it
}
