// The three settings under the vendor's machine key, and the run-once value
// in the machine's Run key. Every failure here is silent.
#include "app/auto_cal_app.h"

namespace {
const char kSettingsKey[] = "SOFTWARE\\Corvanel";
const char kRunKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
const char kRunOnceValue[] = "BremtideOnce";

// Opens the settings key, creating it when it is missing.
bool OpenSettingsKey(HKEY* key, DWORD* disposition) {
    return RegCreateKeyExA(HKEY_LOCAL_MACHINE, kSettingsKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key,
                           disposition) == ERROR_SUCCESS;
}

void WriteDword(HKEY key, const char* name, DWORD value) {
    RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}
}  // namespace

BOOL CAutoCalApp::ReadRegistrySettings(RegistrySettings* settings, BOOL write) {
    if (write) {
        SetSettingDword("LanguageID", settings->dwLanguageID);
    } else {
        GetSettingDword("LanguageID", &settings->dwLanguageID, 0);
        GetSettingDword("Window", &settings->dwWindow, 0);
        GetSettingDword("MagicNo", &settings->dwMagicNo, 0);
    }
    return TRUE;
}

void CAutoCalApp::GetSettingDword(const char* name, DWORD* value, DWORD defaultValue) {
    HKEY key = nullptr;
    DWORD disposition = 0;
    if (!OpenSettingsKey(&key, &disposition)) return;

    if (disposition == REG_CREATED_NEW_KEY) {
        WriteDword(key, name, defaultValue);
        *value = defaultValue;
        RegCloseKey(key);
        return;
    }

    DWORD size = 0;
    const LONG query = RegQueryValueExA(key, name, nullptr, nullptr, nullptr, &size);
    if (query == ERROR_SUCCESS) {
        // Whatever the stored type, its first bytes are the number. Data shorter
        // than four bytes fill the low-order bytes; the others stay zero.
        DWORD number = 0;
        size = sizeof number;
        if (RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&number), &size) ==
            ERROR_SUCCESS)
            *value = number;
        else
            *value = defaultValue;
    } else if (query == ERROR_FILE_NOT_FOUND) {
        WriteDword(key, name, defaultValue);
        *value = defaultValue;
    }
    RegCloseKey(key);
}

void CAutoCalApp::SetSettingDword(const char* name, DWORD value) {
    HKEY key = nullptr;
    DWORD disposition = 0;
    if (!OpenSettingsKey(&key, &disposition)) return;
    WriteDword(key, name, value);
    RegCloseKey(key);
}

// On 64-bit Windows the Run key has a 32-bit view (this program's own) and a
// 64-bit one, where a 64-bit installer or regedit puts the value; both run
// at logon. A 32-bit Windows ignores the view flags: both removals then hit
// the same key, and the second finds nothing to remove.
void CAutoCalApp::RemoveRunOnceValue() {
    const REGSAM views[] = {KEY_WOW64_32KEY, KEY_WOW64_64KEY};
    for (REGSAM view : views) {
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kRunKey, 0, KEY_SET_VALUE | view, &key) != ERROR_SUCCESS) continue;
        RegDeleteValueA(key, kRunOnceValue);
        RegCloseKey(key);
    }
}
