// What one run's controllers came to: the counts of their outcomes. The run's
// end (run_end_report.h) decides from them what becomes of the run-once value.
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
};
