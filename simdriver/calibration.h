// One 4-point calibration of a simulated controller: its window of class
// Corvan4PtCalibration, how it ends, and the one call of the completion.
#pragma once

#include "controller/driver.h"
#include "scenario.h"

// Starts the calibration prepared for `h` (DrvCal4Start). Depending on the
// scenario the completion comes before this returns, later on this thread, or
// from a worker thread. Returns 0 when nothing was prepared for the handle.
int StartCalibration(DRVHANDLE h, std::int32_t token);
