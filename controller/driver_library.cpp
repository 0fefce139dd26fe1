#include "driver_library.h"

#include <string>
#include <vector>

#include "driver_exports.h"
#include "runlog/run_log.h"

namespace {

// Every ordinal of the table, from vqlutility.def (the build passes them).
const unsigned kDriverOrdinals[] = {BREMTIDE_DRIVER_ORDINALS};
const wchar_t kDriverLibraryFileName[] = L"" BREMTIDE_DRIVER_LIBRARY_NAME;

struct Folder {
    std::wstring path;  // ends in a backslash
    const char* what;   // for the log
};

std::wstring WithBackslash(std::wstring folder) {
    if (!folder.empty() && folder.back() != L'\\' && folder.back() != L'/') folder += L'\\';
    return folder;
}

// A folder the system names through a call that fills a buffer of MAX_PATH.
std::wstring SystemNamedFolder(UINT (WINAPI* name)(LPWSTR, UINT)) {
    wchar_t buffer[MAX_PATH + 1] = {};
    const UINT length = name(buffer, MAX_PATH + 1);
    return length == 0 || length > MAX_PATH ? std::wstring() : WithBackslash(buffer);
}

std::wstring ProgramFolder() {
    wchar_t buffer[MAX_PATH + 1] = {};
    const DWORD length = GetModuleFileNameW(nullptr, buffer, MAX_PATH + 1);
    if (length == 0 || length > MAX_PATH) return std::wstring();
    std::wstring path(buffer, length);
    return path.substr(0, path.find_last_of(L"\\/") + 1);
}

std::wstring CurrentFolder() {
    wchar_t buffer[MAX_PATH + 1] = {};
    const DWORD length = GetCurrentDirectoryW(MAX_PATH + 1, buffer);
    return length == 0 || length > MAX_PATH ? std::wstring() : WithBackslash(buffer);
}

// "C:\..." or "\\server\share\...": a folder that does not depend on the
// current folder or the current drive's.
bool IsAbsolute(const std::wstring& path) {
    if (path.size() >= 3 && path[1] == L':' && (path[2] == L'\\' || path[2] == L'/')) return true;
    return path.size() >= 3 && path[0] == L'\\' && path[1] == L'\\';
}

// PATH's folders, each once, in their order; a quoted entry loses its quotes.
std::vector<std::wstring> PathFolders() {
    std::vector<std::wstring> folders;
    const DWORD size = GetEnvironmentVariableW(L"PATH", nullptr, 0);
    if (size == 0) return folders;
    std::wstring path(size, L'\0');
    path.resize(GetEnvironmentVariableW(L"PATH", &path[0], size));
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find(L';', start);
        if (end == std::wstring::npos) end = path.size();
        std::wstring entry = path.substr(start, end - start);
        if (entry.size() >= 2 && entry.front() == L'"' && entry.back() == L'"') entry = entry.substr(1, entry.size() - 2);
        if (!entry.empty()) folders.push_back(entry);
        start = end + 1;
    }
    return folders;
}

// The folders searched, in their order (README, "The driver library").
std::vector<Folder> SearchedFolders() {
    std::vector<Folder> folders;
    folders.push_back({ProgramFolder(), "the program's folder"});
    folders.push_back({SystemNamedFolder(GetSystemDirectoryW), "the system folder"});
    folders.push_back({SystemNamedFolder(GetWindowsDirectoryW), "the Windows folder"});
    for (const std::wstring& entry : PathFolders()) {
        if (IsAbsolute(entry))
            folders.push_back({WithBackslash(entry), "a folder of PATH"});
        else
            runlog::Line("driver library: PATH's entry %s is not an absolute folder and is not searched",
                         runlog::Utf8(entry.c_str()).c_str());
    }
    return folders;
}

bool IsFile(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// The library's first operation of the table that its exports lack, or 0.
unsigned FirstMissingOrdinal(HMODULE library) {
    for (unsigned ordinal : kDriverOrdinals) {
        const controller::ExportedOrdinal state = controller::FindExportedOrdinal(library, ordinal);
        // A forwarded operation is as good as the library it names: the
        // system resolves it, and says NULL when that library lacks it.
        const bool present = state == controller::ExportedOrdinal::kPresent ||
                             (state == controller::ExportedOrdinal::kForwarded &&
                              GetProcAddress(library, MAKEINTRESOURCEA(ordinal)) != nullptr);
        if (!present) {
            runlog::Line("driver library: operation %u: %s", ordinal, controller::Describe(state));
            return ordinal;
        }
    }
    return 0;
}

}  // namespace

namespace controller {

const char kDriverLibraryName[] = BREMTIDE_DRIVER_LIBRARY_NAME;

DriverBinding BindDriverLibrary() {
    DriverBinding binding;
    // Takes the current folder out of the search for the libraries the
    // driver library itself needs (Wine keeps it: the library itself is
    // therefore never looked for by its bare name).
    SetDllDirectoryW(L"");
    std::wstring found;
    for (const Folder& folder : SearchedFolders()) {
        if (folder.path.empty() || !IsFile(folder.path + kDriverLibraryFileName)) continue;
        found = folder.path + kDriverLibraryFileName;
        runlog::Line("driver library: %s, in %s", runlog::Utf8(found.c_str()).c_str(), folder.what);
        break;
    }
    if (found.empty()) {
        const std::wstring current = CurrentFolder() + kDriverLibraryFileName;
        if (!CurrentFolder().empty() && IsFile(current))
            runlog::Line("driver library: %s is refused: it is only in the current folder, where any user may put "
                         "a file; it is loaded only from the program's folder, the system folder, the Windows folder "
                         "or an absolute folder of PATH",
                         runlog::Utf8(current.c_str()).c_str());
        binding.error = ERROR_MOD_NOT_FOUND;
        return binding;
    }
    // By its full path: the system then searches nothing. Its own libraries
    // are looked for in its folder first.
    HMODULE library = LoadLibraryExW(found.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (library == nullptr) {
        binding.error = GetLastError();
        if (binding.error == ERROR_SUCCESS) binding.error = ERROR_MOD_NOT_FOUND;
        return binding;
    }
    // A delay-loaded call to an operation the library lacks would end the
    // run with an exception, or on Windows jump to an address that is no
    // function: the table of exports says which are there.
    binding.missingOrdinal = FirstMissingOrdinal(library);
    if (binding.missingOrdinal != 0) binding.error = ERROR_PROC_NOT_FOUND;
    return binding;
}

}  // namespace controller
