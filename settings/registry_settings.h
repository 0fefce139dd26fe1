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

// Reads LanguageID, Window and MagicNo, creating the key and every missing
// value with 0 on the way. When the key may not be opened for writing (a
// standard user's run), it is read as it is, and nothing is created. The
// result is the error of the first open for writing that failed, or
// ERROR_SUCCESS: ERROR_ACCESS_DENIED says the run has no administrator rights.
LONG ReadRegistrySettings(RegistrySettings& values);
// Stores LanguageID alone; Window and MagicNo belong to the vendor's utility.
void WriteLanguageSetting(DWORD language);

// One value of the settings key: a stored value is read (its first four bytes,
// whatever its type); a missing one, or any value of a key made just now, is
// created with the default. The result as for ReadRegistrySettings.
LONG GetSettingDword(const char* name, DWORD* value, DWORD defaultValue);
void SetSettingDword(const char* name, DWORD value);

// Deletes the run-once value "BremtideOnce" from both views of the Run key;
// a missing key or value is no error. True when the value is in no view
// afterwards; false when it stays in one (the run then comes again).
bool RemoveRunOnceValue();
// Whether the run-once value could be removed, found by trying without
// removing it: ERROR_SUCCESS when no view holds it or each view that holds
// it opens for writing; else the first error met (ERROR_ACCESS_DENIED: the
// run lacks the rights).
LONG TryOpenRunOnceValueForRemoval();

}  // namespace settings
