#include "tool_key.h"

#include <sddl.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "build_facts.h"
#include "runlog/run_log.h"

namespace settings {

const char kToolKeyPath[] = BREMTIDE_TOOL_KEY;
const char kStatusKeyPath[] = BREMTIDE_STATUS_KEY;
const REGSAM kToolKeyView = BREMTIDE_STATUS_VIEW_BITS == 32 ? KEY_WOW64_32KEY : KEY_WOW64_64KEY;
const char kToolKeySecurity[] = "O:BAD:P(A;CI;KA;;;SY)(A;CI;KA;;;BA)(A;CI;KR;;;BU)";

namespace {

// Every right that changes a key or what may be done to it.
const ACCESS_MASK kWriteRights = KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK | DELETE | WRITE_DAC |
                                 WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;
// Deeper than any key the tool makes: a tree deeper than this is not taken apart.
const int kDeepestSubkey = 32;

bool IsAdministratorsOrSystem(PSID sid) {
    return sid != nullptr && IsValidSid(sid) &&
           (IsWellKnownSid(sid, WinBuiltinAdministratorsSid) || IsWellKnownSid(sid, WinLocalSystemSid));
}

void SidText(PSID sid, char* text, std::size_t size) {
    char* converted = nullptr;
    if (sid != nullptr && ConvertSidToStringSidA(sid, &converted)) {
        std::snprintf(text, size, "%s", converted);
        LocalFree(converted);
    } else {
        std::snprintf(text, size, "an unknown account");
    }
}

// The keeper of a key by its owner and access list. Entries that only pass
// down to subkeys made later are left out: only the administrators and the
// system may make subkeys here, and the tool's own come with a list of
// their own.
KeyFound KeeperOf(PSECURITY_DESCRIPTOR security) {
    KeyFound found;
    found.keeper = KeyKeeper::kOthers;
    char sid[120];
    PSID owner = nullptr;
    BOOL defaulted = FALSE;
    if (!GetSecurityDescriptorOwner(security, &owner, &defaulted) || !IsAdministratorsOrSystem(owner)) {
        SidText(owner, sid, sizeof sid);
        std::snprintf(found.who, sizeof found.who, "owned by %s", sid);
        return found;
    }
    BOOL present = FALSE;
    PACL list = nullptr;
    if (!GetSecurityDescriptorDacl(security, &present, &list, &defaulted) || !present || list == nullptr) {
        std::snprintf(found.who, sizeof found.who, "without an access list: everyone may write it");
        return found;
    }
    for (DWORD index = 0; index < list->AceCount; ++index) {
        ACE_HEADER* entry = nullptr;
        if (!GetAce(list, index, reinterpret_cast<void**>(&entry))) {
            std::snprintf(found.who, sizeof found.who, "its access list cannot be read");
            return found;
        }
        if (entry->AceType == ACCESS_DENIED_ACE_TYPE || (entry->AceFlags & INHERIT_ONLY_ACE) != 0) continue;
        if (entry->AceType != ACCESS_ALLOWED_ACE_TYPE) {
            std::snprintf(found.who, sizeof found.who, "its access list holds an entry of type %u",
                          static_cast<unsigned>(entry->AceType));
            return found;
        }
        ACCESS_ALLOWED_ACE* allowed = reinterpret_cast<ACCESS_ALLOWED_ACE*>(entry);
        PSID grantee = &allowed->SidStart;
        if ((allowed->Mask & kWriteRights) != 0 && !IsAdministratorsOrSystem(grantee)) {
            SidText(grantee, sid, sizeof sid);
            std::snprintf(found.who, sizeof found.who, "%s may write it", sid);
            return found;
        }
    }
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    GetSecurityDescriptorControl(security, &control, &revision);
    found.keeper = (control & SE_DACL_PROTECTED) != 0 ? KeyKeeper::kTool : KeyKeeper::kAdministrators;
    return found;
}

KeyFound ExamineHandle(HKEY key) {
    KeyFound found;
    DWORD size = 0;
    LONG read = RegGetKeySecurity(key, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr, &size);
    std::vector<BYTE> security;
    if (read == ERROR_INSUFFICIENT_BUFFER) {
        try {
            security.resize(size);
        } catch (const std::bad_alloc&) {
            read = ERROR_NOT_ENOUGH_MEMORY;
        }
        if (read != ERROR_NOT_ENOUGH_MEMORY)
            read = RegGetKeySecurity(key, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, security.data(),
                                     &size);
    }
    if (read != ERROR_SUCCESS) {
        found.keeper = KeyKeeper::kOthers;
        found.error = read;
        std::snprintf(found.who, sizeof found.who, "its owner and access list cannot be read (error %ld)", read);
        return found;
    }
    return KeeperOf(security.data());
}

// The tool's list and owner, made once for each use.
class CToolSecurity {
public:
    CToolSecurity() {
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(kToolKeySecurity, SDDL_REVISION_1, &m_security,
                                                                  nullptr))
            m_error = static_cast<LONG>(GetLastError());
    }
    ~CToolSecurity() {
        if (m_security != nullptr) LocalFree(m_security);
    }
    CToolSecurity(const CToolSecurity&) = delete;
    CToolSecurity& operator=(const CToolSecurity&) = delete;
    PSECURITY_DESCRIPTOR Get() const { return m_security; }
    LONG Error() const { return m_error; }

private:
    PSECURITY_DESCRIPTOR m_security = nullptr;
    LONG m_error = ERROR_SUCCESS;
};

// Turns the privilege to take any key's ownership on for its lifetime, when
// the token has it (an administrator's run); a standard user's has not.
class CTakeOwnershipPrivilege {
public:
    CTakeOwnershipPrivilege() {
        HANDLE token = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) return;
        m_token.Reset(token);
        TOKEN_PRIVILEGES wanted = {};
        wanted.PrivilegeCount = 1;
        wanted.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
        if (!LookupPrivilegeValueA(nullptr, SE_TAKE_OWNERSHIP_NAME, &wanted.Privileges[0].Luid)) return;
        DWORD size = sizeof m_before;
        m_enabled = AdjustTokenPrivileges(m_token.Get(), FALSE, &wanted, sizeof m_before, &m_before, &size) &&
                    GetLastError() == ERROR_SUCCESS;
    }
    ~CTakeOwnershipPrivilege() {
        if (m_enabled) AdjustTokenPrivileges(m_token.Get(), FALSE, &m_before, 0, nullptr, nullptr);
    }
    CTakeOwnershipPrivilege(const CTakeOwnershipPrivilege&) = delete;
    CTakeOwnershipPrivilege& operator=(const CTakeOwnershipPrivilege&) = delete;

private:
    CScopedHandle m_token;
    TOKEN_PRIVILEGES m_before = {};
    bool m_enabled = false;
};

