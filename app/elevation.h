// Elevation for Windows with UAC. Windows starts the Run key's entries with
// standard rights, even an administrator's, and such a run can calibrate but
// can neither save the record in the Windows folder nor remove its value
// from the machine's Run key. A run that finds so by trying, just before its
// first calibration, starts this program once more with administrator rights
// (Windows' consent or credentials prompt, which the person at the screen
// answers) and hands the job over to that start, which begins only once this
// one has ended.
#pragma once

#include <windows.h>

#include "classlib/scoped_win.h"
#include "calibration_record.h"
#include "run_end_report.h"

namespace elevation {

// The argument that marks the elevated start, followed by the process ID of
// the start that handed over. The marker only keeps that start from asking a
// second time and makes it wait for the one that handed over; it changes
// nothing that is run or written, and what the start is, its token tells.
const wchar_t kElevatedStartArgument[] = L"/elevated-start";
struct ElevatedStartMark {
    bool marked = false;
    DWORD handedOverBy = 0;  // the process ID that follows the marker (0: none)
};
ElevatedStartMark ReadElevatedStartMark(const wchar_t* commandLine);
// This process's mark, from its command line.
ElevatedStartMark ThisStartsMark();
// What this process's token says of its elevation.
run_end::TokenElevation ThisTokenElevation();

// How long the start that hands over waits for the prompt's answer (an
// unattended kiosk may leave it unanswered), and how long the elevated start
// waits for the start that handed over to end (closing slow controllers).
const DWORD kPromptAnswerLimitMs = 120000;
const DWORD kHandOverWaitMs = 300000;

// How a start proves to its elevated start that it hands over: an event
// named after its process ID, made before it asks for the rights. The
// elevated start takes it (sets it) first of all; a marker that names a
// process without one, or whose proof another start took, names no start
// handing over (a run that is not waiting for it, another program). The start
// that hands over waits for its proof to be taken before it calibrates
// nothing and ends, and without that goes on itself: a start that took no
// proof finds the run's mutex held, and ends at once.
class CHandOverProof {
public:
    explicit CHandOverProof(DWORD processId = GetCurrentProcessId());
    CHandOverProof(const CHandOverProof&) = delete;
    CHandOverProof& operator=(const CHandOverProof&) = delete;
    bool Made() const { return m_event.IsOpen(); }
    DWORD Error() const { return m_dwError; }  // why it could not be made
    // Whether an elevated start took it within `limitMs`, taking the
    // messages other threads send to this one's windows meanwhile.
    bool WaitUntilTaken(DWORD limitMs) const;

private:
    CScopedHandle m_event;
    DWORD m_dwError = ERROR_SUCCESS;
};
// How long the start that hands over waits for its elevated start to take
// the proof: that start takes it first of all.
const DWORD kHandOverTakeLimitMs = 30000;

// What the elevated start's wait for the start that handed over came to.
struct HandOverWait {
    enum Outcome { kEnded, kAlreadyGone, kNotThisProgram, kStillRunning, kCannotWait, kNotHandingOver };
    Outcome outcome = kAlreadyGone;
    DWORD waitedMs = 0;
    DWORD error = ERROR_SUCCESS;  // kCannotWait: why; kNotHandingOver: why its proof could not be taken
};
// Takes the proof of process `processId`'s hand-over, then waits at most
// `limitMs` for that process to end, when it is this program (a process ID
// that was given again since is another's).
HandOverWait WaitForStartThatHandedOver(DWORD processId, DWORD limitMs);

// What trying found: the Run key opened for removal, and a probe file of its
// own made (CREATE_NEW) and deleted beside the record in `record`, which
// remembers the answer for its saves. Only a file that was really made counts.
run_end::RightsCheck CheckRights(CRecordPlace& record);
// What trying found, in the run log: each way of saving that failed, or one
// line that the run has the rights it needs.
void LogRights(const run_end::RightsCheck& rights, const CRecordPlace& record);

// How the elevated start went.
struct ElevatedStart {
    enum Outcome { kStarted, kDeclined, kFailed, kUnanswered };
    Outcome outcome = kFailed;
    DWORD error = ERROR_SUCCESS;  // kDeclined: ERROR_CANCELLED; kFailed: why
    DWORD processId = 0;          // kStarted: the new process, when known
    // kFailed with ERROR_TIMEOUT: it was started, but took no proof of the
    // hand-over within kHandOverTakeLimitMs; this start goes on itself.
    bool startedWithoutTakingProof = false;
};
// What the shell's answer to the start says: started; declined by the person
// at the screen (ERROR_CANCELLED, the prompt's "No" or its window closed); or
// failed, the prompt never shown or the start refused for another reason.
ElevatedStart::Outcome OutcomeOfPrompt(BOOL started, DWORD error);
// Starts this program again through the verb "runas", with the mark and this
// process's ID, in the current folder, with `owner` as the prompt's window,
// waiting at most `answerLimitMs` for the prompt's answer, and then for the
// new start to take the proof of the hand-over. Once in a process. An answer
// that comes later still starts the program; that start finds no proof, and
// does what a start without the marker does.
ElevatedStart StartThisProgramElevated(HWND owner, DWORD answerLimitMs);
typedef ElevatedStart (*StartElevatedFunction)(HWND owner, DWORD answerLimitMs);

// The prompt's window: Windows brings a prompt to the front only for a
// caller whose window is in front, and shows it as a flashing taskbar button
// otherwise, which nobody at a kiosk's logon sees. This window holds the
// foreground while the prompt is asked, and shows nothing.
class CPromptOwnerWindow {
public:
    CPromptOwnerWindow();
    ~CPromptOwnerWindow();
    CPromptOwnerWindow(const CPromptOwnerWindow&) = delete;
    CPromptOwnerWindow& operator=(const CPromptOwnerWindow&) = delete;
    HWND Handle() const { return m_hWnd; }
    DWORD Error() const { return m_dwError; }  // why it could not be made
    bool IsForeground() const { return m_hWnd != nullptr && GetForegroundWindow() == m_hWnd; }

private:
    HWND m_hWnd = nullptr;
    DWORD m_dwError = ERROR_SUCCESS;
};

// Calls `work(context)` on a thread of its own and waits at most `limitMs`
// for it, taking the messages other threads send to this one's windows
// meanwhile: ERROR_SUCCESS when it returned in time, ERROR_TIMEOUT when not
// (it goes on by itself, so `context` must outlive it), or why the thread
// could not be made.
DWORD CallWithin(DWORD limitMs, void (*work)(void* context), void* context);

}  // namespace elevation
