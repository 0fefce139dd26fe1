#include "machine_registry.h"

#include <sddl.h>

// Spelt here, not taken from the program: the vendor's settings key and the
// machine's Run key are contracts with the outside, which a wrong spelling in
// the program must not pass.
const char kSettingsKey[] = "SOFTWARE\\Corvanel";
const char kRunKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
const char kRunOnceName[] = "BremtideOnce";
const char kToolKey[] = "SOFTWARE\\Corvanel\\Bremtide";

DWORD StoredTriesUsed(DWORD missing) {
    DWORD used = missing;
    DWORD size = sizeof used;
    if (RegGetValueA(HKEY_LOCAL_MACHINE, kToolKey, "TriesUsed", RRF_RT_REG_DWORD, nullptr, &used, &size) !=
        ERROR_SUCCESS)
        return missing;
    return used;
}

void SetTriesAllowed(DWORD allowed) {
    HKEY key;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kToolKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return;
    if (allowed == 0xFFFFFFFF)
        RegDeleteValueA(key, "TriesAllowed");
    else
        RegSetValueExA(key, "TriesAllowed", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&allowed), sizeof allowed);
    RegCloseKey(key);
}

void ResetTriesUsed() {
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kToolKey, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return;
    RegDeleteValueA(key, "TriesUsed");
    RegCloseKey(key);
}

void SetRunValue(REGSAM view, const char* name) {
    HKEY key;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kRunKey, 0, nullptr, 0, KEY_SET_VALUE | view, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return;
    const char command[] = "C:\\Program Files\\Touch\\bremtide.exe";
    RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(command), sizeof command);
    RegCloseKey(key);
}

bool RunValueExists(REGSAM view, const char* name) {
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kRunKey, 0, KEY_QUERY_VALUE | view, &key) != ERROR_SUCCESS) return false;
    const bool exists = RegQueryValueExA(key, name, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
    RegCloseKey(key);
    return exists;
}

ReadOnlyForEveryone::ReadOnlyForEveryone(const char* keyPath) {
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, keyPath, 0, nullptr, 0, READ_CONTROL | WRITE_DAC, nullptr, &m_key,
                        nullptr) != ERROR_SUCCESS)
        return;
    DWORD size = 0;
    RegGetKeySecurity(m_key, DACL_SECURITY_INFORMATION, nullptr, &size);
    m_original.resize(size);
    if (size == 0 || RegGetKeySecurity(m_key, DACL_SECURITY_INFORMATION, m_original.data(), &size) != ERROR_SUCCESS)
        return;
    PSECURITY_DESCRIPTOR readOnly = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA("D:P(A;;KR;;;WD)", SDDL_REVISION_1, &readOnly, nullptr))
        return;
    m_applied = RegSetKeySecurity(m_key, DACL_SECURITY_INFORMATION, readOnly) == ERROR_SUCCESS;
    LocalFree(readOnly);
}

// The handle still has the right to change the list, whatever the list says now.
ReadOnlyForEveryone::~ReadOnlyForEveryone() {
    if (m_applied) RegSetKeySecurity(m_key, DACL_SECURITY_INFORMATION, m_original.data());
    if (m_key != nullptr) RegCloseKey(m_key);
}

std::string DwordBytes(DWORD value) { return std::string(reinterpret_cast<const char*>(&value), sizeof value); }

std::string AccountTriesFolder() {
    char folder[MAX_PATH] = "";
    ExpandEnvironmentStringsA("%ProgramData%\\Bremtide\\Tries", folder, MAX_PATH);
    return folder;
}

void DeleteAccountTries() {
    const std::string folder = AccountTriesFolder();
    WIN32_FIND_DATAA found;
    const HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) DeleteFileA((folder + "\\" + found.cFileName).c_str());
    } while (FindNextFileA(search, &found));
    FindClose(search);
}

std::string AccountTriesFiles() {
    const std::string folder = AccountTriesFolder();
    std::string text;
    WIN32_FIND_DATAA found;
    const HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return text;
    do {
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
        const HANDLE file = CreateFileA((folder + "\\" + found.cFileName).c_str(), GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE) continue;
        char bytes[4096];
        DWORD read = 0;
        if (ReadFile(file, bytes, sizeof bytes, &read, nullptr)) text.append(bytes, read);
        CloseHandle(file);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return text;
}

std::string StoredUnderWay() {
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kToolKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return "";
    char text[256] = "";
    DWORD size = sizeof text - 1;
    DWORD type = 0;
    const LONG read = RegQueryValueExA(key, "RunUnderWay", nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
    RegCloseKey(key);
    return read == ERROR_SUCCESS && type == REG_SZ ? std::string(text) : std::string();
}
