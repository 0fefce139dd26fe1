#include "driver_library.h"

#include <cwchar>

#include "build_facts.h"
#include "driver_exports.h"
#include "runlog/run_log.h"

namespace {

// Every ordinal of the table, from vqlutility.def.
const unsigned kDriverOrdinals[] = {BREMTIDE_DRIVER_ORDINALS};
const wchar_t kDriverLibraryFileName[] = L"" BREMTIDE_DRIVER_LIBRARY;

// Room for a folder and the library's name. Nothing here allocates: the run
// binds the library even when memory runs short, to say what it can.
const size_t kPathChars = 2 * MAX_PATH;

bool IsFile(const wchar_t* path) {
    const DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Whether the library is in the folder of `length` characters at `folder`;
// `path` gets its full path either way (empty when it would not fit).
bool LibraryIn(const wchar_t* folder, size_t length, wchar_t (&path)[kPathChars]) {
    path[0] = L'\0';
    const size_t nameLength = std::wcslen(kDriverLibraryFileName);
    if (length == 0 || length + 1 + nameLength + 1 > kPathChars) return false;
    std::wmemcpy(path, folder, length);
    if (path[length - 1] != L'\\' && path[length - 1] != L'/') path[length++] = L'\\';
    std::wmemcpy(path + length, kDriverLibraryFileName, nameLength + 1);
    return IsFile(path);
}

// The program's folder, with its backslash: its length, or 0. The process's
// image name says the same when the module's name cannot be had.
size_t ProgramFolder(wchar_t (&folder)[kPathChars]) {
    DWORD length = GetModuleFileNameW(nullptr, folder, kPathChars);
    if (length == 0 || length >= kPathChars) {
        runlog::Line("driver library: the program path is unknown (error %lu): the process's image name is asked",
                     length == 0 ? GetLastError() : static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
        length = kPathChars;
        if (!QueryFullProcessImageNameW(GetCurrentProcess(), 0, folder, &length)) return 0;
    }
    while (length > 0 && folder[length - 1] != L'\\' && folder[length - 1] != L'/') --length;
    return length;
}

// "C:\..." or "\\server\share\...": a folder that does not depend on the
// current folder or the current drive's.
bool IsAbsolute(const wchar_t* folder, size_t length) {
    if (length >= 3 && folder[1] == L':' && (folder[2] == L'\\' || folder[2] == L'/')) return true;
    return length >= 3 && folder[0] == L'\\' && folder[1] == L'\\';
}

// Each absolute folder of PATH in its order, until one holds the library. A
// quoted entry loses its quotes; a relative one is not searched, and logged.
bool LibraryInPath(wchar_t (&path)[kPathChars]) {
    static wchar_t s_variable[32767];  // the longest an environment variable can be
    const DWORD length = GetEnvironmentVariableW(L"PATH", s_variable, 32767);
    if (length == 0 || length >= 32767) return false;
    for (wchar_t* entry = s_variable; entry < s_variable + length;) {
        wchar_t* end = std::wcschr(entry, L';');
        if (end == nullptr) end = s_variable + length;
        *end = L'\0';
        wchar_t* folder = entry;
        size_t folderLength = static_cast<size_t>(end - entry);
        if (folderLength >= 2 && folder[0] == L'"' && folder[folderLength - 1] == L'"') {
            folder[folderLength - 1] = L'\0';
            ++folder;
            folderLength -= 2;
        }
        if (folderLength > 0 && !IsAbsolute(folder, folderLength))
            runlog::Line("driver library: PATH's entry %s is not an absolute folder and is not searched",
                         runlog::Utf8FromWide(folder).c_str());
        else if (folderLength > 0 && LibraryIn(folder, folderLength, path))
            return true;
        entry = end + 1;
    }
    return false;
}

// Finds the library in the folders searched, in their order: where it was
// found, or null; `path` gets its full path.
const char* FindDriverLibrary(wchar_t (&path)[kPathChars]) {
    wchar_t folder[kPathChars] = {};
    if (LibraryIn(folder, ProgramFolder(folder), path)) return "the program's folder";
    UINT length = GetSystemDirectoryW(folder, kPathChars);
    if (length < kPathChars && LibraryIn(folder, length, path)) return "the system folder";
    // The machine's own Windows folder, never a user's copy of it.
    length = GetSystemWindowsDirectoryW(folder, kPathChars);
    if (length < kPathChars && LibraryIn(folder, length, path)) return "the Windows folder";
    if (LibraryInPath(path)) return "a folder of PATH";
    return nullptr;
}

// The library's first operation of the table that its exports lack, or 0.
unsigned FirstMissingOrdinal(HMODULE library) {
    const size_t mapped = controller::MappedImageSize(library);
    for (unsigned ordinal : kDriverOrdinals) {
        const controller::ExportedOrdinal state = controller::FindExportedOrdinal(library, mapped, ordinal).state;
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

const char kDriverLibraryName[] = BREMTIDE_DRIVER_LIBRARY;

DriverBinding BindDriverLibrary() {
    DriverBinding binding;
    // Takes the current folder out of the search for the libraries the
    // driver library itself needs (Wine keeps it: the library itself is
    // therefore never looked for by its bare name).
    SetDllDirectoryW(L"");
    wchar_t found[kPathChars] = {};
    const char* where = FindDriverLibrary(found);
    if (where == nullptr) {
        wchar_t current[kPathChars] = {};
        const DWORD length = GetCurrentDirectoryW(kPathChars, current);
        binding.refusedInCurrentFolder = length > 0 && length < kPathChars && LibraryIn(current, length, found);
        if (binding.refusedInCurrentFolder)
            runlog::Line("driver library: %s is refused: it is only in the current folder, where any user may put "
                         "a file; it is loaded only from the program's folder, the system folder, the Windows folder "
                         "or an absolute folder of PATH",
                         runlog::Utf8FromWide(found).c_str());
        binding.error = ERROR_MOD_NOT_FOUND;
        return binding;
    }
    runlog::Line("driver library: %s, in %s", runlog::Utf8FromWide(found).c_str(), where);
    // By its full path: the system then searches nothing. Its own libraries
    // are looked for in its folder first.
    HMODULE library = LoadLibraryExW(found, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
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
