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
    bool Bound() const { return error == ERROR_SUCCESS; }
};

// Loads the driver library, from the program's folder, the system's folders
// or the PATH (never from the current folder, which at logon is the Windows
// folder, or any folder a start was given), and checks that it has every
// operation of the table. Once bound, it stays loaded until the process ends,
// and the delay-loaded calls find it.
DriverBinding BindDriverLibrary();

}  // namespace controller