// A key whose list keeps the administrators out, made theirs so that it can
// be deleted: owned by them, with a list that lets them delete it.
void TakeOver(HKEY parent, const char* name) {
    const CTakeOwnershipPrivilege privilege;
    const CToolSecurity security;
    if (security.Get() == nullptr) return;
    CScopedRegKey owned;
    if (RegOpenKeyExA(parent, name, 0, WRITE_OWNER | kToolKeyView, owned.Receive()) != ERROR_SUCCESS) return;
    if (RegSetKeySecurity(owned.Get(), OWNER_SECURITY_INFORMATION, security.Get()) != ERROR_SUCCESS) return;
    CScopedRegKey listed;
    if (RegOpenKeyExA(parent, name, 0, WRITE_DAC | kToolKeyView, listed.Receive()) != ERROR_SUCCESS) return;
    RegSetKeySecurity(listed.Get(), DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, security.Get());
}

// Deletes `name` under `parent` with every subkey, each taken over first when
// its list keeps this run out.
LONG DeleteTree(HKEY parent, const char* name, int depth) {
    if (depth > kDeepestSubkey) return ERROR_CANTWRITE;
    const REGSAM rights = DELETE | KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE | kToolKeyView;
    CScopedRegKey key;
    LONG result = RegOpenKeyExA(parent, name, 0, rights, key.Receive());
    if (result == ERROR_ACCESS_DENIED) {
        TakeOver(parent, name);
        result = RegOpenKeyExA(parent, name, 0, rights, key.Receive());
    }
    if (result != ERROR_SUCCESS) return result;
    for (;;) {
        char subkey[256];
        DWORD length = sizeof subkey;
        result = RegEnumKeyExA(key.Get(), 0, subkey, &length, nullptr, nullptr, nullptr, nullptr);
        if (result == ERROR_NO_MORE_ITEMS) break;
        if (result == ERROR_SUCCESS) result = DeleteTree(key.Get(), subkey, depth + 1);
        if (result != ERROR_SUCCESS) return result;
    }
    return RegDeleteKeyExA(parent, name, kToolKeyView, 0);
}

