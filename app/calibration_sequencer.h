// The calibration sequencer's messages and time bounds. The sequence is driven
// by the driver library's completions; these bounds make sure it still ends
// when the library answers busy for ever, or accepts a start and never reports
// its end.
#pragma once

#include <windows.h>

#include "../controller/driver.h"

// A completion that the driver library reported on another thread, handed
// over to the main thread's loop.
const UINT kMsgAdvanceCalibration = WM_APP + 0x102;

// The main thread's loop ticks on a thread timer this often: it asks a busy
// controller again, and looks for the window of a calibration under way.
const DWORD kSequencerTickMs = 200;

// All waiting on busy controllers in one run shares this budget; a controller
// still busy when it is spent is passed over, and the next logon tries again.
const DWORD kBusyBudgetMs = 30000;

// A started calibration whose end is not reported, while no calibration window
// exists for this long in a row, is given up: the library lost it.
const DWORD kGiveUpWithoutWindowMs = 10000;

// After the loop: how often the run looks whether the calibration window has
// gone, and the pause after that, while the main thread's messages go on being
// dispatched (the library may close its window on a timer of its own).
const DWORD kWindowPollMs = 200;
const DWORD kSettleAfterWindowMs = 500;

// The exit code of a run that failed for want of memory; the run-once value
// then stays, so that the next logon tries again.
const int kExitRunFailed = 1;

// The driver library's completion callback: saves the record after a
// success, and takes the next step when it ends the calibration under way
// of the application object `context`. Returns 1.
int DRVAPI OnCalibrationDone(void* context, std::int32_t reserved, const CalDoneInfo* info);

// Hides the mouse cursor for a calibration: the display count goes below 0,
// one step further at every start.
void HideMouseCursor();
