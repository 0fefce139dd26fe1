// The application name rule of the class layer: the executable's file name
// without its directory and without its extension.
#pragma once

#include "cstring.h"

CString AppNameFromModulePath(const char* modulePath);

// The current application name of the module state: empty until the
// application object has fixed it (CWinApp::SetCurrentHandles).
const char* AfxGetAppName();
void AfxSetAppName(const char* name);
