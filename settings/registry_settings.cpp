#include "registry_settings.h"

#include "classlib/scoped_win.h"
#include "runlog/run_log.h"

namespace {
const char kSettingsKey[] = "SOFTWARE\\Corvanel";
const char kRunKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
const char kRunOnceValue[] = "BremtideOnce";

// Opens the settings key, creating it when it is missing.
LONG OpenSettingsKey(CScopedRegKey& key, DWORD* disposition) {
    return RegCreateKeyExA(HKEY_LOCAL_MACHINE, kSettingsKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.Receive(),
                           disposition);
}

void WriteDword(HKEY key, const char* name, DWORD value) {
    const LONG written = RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    if (written != ERROR_SUCCESS)
        runlog::Line("registry setting %s: %lu cannot be written (error %ld)", name, static_cast<unsigned long>(value),
                     written);
}

// A value of an open settings key: a stored one is read, whatever its type,
// from its first bytes; a missing one is the default, created in the key
// when the key may be written.
void ReadValue(HKEY key, const char* name, DWORD* value, DWORD defaultValue, bool mayWrite) {
    DWORD size = 0;
    const LONG query = RegQueryValueExA(key, name, nullptr, nullptr, nullptr, &size);
    if (query == ERROR_SUCCESS) {
        // Data shorter than four bytes fill the low-order bytes; the others stay zero.
        DWORD number = 0;
        size = sizeof number;
        const LONG read = RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&number), &size);
        if (read == ERROR_SUCCESS) {
            *value = number;
        } else {
            *value = defaultValue;
            runlog::Line("registry setting %s cannot be read (error %ld): %lu taken", name, read,
                         static_cast<unsigned long>(defaultValue));
        }
    } else if (query == ERROR_FILE_NOT_FOUND) {
        if (mayWrite) WriteDword(key, name, defaultValue);
        *value = defaultValue;
    } else {
        runlog::Line("registry setting %s cannot be read (error %ld): it stays %lu", name, query,
                     static_cast<unsigned long>(*value));
    }
}

// Whether the run-once value is in a view of the Run key that may not be
// written: it is, unless that view shows it is not.
bool ValueMayBeIn(REGSAM view) {
    CScopedRegKey key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kRunKey, 0, KEY_QUERY_VALUE | view, key.Receive()) != ERROR_SUCCESS)
        return true;
    return RegQueryValueExA(key.Get(), kRunOnceValue, nullptr, nullptr, nullptr, nullptr) != ERROR_FILE_NOT_FOUND;
}
}  // namespace

namespace settings {

LONG ReadRegistrySettings(RegistrySettings& values) {
    const LONG language = GetSettingDword("LanguageID", &values.dwLanguageID, 0);
    const LONG window = GetSettingDword("Window", &values.dwWindow, 0);
    const LONG magic = GetSettingDword("MagicNo", &values.dwMagicNo, 0);
    return language != ERROR_SUCCESS ? language : window != ERROR_SUCCESS ? window : magic;
}

void WriteLanguageSetting(DWORD language) {
    SetSettingDword("LanguageID", language);
}

LONG GetSettingDword(const char* name, DWORD* value, DWORD defaultValue) {
    CScopedRegKey key;
    DWORD disposition = 0;
    const LONG opened = OpenSettingsKey(key, &disposition);
    if (opened == ERROR_ACCESS_DENIED) {
        // A standard user, or an administrator's filtered logon, may only
        // read the machine's key: read what is there, create nothing.
        CScopedRegKey readable;
        const LONG read = RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSettingsKey, 0, KEY_READ, readable.Receive());
        if (read == ERROR_SUCCESS)
            ReadValue(readable.Get(), name, value, defaultValue, false);
        else
            runlog::Line("registry setting %s: HKLM\\%s cannot be opened for reading either (error %ld): it stays %lu",
                         name, kSettingsKey, read, static_cast<unsigned long>(*value));
        return opened;
    }
    if (opened != ERROR_SUCCESS) {
        runlog::Line("registry setting %s: HKLM\\%s cannot be opened (error %ld): it stays %lu", name, kSettingsKey,
                     opened, static_cast<unsigned long>(*value));
        return opened;
    }
    if (disposition == REG_CREATED_NEW_KEY) {
        WriteDword(key.Get(), name, defaultValue);
        *value = defaultValue;
    } else {
        ReadValue(key.Get(), name, value, defaultValue, true);
    }
    return ERROR_SUCCESS;
}

void SetSettingDword(const char* name, DWORD value) {
    CScopedRegKey key;
    DWORD disposition = 0;
    const LONG opened = OpenSettingsKey(key, &disposition);
    if (opened != ERROR_SUCCESS) {
        runlog::Line("registry setting %s: HKLM\\%s cannot be opened (error %ld): not written", name, kSettingsKey,
                     opened);
        return;
    }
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
        if (opened == ERROR_FILE_NOT_FOUND) {
            runlog::ClosingLine("run-once value %s is not in the %s view: it has no Run key", kRunOnceValue, view.name);
            continue;
        }
        if (opened != ERROR_SUCCESS) {
            if (!ValueMayBeIn(view.flag)) {
                runlog::ClosingLine("run-once value %s is not in the %s view (which cannot be opened for writing: "
                                    "error %ld)", kRunOnceValue, view.name, opened);
                continue;
            }
            gone = false;
            runlog::ClosingLine("run-once value %s stays in the %s view: HKLM\\%s cannot be opened for writing "
                                "(error %ld)", kRunOnceValue, view.name, kRunKey, opened);
            continue;
        }
        const LONG deleted = RegDeleteValueA(key.Get(), kRunOnceValue);
        if (deleted == ERROR_SUCCESS) {
            runlog::ClosingLine("run-once value %s removed from the %s view of HKLM\\%s", kRunOnceValue, view.name,
                                kRunKey);
        } else if (deleted == ERROR_FILE_NOT_FOUND) {
            runlog::ClosingLine("run-once value %s is not in the %s view", kRunOnceValue, view.name);
        } else {
            gone = false;
            runlog::ClosingLine("run-once value %s stays in the %s view: it cannot be deleted (error %ld)",
                                kRunOnceValue, view.name, deleted);
        }
    }
    return gone;
}

}  // namespace settings
