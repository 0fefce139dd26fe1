#include "machine_folder.h"

#include <aclapi.h>
#include <sddl.h>
#include <shlobj.h>

#include <cwchar>

#include "this_account.h"

namespace {

const wchar_t kToolFolder[] = L"Bremtide";

// Administrators and SYSTEM: full control. Users: read, and make files and
// folders (not inherited by files). CREATOR OWNER: full control on what an
// account makes in it, so that only that account (and administrators) may
// rewrite or delete it. Protected: nothing comes from the folder above.
const wchar_t kFolderAccessList[] =
    L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)(A;CI;0x6;;;BU)(A;OICIIO;FA;;;CO)";
// Owned by the administrators, when the run may say so (it has the rights).
const wchar_t kAdministratorsOwner[] = L"O:BA";

// What an account other than the trusted ones must not be given on the
// folder itself, and on the files made in it.
const DWORD kFolderHarm = DELETE | WRITE_DAC | WRITE_OWNER | FILE_DELETE_CHILD | GENERIC_ALL;
const DWORD kFileHarm = DELETE | WRITE_DAC | WRITE_OWNER | FILE_WRITE_DATA | FILE_APPEND_DATA | GENERIC_WRITE |
                        GENERIC_ALL;

// Empty: the system's %ProgramData%.
std::wstring g_rootForTests;

// {62AB5D82-FDC1-4DC3-A9DD-070D1D495D97}
const KNOWNFOLDERID kProgramDataId = {0x62AB5D82, 0xFDC1, 0x4DC3, {0xA9, 0xDD, 0x07, 0x0D, 0x1D, 0x49, 0x5D, 0x97}};

class LocalMemory {
public:
    LocalMemory() = default;
    ~LocalMemory() {
        if (m_memory != nullptr) LocalFree(m_memory);
    }
    LocalMemory(const LocalMemory&) = delete;
    LocalMemory& operator=(const LocalMemory&) = delete;
    HLOCAL* Receive() { return &m_memory; }
    void* Get() const { return m_memory; }

private:
    HLOCAL m_memory = nullptr;
};

std::string SidText(PSID sid) {
    LocalMemory text;
    if (sid == nullptr || !ConvertSidToStringSidA(sid, reinterpret_cast<char**>(text.Receive()))) return "an account";
    return static_cast<const char*>(text.Get());
}

bool IsWellKnown(PSID sid, WELL_KNOWN_SID_TYPE type) {
    return IsWellKnownSid(sid, type) != FALSE;
}

// The owners and entries that may do anything: SYSTEM, the administrators,
// the system's installer service, and this account itself.
bool IsTrustedAccount(PSID sid, PSID thisAccount) {
    if (IsWellKnown(sid, WinLocalSystemSid) || IsWellKnown(sid, WinBuiltinAdministratorsSid)) return true;
    if (thisAccount != nullptr && EqualSid(sid, thisAccount)) return true;
    // NT SERVICE\TrustedInstaller
    LocalMemory installer;
    return ConvertStringSidToSidA("S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464",
                                  reinterpret_cast<PSID*>(installer.Receive())) &&
           EqualSid(sid, installer.Get());
}

// An entry for whoever made or owns the object: the owner is checked on its own.
bool StandsForTheOwner(PSID sid) {
    return IsWellKnown(sid, WinCreatorOwnerSid) || IsWellKnown(sid, WinCreatorOwnerRightsSid);
}

bool SameText(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}

// The path the system names the open object by ("\\?\C:\..."), or "" with the error.
std::wstring FinalPathOf(HANDLE handle, DWORD* error) {
    wchar_t path[MAX_PATH * 2];
    const DWORD length = GetFinalPathNameByHandleW(handle, path, MAX_PATH * 2, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0 || length >= MAX_PATH * 2) {
        *error = length == 0 ? GetLastError() : static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE);
        return std::wstring();
    }
    return std::wstring(path, length);
}

std::string Utf8Of(const std::wstring& text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                         nullptr);
    std::string out(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
    if (size > 0)
        WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), &out[0], size, nullptr, nullptr);
    return out;
}

std::wstring MachineRoot(DWORD* error) {
    if (!g_rootForTests.empty()) return g_rootForTests;
    wchar_t* path = nullptr;
    const HRESULT result = SHGetKnownFolderPath(kProgramDataId, 0, nullptr, &path);
    std::wstring root;
    if (SUCCEEDED(result) && path != nullptr) root = path;
    else *error = HRESULT_FACILITY(result) == FACILITY_WIN32 ? HRESULT_CODE(result) : static_cast<DWORD>(result);
    CoTaskMemFree(path);
    while (!root.empty() && root.back() == L'\\') root.pop_back();
    return root;
}

