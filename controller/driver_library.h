// Binding the driver library. The program imports it delay-loaded, by ordinal
// only, so that it starts on a machine without the driver package and can say
// so; the run binds it here, before its first driver call.
//
// The library, and every library it brings in, comes from a place only an
// administrator can write: a run with administrator rights that took a
// library from a folder a user can write would run that user's code with
// those rights.
#pragma once

#include <windows.h>

namespace controller {

// The driver library's file name.
extern const char kDriverLibraryName[];

// Room for a folder and a library's name. Nothing here allocates: the run
// binds the library even when memory runs short, to say what it can.
const size_t kLibraryPathChars = 2 * MAX_PATH;

struct DriverBinding {
    DWORD error = ERROR_SUCCESS;  // ERROR_MOD_NOT_FOUND (126): missing or refused; ERROR_PROC_NOT_FOUND (127): an operation is
    unsigned missingOrdinal = 0;  // with ERROR_PROC_NOT_FOUND, the first ordinal of the table it lacks
    // With ERROR_MOD_NOT_FOUND: where the one library found lies, which may
    // not be used ("the current folder, which is never searched"), or null.
    const char* refusedIn = nullptr;
    // With ERROR_MOD_NOT_FOUND: why the library found was refused (a library
    // it needs lies where it may not be used), or null.
    const char* reason = nullptr;
    bool Bound() const { return error == ERROR_SUCCESS; }
};

// The folders the library is looked for in, and whether PATH may be searched.
struct LibrarySearch {
    const wchar_t* programFolder = L"";
    const wchar_t* systemFolder = L"";
    const wchar_t* windowsFolder = L"";
    const wchar_t* currentFolder = L"";
    const wchar_t* path = L"";  // PATH's text
    // Only a run without administrator rights searches PATH: any user may be
    // able to write one of its folders.
    bool searchPath = false;
};

struct LibraryFound {
    enum Where { kNowhere, kProgramFolder, kSystemFolder, kWindowsFolder, kPathFolder };
    Where where = kNowhere;
    wchar_t path[kLibraryPathChars] = {};  // its full path; with kNowhere, the refused one's, if any
    const char* refusedIn = nullptr;       // with kNowhere: where the refused one lies
};

// Looks for `fileName` by its full path in the program's folder, the system
// folder, the Windows folder, then (when allowed) each absolute folder of
// PATH written with backslashes, in its order. Never in the current folder,
// nor in a relative or forward-slashed entry of PATH: a library found only
// there, or only in PATH when PATH is not searched, is told as refused,
// with where it is. Logs the PATH entries it does not search.
LibraryFound FindLibrary(const LibrarySearch& search, const wchar_t* fileName);

// Words for the log: "the program's folder", ...
const char* Describe(LibraryFound::Where where);

// Binds the driver library from where FindLibrary finds it (PATH searched
// only when `searchPath`, a run without administrator rights). The
// libraries it imports, and those its operations are forwarded to, must be
// beside it or in the system folder: it is refused otherwise, before any of
// its code runs, and the log says which and where. Then checks, from its
// table of exports, that it has every operation of the driver table. The log
// names the file loaded and where it was. Once bound, it stays loaded until
// the process ends, and the delay-loaded calls find it among the loaded
// modules.
DriverBinding BindDriverLibrary(bool searchPath);

}  // namespace controller
