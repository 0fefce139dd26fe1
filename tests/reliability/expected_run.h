// What a whole run must do on a random machine, worked out from the machine's
// plan alone: which controllers discovery keeps, and which of them are
// calibrated, in which order. A busy first controller is asked again up to
// 30 times and then passed over.
#pragma once

#include <vector>

#include "reliability/random_machine.h"

struct ExpectedRun {
    std::vector<int> kept;         // positions in the scenario, 1-based, in list order
    std::vector<int> calibrated;   // the controllers whose calibration starts, in order
};

ExpectedRun ExpectRun(const MachinePlan& plan);
