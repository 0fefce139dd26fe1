// What a whole run must do on a random machine, worked out from the machine's
// plan alone: which controllers discovery keeps, the sequencer's calls of the
// driver library in order, which controllers are started, and whether the
// run-once value stays.
//
// Discovery drops a controller when DrvOpen gives -1, or 0 twice, or a
// start-up step fails; it records each kept one's first DrvGetCalRequest
// answer as its request. A path whose DrvOpen gives a handle discovery holds
// already is that controller reported again: kept once, and not dropped.
// The sequencer walks the kept controllers in list order, each once. Each of
// its calls begins with the controller at the cursor, the first of the call,
// and asks it DrvIsBusy before anything else. While it answers busy it is
// asked again every 200 ms; all that waiting, by the clock, shares one budget
// of 30 000 ms for the whole run. Once the budget is spent a busy first
// controller is passed over, and the next one is the first of a new call.
// A free first controller is started when its recorded request is nonzero;
// one recorded as 0 is asked DrvGetCalRequest again and is started only when
// the answer is exactly 1. Otherwise the walk goes on: a controller whose
// recorded request is nonzero, or whose renewed answer is 1, is about to be
// started and is asked DrvIsBusy once: free, it is started; busy, it waits as
// the first of the next call, and is asked again at the next tick even when
// the budget is spent. The others are passed.
// A free controller about to be started is prepared (DrvCal4Prepare); an end
// it reports inside that call, on any thread, is its end and never a success
// (whatever it says), and it is not started.
// An end counts only for the calibration it belongs to: a repeated end, or
// one naming another controller, moves nothing on. An end that names no
// controller of the list (handle 0, or no record) is never a success. A start that never
// reports is given up: 30 s after it with no window (silent, or a late end
// past that), 10 s after its window has gone (a window that stays without an
// end, for a while).
// The run-once value is removed only when no reported controller was dropped
// and every controller that asked (a nonzero request when it was started or
// passed over) was calibrated and its record saved: not ended without
// success, not given up, not passed over, and not a record that could not be
// saved (a record that cannot be replaced, a calibration block not delivered,
// or a save that outlasts the tool's bound of 30 s).
#pragma once

#include <string>
#include <vector>

#include "random_machine.h"

struct ExpectedRun {
    std::vector<int> kept;         // positions in the scenario, 1-based, in list order
    // The sequencer's calls after discovery, "DrvIsBusy dev3" and so on, with
    // DrvIsBusy, DrvGetCalRequest, DrvCal4Prepare and DrvCal4Start only, and
    // a run of DrvIsBusy calls of one controller said once.
    std::vector<std::string> calls;
    std::vector<int> started;      // the controllers whose calibration starts, in order
    std::vector<int> givenUp;      // the started ones that the run gives up
    std::vector<int> savesPastBound;  // controllers whose record save outlasts the bound (by plan position)
    bool runOnceValueStays = false;
    // The walk found a controller busy after the budget was spent, and
    // whether it is free a tick later depends on the clock: its calls, its
    // start and the run-once value cannot be told from the plan.
    bool timingDecides = false;
};

ExpectedRun ExpectRun(const MachinePlan& plan);
