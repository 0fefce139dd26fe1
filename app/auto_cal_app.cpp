#include "auto_cal_app.h"

namespace {
const char kCalibrationWindowClass[] = "Corvan4PtCalibration";
const unsigned kHighestLanguageIndex = 17;
}  // namespace

CAutoCalApp::CAutoCalApp() : CWinApp(nullptr), m_controllerList(10), m_monitorList(10) {}

// The lock is never deleted: it lives until the process ends.
CAutoCalApp::~CAutoCalApp() = default;

BOOL CAutoCalApp::InitInstance() {
    RegistrySettings settings = {0, 0, 0};
    ReadRegistrySettings(&settings, FALSE);
    m_nLanguage = settings.dwLanguageID > kHighestLanguageIndex ? 0 : settings.dwLanguageID;

    // The vendor's main utility is running: leave before anything is touched.
    HWND utility = reinterpret_cast<HWND>(static_cast<UINT_PTR>(settings.dwWindow));
    if (IsWindow(utility) &&
        static_cast<DWORD>(GetWindowLongA(utility, GWL_USERDATA)) == settings.dwMagicNo)
        return FALSE;

    InitializeCriticalSection(&m_lock);
    m_bLockInitialized = true;
    m_dwMainThreadId = GetCurrentThreadId();
    m_messageTable.SetLanguage(m_nLanguage);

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

    while (FindWindowA(kCalibrationWindowClass, nullptr) != nullptr) Sleep(200);
    Sleep(500);
    RemoveRunOnceValue();
    return FALSE;
}

int CAutoCalApp::ExitInstance() {
    ClearControllers();
    ClearMonitors();
    return CWinApp::ExitInstance();
}

void CAutoCalApp::RunCalibrationLoop() {
    MSG msg;
    for (;;) {
        RepostLostSteps();
        const BOOL got = GetMessageA(&msg, nullptr, 0, 0);
        if (got == 0 || got == -1) break;
        // A step's message may come twice (posted again above); it runs once.
        if (msg.hwnd == nullptr && msg.message == kMsgRetryBusyController) {
            if (InterlockedExchange(&m_bBusyRetryPending, 0) != 0) OnBusyRetry();
            continue;
        }
        if (msg.hwnd == nullptr && msg.message == kMsgAdvanceCalibration) {
            if (InterlockedExchange(&m_bAdvancePending, 0) != 0) AdvanceCalibration();
            continue;
        }
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    m_bQuitRequested = false;  // this loop has taken it
}
