// The application object's data, staged and read by tests around the step
// they check (the controller list discovery filled, the desktop bounds the
// mapping writes, the calibration loop and its bounds, the record's place).
#pragma once

#include "app/auto_cal_app.h"

struct AutoCalAppProbe {
    static CControllerList& ControllersOf(CAutoCalApp& app) { return app.m_controllerList; }
    static DesktopRect& DesktopOf(CAutoCalApp& app) { return app.m_rcDesktop; }
    static unsigned& LanguageOf(CAutoCalApp& app) { return app.m_nLanguage; }
    static CCalibrationLoop& LoopOf(CAutoCalApp& app) { return app.m_calibrationLoop; }
    static CRecordPlace& RecordPlaceOf(CAutoCalApp& app) { return app.m_recordPlace; }
    // Changes the loop's bounds before the sequence starts.
    template <typename Change>
    static void ChangeBounds(CAutoCalApp& app, Change change) {
        CalibrationLoopBounds bounds = app.m_calibrationLoop.Bounds();
        change(bounds);
        app.m_calibrationLoop.SetBounds(bounds);
    }
};
