// The application object: the whole run happens in InitInstance on the main
// thread (settings, monitors, controllers, mapping, the calibration sequence,
// the wait for the calibration window, the run-once value), and ExitInstance
// empties the lists.
#pragma once

#include <windows.h>

#include "../classlib/coblist.h"
#include "../classlib/cstring.h"
#include "../classlib/winapp.h"
#include "../controller/driver.h"
#include "../controller/touch_controller.h"
#include "../settings/message_table.h"
#include "calibration_sequencer.h"

// The three registry settings, in this order.
struct RegistrySettings {
    DWORD dwLanguageID;
    DWORD dwWindow;
    DWORD dwMagicNo;
};

class CAutoCalApp : public CWinApp {
public:
    CAutoCalApp();
    ~CAutoCalApp() override;

    BOOL InitInstance() override;
    int ExitInstance() override;

    // The calibration sequencer.
    void AdvanceCalibration();
    // Controller discovery.
    void RefreshControllers();
    void ClearControllers();
    // Monitors, desktop bounds and the mapping onto every controller.
    BOOL EnumerateMonitors();
    void ComputeDesktopBounds();
    void ApplyDesktopMapping();
    void ClearMonitors();
    // Appearance settings and the profile text.
    void LoadAppearance();
    // Registry settings and the run-once value.
    BOOL ReadRegistrySettings(RegistrySettings* settings, BOOL write);
    void GetSettingDword(const char* name, DWORD* value, DWORD defaultValue);
    void SetSettingDword(const char* name, DWORD value);
    void RemoveRunOnceValue();

    // The run after the registry settings and the single-instance checks:
    // start-up, the calibration sequence and the wait for the window.
    void RunCalibrations();
    // The steps the calibration does not need: running out of memory in one
    // leaves its defaults, and the run goes on.
    void LoadMessageTable();

    // Runs the message loop until the quit request. The loop also carries the
    // sequencer's own steps: a thread timer's tick (asking a busy controller
    // again, watching a started calibration), and a completion that the
    // driver library reported on another thread.
    void RunCalibrationLoop();
    void OnSequencerTick();
    // Starts the current controller's calibration (the lock is held).
    void StartCurrentCalibration();
    // Whether a completion is the end of the calibration under way; it then
    // is no longer under way. Any thread may ask.
    bool TakeCalibrationEnd(const CalDoneInfo* info);
    // Gives up the calibration under way once no calibration window has
    // existed for the grace period.
    void WatchStartedCalibration(DWORD now);
    // A step for the main thread's loop: marked pending, then posted as a
    // thread message. The loop does a step only while it is pending.
    void RequestMainThreadStep(volatile LONG* pending, UINT message);
    // Posts again a pending step whose message no longer waits in the queue:
    // a message loop other than ours (the driver library's, a dialog's)
    // dispatches thread messages to no one, and the step would be lost. The
    // same loop may take the quit request without handing it on.
    void RepostLostSteps();
    // The end of the sequence: the quit request (WM_QUIT) for the main thread's loop.
    void RequestQuit();
    // After the loop: waits while a calibration window exists, then a pause,
    // dispatching the main thread's messages all the while.
    void WaitForCalibrationWindow();

    CObList m_controllerList;
    CObList m_monitorList;
    CTouchController* m_pCurrentController = nullptr;
    CMessageTable m_messageTable;
    unsigned m_nLanguage = 0;
    RECT m_rcDesktop = {};
    CRITICAL_SECTION m_lock;
    CString m_strTitle;
    CString m_strAboutBitmap;
    CString m_strMainBitmap;
    CString m_strURL;
    CString m_strProfile;
    CString m_strProfileText;
    CString m_strCoCopyright;
    HBITMAP m_hAboutBitmap = nullptr;
    HBITMAP m_hMainBitmap = nullptr;
    int m_bAboutBitmapLoaded = 0;
    int m_bMainBitmapLoaded = 0;
    int m_bHasCoCopyright = 0;
    POSITION m_posCursor = nullptr;

    // The run's own state. The single-instance exit leaves before the lock is
    // made; the sequence ends the main thread's loop and hands completions of
    // other threads to it; and the run must know whether it passed over a
    // controller that asked, since the run-once value then stays.
    bool m_bLockInitialized = false;
    HANDLE m_hRunMutex = nullptr;        // one run at a time; held until the process ends
    DWORD m_dwMainThreadId = 0;
    int m_nExitCode = 0;
    bool m_bPassedOverController = false;

    // The sequencer: a busy controller being waited on (its position), the
    // busy time spent of the run's budget, and the calibration under way,
    // whose end the library has not reported yet.
    POSITION m_posBusy = nullptr;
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

// The driver library's callbacks.
int DRVAPI OnControllerFound(void* context, const char* devicePath, std::int32_t reserved);
int DRVAPI OnCalibrationDone(void* context, std::int32_t reserved, const CalDoneInfo* info);

// The calibration record: the block and table of the controller `h`, 264 bytes.
const char kCalibrationRecordPath[] = "C:\\Windows\\qlCalData.txt";
int WriteCalibrationRecord(DRVHANDLE h);
// Where WriteCalibrationRecord writes: the fixed path unless a test moved it.
// The shipped program never calls this.
void SetCalibrationRecordPathForTests(const char* path);