// A folder opened as itself, never what a reparse point leads to; the
// handle may read its attributes and its security, and lets nobody delete or
// rename it while it is held.
HANDLE OpenFolderItself(const std::wstring& path) {
    return CreateFileW(path.c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES | FILE_LIST_DIRECTORY | SYNCHRONIZE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

// Makes the folder with the tool's access list: owned by the administrators
// when this run may give them the folder, else by this account.
DWORD MakeFolder(const std::wstring& path) {
    for (const bool administratorsOwn : {true, false}) {
        const std::wstring text = std::wstring(administratorsOwn ? kAdministratorsOwner : L"") + kFolderAccessList;
        LocalMemory descriptor;
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(
                text.c_str(), SDDL_REVISION_1, reinterpret_cast<PSECURITY_DESCRIPTOR*>(descriptor.Receive()), nullptr))
            return GetLastError();
        SECURITY_ATTRIBUTES attributes = {sizeof attributes, descriptor.Get(), FALSE};
        if (CreateDirectoryW(path.c_str(), &attributes)) return ERROR_SUCCESS;
        const DWORD error = GetLastError();
        if (error != ERROR_INVALID_OWNER) return error;
    }
    return ERROR_INVALID_OWNER;
}

// Opens the folder at `path` (made when missing) and checks what it is, where
// it leads (`expectedFinal`, when known) and who may change it.
runlog::MachineFolder OpenCheckedAsIs(const std::wstring& path, const std::wstring& expectedFinal) {
    runlog::MachineFolder folder;
    CScopedHandle handle(OpenFolderItself(path));
    if (!handle.IsOpen()) {
        DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND) {
            error = MakeFolder(path);
            if (error == ERROR_SUCCESS || error == ERROR_ALREADY_EXISTS) {
                handle.Reset(OpenFolderItself(path));
                error = handle.IsOpen() ? ERROR_SUCCESS : GetLastError();
            }
        }
        if (error != ERROR_SUCCESS) {
            folder.error = error;
            return folder;
        }
    }
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(handle.Get(), &information)) {
        folder.error = GetLastError();
        return folder;
    }
    if (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        folder.refusedBecause = "it is a reparse point (a junction or a link), which may lead anywhere";
        return folder;
    }
    if (!(information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        folder.refusedBecause = "it is a file, not a folder";
        return folder;
    }
    DWORD error = ERROR_SUCCESS;
    folder.finalPath = FinalPathOf(handle.Get(), &error);
    if (folder.finalPath.empty()) {
        folder.refusedBecause = "where it leads cannot be told (error " + std::to_string(error) + ")";
        return folder;
    }
    if (!expectedFinal.empty() && !SameText(folder.finalPath, expectedFinal)) {
        folder.refusedBecause = "it leads elsewhere, to " + Utf8Of(folder.finalPath);
        return folder;
    }
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    error = GetSecurityInfo(handle.Get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                            nullptr, nullptr, nullptr, nullptr, &descriptor);
    if (error != ERROR_SUCCESS) {
        folder.refusedBecause = "its owner and access list cannot be read (error " + std::to_string(error) + ")";
        return folder;
    }
    LocalMemory held;
    *held.Receive() = descriptor;
    folder.refusedBecause = runlog::WhyFolderIsRefused(descriptor, runlog::ThisAccount().Sid());
    if (!folder.refusedBecause.empty()) return folder;
    folder.path = path;
    folder.pin = std::move(handle);
    return folder;
}

// The same, with the folder named in front of why it is refused.
runlog::MachineFolder OpenChecked(const std::wstring& path, const std::wstring& expectedFinal) {
    runlog::MachineFolder folder = OpenCheckedAsIs(path, expectedFinal);
    if (!folder.refusedBecause.empty()) folder.refusedBecause = Utf8Of(path) + ": " + folder.refusedBecause;
    return folder;
}

bool IsBareName(const wchar_t* name) {
    if (name == nullptr || name[0] == L'\0' || std::wcscmp(name, L".") == 0 || std::wcscmp(name, L"..") == 0)
        return false;
    // A separator would leave the folder; a colon names a stream or a drive.
    return std::wcspbrk(name, L"\\/:") == nullptr;
}

}  // namespace

