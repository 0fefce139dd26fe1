// The application name rule of the class layer: the executable's file name
// without its directory and without its extension.
#pragma once

#include "cstring.h"

CString AppNameFromModulePath(const char* modulePath);
