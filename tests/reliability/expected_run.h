// What a whole run must do on a random machine, worked out from the machine's
// plan alone: which controllers discovery keeps, which of them are started,
// in which order, and whether the run-once value stays.
//
// The sequencer walks the kept controllers in list order and visits each one
// once. A controller asks for calibration when its recorded request (what
// DrvGetCalRequest answered in discovery) is nonzero; one recorded as 0 is
// asked once more and asks only when that answer is exactly 1. One that does
// not ask is passed.
// A controller that asks is asked DrvIsBusy right before its start; while it
// answers busy it is asked again every 200 ms. All that waiting shares one
// budget of 30 000 ms for the whole run: a controller still busy when the
// budget is spent is passed over, and so is every later one whose first
// answer is busy.
// A start that never shows a window nor reports (Ending=silent) is given up
// after 10 s, and the run goes on with the next controller; it still counts
// as started.
// The run-once value stays exactly when the run passed over a controller that
// asked: busy past the budget, or given up.
#pragma once

#include <vector>

#include "reliability/random_machine.h"

struct ExpectedRun {
    std::vector<int> kept;         // positions in the scenario, 1-based, in list order
    std::vector<int> started;      // the controllers whose calibration starts, in order
    bool runOnceValueStays = false;
};

ExpectedRun ExpectRun(const MachinePlan& plan);
