// The application object: the whole run happens in InitInstance on the main
// thread, which walks one table of named steps in the run's order (settings,
// monitors, controllers, mapping, the calibration sequence, the wait for the
// calibration window, the run's end), and ExitInstance empties the lists. The work of each step belongs to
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
#include "run_end_event.h"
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

    // The run InitInstance makes: its steps, one after another, in the run's
    // order, `hook` (if any) told as each begins and as it has ended, on the
    // thread that runs it. The bench times the steps with it.
    typedef void (*StepHook)(void* context, const char* step, const char* what, bool ended);
    void RunSteps(StepHook hook, void* context);

    // The parts of the run that tests drive one at a time.
    void RefreshControllers();
    void ApplyDesktopMapping();
    // The calibration loop over the controller list, from its head, and its first step.
    void StartCalibrationSequence();
    // The main thread's loop until the sequence has ended.
    void RunCalibrationLoop();
    // At most the loop's bound while a calibration window exists, then the
    // settling pause.
    void WaitForCalibrationWindow();
    // The completions still under way, waited for within their bound, so
    // that the outcome counts what they came to; later ones save nothing.
    void WaitForCompletionsUnderWay();
    // The outcome counts of this run.
    RunSummary SummarizeRun() const;
    void ClearControllers();
    // The run's language index for a stored LanguageID.
    static unsigned LanguageIndexOf(DWORD languageId);

private:
    // One step of the run: a name for the bench's figures, what it does, and
    // the member that does it: one that always goes on, or one that may end
    // the run (and then has ended it: false).
    struct Step {
        const char* name;
        const char* what;
        void (CAutoCalApp::*run)();
        bool (CAutoCalApp::*runOrEnd)();
        // A step that only reads files (never one that may end the run): it
        // runs on a thread of its own beside the step of the main thread
        // among its neighbours (read_steps.cpp).
        bool readsOnly = false;
    };
    // The checks, which end a run that is to touch nothing; then the job, of
    // which nothing may reach the runtime.
    static const Step kChecks[];
    static const Step kJob[];
    // False when a step ended the run.
    bool WalkSteps(const Step* steps, size_t count, StepHook hook, void* context);
    bool RunStep(const Step& step, StepHook hook, void* context);
    // The steps that only read, on a thread of their own made first, beside
    // the one step of the main thread among them; the run goes on once both
    // are done, or once the reads have outlasted their bound. Each step's
    // lines are held and written in the steps' order.
    struct ReadsBeside;
    void RunBeside(const Step* steps, size_t count, StepHook hook, void* context);
    static DWORD WINAPI RunReads(void* reads);

    // The steps, in their order, and what they use.
    void KeepSystemDialogsAway();
    // Which start this is (the marker, and what the token says), and whether
    // its session is the console's.
    bool CheckSession();
    void FindStartAndSession();
    // The elevated start waits for the start that handed over to end; when
    // it did not end within the bound this start does nothing.
    bool WaitForStartThatHandedOver();
    // Unless another instance runs now, this one holds the run's mutex until
    // the process ends.
    bool TakeRunMutex();
    bool IsAnotherRunUnderWay();
    // This run's log, starting with what and where it is, why the run goes
    // on without its mutex when it does, and a marker that names no start
    // handing over to this one.
    void StartRunLogOfThisRun();
    void StartRunLog();
    void LogRunMutex();
    void LogMarkerOfNoHandOver();
    // The registry settings and the language index; the run ends when
    // Window names the vendor's running utility, by its MagicNo.
    bool ReadRegistrySettings();
    static bool IsVendorUtilityRunning(const RegistrySettings& settings);
    void PrepareRunEvent();
    // Before the first call that can hang or crash: records this run as
    // under way where it may, counts a run found there that never reached its
    // end, and ends the run when the tries allowed are spent
    // (run_tries_step.cpp).
    bool BeginTries();
    // Running out of memory in the message table or the appearance leaves
    // their defaults: the calibration needs neither.
    void LoadMessageTable();
    // The monitor list and the desktop bounds, under the wait cursor.
    void CollectMonitors();
    void LoadAppearance();
    // The driver library, bound before the first driver call. Without it (or
    // with an operation of the table missing) the run ends here.
    bool BindDriverLibrary();
    // The loop; a run that handed its job over ends there.
    bool RunSequenceToItsEnd();
    void EndSequenceRun();

    // Just before the run's first calibration: the rights, found by trying;
    // where they lack, the prompt, once, in front of a window of the run's
    // own. True when the elevated start is under way: this run then
    // calibrates nothing, closes its controllers and hands over.
    static bool BeforeFirstCalibration(void* app);
    bool HandOverToElevatedStart();
    // The one end of every run: what the run found decides the run-once
    // value, the count of tries, the status, the log's closing lines and the
    // one event (run_end_step.cpp).
    void EndRun(run_end::RunEnd end);
    // Writes a run's status in the registry; what became of it, for the event.
    std::string WriteRunStatus(run_status::Code code, const std::string& notDoneBecause,
                               const run_status::UtcTime& endedAt, unsigned long triesUsed, unsigned long triesAllowed,
                               const std::vector<std::string>& controllers, const std::string& runLog);
    // One line a controller reported: the kept ones in the order found, then those dropped.
    std::vector<std::string> StatusControllerLines() const;
    void ClearMonitors();
    // Whether the value is gone from every view of the Run key.
    bool RemoveRunOnceValue();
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
    // The texts and the appearance, which the reads' thread fills: left to
    // that thread, and never freed, when it outlasts its bound.
    struct Texts {
        CMessageTable messageTable;
        AppearanceSettings appearance;
    };
    Texts* m_pTexts = nullptr;
    bool m_bTextsLeftToTheReads = false;
    unsigned m_nLanguage = 0;
    DesktopRect m_rcDesktop = {};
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
    CRunEventSource m_eventSource;  // prepared before the first step that may run out of memory
    elevation::ElevatedStartMark m_mark;
    DWORD m_dwMarkerProofError = ERROR_SUCCESS;  // the process it names gave no proof of a hand-over: why
    // What the run found.
    run_end::RunFindings m_run;
    // Memory kept for the run's end: given back when the run ran out of it,
    // so that its end can still be described.
    char* m_pMemoryReserve = nullptr;
    // Elevation: how the run starts the program elevated (none: it does not),
    // and how long it waits for the prompt's answer.
    elevation::StartElevatedFunction m_pStartElevated = nullptr;
    DWORD m_dwPromptAnswerLimitMs = elevation::kPromptAnswerLimitMs;
    bool m_bPromptAsked = false;
    FindSessionFunction m_pFindSession = nullptr;
};
