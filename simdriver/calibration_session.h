// One running 4-point calibration: what it is, how far it has come and how
// it ends. Its window (calibration_window.h) shows it and feeds it presses,
// keys and timers; the events below are the session's answers.
#pragma once

#include <windows.h>

#include <vector>

#include "controller/driver.h"
#include "calibration_window.h"
#include "four_point.h"
#include "scenario.h"
#include "sim_state.h"

struct CalSession {
    // A calibration of `controller` (its index in the machine) through handle
    // `h`, ending as `ending` says, over `area`. It keeps the controller's
    // configuration as it stood at the start.
    CalSession(const SimController& controller, int index, DRVHANDLE h, const Ending& ending, const ScreenRect& area);

    const SimControllerConfig config;
    const DRVHANDLE handle;
    const int controller;               // index into the machine's controllers
    void* const context;
    const DrvCalDoneCallback done;
    const Ending ending;                // what the scenario says for this calibration
    // Decided from the above at the start.
    const std::int32_t doneHandle;      // the handle the completion's record names
    const CompletionMode completion;    // a late ending reports from a thread of its own
    const bool automatic;               // the window touches its own targets
    unsigned int random;                // the jitter's generator state

    const ScreenRect area;
    FourPointProcedure procedure;
    RawPoint raw[FourPointProcedure::kPoints] = {};
    bool aimAtCentre = false;           // the automatic touch missed: the next try drops its offset

    CalibrationWindow window;
    bool finished = false;
    DWORD endedAt = 0;                  // tick count when the completion was due
};

// A left-button press at a screen point (simulated = an automatic touch).
void OnCalibrationPress(CalSession* s, ScreenPoint p, std::uint32_t ms, bool simulated);
// One step of the automatic mode: the next touch, or the scenario's ending.
void OnAutomaticStep(CalSession* s);
void OnCalibrationCancel(CalSession* s);
void OnCalibrationTimeout(CalSession* s);
// The time a finished calibration's window outlives its end is over.
void OnCloseAfterEnd(CalSession* s);
// An Ending=stay window's StayMs are over: it closes, and nothing is reported.
void OnStayOver(CalSession* s);
