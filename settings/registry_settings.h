// The three settings under the vendor's machine key (HKLM\SOFTWARE\Corvanel)
// and the run-once value in the machine's Run key. Every failure here is
// silent: a value that cannot be read keeps what the caller preset.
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
// value with 0 on the way.
void ReadRegistrySettings(RegistrySettings& values);
// Stores LanguageID alone; Window and MagicNo belong to the vendor's utility.
void WriteLanguageSetting(DWORD language);

// One value of the settings key: a stored value is read (its first four bytes,
// whatever its type); a missing one, or any value of a key made just now, is
// created with the default.
void GetSettingDword(const char* name, DWORD* value, DWORD defaultValue);
void SetSettingDword(const char* name, DWORD value);

// Deletes the run-once value "BremtideOnce" from both views of the Run key:
// true when it is in neither afterwards (a missing key or value is no error).
bool RemoveRunOnceValue();

}  // namespace settings
