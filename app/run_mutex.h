// One run at a time on the machine: the Run key and an installer may start
// the tool together. The first run holds this named mutex until it ends; a
// second one that finds it ends at once.
#pragma once

const char kRunMutexName[] = "Global\\BremtideCalibrationRun";
