// Elevation for Windows with UAC. Windows starts the Run key's entries with
// standard rights, even an administrator's, and such a run can calibrate but
// can neither save the record in the Windows folder nor remove its value
// from the machine's Run key. A run that finds so by trying, and has a
// controller that asks for calibration, starts this program once more with
// administrator rights (Windows' consent or credentials prompt, which the
// person at the screen answers) and hands the job over to that start.
#pragma once

#include <windows.h>

namespace elevation {

// The argument that marks the elevated start. It only keeps that start from
// asking a second time (and lets it wait, bounded, for the start that handed
// over to let go of the run's mutex); it changes nothing that is run or
// written.
const wchar_t kElevatedStartArgument[] = L"/elevated-start";
// Whether this process was started with the mark.
bool IsElevatedStart();

// How long the start that hands over waits for the prompt's answer (an
// unattended kiosk may leave it unanswered), and how long the elevated start
// waits for the run's mutex of the start that handed over.
const DWORD kPromptAnswerLimitMs = 120000;
const DWORD kHandOverWaitMs = 30000;

// What trying found: the error of each way the run saves its work.
struct RightsCheck {
    LONG runKeyError = ERROR_SUCCESS;            // opening the run-once value's Run key for removal
    unsigned long recordFolderError = ERROR_SUCCESS;  // making a file in the record's folder
    // Access denied to either: administrator rights would let the run save it.
    bool Lacking() const { return runKeyError == ERROR_ACCESS_DENIED || recordFolderError == ERROR_ACCESS_DENIED; }
};
RightsCheck CheckRights();

// How the elevated start went.
struct ElevatedStart {
    enum Outcome { kStarted, kDeclined, kFailed, kUnanswered };
    Outcome outcome = kFailed;
    DWORD error = ERROR_SUCCESS;  // kDeclined: ERROR_CANCELLED; kFailed: why
    DWORD processId = 0;          // kStarted: the new process, when known
};
// Starts this program again through the verb "runas", with the mark, in the
// current folder, waiting at most `answerLimitMs` for the prompt's answer.
// Once in a process. An answer that comes later still starts the program;
// that start then waits for this run's mutex like any late one.
ElevatedStart StartThisProgramElevated(DWORD answerLimitMs);
typedef ElevatedStart (*StartElevatedFunction)(DWORD answerLimitMs);

// Calls `work(context)` on a thread of its own and waits at most `limitMs`
// for it: ERROR_SUCCESS when it returned in time, ERROR_TIMEOUT when not (it
// goes on by itself, so `context` must outlive it), or why the thread could
// not be made.
DWORD CallWithin(DWORD limitMs, void (*work)(void* context), void* context);

}  // namespace elevation
