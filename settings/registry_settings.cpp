#include "registry_settings.h"

#include "../classlib/scoped_win.h"
#include "../runlog/run_log.h"

namespace {
const char kSettingsKey[] = "SOFTWARE\\Corvanel";
const char kRunKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
const char kRunOnceValue[] = "BremtideOnce";

// Opens the settings key, creating it when it is missing.
bool OpenSettingsKey(CScopedRegKey& key, DWORD* disposition) {
    return RegCreateKeyExA(HKEY_LOCAL_MACHINE, kSettingsKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.Receive(),
                           disposition) == ERROR_SUCCESS;
}

void WriteDword(HKEY key, const char* name, DWORD value) {
    RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}
}  // namespace

namespace settings {

void ReadRegistrySettings(RegistrySettings& values) {
    GetSettingDword("LanguageID", &values.dwLanguageID, 0);
    GetSettingDword("Window", &values.dwWindow, 0);
    GetSettingDword("MagicNo", &values.dwMagicNo, 0);
}

void WriteLanguageSetting(DWORD language) {
    SetSettingDword("LanguageID", language);
}

void GetSettingDword(const char* name, DWORD* value, DWORD defaultValue) {
    CScopedRegKey key;
    DWORD disposition = 0;
    if (!OpenSettingsKey(key, &disposition)) return;

    if (disposition == REG_CREATED_NEW_KEY) {
        WriteDword(key.Get(), name, defaultValue);
        *value = defaultValue;
        return;
    }

    DWORD size = 0;
    const LONG query = RegQueryValueExA(key.Get(), name, nullptr, nullptr, nullptr, &size);
    if (query == ERROR_SUCCESS) {
        // Whatever the stored type, its first bytes are the number. Data shorter
        // than four bytes fill the low-order bytes; the others stay zero.
        DWORD number = 0;
        size = sizeof number;
        if (RegQueryValueExA(key.Get(), name, nullptr, nullptr, reinterpret_cast<BYTE*>(&number), &size) ==
            ERROR_SUCCESS)
            *value = number;
        else
            *value = defaultValue;
    } else if (query == ERROR_FILE_NOT_FOUND) {
        WriteDword(key.Get(), name, defaultValue);
        *value = defaultValue;
    }
}

void SetSettingDword(const char* name, DWORD value) {
    CScopedRegKey key;
    DWORD disposition = 0;
    if (!OpenSettingsKey(key, &disposition)) return;
    WriteDword(key.Get(), name, value);
}

// On 64-bit Windows the Run key has a 32-bit view (this program's own) and a
// 64-bit one, where a 64-bit installer or regedit puts the value; both run
// at logon. A 32-bit Windows ignores the view flags: both removals then hit
// the same key, and the second finds nothing to remove.
bool RemoveRunOnceValue() {
    const struct {
        REGSAM flag;
        const char* name;
    } views[] = {{KEY_WOW64_32KEY, "32-bit"}, {KEY_WOW64_64KEY, "64-bit"}};
    bool gone = true;
    for (const auto& view : views) {
        CScopedRegKey key;
        const LONG opened = RegOpenKeyExA(HKEY_LOCAL_MACHINE, kRunKey, 0, KEY_SET_VALUE | view.flag, key.Receive());
        if (opened != ERROR_SUCCESS) {
            // A Run key that is missing holds no value; one that may not be opened may.
            if (opened != ERROR_FILE_NOT_FOUND) gone = false;
            runlog::ClosingLine("run-once value: the %s view of HKLM\\%s cannot be opened (error %ld)", view.name,
                                kRunKey, opened);
            continue;
        }
        const LONG deleted = RegDeleteValueA(key.Get(), kRunOnceValue);
        if (deleted == ERROR_SUCCESS)
            runlog::ClosingLine("run-once value %s removed from the %s view of HKLM\\%s", kRunOnceValue, view.name,
                                kRunKey);
        else if (deleted == ERROR_FILE_NOT_FOUND)
            runlog::ClosingLine("run-once value %s is not in the %s view", kRunOnceValue, view.name);
        else {
            gone = false;
            runlog::ClosingLine("run-once value %s stays in the %s view (error %ld)", kRunOnceValue, view.name,
                                deleted);
        }
    }
    return gone;
}

}  // namespace settings
