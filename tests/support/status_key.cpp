#include "status_key.h"

#include <sddl.h>

#include <cstdio>

#include "classlib/scoped_win.h"

const char kStatusKey[] = "SOFTWARE\\Corvanel\\Bremtide\\Status";

namespace {

std::string Utf8FromWide(const wchar_t* text, std::size_t chars) {
    if (chars == 0) return std::string();
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(chars), nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(chars), &utf8[0], bytes, nullptr, nullptr);
    return utf8;
}

// A value's data as wide characters, and its type; false when it is missing.
bool ReadValue(HKEY key, const wchar_t* name, DWORD* type, std::wstring* data) {
    DWORD size = 0;
    if (RegQueryValueExW(key, name, nullptr, type, nullptr, &size) != ERROR_SUCCESS) return false;
    std::vector<wchar_t> buffer(size / sizeof(wchar_t) + 2, L'\0');
    size = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
    if (RegQueryValueExW(key, name, nullptr, type, reinterpret_cast<BYTE*>(buffer.data()), &size) != ERROR_SUCCESS)
        return false;
    data->assign(buffer.data(), size / sizeof(wchar_t));
    return true;
}

std::string Text(HKEY key, const wchar_t* name) {
    DWORD type = 0;
    std::wstring data;
    if (!ReadValue(key, name, &type, &data) || type != REG_SZ) return std::string();
    while (!data.empty() && data.back() == L'\0') data.pop_back();
    return Utf8FromWide(data.c_str(), data.size());
}

bool Number(HKEY key, const wchar_t* name, DWORD* number) {
    DWORD type = 0, size = sizeof *number;
    return RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(number), &size) == ERROR_SUCCESS &&
           type == REG_DWORD;
}

std::string SidText(PSID sid) {
    char* text = nullptr;
    if (!ConvertSidToStringSidA(sid, &text)) return "?";
    const std::string result = text;
    LocalFree(text);
    return result;
}

const ACCESS_MASK kWriteRights = KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK | DELETE | WRITE_DAC |
                                 WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;

}  // namespace

StatusValues ReadStatus() {
    StatusValues values;
    CScopedRegKey key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kStatusKey, 0, KEY_READ | KEY_WOW64_32KEY, key.Receive()) != ERROR_SUCCESS)
        return values;
    values.keyExists = true;
    values.hasOutcome = Number(key.Get(), L"Outcome", &values.outcome);
    values.hasTries = Number(key.Get(), L"TriesUsed", &values.triesUsed) &&
                      Number(key.Get(), L"TriesAllowed", &values.triesAllowed);
    values.outcomeText = Text(key.Get(), L"OutcomeText");
    values.notDoneBecause = Text(key.Get(), L"NotDoneBecause");
    values.endedAt = Text(key.Get(), L"EndedAt");
    values.version = Text(key.Get(), L"Version");
    values.runLog = Text(key.Get(), L"RunLog");
    DWORD type = 0;
    std::wstring list;
    if (ReadValue(key.Get(), L"Controllers", &type, &list) && type == REG_MULTI_SZ) {
        for (std::size_t at = 0; at < list.size() && list[at] != L'\0';) {
            const std::size_t end = list.find(L'\0', at);
            const std::size_t stop = end == std::wstring::npos ? list.size() : end;
            values.controllers.push_back(Utf8FromWide(list.c_str() + at, stop - at));
            at = stop + 1;
        }
    }
    for (DWORD index = 0;; ++index) {
        wchar_t name[256];
        DWORD chars = 256;
        if (RegEnumValueW(key.Get(), index, name, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        values.names.push_back(Utf8FromWide(name, chars));
    }
    return values;
}

void DeleteStatusKey() {
    // The key may carry a list that lets nobody delete it: its list first.
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kStatusKey, 0, WRITE_DAC | KEY_WOW64_32KEY, &key) == ERROR_SUCCESS) {
        PSECURITY_DESCRIPTOR open = nullptr;
        if (ConvertStringSecurityDescriptorToSecurityDescriptorA("D:(A;CI;KA;;;BA)", SDDL_REVISION_1, &open, nullptr)) {
            RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, open);
            LocalFree(open);
        }
        RegCloseKey(key);
    }
    RegDeleteKeyExA(HKEY_LOCAL_MACHINE, kStatusKey, KEY_WOW64_32KEY, 0);
}

const char kToolKeyOfTests[] = "SOFTWARE\\Corvanel\\Bremtide";

namespace {

// A list that lets the administrators do everything, through a handle that
// may change the list.
void OpenToAdministrators(HKEY key) {
    PSECURITY_DESCRIPTOR open = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA("D:(A;CI;KA;;;BA)", SDDL_REVISION_1, &open, nullptr))
        return;
    RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, open);
    LocalFree(open);
}

// `path` and its subkeys, each opened to the administrators first.
void DeleteTree(HKEY parent, const char* path, int depth) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(parent, path, 0, WRITE_DAC | KEY_WOW64_32KEY, &key) == ERROR_SUCCESS) {
        OpenToAdministrators(key);
        RegCloseKey(key);
    }
    if (depth < 40 && RegOpenKeyExA(parent, path, 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY, &key) == ERROR_SUCCESS) {
        // Bounded: a subkey that will not go comes back first every time.
        for (int tries = 0; tries < 1000; ++tries) {
            char subkey[256];
            DWORD length = sizeof subkey;
            if (RegEnumKeyExA(key, 0, subkey, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
            DeleteTree(key, subkey, depth + 1);
        }
        RegCloseKey(key);
    }
    RegDeleteKeyExA(parent, path, KEY_WOW64_32KEY, 0);
}

}  // namespace

