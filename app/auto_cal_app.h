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

    // Runs the message loop until the quit request. The loop also carries the
    // sequencer's own steps: asking a busy controller again, and a completion
    // that the driver library reported on another thread.
    void RunCalibrationLoop();
    void OnBusyRetry();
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

    // Ours, beyond the data model: whether m_lock exists (the single-instance
    // exit leaves before it is made), the thread whose loop the sequence
    // ends, and how often the current busy controller has been asked again.
    bool m_bLockInitialized = false;
    DWORD m_dwMainThreadId = 0;
    POSITION m_posBusy = nullptr;
    int m_nBusyRetries = 0;
    volatile LONG m_bBusyRetryPending = 0;
    volatile LONG m_bAdvancePending = 0;
    bool m_bQuitRequested = false;
};

// The sequencer's thread messages to the main thread.
const UINT kMsgRetryBusyController = WM_APP + 0x101;
const UINT kMsgAdvanceCalibration = WM_APP + 0x102;
// A busy first controller is asked again this often, this far apart, and then
// passed over, so that the run always ends.
const int kMaxBusyRetries = 30;
const DWORD kBusyRetryPauseMs = 100;

// The driver library's callbacks.
int DRVAPI OnControllerFound(void* context, const char* devicePath, std::int32_t reserved);
int DRVAPI OnCalibrationDone(void* context, std::int32_t reserved, const CalDoneInfo* info);

// The calibration record: the block and table of the controller `h`, 264 bytes.
const char kCalibrationRecordPath[] = "C:\\Windows\\qlCalData.txt";
int WriteCalibrationRecord(DRVHANDLE h);
// Where WriteCalibrationRecord writes: the fixed path unless a test moved it.
// The shipped program never calls this.
void SetCalibrationRecordPathForTests(const char* path);
