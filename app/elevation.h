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

// What the elevated start's wait for the start that handed over came to.
struct HandOverWait {
    enum Outcome { kEnded, kAlreadyGone, kNotThisProgram, kStillRunning, kCannotWait };
    Outcome outcome = kAlreadyGone;
    DWORD waitedMs = 0;
    DWORD error = ERROR_SUCCESS;  // kCannotWait: why
};
// Waits at most `limitMs` for process `processId` to end, when it is this
// program (a process ID that was given again since is another's).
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
};
// What the shell's answer to the start says: started; declined by the person
// at the screen (ERROR_CANCELLED, the prompt's "No" or its window closed); or
// failed, the prompt never shown or the start refused for another reason.
ElevatedStart::Outcome OutcomeOfPrompt(BOOL started, DWORD error);
// Starts this program again through the verb "runas", with the mark and this
// process's ID, in the current folder, with `owner` as the prompt's window,
// waiting at most `answerLimitMs` for the prompt's answer. Once in a
// process. An answer that comes later still starts the program; that start
// then waits for this one to end like any other.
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
