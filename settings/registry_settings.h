// The three settings under the vendor's machine key (HKLM\SOFTWARE\Corvanel)
// and the run-once value in the machine's Run key. A failure changes nothing
// but the run log: a value that cannot be read keeps what the caller preset.
#pragma once

#include <windows.h>

// The three registry settings, in this order; the caller presets them to 0.
struct RegistrySettings {
    DWORD dwLanguageID;
    DWORD dwWindow;
    DWORD dwMagicNo;
};

namespace settings {

// Reads LanguageID, Window and MagicNo from the key, opened once for the
// three: for reading and writing, the key and every missing value created
// with 0 on the way; where that is refused (a standard user's run), for
// reading only, and nothing is created (the log says so). A stored value is
// read whatever its type, from its first four bytes.
void ReadRegistrySettings(RegistrySettings& values);

// Deletes the run-once value "BremtideOnce" from both views of the Run key;
// a missing key or value is no error. True when the value is in no view
// afterwards; false when it stays in one (the run then comes again).
bool RemoveRunOnceValue();
// Whether the run-once value is in a view of the Run key: the tool is armed.
// Without it the run was started by hand (a technician trying the tool). A
// view that cannot be read counts as holding it.
bool IsRunOnceValueArmed();
// Whether the run-once value could be removed, found by trying without
// removing it: ERROR_SUCCESS when no view holds it or each view that holds
// it opens for writing; else the first error met (ERROR_ACCESS_DENIED: the
// run lacks the rights).
LONG TryOpenRunOnceValueForRemoval();

}  // namespace settings
