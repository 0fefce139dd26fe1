// Binding the driver library. The program imports it delay-loaded, by ordinal
// only, so that it starts on a machine without the driver package and can say
// so; the run binds it here, before its first driver call.
#pragma once

#include <windows.h>

namespace controller {

// The driver library's file name.
extern const char kDriverLibraryName[];

struct DriverBinding {
    DWORD error = ERROR_SUCCESS;  // ERROR_MOD_NOT_FOUND (126): missing; ERROR_PROC_NOT_FOUND (127): an operation is
    unsigned missingOrdinal = 0;  // with ERROR_PROC_NOT_FOUND, the first ordinal of the table it lacks
    bool refusedInCurrentFolder = false;  // with ERROR_MOD_NOT_FOUND: one lies in the current folder only
    bool Bound() const { return error == ERROR_SUCCESS; }
};

// Loads the driver library by its full path from the first of these folders
// that holds it: the program's folder, the system folder, the Windows folder,
// then each absolute folder of PATH in its order. Never from the current
// folder as such, nor from a relative entry of PATH: a library found only in
// the current folder is refused, and the log says so. Then checks, from the
// library's table of exports, that it has every operation of the driver
// table. The log names the file loaded. Once bound, it stays loaded until
// the process ends, and the delay-loaded calls find it among the loaded
// modules.
DriverBinding BindDriverLibrary();

}  // namespace controller
