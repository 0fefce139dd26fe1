// No system dialog at a logon: nobody may be there to answer one, and the
// run's own end would wait for it. A drive without a medium named by PATH
// (an empty card reader) would ask "No disk"; a crash would leave a
// "stopped working" dialog on the screen. A crash is still reported to
// Windows Error Reporting, which records it without a dialog, and the run
// log's closing line says so.
#pragma once

#include <windows.h>

namespace system_dialogs {

// What the process asked for, for the run log.
struct Kept {
    UINT errorMode = 0;         // the process's error mode afterwards
    bool reportingAsked = false;  // Windows Error Reporting was found and asked
    HRESULT reporting = S_OK;     // its answer
};

// Sets the process's error mode (no critical-error box, no open-file box;
// faults still go to Windows Error Reporting) and asks Windows Error
// Reporting for no dialog of its own. First thing in the process: every
// thread, the driver library's included, has that error mode then.
Kept KeepSystemDialogsAway();

// The log's line of it.
void LogKept(const Kept& kept);

}  // namespace system_dialogs
