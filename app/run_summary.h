// What one run came to: the counts of its controllers' outcomes and what
// became of the run-once value. The run log's last lines and the event in the
// Application log both say it.
#pragma once

struct RunSummary {
    int reported = 0;      // controllers the driver library reported
    int dropped = 0;       // of them, dropped at discovery (a start-up step failed, or memory ran out)
    int asked = 0;         // kept controllers that asked for calibration
    int notAsked = 0;      // kept controllers that did not ask
    int calibrated = 0;    // calibrated, and their record saved
    int notSaved = 0;      // calibrated, but their record could not be saved
    int failed = 0;        // ended without success: failed, cancelled, timed out, no record
    int givenUp = 0;       // started, and their end never reported in time
    int endedUnnamed = 0;  // ended by a completion that named no controller; their own end never came
    int passedOver = 0;    // still busy when the run's waiting budget was spent
    bool runOnceRemoved = false;
    // Why the run-once value stays, or null when it was removed.
    const char* runOnceKeptBecause = nullptr;
    // What the run's rights came to (elevation), or null when not looked at.
    const char* rights = nullptr;
};
