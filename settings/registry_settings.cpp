#include "registry_settings.h"

#include "build_facts.h"
#include "classlib/scoped_win.h"
#include "runlog/run_log.h"

namespace {
const char kSettingsKey[] = "SOFTWARE\\Corvanel";
const char kRunKey[] = BREMTIDE_RUN_KEY;
const char kRunOnceValue[] = BREMTIDE_RUN_ONCE_VALUE;

// The settings key, opened once for the three values. Whether it may be
// written is settled when it opens: a run with administrator rights opens it
// for reading and writing, creating it when it is missing; a standard user's
// run may only read it, and creates nothing.
class CSettingsKey {
public:
    CSettingsKey() {
        // A failed open leaves no handle to hold.
        DWORD disposition = 0;
        HKEY opened = nullptr;
        m_writeRefusal = RegCreateKeyExA(HKEY_LOCAL_MACHINE, kSettingsKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                         &opened, &disposition);
        if (m_writeRefusal == ERROR_SUCCESS) {
            *m_key.Receive() = opened;
            m_bCreatedNow = disposition == REG_CREATED_NEW_KEY;
            return;
        }
        if (m_writeRefusal != ERROR_ACCESS_DENIED) {
            runlog::Line("registry settings: HKLM\\%s cannot be opened (error %ld): none is read", kSettingsKey,
                         m_writeRefusal);
            return;
        }
        // What this refusal means for the record and the run-once value,
        // their own writes tell, if they are refused too.
        const LONG read = RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSettingsKey, 0, KEY_READ, &opened);
        if (read == ERROR_SUCCESS) {
            *m_key.Receive() = opened;
            runlog::Line("registry settings: HKLM\\%s may only be read (error %ld): it is read as it is, and nothing "
                         "missing is created", kSettingsKey, m_writeRefusal);
        } else
            runlog::Line("registry settings: HKLM\\%s cannot be opened for reading either (error %ld): none is read",
                         kSettingsKey, read);
    }
    CSettingsKey(const CSettingsKey&) = delete;
    CSettingsKey& operator=(const CSettingsKey&) = delete;

    // A stored value is read, whatever its type, from its first bytes; a
    // missing one is the default, created when the key may be written. A key
    // made just now holds nothing to read. A value that cannot be read at all
    // keeps what `value` held.
    void ReadDword(const char* name, DWORD* value, DWORD defaultValue) const {
        if (m_key.Get() == nullptr) return;
        if (m_bCreatedNow) {
            WriteDword(name, defaultValue);
            *value = defaultValue;
            return;
        }
        DWORD size = 0;
        const LONG query = RegQueryValueExA(m_key.Get(), name, nullptr, nullptr, nullptr, &size);
        if (query == ERROR_SUCCESS) {
            // Data shorter than four bytes fill the low-order bytes; the others stay zero.
            DWORD number = 0;
            size = sizeof number;
            const LONG read =
                RegQueryValueExA(m_key.Get(), name, nullptr, nullptr, reinterpret_cast<BYTE*>(&number), &size);
            if (read == ERROR_SUCCESS) {
                *value = number;
            } else {
                *value = defaultValue;
                runlog::Line("registry setting %s cannot be read (error %ld): %lu taken", name, read,
                             static_cast<unsigned long>(defaultValue));
            }
        } else if (query == ERROR_FILE_NOT_FOUND) {
            if (m_writeRefusal == ERROR_SUCCESS) WriteDword(name, defaultValue);
            *value = defaultValue;
        } else {
            runlog::Line("registry setting %s cannot be read (error %ld): it stays %lu", name, query,
                         static_cast<unsigned long>(*value));
        }
    }

private:
    void WriteDword(const char* name, DWORD value) const {
        const LONG written =
            RegSetValueExA(m_key.Get(), name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
        if (written != ERROR_SUCCESS)
            runlog::Line("registry setting %s: %lu cannot be written (error %ld)", name,
                         static_cast<unsigned long>(value), written);
    }

    CScopedRegKey m_key;
    LONG m_writeRefusal = ERROR_SUCCESS;  // why it may not be written, or ERROR_SUCCESS
    bool m_bCreatedNow = false;
};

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

void ReadRegistrySettings(RegistrySettings& values) {
    const CSettingsKey key;
    key.ReadDword("LanguageID", &values.dwLanguageID, 0);
    key.ReadDword("Window", &values.dwWindow, 0);
    key.ReadDword("MagicNo", &values.dwMagicNo, 0);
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
                                "(error %ld)%s", kRunOnceValue, view.name, kRunKey, opened,
                                opened == ERROR_ACCESS_DENIED ? "; a run without administrator rights cannot remove "
                                                                "it (docs/fleet.md, \"Without administrator rights\")" : "");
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

bool IsRunOnceValueArmed() {
    const struct {
        REGSAM flag;
        const char* name;
    } views[] = {{KEY_WOW64_32KEY, "32-bit"}, {KEY_WOW64_64KEY, "64-bit"}};
    for (const auto& view : views) {
        CScopedRegKey key;
        LONG result = RegOpenKeyExA(HKEY_LOCAL_MACHINE, kRunKey, 0, KEY_QUERY_VALUE | view.flag, key.Receive());
        if (result == ERROR_SUCCESS) result = RegQueryValueExA(key.Get(), kRunOnceValue, nullptr, nullptr, nullptr, nullptr);
        if (result == ERROR_FILE_NOT_FOUND) continue;
        if (result != ERROR_SUCCESS)
            runlog::Line("run-once value %s: the %s view of HKLM\\%s cannot be read (error %ld): taken as armed",
                         kRunOnceValue, view.name, kRunKey, result);
        return true;
    }
    return false;
}

LONG TryOpenRunOnceValueForRemoval() {
    const REGSAM views[] = {KEY_WOW64_32KEY, KEY_WOW64_64KEY};
    for (REGSAM view : views) {
        CScopedRegKey readable;
        LONG result = RegOpenKeyExA(HKEY_LOCAL_MACHINE, kRunKey, 0, KEY_QUERY_VALUE | view, readable.Receive());
        if (result == ERROR_SUCCESS)
            result = RegQueryValueExA(readable.Get(), kRunOnceValue, nullptr, nullptr, nullptr, nullptr);
        if (result == ERROR_FILE_NOT_FOUND) continue;  // no key, or no value in this view: nothing to remove
        if (result != ERROR_SUCCESS) return result;
        CScopedRegKey writable;
        result = RegOpenKeyExA(HKEY_LOCAL_MACHINE, kRunKey, 0, KEY_SET_VALUE | view, writable.Receive());
        if (result != ERROR_SUCCESS) return result;
    }
    return ERROR_SUCCESS;
}

}  // namespace settings
