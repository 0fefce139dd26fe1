// The application object: the whole run happens in InitInstance on the main
// thread, as a row of named steps (settings, monitors, controllers, mapping,
// the calibration sequence, the wait for the calibration window, the run-once
// value), and ExitInstance empties the lists. The work of each step belongs to
// the folder below that owns it; the members here hold the run's data.
#pragma once

#include <windows.h>

#include "classlib/coblist.h"
#include "classlib/cstring.h"
#include "classlib/desktop_rect.h"
#include "classlib/scoped_win.h"
#include "classlib/winapp.h"
#include "controller/discovery.h"
#include "controller/driver_types.h"
#include "controller/touch_controller.h"
#include "settings/appearance.h"
#include "settings/message_table.h"
#include "settings/registry_settings.h"
#include "calibration_loop.h"
#include "elevation.h"
#include "run_status.h"
#include "run_summary.h"

// The exit code of a run that failed (out of memory, an unexpected error); the
// run-once value then stays, so that the next logon tries again.
const int kExitRunFailed = 1;

class CAutoCalApp : public CWinApp {
public:
    // `startElevated` starts the program again with administrator rights; a
    // run without it (a test's) goes on with the rights it has.
    explicit CAutoCalApp(elevation::StartElevatedFunction startElevated = nullptr);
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
    // The driver library, bound before the first driver call. Without it (or
    // with an operation of the table missing) the run ends here, told in the
    // log and the event, and keeps the run-once value.
    bool BindDriverLibrary();
    void RefreshControllers();
    // A run that lacks the rights to save its work, with a controller that
    // asks for calibration, starts the program elevated (elevation.h): true
    // when that start is under way, the controllers are closed and this run
    // ends, writing no event (the elevated start writes the one event).
    bool HandOverToElevatedStart();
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
    // A run that ends on an exception: its log line and its event.
    void EndFailedRun(const char* why);
    // The outcome counts of this run.
    RunSummary SummarizeRun() const;
    // The last run's status in the registry: this run's (run_status_step.cpp).
    run_status::StatusWrite WriteRunStatus(run_status::Outcome outcome, const std::string& notDoneBecause,
                                           unsigned long triesUsed, unsigned long triesAllowed);
    // One line a controller reported: the kept ones in the order found, then those dropped.
    std::vector<std::string> StatusControllerLines() const;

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
    std::vector<controller::DroppedController> m_dropped;  // reported, and dropped at discovery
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
    bool m_bRunEventReported = false;    // one event a run, whichever way it ends
    // Why the run could not do its job, and what its rights came to, for the event.
    char m_szRunFailure[160] = "";
    char m_szRights[200] = "";
    // Elevation: how the run starts the program elevated (none: it does not),
    // and how long it waits for the prompt's answer.
    elevation::StartElevatedFunction m_pStartElevated = nullptr;
    DWORD m_dwPromptAnswerLimitMs = elevation::kPromptAnswerLimitMs;
};
