// The stand-in's calibration block (32 bytes) and calibration table
// (232 bytes), filled from a finished 4-point calibration. The layout is
// described in README.md; all values are little-endian.
#pragma once

#include "fit.h"
#include "four_point.h"
#include "sensor.h"

const int kCalDataPoints = FourPointProcedure::kPoints;
const char kCalTableSignature[4] = {'S', 'C', '4', 'P'};
const int kCalTableVersion = 1;

struct CalibrationOutcome {
    RawPoint raw[kCalDataPoints];         // what the sensor reported at each target
    ScreenPoint targets[kCalDataPoints];
    ScreenPoint pressed[kCalDataPoints];  // where on the screen each press landed
    ScreenRect area;
    AffineFit fit;
    int misclicks = 0;
    int repeats = 0;
    int controller = 0;                   // 1-based place in the scenario
    int sequence = 0;                     // 1 for the controller's first successful calibration
};

// Table byte offsets.
const int kTableSignature = 0;
const int kTableVersion = 4;
const int kTableCoefficients = 8;    // 6 doubles a, b, c, d, e, f
const int kTableResiduals = 56;      // 4 doubles
const int kTableMaxResidual = 88;    // double
const int kTableRmsResidual = 96;    // double
const int kTableTargets = 104;       // 4 x (int32 x, int32 y)
const int kTablePressed = 136;       // 4 x (int32 x, int32 y)
const int kTableArea = 168;          // int32 left, top, right, bottom
const int kTableMisclicks = 184;     // int32
const int kTableRepeats = 188;       // int32
const int kTableController = 192;    // int32
const int kTableSequence = 196;      // int32
const int kTableUsed = 200;          // the rest is zero

// Fills both buffers completely (the block with the four raw points as int32
// x, y pairs, in target order).
void PackCalibration(const CalibrationOutcome& outcome, unsigned char* block32, unsigned char* table232);