void DeleteToolKey() { DeleteTree(HKEY_LOCAL_MACHINE, kToolKeyOfTests, 0); }

ForgedKey::ForgedKey(const char* path, const char* security, std::vector<Number> numbers) {
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0,
                        KEY_SET_VALUE | KEY_QUERY_VALUE | WRITE_DAC | WRITE_OWNER | KEY_WOW64_32KEY, nullptr, &m_key,
                        nullptr) != ERROR_SUCCESS)
        return;
    for (const Number& number : numbers)
        if (RegSetValueExA(m_key, number.name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number.value),
                           sizeof number.value) != ERROR_SUCCESS)
            return;
    // Always an owner: Wine gives a key whose list alone is set an owner of its own choosing.
    const std::string withOwner = security[0] == 'O' ? security : std::string("O:BA") + security;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(withOwner.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
        return;
    m_made = RegSetKeySecurity(m_key, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, descriptor) ==
             ERROR_SUCCESS;
    LocalFree(descriptor);
}

// A key that was left keeps the administrators out no longer, so that the
// test can delete it; one that was deleted refuses, and stays deleted.
ForgedKey::~ForgedKey() {
    if (m_key == nullptr) return;
    OpenToAdministrators(m_key);
    RegCloseKey(m_key);
}

LONG ForgedKey::WriteThroughOldHandle(const char* name, DWORD value) {
    return RegSetValueExA(m_key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

StatusKeyAccess ReadStatusKeyAccess() { return ReadKeyAccess(kStatusKey); }

StatusKeyAccess ReadKeyAccess(const char* path) {
    StatusKeyAccess access;
    CScopedRegKey key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, READ_CONTROL | KEY_WOW64_32KEY, key.Receive()) !=
        ERROR_SUCCESS)
        return access;
    const SECURITY_INFORMATION what = DACL_SECURITY_INFORMATION | OWNER_SECURITY_INFORMATION;
    DWORD size = 0;
    RegGetKeySecurity(key.Get(), what, nullptr, &size);
    std::vector<BYTE> descriptor(size);
    if (size == 0 || RegGetKeySecurity(key.Get(), what, descriptor.data(), &size) != ERROR_SUCCESS) return access;
    PSID owner = nullptr;
    BOOL defaulted = FALSE;
    if (GetSecurityDescriptorOwner(descriptor.data(), &owner, &defaulted) && owner != nullptr)
        access.owner = SidText(owner);
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    access.listProtected = GetSecurityDescriptorControl(descriptor.data(), &control, &revision) &&
                           (control & SE_DACL_PROTECTED) != 0;
    BOOL present = FALSE;
    PACL dacl = nullptr;
    if (!GetSecurityDescriptorDacl(descriptor.data(), &present, &dacl, &defaulted) || !present || dacl == nullptr) {
        // No list at all lets everyone do everything.
        access.read = true;
        access.othersWhoMayWrite.push_back("everyone (no access list)");
        return access;
    }
    access.read = true;
    for (DWORD index = 0; index < dacl->AceCount; ++index) {
        ACE_HEADER* header = nullptr;
        if (!GetAce(dacl, index, reinterpret_cast<void**>(&header))) continue;
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE) != 0) continue;
        ACCESS_ALLOWED_ACE* ace = reinterpret_cast<ACCESS_ALLOWED_ACE*>(header);
        PSID sid = reinterpret_cast<PSID>(&ace->SidStart);
        const bool writes = (ace->Mask & kWriteRights) != 0;
        const bool reads = (ace->Mask & (KEY_QUERY_VALUE | GENERIC_READ | GENERIC_ALL)) != 0;
        if (IsWellKnownSid(sid, WinBuiltinAdministratorsSid)) {
            access.administratorsWrite = access.administratorsWrite || (ace->Mask & (KEY_SET_VALUE | GENERIC_ALL)) != 0;
        } else if (IsWellKnownSid(sid, WinLocalSystemSid)) {
            access.systemWrite = access.systemWrite || (ace->Mask & (KEY_SET_VALUE | GENERIC_ALL)) != 0;
        } else if (IsWellKnownSid(sid, WinBuiltinUsersSid)) {
            access.usersRead = access.usersRead || reads;
            access.usersWrite = access.usersWrite || writes;
        } else if (writes) {
            access.othersWhoMayWrite.push_back(SidText(sid));
        }
    }
    return access;
}

std::string RegQueryOfStatusKey() {
    char output[MAX_PATH];
    if (GetTempFileNameA(".", "rq", 0, output) == 0) return std::string();
    std::string command = "cmd /c reg query \"HKLM\\" + std::string(kStatusKey) + "\" /reg:32 > \"" + output + "\" 2>&1";
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    std::string printed;
    if (CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                       &process)) {
        WaitForSingleObject(process.hProcess, 30000);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        FILE* file = std::fopen(output, "rb");
        if (file != nullptr) {
            char chunk[4096];
            std::size_t got;
            while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) printed.append(chunk, got);
            std::fclose(file);
        }
    }
    DeleteFileA(output);
    return printed;
}
