// The application object: the whole run happens in InitInstance on the main
// thread, as a row of named steps (settings, monitors, controllers, mapping,
// the calibration sequence, the wait for the calibration window, the run-once
// value), and ExitInstance empties the lists. The work of each step belongs to
// the folder below that owns it; the members here hold the run's data.
#pragma once

#include <windows.h>

#include "../classlib/coblist.h"
#include "../classlib/cstring.h"
#include "../classlib/winapp.h"
#include "../controller/driver.h"
#include "../controller/touch_controller.h"
#include "../settings/appearance.h"
#include "../settings/message_table.h"
#include "../settings/registry_settings.h"
#include "calibration_sequencer.h"

class CAutoCalApp : public CWinApp {
public:
    CAutoCalApp();
    ~CAutoCalApp() override;

    BOOL InitInstance() override;
    int ExitInstance() override;

    // The steps of InitInstance, in their order.
    // Whether another instance runs now; else this one holds the run's mutex
    // until the process ends.
    bool IsAnotherRunUnderWay();
    // This run's log, replacing the last one's, starting with what and where it is.
    void StartRunLog();
    void ReadRegistrySettings(RegistrySettings* settings);
    // The run's language index for a stored LanguageID.
    static unsigned LanguageIndexOf(DWORD languageId);
    // Whether Window names the vendor's running utility, by its MagicNo.
    static bool IsVendorUtilityRunning(const RegistrySettings& settings);
    // The lock and the thread whose loop the sequence ends.
    void PrepareRun();
    // Running out of memory in the message table or the appearance leaves
    // their defaults: the calibration needs neither.
    void LoadMessageTable();
    // The monitor list and the desktop bounds, under the wait cursor.
    void CollectMonitors();
    void LoadAppearance();
    void RefreshControllers();
    void ApplyDesktopMapping();
    // The cursor at the head of the list and the first calibration started.
    void StartCalibrationSequence();
    void RunCalibrationLoop();
    void WaitForCalibrationWindow();
    // The run-once value, unless a controller that asked was passed over.
    void FinishRun();

    void ClearControllers();
    void ClearMonitors();
    // Whether the value is gone from every view of the Run key.
    bool RemoveRunOnceValue();

    // The calibration sequencer (calibration_sequencer.cpp).
    void AdvanceCalibration();
    void OnSequencerTick();
    // Starts the current controller's calibration (the lock is held).
    void StartCurrentCalibration();
    // Whether a completion is the end of the calibration under way; it then
    // is no longer under way. Any thread may ask.
    bool TakeCalibrationEnd(const CalDoneInfo* info);
    // Gives up the calibration under way once no calibration window has
    // existed for the grace period.
    void WatchStartedCalibration(DWORD now);
    // The next step, for the main thread's loop: marked pending, then posted
    // as a thread message. The loop takes the step only while it is pending.
    void RequestAdvanceOnMainThread();
    // Posts again a pending step whose message no longer waits in the queue:
    // a message loop other than ours (the driver library's, a dialog's)
    // dispatches thread messages to no one, and the step would be lost. The
    // same loop may take the quit request without handing it on.
    void RepostLostSteps();
    // The end of the sequence: the quit request (WM_QUIT) for the main thread's loop.
    void RequestQuit();

    CObList m_controllerList;
    CObList m_monitorList;
    CTouchController* m_pCurrentController = nullptr;
    CMessageTable m_messageTable;
    unsigned m_nLanguage = 0;
    RECT m_rcDesktop = {};
    CRITICAL_SECTION m_lock;
    AppearanceSettings m_appearance;
    POSITION m_posCursor = nullptr;

    // The run's own state. The single-instance exit leaves before the lock is
    // made; the sequence ends the main thread's loop and hands completions of
    // other threads to it; and the run must know whether it passed over a
    // controller that asked, since the run-once value then stays.
    bool m_bLockInitialized = false;
    HANDLE m_hRunMutex = nullptr;        // one run at a time; held until the process ends
    DWORD m_dwRunMutexError = 0;         // why it could not be made, for the log
    DWORD m_dwMainThreadId = 0;
    int m_nExitCode = 0;
    bool m_bPassedOverController = false;

    // The sequencer: a busy controller being waited on (its position), the
    // busy time spent of the run's budget, and the calibration under way,
    // whose end the library has not reported yet.
    POSITION m_posBusy = nullptr;
    bool m_bAskingBusyAgain = false;
    DWORD m_dwBusyAskedAt = 0;
    DWORD m_dwBusyWaitedMs = 0;
    volatile LONG m_bAwaitingEnd = 0;
    volatile DRVHANDLE m_hAwaitedDevice = kDrvNoHandle;
    LONG m_nCalibrationsStarted = 0;
    DWORD m_dwNoWindowSince = 0;
    volatile LONG m_bAdvancePending = 0;
    bool m_bQuitRequested = false;
    bool m_bSequenceEnded = false;       // not so when someone else's quit request ended the loop

    // Time bounds of the run; tests shorten them.
    DWORD m_dwBusyBudgetMs = kBusyBudgetMs;
    DWORD m_dwGiveUpWithoutWindowMs = kGiveUpWithoutWindowMs;
    DWORD m_dwSettleAfterWindowMs = kSettleAfterWindowMs;
};

// The driver library's enumeration callback: the controller joins the list of
// the application object `context`. 1 when it was kept.
int DRVAPI OnControllerFound(void* context, const char* devicePath, std::int32_t reserved);
