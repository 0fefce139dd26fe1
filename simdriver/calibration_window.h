// The calibration window: one borderless, topmost window of class
// Corvan4PtCalibration over the area being calibrated. It shows the session's
// state and hands its presses, keys and timers to the session
// (calibration_session.h); what a press means is the session's to decide.
#pragma once

#include <windows.h>

#include "four_point.h"

struct CalSession;

// What the window alone knows: its handle and what it shows beside the target.
struct CalibrationWindow {
    HWND hwnd = nullptr;
    bool missShown = false;             // the misclick cue is on screen
    ScreenPoint missAt = {};
    bool pointerSeen = false;           // where the mouse is, in window coordinates
    POINT pointer = {};
};

// Opens the session's window (its hwnd stays null when that fails), with the
// automatic mode's and the timeout's timers running.
void OpenCalibrationWindow(CalSession* s);
void RefreshCalibrationWindow(CalSession* s);
void ShowMisclickCue(CalSession* s, ScreenPoint p);
void CloseCalibrationWindow(CalSession* s);
// The session has ended: the window closes now, or, with CloseAfterEnd, shows
// that it is done and closes on a timer of its own that long after.
void ShowCalibrationEnd(CalSession* s);
// Ending=stay: the window takes no automatic touch and stays; it closes after
// StayMs when that is set.
void KeepCalibrationWindowWithoutEnd(CalSession* s);
// Run the window's messages on this thread (only the window's own: the
// thread's other messages stay queued) until the session has ended, or until
// its window has gone as well.
void RunWindowUntilEnd(CalSession* s);
void RunWindowUntilClosed(CalSession* s);
