// The application object: the whole run happens in InitInstance on the main
// thread, as a row of named steps (settings, monitors, controllers, mapping,
// the calibration sequence, the wait for the calibration window, the run-once
// value), and ExitInstance empties the lists. The work of each step belongs to
// the folder below that owns it; the members here hold the run's data.
#pragma once

#include <windows.h>

#include "classlib/cstring.h"
#include "classlib/desktop_rect.h"
#include "classlib/scoped_win.h"
#include "classlib/winapp.h"
#include "controller/discovery.h"
#include "controller/driver_types.h"
#include "controller/touch_controller.h"
#include "display/monitor_entry.h"
#include "settings/account_tries.h"
#include "settings/appearance.h"
#include "settings/message_table.h"
#include "settings/registry_settings.h"
#include "calibration_loop.h"
#include "elevation.h"
#include "run_end_report.h"
#include "run_end_status.h"
#include "run_summary.h"
#include "system_dialogs.h"

// What the run's session is; a test gives its own.
typedef run_end::SessionFound (*FindSessionFunction)();
run_end::SessionFound FindThisSession();

class CAutoCalApp : public CWinApp {
public:
    // `startElevated` starts the program again with administrator rights; a
    // run without it (a test's) goes on with the rights it has.
    explicit CAutoCalApp(elevation::StartElevatedFunction startElevated = nullptr,
                         FindSessionFunction findSession = FindThisSession);
    ~CAutoCalApp() override;

    BOOL InitInstance() override;
    int ExitInstance() override;

    // The steps of InitInstance, in their order.
    // Which start this is (the marker, and what the token says), and whether
    // its session is the console's.
    void FindStartAndSession();
    // The elevated start waits for the start that handed over to end: false
    // when it did not end within the bound (this start then does nothing).
    bool WaitForStartThatHandedOver();
    // Whether another instance runs now; else this one holds the run's mutex
    // until the process ends.
    bool IsAnotherRunUnderWay();
    // This run's log, replacing the last one's, starting with what and where it is.
    void StartRunLog();
    // Why the run goes on without its mutex, when it does.
    void LogRunMutex();
    // A marker that names no start handing over to this one.
    void LogMarkerOfNoHandOver();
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
    // with an operation of the table missing) the run ends here.
    bool BindDriverLibrary();
    void RefreshControllers();
    void ApplyDesktopMapping();
    // The calibration loop over the controller list, from its head, and its first step.
    void StartCalibrationSequence();
    // The main thread's loop until the sequence has ended.
    void RunCalibrationLoop();
    // At most the loop's bound while a calibration window exists, then the
    // settling pause.
    void WaitForCalibrationWindow();
    // Just before the run's first calibration: the rights, found by trying;
    // where they lack, the prompt, once, in front of a window of the run's
    // own. True when the elevated start is under way: this run then
    // calibrates nothing, closes its controllers and hands over.
    bool HandOverToElevatedStart();
    // Before the first call that can hang or crash: records this run as
    // under way where it may, counts a run found there that never reached its
    // end, and ends the run when the tries allowed are spent. False when the
    // run has ended (run_tries_step.cpp).
    bool BeginTries();
    // The one end of every run: what the run found decides the run-once
    // value, the count of tries, the status, the log's closing lines and the
    // one event (run_end_step.cpp).
    void EndRun(run_end::RunEnd end);
    // The completions still under way, waited for within their bound, so
    // that the outcome counts what they came to; later ones save nothing.
    void WaitForCompletionsUnderWay();
    // The outcome counts of this run.
    RunSummary SummarizeRun() const;
    // The run's findings, and what its end reported (after EndRun).
    const run_end::RunFindings& Findings() const { return m_run; }
    const run_end::Report& EndReport() const { return m_report; }
    // Writes a run's status in the registry; what became of it, for the event.
    std::string WriteRunStatus(run_status::Outcome code, const std::string& notDoneBecause,
                               const run_status::UtcTime& endedAt, unsigned long triesUsed, unsigned long triesAllowed,
                               const std::vector<std::string>& controllers, const std::string& runLog);
    // One line a controller reported: the kept ones in the order found, then those dropped.
    std::vector<std::string> StatusControllerLines() const;

    void ClearControllers();
    void ClearMonitors();
    // Whether the value is gone from every view of the Run key.
    bool RemoveRunOnceValue();

private:
    static bool BeforeFirstCalibration(void* app);
    // EndRun's work, which may run out of memory; and the event of a run
    // whose end cannot be described for want of memory.
    void EndRunAsDecided();
    void EndRunWithoutMemory();
    bool BeginTriesAsFound();
    // The status and the event of a run found under way that never ended.
    void ReportPreviousRun(const run_end::StartDecision& start);
    // The count as the run's end report says, and the record of this run
    // under way removed.
    void CompleteTries(const run_end::TriesWrite& write);
    // This account's file: the count of logons without the rights, and this
    // run's record of being under way (or none).
    void WriteAccountTries(DWORD withoutRights, bool underWay);

    // Tests stage and read the run's data through it.
    friend struct AutoCalAppProbe;

    // Everything here is the main thread's: completions of the library's
    // threads reach only the calibration loop, which has a lock of its own.
    CControllerList m_controllerList;
    std::vector<controller::DroppedController> m_dropped;  // reported, and dropped at discovery
    CMonitorList m_monitorList;
    CMessageTable m_messageTable;
    unsigned m_nLanguage = 0;
    DesktopRect m_rcDesktop = {};
    AppearanceSettings m_appearance;
    CRecordPlace m_recordPlace;  // where the loop saves each success's record
    CCalibrationLoop m_calibrationLoop;

    // The run's own state.
    CScopedHandle m_hRunMutex;           // one run at a time; held until the process ends
    DWORD m_dwRunMutexError = 0;         // why it could not be made, for the log
    DWORD m_dwRunMutexWaitMs = 0;        // how long a run under way is waited for (0: not)
    int m_nReported = 0;                 // controllers the library reported, kept or not
    bool m_bRunEnded = false;            // one end, and one event, a run
    bool m_bTriesBegun = false;          // BeginTries ran: the run's end completes its record
    std::string m_underWaySince;         // when this run was recorded as under way
    settings::CAccountTriesFile m_accountTries;  // a run without the rights to the tool key: its count's file
    std::string m_toolKeyStamp;          // the tool key's stamp, which that count was written under
    bool m_bLogStarted = false;
    system_dialogs::Kept m_systemDialogs;
    elevation::ElevatedStartMark m_mark;
    DWORD m_dwMarkerProofError = ERROR_SUCCESS;  // the process it names gave no proof of a hand-over: why
    // What the run found, and what its end reported from it.
    run_end::RunFindings m_run;
    run_end::Report m_report;
    // Memory kept for the run's end: given back when the run ran out of it,
    // so that its end can still be described.
    char* m_pMemoryReserve = nullptr;
    // Elevation: how the run starts the program elevated (none: it does not),
    // and how long it waits for the prompt's answer.
    elevation::StartElevatedFunction m_pStartElevated = nullptr;
    DWORD m_dwPromptAnswerLimitMs = elevation::kPromptAnswerLimitMs;
    FindSessionFunction m_pFindSession = nullptr;
};
