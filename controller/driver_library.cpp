#include "driver_library.h"

#include <cstdio>
#include <cstring>
#include <cwchar>

#include "build_facts.h"
#include "driver_exports.h"
#include "driver_imports.h"
#include "runlog/run_log.h"

namespace {

using controller::kLibraryPathChars;
using controller::LibraryFound;

// Every ordinal of the table, from vqlutility.def.
const unsigned kDriverOrdinals[] = {BREMTIDE_DRIVER_ORDINALS};
const wchar_t kDriverLibraryFileName[] = L"" BREMTIDE_DRIVER_LIBRARY;

typedef wchar_t LibraryPath[kLibraryPathChars];

bool IsFile(const wchar_t* path) {
    const DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// `path` gets the folder of `length` characters at `folder` joined with
// `name` (empty when it would not fit); whether that is a file.
bool FileIn(const wchar_t* folder, size_t length, const wchar_t* name, LibraryPath& path) {
    path[0] = L'\0';
    const size_t nameLength = std::wcslen(name);
    if (length == 0 || length + 1 + nameLength + 1 > kLibraryPathChars) return false;
    std::wmemcpy(path, folder, length);
    if (path[length - 1] != L'\\' && path[length - 1] != L'/') path[length++] = L'\\';
    std::wmemcpy(path + length, name, nameLength + 1);
    return IsFile(path);
}

bool FileIn(const wchar_t* folder, const wchar_t* name, LibraryPath& path) {
    return FileIn(folder, std::wcslen(folder), name, path);
}

// The folder part of a full path, with its backslash: its length.
size_t FolderLength(const wchar_t* path) {
    size_t length = std::wcslen(path);
    while (length > 0 && path[length - 1] != L'\\' && path[length - 1] != L'/') --length;
    return length;
}

// The program's folder, with its backslash, or "". The process's image name
// says the same when the module's name cannot be had.
void ProgramFolder(LibraryPath& folder) {
    DWORD length = GetModuleFileNameW(nullptr, folder, kLibraryPathChars);
    if (length == 0 || length >= kLibraryPathChars) {
        runlog::Line("driver library: the program path is unknown (error %lu): the process's image name is asked",
                     length == 0 ? GetLastError() : static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
        length = kLibraryPathChars;
        if (!QueryFullProcessImageNameW(GetCurrentProcess(), 0, folder, &length)) length = 0;
    }
    folder[length < kLibraryPathChars ? length : 0] = L'\0';
    folder[FolderLength(folder)] = L'\0';
}

// What one entry of PATH is.
enum class PathEntry { kUsable, kRelative, kForwardSlashes };

// "C:\..." or "\\server\share\...", backslashes only: a folder that depends
// neither on the current folder nor on the current drive's, written as the
// loader takes it.
PathEntry KindOf(const wchar_t* folder, size_t length) {
    const bool drive = length >= 3 && folder[1] == L':' && (folder[2] == L'\\' || folder[2] == L'/');
    const bool share = length >= 3 && (folder[0] == L'\\' || folder[0] == L'/') && (folder[1] == L'\\' || folder[1] == L'/');
    if (!drive && !share) return PathEntry::kRelative;
    for (size_t i = 0; i < length; ++i)
        if (folder[i] == L'/') return PathEntry::kForwardSlashes;
    return PathEntry::kUsable;
}

// Calls `visit(folder, length, kind)` for each entry of PATH's text in its
// order, a quoted one without its quotes, until it returns true.
template <typename Visit>
bool ForEachPathEntry(const wchar_t* path, Visit visit) {
    static wchar_t s_entries[32767];  // the longest an environment variable can be
    const size_t length = std::wcslen(path);
    if (length == 0 || length >= 32767) return false;
    std::wmemcpy(s_entries, path, length + 1);
    for (wchar_t* entry = s_entries; entry < s_entries + length;) {
        wchar_t* end = std::wcschr(entry, L';');
        if (end == nullptr) end = s_entries + length;
        *end = L'\0';
        wchar_t* folder = entry;
        size_t folderLength = static_cast<size_t>(end - entry);
        if (folderLength >= 2 && folder[0] == L'"' && folder[folderLength - 1] == L'"') {
            folder[folderLength - 1] = L'\0';
            ++folder;
            folderLength -= 2;
        }
        if (folderLength > 0 && visit(folder, folderLength, KindOf(folder, folderLength))) return true;
        entry = end + 1;
    }
    return false;
}

const char kOnlyInCurrentFolder[] = "the current folder, which is never searched";
const char kOnlyInPathFolder[] =
    "a folder of PATH, which a run with administrator rights never searches (any user may be able to write there)";
const char kOnlyInRelativePathEntry[] = "a folder that PATH names by a relative entry, which is never searched";
const char kOnlyInForwardSlashedPathEntry[] =
    "a folder that PATH names with forward slashes, an entry that is never searched";

// Where a file lies that may not be used, when it lies nowhere it may: the
// current folder, a folder of PATH that is not searched; or null.
const char* RefusedPlaceOf(const controller::LibrarySearch& search, const wchar_t* fileName, LibraryPath& path) {
    if (FileIn(search.currentFolder, fileName, path)) return kOnlyInCurrentFolder;
    const char* refusedIn = nullptr;
    ForEachPathEntry(search.path, [&](const wchar_t* folder, size_t length, PathEntry kind) {
        if (kind == PathEntry::kUsable && search.searchPath) return false;
        if (!FileIn(folder, length, fileName, path)) return false;
        refusedIn = kind == PathEntry::kRelative         ? kOnlyInRelativePathEntry
                    : kind == PathEntry::kForwardSlashes ? kOnlyInForwardSlashedPathEntry
                                                         : kOnlyInPathFolder;
        return true;
    });
    if (refusedIn == nullptr) path[0] = L'\0';
    return refusedIn;
}

// The folders the system loads from for this process: the system folder and,
// for a 32-bit process on 64-bit Windows, the 32-bit one it stands for.
struct SystemFolders {
    LibraryPath system = {};
    LibraryPath wow64 = {};
    SystemFolders() {
        const UINT length = GetSystemDirectoryW(system, kLibraryPathChars);
        if (length == 0 || length >= kLibraryPathChars) system[0] = L'\0';
        const UINT wowLength = GetSystemWow64DirectoryW(wow64, kLibraryPathChars);
        if (wowLength == 0 || wowLength >= kLibraryPathChars) wow64[0] = L'\0';
    }
};

// Names the loader resolves from its own table of API sets, never from a file.
bool IsApiSetName(const char* name) {
    return _strnicmp(name, "api-", 4) == 0 || _strnicmp(name, "ext-", 4) == 0;
}

// A library name of an import or a forwarder, as a file name: ".dll" added
// when it has no ending of its own.
bool FileNameOf(const char* name, size_t length, wchar_t (&fileName)[MAX_PATH]) {
    if (length == 0 || length + 5 > MAX_PATH) return false;
    bool hasEnding = false;
    for (size_t i = 0; i < length; ++i) {
        if (name[i] == '\\' || name[i] == '/' || name[i] == ':') return false;  // a bare name only
        fileName[i] = static_cast<unsigned char>(name[i]);
        if (name[i] == '.') hasEnding = true;
    }
    fileName[length] = L'\0';
    if (!hasEnding) std::wcscat(fileName, L".dll");
    return true;
}

// Why a library named `name` (an import or a forwarder's target of the
// library in `folder`) may not be used, into `why`; false when it may: an
// API set, a file beside the library, or one in the system folder.
// `besideIt` says which.
bool RefuseLibraryNamed(const char* name, size_t length, const wchar_t* folder, const controller::LibrarySearch& search,
                        char (&why)[runlog::kMaxLineBytes], bool* besideIt) {
    *besideIt = false;
    char shown[MAX_PATH] = {};
    std::snprintf(shown, sizeof shown, "%.*s", static_cast<int>(length < MAX_PATH - 1 ? length : MAX_PATH - 1), name);
    if (IsApiSetName(shown)) return false;
    wchar_t fileName[MAX_PATH] = {};
    if (!FileNameOf(name, length, fileName)) {
        std::snprintf(why, sizeof why, "it names the library %s, which is no bare file name", shown);
        return true;
    }
    static const SystemFolders s_system;
    LibraryPath path = {};
    if (FileIn(folder, fileName, path)) {
        *besideIt = true;
        return false;
    }
    if (FileIn(s_system.system, fileName, path) || (s_system.wow64[0] != L'\0' && FileIn(s_system.wow64, fileName, path)))
        return false;
    controller::LibrarySearch anywhere = search;
    anywhere.searchPath = false;  // every folder of PATH counts as refused here
    const char* refusedIn = RefusedPlaceOf(anywhere, fileName, path);
    if (refusedIn != nullptr)
        std::snprintf(why, sizeof why, "%s is neither beside it nor in the system folder: it is only in %s (%s)",
                      runlog::Utf8FromWide(fileName).c_str(), refusedIn == kOnlyInCurrentFolder ? "the current folder"
                                                                   : "a folder of PATH",
                      runlog::Utf8FromWide(path).c_str());
    else
        std::snprintf(why, sizeof why, "%s is neither beside it nor in the system folder",
                      runlog::Utf8FromWide(fileName).c_str());
    return true;
}

// The walk of one image's imports: the libraries checked so far, beside the
// driver library, and why one may not be used.
struct ImportCheck {
    static const int kMostFiles = 16;  // a dependency beside the library may need more beside it
    LibraryPath files[kMostFiles];
    int count = 0;
    const wchar_t* folder = nullptr;
    const controller::LibrarySearch* search = nullptr;
    char* why = nullptr;
    size_t whySize = 0;
    bool allowed = true;
};

// One imported library: refused, or (beside the driver library) to be checked in turn.
bool CheckImportedLibrary(void* context, const char* name, size_t length) {
    ImportCheck& check = *static_cast<ImportCheck*>(context);
    char why[runlog::kMaxLineBytes] = {};
    bool besideIt = false;
    if (RefuseLibraryNamed(name, length, check.folder, *check.search, why, &besideIt)) {
        std::snprintf(check.why, check.whySize, "%s", why);
        check.allowed = false;
        return false;
    }
    wchar_t fileName[MAX_PATH] = {};
    LibraryPath beside = {};
    if (!besideIt || !FileNameOf(name, length, fileName) || !FileIn(check.folder, fileName, beside)) return true;
    for (int i = 0; i < check.count; ++i)
        if (_wcsicmp(check.files[i], beside) == 0) return true;
    if (check.count == ImportCheck::kMostFiles) {
        // The loader would load what is not checked: refused rather.
        std::snprintf(check.why, check.whySize, "it needs more than %d libraries beside it, more than are checked",
                      ImportCheck::kMostFiles - 1);
        check.allowed = false;
        return false;
    }
    std::wcscpy(check.files[check.count++], beside);
    return true;
}

// Whether the libraries that the library at `path` needs, and those they
// need beside it, may be used; read from each file mapped as an image,
// without running any of it. `why` says why not.
bool ImportsMayBeUsed(const wchar_t* path, const controller::LibrarySearch& search, char (&why)[runlog::kMaxLineBytes]) {
    static ImportCheck s_check;
    s_check = ImportCheck();
    std::wcscpy(s_check.files[0], path);
    s_check.count = 1;
    LibraryPath folder = {};
    std::wcscpy(folder, path);
    folder[FolderLength(folder)] = L'\0';
    s_check.folder = folder;
    s_check.search = &search;
    s_check.why = why;
    s_check.whySize = sizeof why;
    for (int next = 0; next < s_check.count; ++next) {
        const wchar_t* file = s_check.files[next];
        HMODULE mapped = LoadLibraryExW(file, nullptr, LOAD_LIBRARY_AS_IMAGE_RESOURCE | LOAD_LIBRARY_AS_DATAFILE);
        if (mapped == nullptr) {
            std::snprintf(why, sizeof why, "%s cannot be read (error %lu)", runlog::Utf8FromWide(file).c_str(),
                          GetLastError());
            return false;
        }
        // The handle of a library mapped as data carries flags in its low bits.
        const BYTE* base = reinterpret_cast<const BYTE*>(reinterpret_cast<ULONG_PTR>(mapped) & ~static_cast<ULONG_PTR>(3));
        const bool read = controller::ForEachImportedLibrary(base, controller::MappedImageSize(base),
                                                             &CheckImportedLibrary, &s_check);
        FreeLibrary(mapped);
        if (!read) {
            std::snprintf(why, sizeof why, "the table of the libraries that %s needs cannot be read",
                          runlog::Utf8FromWide(file).c_str());
            return false;
        }
        if (!s_check.allowed) return false;
    }
    return true;
}

typedef BOOL(WINAPI* SetDefaultDllDirectoriesFunction)(DWORD);
typedef void*(WINAPI* AddDllDirectoryFunction)(const wchar_t*);

// Loads the library by its full path, its own libraries from its folder and
// the system folder only; where this Windows lacks the means (Windows 7
// without its update KB2533623), the safest search it has: the library's
// folder first, never the current folder, then the system folders and
// PATH, which the check of its imports has already ruled out.
HMODULE LoadFromItsFolderAndTheSystemFolder(const wchar_t* path) {
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    const SetDefaultDllDirectoriesFunction setDefault =
        kernel != nullptr ? reinterpret_cast<SetDefaultDllDirectoriesFunction>(
                                reinterpret_cast<void*>(GetProcAddress(kernel, "SetDefaultDllDirectories")))
                          : nullptr;
    const AddDllDirectoryFunction addDirectory =
        kernel != nullptr ? reinterpret_cast<AddDllDirectoryFunction>(
                                reinterpret_cast<void*>(GetProcAddress(kernel, "AddDllDirectory")))
                          : nullptr;
    if (setDefault == nullptr || addDirectory == nullptr) {
        runlog::Line("driver library: this Windows cannot limit where a library's own libraries come from (no "
                     "SetDefaultDllDirectories: update KB2533623 is missing): they are looked for in its folder "
                     "first, never in the current folder, and each was checked to be beside it or in the system folder");
        return LoadLibraryExW(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    }
    // What the library itself loads later by a bare name: its folder, the
    // program's and the system folder, never the current folder or PATH.
    LibraryPath folder = {};
    std::wcscpy(folder, path);
    folder[FolderLength(folder)] = L'\0';
    if (!setDefault(LOAD_LIBRARY_SEARCH_DEFAULT_DIRS) || addDirectory(folder) == nullptr)
        runlog::Line("driver library: the search of the libraries it loads later is not limited (error %lu)",
                     GetLastError());
    return LoadLibraryExW(path, nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
}

// The library's first operation of the table that it lacks, or that is
// forwarded to a library it may not use: 0 when it has them all.
unsigned FirstMissingOrdinal(HMODULE library, const wchar_t* path, const controller::LibrarySearch& search) {
    const size_t mapped = controller::MappedImageSize(library);
    LibraryPath folder = {};
    std::wcscpy(folder, path);
    folder[FolderLength(folder)] = L'\0';
    for (unsigned ordinal : kDriverOrdinals) {
        const controller::ExportFound found = controller::FindExportedOrdinal(library, mapped, ordinal);
        if (found.state == controller::ExportedOrdinal::kPresent) continue;
        if (found.state != controller::ExportedOrdinal::kForwarded) {
            runlog::Line("driver library: operation %u: %s", ordinal, controller::Describe(found.state));
            return ordinal;
        }
        if (found.forwardedTo == nullptr) {
            runlog::Line("driver library: operation %u: forwarded to another library by a text that does not end "
                         "inside the library", ordinal);
            return ordinal;
        }
        const int shown = static_cast<int>(found.forwardedToLength < 200 ? found.forwardedToLength : 200);
        const char* dot = static_cast<const char*>(std::memchr(found.forwardedTo, '.', found.forwardedToLength));
        char why[runlog::kMaxLineBytes] = {};
        bool besideIt = false;
        if (dot == nullptr) {
            runlog::Line("driver library: operation %u: forwarded to %.*s, which names no library", ordinal, shown,
                         found.forwardedTo);
            return ordinal;
        }
        if (RefuseLibraryNamed(found.forwardedTo, static_cast<size_t>(dot - found.forwardedTo), folder, search, why,
                               &besideIt)) {
            runlog::Line("driver library: operation %u: forwarded to %.*s, which cannot be used: %s", ordinal, shown,
                         found.forwardedTo, why);
            return ordinal;
        }
        // The system resolves it from there, and says NULL when that library lacks it.
        if (GetProcAddress(library, MAKEINTRESOURCEA(ordinal)) == nullptr) {
            runlog::Line("driver library: operation %u: forwarded to %.*s, which cannot be used: that library lacks "
                         "it or cannot be loaded (error %lu)",
                         ordinal, shown, found.forwardedTo, GetLastError());
            return ordinal;
        }
    }
    return 0;
}

}  // namespace

namespace controller {

const char kDriverLibraryName[] = BREMTIDE_DRIVER_LIBRARY;

const char* Describe(LibraryFound::Where where) {
    switch (where) {
        case LibraryFound::kProgramFolder: return "the program's folder";
        case LibraryFound::kSystemFolder: return "the system folder";
        case LibraryFound::kWindowsFolder: return "the Windows folder";
        case LibraryFound::kPathFolder: return "a folder of PATH";
        case LibraryFound::kNowhere: break;
    }
    return "no folder searched";
}

LibraryFound FindLibrary(const LibrarySearch& search, const wchar_t* fileName) {
    LibraryFound found;
    const struct {
        const wchar_t* folder;
        LibraryFound::Where where;
    } fixed[] = {{search.programFolder, LibraryFound::kProgramFolder},
                 {search.systemFolder, LibraryFound::kSystemFolder},
                 {search.windowsFolder, LibraryFound::kWindowsFolder}};
    for (const auto& place : fixed) {
        if (FileIn(place.folder, fileName, found.path)) {
            found.where = place.where;
            return found;
        }
    }
    // PATH's entries that are not searched are told once each.
    const bool inPath = ForEachPathEntry(search.path, [&](const wchar_t* folder, size_t length, PathEntry kind) {
        if (kind == PathEntry::kRelative)
            runlog::Line("driver library: PATH's entry %s is not an absolute folder and is not searched",
                         runlog::Utf8FromWide(folder).c_str());
        else if (kind == PathEntry::kForwardSlashes)
            runlog::Line("driver library: PATH's entry %s is written with forward slashes and is not searched",
                         runlog::Utf8FromWide(folder).c_str());
        else if (search.searchPath && FileIn(folder, length, fileName, found.path))
            return true;
        return false;
    });
    if (inPath) {
        found.where = LibraryFound::kPathFolder;
        return found;
    }
    found.refusedIn = RefusedPlaceOf(search, fileName, found.path);
    return found;
}

DriverBinding BindDriverLibrary(bool searchPath) {
    DriverBinding binding;
    // Takes the current folder out of the search that remains (Wine keeps
    // it: the library itself is therefore never looked for by its bare name).
    SetDllDirectoryW(L"");
    static LibraryPath s_program, s_system, s_windows, s_current;
    static wchar_t s_path[32767];
    ProgramFolder(s_program);
    UINT length = GetSystemDirectoryW(s_system, kLibraryPathChars);
    if (length == 0 || length >= kLibraryPathChars) s_system[0] = L'\0';
    // The machine's own Windows folder, never a user's copy of it.
    length = GetSystemWindowsDirectoryW(s_windows, kLibraryPathChars);
    if (length == 0 || length >= kLibraryPathChars) s_windows[0] = L'\0';
    const DWORD currentLength = GetCurrentDirectoryW(kLibraryPathChars, s_current);
    if (currentLength == 0 || currentLength >= kLibraryPathChars) {
        runlog::Line("driver library: the current folder is unknown (error %lu): a library only there is told as "
                     "missing",
                     currentLength == 0 ? GetLastError() : static_cast<DWORD>(ERROR_BUFFER_OVERFLOW));
        s_current[0] = L'\0';
    }
    const DWORD pathLength = GetEnvironmentVariableW(L"PATH", s_path, 32767);
    if (pathLength == 0 || pathLength >= 32767) s_path[0] = L'\0';
    LibrarySearch search;
    search.programFolder = s_program;
    search.systemFolder = s_system;
    search.windowsFolder = s_windows;
    search.currentFolder = s_current;
    search.path = s_path;
    search.searchPath = searchPath;

    static LibraryFound s_found;
    s_found = FindLibrary(search, kDriverLibraryFileName);
    if (s_found.where == LibraryFound::kNowhere) {
        binding.refusedIn = s_found.refusedIn;
        if (binding.refusedIn != nullptr)
            runlog::Line("driver library: %s is refused: it is only in %s; it is loaded only from the program's "
                         "folder, the system folder, the Windows folder%s",
                         runlog::Utf8FromWide(s_found.path).c_str(), binding.refusedIn,
                         searchPath ? " or an absolute folder of PATH" : "");
        binding.error = ERROR_MOD_NOT_FOUND;
        return binding;
    }
    runlog::Line("driver library: %s, in %s", runlog::Utf8FromWide(s_found.path).c_str(), Describe(s_found.where));
    static char s_why[runlog::kMaxLineBytes];
    if (!ImportsMayBeUsed(s_found.path, search, s_why)) {
        runlog::Line("driver library: %s is refused: %s", runlog::Utf8FromWide(s_found.path).c_str(), s_why);
        binding.error = ERROR_MOD_NOT_FOUND;
        binding.reason = s_why;
        return binding;
    }
    HMODULE library = LoadFromItsFolderAndTheSystemFolder(s_found.path);
    if (library == nullptr) {
        binding.error = GetLastError();
        if (binding.error == ERROR_SUCCESS) binding.error = ERROR_MOD_NOT_FOUND;
        return binding;
    }
    // A delay-loaded call to an operation the library lacks would end the
    // run with an exception, or on Windows jump to an address that is no
    // function: the table of exports says which are there.
    binding.missingOrdinal = FirstMissingOrdinal(library, s_found.path, search);
    if (binding.missingOrdinal != 0) binding.error = ERROR_PROC_NOT_FOUND;
    return binding;
}

}  // namespace controller