struct Value {
    std::string name;
    DWORD type;
    std::vector<BYTE> data;
};

LONG ReadValues(const char* path, std::vector<Value>* values) {
    CScopedRegKey key;
    LONG result = RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_QUERY_VALUE | kToolKeyView, key.Receive());
    if (result != ERROR_SUCCESS) return result;
    DWORD count = 0, longestName = 0, longestData = 0;
    result = RegQueryInfoKeyA(key.Get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, &longestName,
                              &longestData, nullptr, nullptr);
    if (result != ERROR_SUCCESS) return result;
    try {
        std::vector<char> name(longestName + 1);
        for (DWORD index = 0; index < count; ++index) {
            Value value;
            value.data.resize(longestData);
            DWORD nameLength = static_cast<DWORD>(name.size());
            DWORD size = longestData;
            result = RegEnumValueA(key.Get(), index, name.data(), &nameLength, nullptr, &value.type,
                                   value.data.data(), &size);
            if (result != ERROR_SUCCESS) return result;
            value.name.assign(name.data(), nameLength);
            value.data.resize(size);
            values->push_back(std::move(value));
        }
    } catch (const std::bad_alloc&) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    return ERROR_SUCCESS;
}

ToolKeyOpening Failed(ToolKeyOpening opening, const char* step, LONG error) {
    opening.outcome = error == ERROR_ACCESS_DENIED || error == ERROR_INVALID_OWNER ? ToolKeyOpening::kNotPermitted
                                                                                   : ToolKeyOpening::kFailed;
    opening.step = step;
    opening.error = error;
    return opening;
}

// Makes the missing key at `path` with the tool's list and owner from the
// start. Windows applies the security attributes as it makes the key; a
// system that ignores them (Wine does) gets the same list and owner set on
// the handle just made, before anything is written into the key.
ToolKeyOpening Make(ToolKeyOpening opening, REGSAM rights, CScopedRegKey& key) {
    const CToolSecurity security;
    if (security.Get() == nullptr) return Failed(opening, "making its access list", security.Error());
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, security.Get(), FALSE};
    DWORD disposition = 0;
    const LONG made = RegCreateKeyExA(HKEY_LOCAL_MACHINE, opening.path, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                      rights | READ_CONTROL | WRITE_DAC | WRITE_OWNER | kToolKeyView, &attributes,
                                      key.Receive(), &disposition);
    // A standard user's run may not make it, nor name the administrators its owner.
    if (made != ERROR_SUCCESS) return Failed(opening, "making it", made);
    if (disposition == REG_OPENED_EXISTING_KEY) {
        // Someone made it between this run's look and its making.
        const KeyFound now = ExamineHandle(key.Get());
        if (now.keeper != KeyKeeper::kTool) {
            opening.found = now;
            return Failed(opening, "making it (another made it meanwhile)", ERROR_ALREADY_EXISTS);
        }
        return opening;
    }
    if (ExamineHandle(key.Get()).keeper != KeyKeeper::kTool) {
        const LONG set = RegSetKeySecurity(
            key.Get(), OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
            security.Get());
        if (set != ERROR_SUCCESS) return Failed(opening, "giving it its access list", set);
        if (ExamineHandle(key.Get()).keeper != KeyKeeper::kTool)
            return Failed(opening, "giving it its access list", ERROR_INVALID_SECURITY_DESCR);
    }
    return opening;
}

LONG WriteValues(HKEY key, const std::vector<Value>& values) {
    for (const Value& value : values) {
        const LONG written = RegSetValueExA(key, value.name.c_str(), 0, value.type, value.data.data(),
                                            static_cast<DWORD>(value.data.size()));
        if (written != ERROR_SUCCESS) return written;
    }
    return ERROR_SUCCESS;
}

}  // namespace

KeyFound ExamineToolKey(const char* path) {
    CScopedRegKey key;
    const LONG opened = RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, READ_CONTROL | kToolKeyView, key.Receive());
    if (opened == ERROR_FILE_NOT_FOUND) return KeyFound();
    if (opened != ERROR_SUCCESS) {
        KeyFound found;
        found.keeper = KeyKeeper::kOthers;
        found.error = opened;
        std::snprintf(found.who, sizeof found.who, "its owner and access list cannot be read (error %ld)", opened);
        return found;
    }
    return ExamineHandle(key.Get());
}

