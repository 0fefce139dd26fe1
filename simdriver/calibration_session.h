// One running 4-point calibration: shared by the session logic
// (calibration.cpp) and its window (calibration_window.cpp).
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "controller/driver.h"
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

    HWND window = nullptr;
    bool missShown = false;             // the misclick cue is on screen
    ScreenPoint missAt = {};
    bool pointerSeen = false;           // where the mouse is, in window coordinates
    POINT pointer = {};
    bool finished = false;
    DWORD endedAt = 0;                  // tick count when the completion was due

    // Who frees the session once it has finished and its window is gone: the
    // window procedure (posted, or an inline one whose window outlived the
    // call), or else the code that ran it. `inUse` counts the window
    // procedure's frames on the stack, which must all have returned first.
    bool windowOwnsSession = false;
    int inUse = 0;
    bool Over() const { return finished && window == nullptr; }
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

// The window: opens it (s->window stays null when that fails) with its
// timers running, repaints it after a change, and closes it.
void OpenCalibrationWindow(CalSession* s);
void RefreshCalibrationWindow(CalSession* s);
void ShowMisclickCue(CalSession* s, ScreenPoint p);
void CloseCalibrationWindow(CalSession* s);
// Keeps the finished calibration's window open, showing that it is done, and
// closes it on a timer of its own after `closeAfterEndMs`.
void CloseCalibrationWindowLater(CalSession* s);
// Ending=stay: the window takes no automatic touch and stays; it closes after
// StayMs when that is set.
void KeepCalibrationWindowWithoutEnd(CalSession* s);
// Runs the window's messages on this thread until the session has finished,
// and with `untilClosed` until its window has gone as well (only the window's
// own: the thread's other messages stay queued).
void RunCalibrationWindow(CalSession* s, bool untilClosed);
