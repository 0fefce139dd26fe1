// A controller's state, staged by a test before the operation it checks (the
// settings block discovery read, a text a failed query must keep).
#pragma once

#include "controller/touch_controller.h"

struct TouchControllerProbe {
    static SettingsBlock& SettingsOf(CTouchController& controller) { return controller.m_settings; }
    static CString& ControllerTypeOf(CTouchController& controller) { return controller.m_strControllerType; }
};