namespace {

// `rights` 0: only made sure of, no handle wanted of a key that is the tool's own.
ToolKeyOpening OpenOneKey(const char* path, REGSAM rights, CScopedRegKey& key) {
    ToolKeyOpening opening;
    opening.path = path;
    opening.found = ExamineToolKey(path);
    // A key whose owner and list could not be read for want of rights is
    // not the tool's own (its owner may always read them); any other failure
    // says nothing of the key, which stays as it is.
    if (opening.found.error != ERROR_SUCCESS && opening.found.error != ERROR_ACCESS_DENIED)
        return Failed(opening, "reading its owner and access list", opening.found.error);
    switch (opening.found.keeper) {
        case KeyKeeper::kTool: {
            opening.outcome = ToolKeyOpening::kOpened;
            if (rights == 0) return opening;
            const LONG opened = RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, rights | kToolKeyView, key.Receive());
            if (opened != ERROR_SUCCESS) return Failed(opening, "opening it", opened);
            return opening;
        }
        case KeyKeeper::kMissing:
            opening = Make(opening, rights, key);
            if (opening.step[0] == '\0') opening.outcome = ToolKeyOpening::kMade;
            return opening;
        case KeyKeeper::kAdministrators:
        case KeyKeeper::kOthers: break;
    }
    // Only what the administrators alone could have written is taken along.
    // (Values that cannot be read are left behind: the key is made anew all the same.)
    std::vector<Value> values;
    if (opening.found.keeper == KeyKeeper::kAdministrators && ReadValues(path, &values) != ERROR_SUCCESS)
        values.clear();
    const LONG deleted = DeleteTree(HKEY_LOCAL_MACHINE, path, 0);
    if (deleted != ERROR_SUCCESS) return Failed(opening, "deleting it", deleted);
    opening = Make(opening, rights, key);
    if (opening.step[0] != '\0') return opening;
    const LONG written = WriteValues(key.Get(), values);
    if (written != ERROR_SUCCESS) return Failed(opening, "writing its values into the new key", written);
    opening.outcome = ToolKeyOpening::kRemade;
    opening.valuesKept = opening.found.keeper == KeyKeeper::kAdministrators && !values.empty();
    return opening;
}

// What became of a key, in the log, when it was not simply opened or made.
void LogOpening(const ToolKeyOpening& opening, const char* logWords) {
    char text[600];
    DescribeOpening(opening, text, sizeof text);
    if (text[0] != '\0') runlog::ClosingLine("%s: %s", logWords, text);
}

}  // namespace

ToolKeyOpening OpenToolKeyForWriting(const char* path, REGSAM rights, CScopedRegKey& key, const char* logWords) {
    // The Status key's parent first: a subkey of a key that others may
    // write proves nothing, and goes with it.
    if (std::strcmp(path, kStatusKeyPath) == 0) {
        CScopedRegKey parent;
        const ToolKeyOpening opened = OpenOneKey(kToolKeyPath, 0, parent);
        LogOpening(opened, logWords);
        if (!opened.Opened()) return opened;
    }
    const ToolKeyOpening opening = OpenOneKey(path, rights, key);
    LogOpening(opening, logWords);
    return opening;
}

void DescribeOpening(const ToolKeyOpening& opening, char* text, std::size_t size) {
    const KeyFound& found = opening.found;
    char was[260] = "";
    if (found.keeper == KeyKeeper::kOthers)
        std::snprintf(was, sizeof was, "HKLM\\%s was not the tool's own (%s)", opening.path, found.who);
    else if (found.keeper == KeyKeeper::kAdministrators)
        std::snprintf(was, sizeof was, "HKLM\\%s had the access list of the keys above, not a protected one of its own",
                      opening.path);
    switch (opening.outcome) {
        case ToolKeyOpening::kOpened:
        case ToolKeyOpening::kMade:
            std::snprintf(text, size, "%s", "");
            return;
        case ToolKeyOpening::kRemade:
            std::snprintf(text, size, "%s: deleted with its subkeys and made anew, protected, %s", was,
                          opening.valuesKept ? "with its values" : "without its values");
            return;
        case ToolKeyOpening::kNotPermitted:
        case ToolKeyOpening::kFailed:
            if (was[0] != '\0')
                std::snprintf(text, size, "%s, and %s failed (error %ld)", was, opening.step, opening.error);
            else
                std::snprintf(text, size, "HKLM\\%s: %s failed (error %ld)", opening.path, opening.step,
                              opening.error);
            return;
    }
}

}  // namespace settings