namespace runlog {

std::string WhyFolderIsRefused(PSECURITY_DESCRIPTOR descriptor, PSID thisAccount) {
    PSID owner = nullptr;
    BOOL ownerDefaulted = FALSE;
    if (!GetSecurityDescriptorOwner(descriptor, &owner, &ownerDefaulted) || owner == nullptr)
        return "it has no owner";
    if (!IsTrustedAccount(owner, thisAccount))
        return "it is owned by another account (" + SidText(owner) + "), which may change its access list";
    BOOL present = FALSE, daclDefaulted = FALSE;
    PACL acl = nullptr;
    if (!GetSecurityDescriptorDacl(descriptor, &present, &acl, &daclDefaulted)) return "its access list cannot be read";
    if (!present || acl == nullptr) return "it has no access list, so every account may do anything with it";
    for (DWORD index = 0; index < acl->AceCount; ++index) {
        void* entry = nullptr;
        if (!GetAce(acl, index, &entry)) return "its access list cannot be read";
        const ACE_HEADER* header = static_cast<const ACE_HEADER*>(entry);
        const bool allows = header->AceType == ACCESS_ALLOWED_ACE_TYPE ||
                            header->AceType == ACCESS_ALLOWED_CALLBACK_ACE_TYPE;
        if (!allows) {
            // Other kinds that allow would need reading of their own; deny entries only take away.
            if (header->AceType == ACCESS_ALLOWED_OBJECT_ACE_TYPE ||
                header->AceType == ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE ||
                header->AceType == ACCESS_ALLOWED_COMPOUND_ACE_TYPE)
                return "its access list has an entry of a kind that is not checked";
            continue;
        }
        const ACCESS_ALLOWED_ACE* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
        PSID sid = const_cast<DWORD*>(&allowed->SidStart);
        if (IsTrustedAccount(sid, thisAccount) || StandsForTheOwner(sid)) continue;
        const bool onFolder = !(header->AceFlags & INHERIT_ONLY_ACE);
        const bool onFiles = (header->AceFlags & OBJECT_INHERIT_ACE) != 0;
        if (onFolder && (allowed->Mask & kFolderHarm))
            return "its access list lets " + SidText(sid) +
                   " delete or rename it, change its access list or owner, or delete the files in it";
        if (onFiles && (allowed->Mask & kFileHarm))
            return "its access list lets " + SidText(sid) + " rewrite or delete the files made in it";
    }
    return std::string();
}

MachineFolder OpenMachineFolder(const wchar_t* leaf) {
    MachineFolder refused;
    if (!IsBareName(leaf)) {
        refused.error = ERROR_INVALID_NAME;
        return refused;
    }
    DWORD error = ERROR_SUCCESS;
    const std::wstring root = MachineRoot(&error);
    if (root.empty()) {
        refused.error = error != ERROR_SUCCESS ? error : static_cast<DWORD>(ERROR_PATH_NOT_FOUND);
        return refused;
    }
    // The root is the system's own: where it leads is the measure of the rest.
    CScopedHandle rootHandle(CreateFileW(root.c_str(), FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                         FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!rootHandle.IsOpen()) {
        refused.error = GetLastError();
        return refused;
    }
    const std::wstring rootFinal = FinalPathOf(rootHandle.Get(), &error);
    if (rootFinal.empty()) {
        refused.error = error;
        return refused;
    }
    MachineFolder tool = OpenChecked(root + L"\\" + kToolFolder, rootFinal + L"\\" + kToolFolder);
    if (!tool.Usable()) return tool;
    // Made and checked while the folder above is held, so that it stays the one checked.
    return OpenChecked(tool.path + L"\\" + leaf, tool.finalPath + L"\\" + leaf);
}

MachineFile OpenMachineFile(const MachineFolder& folder, const wchar_t* name, DWORD access, DWORD share,
                            DWORD disposition) {
    MachineFile file;
    if (!folder.Usable() || !IsBareName(name)) {
        file.error = ERROR_INVALID_NAME;
        return file;
    }
    const std::wstring path = folder.path + L"\\" + name;
    file.handle.Reset(CreateFileW(path.c_str(), access | READ_CONTROL | FILE_READ_ATTRIBUTES, share, nullptr,
                                  disposition, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file.IsOpen()) {
        file.error = GetLastError();
        return file;
    }
    const bool existed = disposition == OPEN_EXISTING || disposition == TRUNCATE_EXISTING ||
                         GetLastError() == ERROR_ALREADY_EXISTS;
    BY_HANDLE_FILE_INFORMATION information;
    DWORD error = ERROR_SUCCESS;
    if (!GetFileInformationByHandle(file.handle.Get(), &information)) {
        error = GetLastError();
        file.refusedBecause = "its attributes cannot be read (error " + std::to_string(error) + ")";
    } else if (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        file.refusedBecause = "it is a reparse point (a link), which may lead anywhere";
    } else if (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        file.refusedBecause = "it is a folder, not a file";
    } else if (information.nNumberOfLinks != 1) {
        file.refusedBecause = "it has another name elsewhere (a hard link)";
    } else {
        const std::wstring finalPath = FinalPathOf(file.handle.Get(), &error);
        if (finalPath.empty())
            file.refusedBecause = "where it leads cannot be told (error " + std::to_string(error) + ")";
        else if (!SameText(finalPath, folder.finalPath + L"\\" + name))
            file.refusedBecause = "it leads elsewhere, to " + Utf8Of(finalPath);
    }
    if (file.refusedBecause.empty() && existed) {
        PSID owner = nullptr;
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        error = GetSecurityInfo(file.handle.Get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                                nullptr, nullptr, &descriptor);
        LocalMemory held;
        *held.Receive() = descriptor;
        if (error != ERROR_SUCCESS)
            file.refusedBecause = "its owner cannot be read (error " + std::to_string(error) + ")";
        else if (owner == nullptr || !IsTrustedAccount(owner, runlog::ThisAccount().Sid()))
            file.refusedBecause = "it is owned by another account (" + SidText(owner) + ")";
    }
    if (!file.refusedBecause.empty()) file.handle.Close();
    return file;
}

void UseMachineRootForTests(const wchar_t* root) {
    g_rootForTests = root != nullptr ? root : L"";
}

}  // namespace runlog
