// The application object: the whole run happens in InitInstance on the main
// thread, as a row of named steps (settings, monitors, controllers, mapping,
// the calibration sequence, the wait for the calibration window, the run-once
// value), and ExitInstance empties the lists. The work of each step belongs to
// the folder below that owns it; the members here hold the run's data.
#pragma once

#include <windows.h>

#include "../classlib/coblist.h"
#include "../classlib/cstring.h"
#include "../classlib/desktop_rect.h"
#include "../classlib/scoped_win.h"
#include "../classlib/winapp.h"
#include "../controller/driver_types.h"
#include "../controller/touch_controller.h"
#include "../settings/appearance.h"
#include "../settings/message_table.h"
#include "../settings/registry_settings.h"
#include "calibration_loop.h"
#include "run_summary.h"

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
    // Running out of memory in the message table or the appearance leaves
    // their defaults: the calibration needs neither.
    void LoadMessageTable();
    // The monitor list and the desktop bounds, under the wait cursor.
    void CollectMonitors();
    void LoadAppearance();
    void RefreshControllers();
    void ApplyDesktopMapping();
    // The calibration loop over the controller list, from its head, and its first step.
    void StartCalibrationSequence();
    // The main thread's loop until the sequence has ended.
    void RunCalibrationLoop();
    // At most the loop's bound while a calibration window exists, then the
    // settling pause.
    void WaitForCalibrationWindow();
    // The summary and the run-once value: removed only when the job is done.
    void FinishRun();
    // The outcome counts of this run.
    RunSummary SummarizeRun() const;

    void ClearControllers();
    void ClearMonitors();
    // Whether the value is gone from every view of the Run key.
    bool RemoveRunOnceValue();

private:
    // Tests stage and read the run's data through it.
    friend struct AutoCalAppProbe;

    // Everything here is the main thread's: completions of the library's
    // threads reach only the calibration loop, which has a lock of its own.
    CObList m_controllerList;
    CObList m_monitorList;
    CMessageTable m_messageTable;
    unsigned m_nLanguage = 0;
    DesktopRect m_rcDesktop = {};
    AppearanceSettings m_appearance;
    CCalibrationLoop m_calibrationLoop;

    // The run's own state.
    CScopedHandle m_hRunMutex;           // one run at a time; held until the process ends
    DWORD m_dwRunMutexError = 0;         // why it could not be made, for the log
    int m_nExitCode = 0;
    int m_nReported = 0;                 // controllers the library reported, kept or not
};
