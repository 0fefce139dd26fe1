// The application object: the whole run happens in InitInstance on the main
// thread, as a row of named steps (settings, monitors, controllers, mapping,
// the calibration sequence, the wait for the calibration window, the run-once
// value), and ExitInstance empties the lists. The work of each step belongs to
// the folder below that owns it; the members here hold the run's data.
#pragma once

#include <windows.h>

#include <vector>

#include "classlib/coblist.h"
#include "classlib/cstring.h"
#include "classlib/desktop_rect.h"
#include "classlib/scoped_win.h"
#include "classlib/winapp.h"
#include "controller/driver_types.h"
#include "controller/touch_controller.h"
#include "settings/appearance.h"
#include "settings/message_table.h"
#include "settings/registry_settings.h"
#include "calibration_sequencer.h"
#include "calibration_steps.h"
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
    // The sequence over the controller list, from its head, and its first step.
    void StartCalibrationSequence();
    // The main thread's loop until the sequence has ended (or a quit request
    // that is not the sequence's ends it).
    void RunCalibrationLoop();
    // At most kWindowWaitLimitMs while a calibration window exists, then the
    // settling pause.
    void WaitForCalibrationWindow();
    // The summary and the run-once value: removed only when the job is done.
    void FinishRun();
    // The outcome counts of this run.
    RunSummary SummarizeRun() const;
    const CCalibrationSequencer& Sequencer() const { return m_sequencer; }

    void ClearControllers();
    void ClearMonitors();
    // Whether the value is gone from every view of the Run key.
    bool RemoveRunOnceValue();

    // The calibration sequence (calibration_steps.cpp).
    // The next call of the sequence.
    void AdvanceCalibration();
    // A completion on the main thread: the sequencer takes it.
    void TakeCompletion(bool hasRecord, DRVHANDLE handle, bool success, bool recordSaved);
    // A completion of another thread, handed over to the main thread's loop.
    void HandOverCompletion(bool hasRecord, DRVHANDLE handle, bool success, bool recordSaved);
    void TakeHandedOverCompletions();
    void OnSequencerTick(DWORD now);
    // Shut-down waits, bounded, for a completion still saving its record.
    void WaitForCompletionsUnderWay();
    // Whether a completion may still use the driver library (not once
    // shut-down has begun); the caller then ends it with EndCompletion.
    bool BeginCompletion();
    void EndCompletion();

    CObList m_controllerList;
    CObList m_monitorList;
    CTouchController* m_pCurrentController = nullptr;
    CMessageTable m_messageTable;
    unsigned m_nLanguage = 0;
    DesktopRect m_rcDesktop = {};
    CRITICAL_SECTION m_lock;
    AppearanceSettings m_appearance;

    // The run's own state. The single-instance exit leaves before the lock is
    // made; the sequence ends the main thread's loop and hands completions of
    // other threads to it.
    bool m_bLockInitialized = false;
    CScopedHandle m_hRunMutex;           // one run at a time; held until the process ends
    DWORD m_dwRunMutexError = 0;         // why it could not be made, for the log
    DWORD m_dwMainThreadId = 0;
    int m_nExitCode = 0;
    int m_nReported = 0;                 // controllers the library reported, kept or not

    // Time bounds of the run; tests shorten them.
    SequencerBounds m_sequencerBounds;
    DWORD m_dwWindowWaitLimitMs = kWindowWaitLimitMs;
    DWORD m_dwSettleAfterWindowMs = kSettleAfterWindowMs;
    DWORD m_dwCompletionDrainMs = kCompletionDrainMs;

private:
    // One completion waiting for the main thread.
    struct HandedOverCompletion {
        bool hasRecord;
        DRVHANDLE handle;
        bool success;
        bool recordSaved;
    };

    // Does what the sequencer decides, handing each answer back, until it waits or ends.
    void Carry(SequencerStep step);
    void LogNote(const SequencerStep& step) const;
    void StartCalibration(int controller);
    void RequestQuit();
    // Whether any program's window of the calibration window class exists:
    // the library may show its window from a helper program.
    bool CalibrationWindowExists();
    CTouchController* SequenceController(int index) const { return m_sequenceControllers[static_cast<size_t>(index)]; }

    CCalibrationSequencer m_sequencer;
    std::vector<CTouchController*> m_sequenceControllers;  // the list, by index
    // Completions of other threads, room made before the sequence starts, so
    // that a callback never allocates.
    CRITICAL_SECTION m_handOverLock;
    std::vector<HandedOverCompletion> m_handedOver;
    // Completions under way, and a flag once the controllers are closing.
    volatile LONG m_completionState = 0;
    bool m_bToldWindowSearchFailure = false;
};
