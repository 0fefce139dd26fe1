// The calibration sequence on Windows: the driver library's calls, the
// completion callback, the main thread's loop and its ticks, and the log
// lines, doing what the sequencer (calibration_sequencer.h) decides.
#pragma once

#include <windows.h>

#include "controller/driver_types.h"

// A completion that the driver library reported on another thread waits for
// the main thread's loop; this thread message wakes the loop for it. A lost
// message loses nothing: the loop looks for waiting completions at every tick.
const UINT kMsgCompletionHandedOver = WM_APP + 0x102;

// After the loop: how often the run looks whether the calibration window has
// gone, for at most how long, and the pause after that, while the main
// thread's messages go on being dispatched (the library may close its window
// on a timer of its own).
const DWORD kWindowPollMs = 200;
const DWORD kWindowWaitLimitMs = 180000;
const DWORD kSettleAfterWindowMs = 500;

// At shut-down, a completion still under way (saving its record) is waited
// for this long at most before the controllers are closed.
const DWORD kCompletionDrainMs = 10000;

// The exit code of a run that failed for want of memory; the run-once value
// then stays, so that the next logon tries again.
const int kExitRunFailed = 1;

// The driver library's completion callback: saves the record after a
// success, and hands the end to the sequence of the application object
// `context`. Returns 1.
int DRVAPI OnCalibrationDone(void* context, std::int32_t reserved, const CalDoneInfo* info);

// Hides the mouse cursor for a calibration: the display count goes below 0,
// one step further at every start.
void HideMouseCursor();
