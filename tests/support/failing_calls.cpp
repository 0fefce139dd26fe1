#include "failing_calls.h"

#include <io.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// One row per function that can be made to fail, in the order of the table below.
enum Function {
    kRegCreateKeyExA,
    kRegOpenKeyExA,
    kRegQueryValueExA,
    kRegSetValueExA,
    kRegDeleteValueA,
    kCreateFileW,
    kWriteFile,
    kGetTempPathW,
    kGetWindowsDirectoryW,
    kGetTempFileNameA,
    kMoveFileExA,
    kDeleteFileA,
    kCreateMutexA,
    kGetModuleFileNameW,
    kGetCurrentDirectoryW,
    kGetFullPathNameW,
    kFopen,
    kFwrite,
    kFflush,
    kFclose,
    kCommit,
    kPostThreadMessageA,
    kFindWindowA,
    kLoadImageA,
    kEnumDisplayMonitors,
    kGetMonitorInfoA,
    kFunctionCount
};

struct Fault {
    // While installed: the import's slot and what it held.
    void** slot;
    void* original;
    DWORD error;
    volatile LONG countdown;  // the call that brings it to 0 fails; at or below 0: none waiting
    volatile LONG every;
    volatile LONG calls;
    volatile LONG failed;
    volatile LONG succeeded;
};

Fault g_faults[kFunctionCount];

}  // namespace

int ErrnoOf(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return ENOENT;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return ENOMEM;
    case ERROR_DISK_FULL: return ENOSPC;
    case ERROR_INVALID_HANDLE: return EBADF;
    default: return EACCES;
    }
}

namespace {

// Whether this call fails; if so, the error is set as Windows (and the C
// runtime) would set it.
bool Fails(Function f) {
    Fault& fault = g_faults[f];
    InterlockedIncrement(&fault.calls);
    const bool fails = fault.every != 0 || InterlockedDecrement(&fault.countdown) == 0;
    if (!fails) return false;
    InterlockedIncrement(&fault.failed);
    errno = ErrnoOf(fault.error);
    SetLastError(fault.error);
    return true;
}

void Count(Function f, bool succeeded) {
    if (succeeded) InterlockedIncrement(&g_faults[f].succeeded);
}

LONG Error(Function f) { return static_cast<LONG>(g_faults[f].error); }

// The function itself, past the replaced import.
#define REAL(name) reinterpret_cast<decltype(&name)>(g_faults[k##name].original)

// The stand-ins: each fails as its function does, or passes the call on.
LONG WINAPI RegCreateKeyExAStub(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR className, DWORD options,
                                REGSAM access, LPSECURITY_ATTRIBUTES security, PHKEY result,
                                LPDWORD disposition) {
    if (Fails(kRegCreateKeyExA)) return Error(kRegCreateKeyExA);
    const LONG done = REAL(RegCreateKeyExA)(key, subKey, reserved, className, options, access,
                                            security, result, disposition);
    Count(kRegCreateKeyExA, done == ERROR_SUCCESS);
    return done;
}

LONG WINAPI RegOpenKeyExAStub(HKEY key, LPCSTR subKey, DWORD options, REGSAM access, PHKEY result) {
    if (Fails(kRegOpenKeyExA)) return Error(kRegOpenKeyExA);
    const LONG done = REAL(RegOpenKeyExA)(key, subKey, options, access, result);
    Count(kRegOpenKeyExA, done == ERROR_SUCCESS);
    return done;
}

LONG WINAPI RegQueryValueExAStub(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data,
                                 LPDWORD size) {
    if (Fails(kRegQueryValueExA)) return Error(kRegQueryValueExA);
    const LONG done = REAL(RegQueryValueExA)(key, name, reserved, type, data, size);
    Count(kRegQueryValueExA, done == ERROR_SUCCESS);
    return done;
}

LONG WINAPI RegSetValueExAStub(HKEY key, LPCSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD size) {
    if (Fails(kRegSetValueExA)) return Error(kRegSetValueExA);
    const LONG done = REAL(RegSetValueExA)(key, name, reserved, type, data, size);
    Count(kRegSetValueExA, done == ERROR_SUCCESS);
    return done;
}

LONG WINAPI RegDeleteValueAStub(HKEY key, LPCSTR name) {
    if (Fails(kRegDeleteValueA)) return Error(kRegDeleteValueA);
    const LONG done = REAL(RegDeleteValueA)(key, name);
    Count(kRegDeleteValueA, done == ERROR_SUCCESS);
    return done;
}

HANDLE WINAPI CreateFileWStub(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                              DWORD disposition, DWORD flags, HANDLE templateFile) {
    if (Fails(kCreateFileW)) return INVALID_HANDLE_VALUE;
    const HANDLE file = REAL(CreateFileW)(name, access, share, security, disposition, flags, templateFile);
    Count(kCreateFileW, file != INVALID_HANDLE_VALUE);
    return file;
}

BOOL WINAPI WriteFileStub(HANDLE file, LPCVOID data, DWORD size, LPDWORD written, LPOVERLAPPED overlapped) {
    if (Fails(kWriteFile)) {
        if (written != nullptr) *written = 0;
        return FALSE;
    }
    const BOOL done = REAL(WriteFile)(file, data, size, written, overlapped);
    Count(kWriteFile, done != FALSE);
    return done;
}

DWORD WINAPI GetTempPathWStub(DWORD size, LPWSTR buffer) {
    if (Fails(kGetTempPathW)) return 0;
    const DWORD length = REAL(GetTempPathW)(size, buffer);
    Count(kGetTempPathW, length != 0);
    return length;
}

UINT WINAPI GetWindowsDirectoryWStub(LPWSTR buffer, UINT size) {
    if (Fails(kGetWindowsDirectoryW)) return 0;
    const UINT length = REAL(GetWindowsDirectoryW)(buffer, size);
    Count(kGetWindowsDirectoryW, length != 0);
    return length;
}

UINT WINAPI GetTempFileNameAStub(LPCSTR folder, LPCSTR prefix, UINT unique, LPSTR name) {
    if (Fails(kGetTempFileNameA)) return 0;
    const UINT done = REAL(GetTempFileNameA)(folder, prefix, unique, name);
    Count(kGetTempFileNameA, done != 0);
    return done;
}

BOOL WINAPI MoveFileExAStub(LPCSTR from, LPCSTR to, DWORD flags) {
    if (Fails(kMoveFileExA)) return FALSE;
    const BOOL done = REAL(MoveFileExA)(from, to, flags);
    Count(kMoveFileExA, done != FALSE);
    return done;
}

BOOL WINAPI DeleteFileAStub(LPCSTR name) {
    if (Fails(kDeleteFileA)) return FALSE;
    const BOOL done = REAL(DeleteFileA)(name);
    Count(kDeleteFileA, done != FALSE);
    return done;
}

HANDLE WINAPI CreateMutexAStub(LPSECURITY_ATTRIBUTES security, BOOL owned, LPCSTR name) {
    if (Fails(kCreateMutexA)) return nullptr;
    const HANDLE mutex = REAL(CreateMutexA)(security, owned, name);
    Count(kCreateMutexA, mutex != nullptr);
    return mutex;
}

DWORD WINAPI GetModuleFileNameWStub(HMODULE module, LPWSTR buffer, DWORD size) {
    if (Fails(kGetModuleFileNameW)) return 0;
    const DWORD length = REAL(GetModuleFileNameW)(module, buffer, size);
    Count(kGetModuleFileNameW, length != 0);
    return length;
}

DWORD WINAPI GetCurrentDirectoryWStub(DWORD size, LPWSTR buffer) {
    if (Fails(kGetCurrentDirectoryW)) return 0;
    const DWORD length = REAL(GetCurrentDirectoryW)(size, buffer);
    Count(kGetCurrentDirectoryW, length != 0);
    return length;
}

DWORD WINAPI GetFullPathNameWStub(LPCWSTR name, DWORD size, LPWSTR buffer, LPWSTR* filePart) {
    if (Fails(kGetFullPathNameW)) return 0;
    const DWORD length = REAL(GetFullPathNameW)(name, size, buffer, filePart);
    Count(kGetFullPathNameW, length != 0);
    return length;
}

// The C runtime's functions are __cdecl.
FILE* __cdecl FopenStub(const char* name, const char* mode) {
    if (Fails(kFopen)) return nullptr;
    FILE* file = reinterpret_cast<decltype(&std::fopen)>(g_faults[kFopen].original)(name, mode);
    Count(kFopen, file != nullptr);
    return file;
}

size_t __cdecl FwriteStub(const void* data, size_t size, size_t count, FILE* file) {
    if (Fails(kFwrite)) return 0;
    const size_t done = reinterpret_cast<decltype(&std::fwrite)>(g_faults[kFwrite].original)(data, size, count, file);
    Count(kFwrite, done == count);
    return done;
}

int __cdecl FflushStub(FILE* file) {
    if (Fails(kFflush)) return EOF;
    const int done = reinterpret_cast<decltype(&std::fflush)>(g_faults[kFflush].original)(file);
    Count(kFflush, done == 0);
    return done;
}

// A failed close still closes the stream, as the C runtime's does.
int __cdecl FcloseStub(FILE* file) {
    const bool fails = Fails(kFclose);
    const DWORD error = GetLastError();
    const int done = reinterpret_cast<decltype(&std::fclose)>(g_faults[kFclose].original)(file);
    if (fails) {
        SetLastError(error);
        errno = ErrnoOf(error);
        return EOF;
    }
    Count(kFclose, done == 0);
    return done;
}

int __cdecl CommitStub(int descriptor) {
    if (Fails(kCommit)) return -1;
    const int done = reinterpret_cast<decltype(&_commit)>(g_faults[kCommit].original)(descriptor);
    Count(kCommit, done == 0);
    return done;
}

BOOL WINAPI PostThreadMessageAStub(DWORD thread, UINT message, WPARAM wParam, LPARAM lParam) {
    if (Fails(kPostThreadMessageA)) return FALSE;
    const BOOL done = REAL(PostThreadMessageA)(thread, message, wParam, lParam);
    Count(kPostThreadMessageA, done != FALSE);
    return done;
}

HWND WINAPI FindWindowAStub(LPCSTR className, LPCSTR title) {
    if (Fails(kFindWindowA)) return nullptr;
    const HWND window = REAL(FindWindowA)(className, title);
    Count(kFindWindowA, true);  // no window found is no failure
    return window;
}

HANDLE WINAPI LoadImageAStub(HINSTANCE instance, LPCSTR name, UINT type, int width, int height, UINT flags) {
    if (Fails(kLoadImageA)) return nullptr;
    const HANDLE image = REAL(LoadImageA)(instance, name, type, width, height, flags);
    Count(kLoadImageA, image != nullptr);
    return image;
}

BOOL WINAPI EnumDisplayMonitorsStub(HDC dc, LPCRECT clip, MONITORENUMPROC callback, LPARAM data) {
    if (Fails(kEnumDisplayMonitors)) return FALSE;
    const BOOL done = REAL(EnumDisplayMonitors)(dc, clip, callback, data);
    Count(kEnumDisplayMonitors, done != FALSE);
    return done;
}

BOOL WINAPI GetMonitorInfoAStub(HMONITOR monitor, LPMONITORINFO info) {
    if (Fails(kGetMonitorInfoA)) return FALSE;
    const BOOL done = REAL(GetMonitorInfoA)(monitor, info);
    Count(kGetMonitorInfoA, done != FALSE);
    return done;
}

#undef REAL

const struct {
    Function function;
    const char* dll;
    const char* name;
    void* stub;
} kTable[] = {
    {kRegCreateKeyExA, "advapi32.dll", "RegCreateKeyExA", reinterpret_cast<void*>(&RegCreateKeyExAStub)},
    {kRegOpenKeyExA, "advapi32.dll", "RegOpenKeyExA", reinterpret_cast<void*>(&RegOpenKeyExAStub)},
    {kRegQueryValueExA, "advapi32.dll", "RegQueryValueExA", reinterpret_cast<void*>(&RegQueryValueExAStub)},
    {kRegSetValueExA, "advapi32.dll", "RegSetValueExA", reinterpret_cast<void*>(&RegSetValueExAStub)},
    {kRegDeleteValueA, "advapi32.dll", "RegDeleteValueA", reinterpret_cast<void*>(&RegDeleteValueAStub)},
    {kCreateFileW, "kernel32.dll", "CreateFileW", reinterpret_cast<void*>(&CreateFileWStub)},
    {kWriteFile, "kernel32.dll", "WriteFile", reinterpret_cast<void*>(&WriteFileStub)},
    {kGetTempPathW, "kernel32.dll", "GetTempPathW", reinterpret_cast<void*>(&GetTempPathWStub)},
    {kGetWindowsDirectoryW, "kernel32.dll", "GetWindowsDirectoryW", reinterpret_cast<void*>(&GetWindowsDirectoryWStub)},
    {kGetTempFileNameA, "kernel32.dll", "GetTempFileNameA", reinterpret_cast<void*>(&GetTempFileNameAStub)},
    {kMoveFileExA, "kernel32.dll", "MoveFileExA", reinterpret_cast<void*>(&MoveFileExAStub)},
    {kDeleteFileA, "kernel32.dll", "DeleteFileA", reinterpret_cast<void*>(&DeleteFileAStub)},
    {kCreateMutexA, "kernel32.dll", "CreateMutexA", reinterpret_cast<void*>(&CreateMutexAStub)},
    {kGetModuleFileNameW, "kernel32.dll", "GetModuleFileNameW", reinterpret_cast<void*>(&GetModuleFileNameWStub)},
    {kGetCurrentDirectoryW, "kernel32.dll", "GetCurrentDirectoryW", reinterpret_cast<void*>(&GetCurrentDirectoryWStub)},
    {kGetFullPathNameW, "kernel32.dll", "GetFullPathNameW", reinterpret_cast<void*>(&GetFullPathNameWStub)},
    {kFopen, "msvcrt.dll", "fopen", reinterpret_cast<void*>(&FopenStub)},
    {kFwrite, "msvcrt.dll", "fwrite", reinterpret_cast<void*>(&FwriteStub)},
    {kFflush, "msvcrt.dll", "fflush", reinterpret_cast<void*>(&FflushStub)},
    {kFclose, "msvcrt.dll", "fclose", reinterpret_cast<void*>(&FcloseStub)},
    {kCommit, "msvcrt.dll", "_commit", reinterpret_cast<void*>(&CommitStub)},
    {kPostThreadMessageA, "user32.dll", "PostThreadMessageA", reinterpret_cast<void*>(&PostThreadMessageAStub)},
    {kFindWindowA, "user32.dll", "FindWindowA", reinterpret_cast<void*>(&FindWindowAStub)},
    {kLoadImageA, "user32.dll", "LoadImageA", reinterpret_cast<void*>(&LoadImageAStub)},
    {kEnumDisplayMonitors, "user32.dll", "EnumDisplayMonitors", reinterpret_cast<void*>(&EnumDisplayMonitorsStub)},
    {kGetMonitorInfoA, "user32.dll", "GetMonitorInfoA", reinterpret_cast<void*>(&GetMonitorInfoAStub)},
};
static_assert(sizeof kTable / sizeof kTable[0] == kFunctionCount, "one row per function");

// The slot of the program's import address table that holds `name` of `dll`.
void** ImportSlot(const char* dll, const char* name) {
    BYTE* base = reinterpret_cast<BYTE*>(GetModuleHandleA(nullptr));
    const IMAGE_DOS_HEADER* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const IMAGE_NT_HEADERS* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (imports.VirtualAddress == 0) return nullptr;
    for (const IMAGE_IMPORT_DESCRIPTOR* library =
             reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
         library->Name != 0; ++library) {
        if (_stricmp(reinterpret_cast<const char*>(base + library->Name), dll) != 0) continue;
        if (library->OriginalFirstThunk == 0) return nullptr;  // no names to look up
        const IMAGE_THUNK_DATA* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + library->OriginalFirstThunk);
        IMAGE_THUNK_DATA* addresses = reinterpret_cast<IMAGE_THUNK_DATA*>(base + library->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++addresses) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            const IMAGE_IMPORT_BY_NAME* byName =
                reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char*>(byName->Name), name) == 0)
                return reinterpret_cast<void**>(&addresses->u1.Function);
        }
    }
    return nullptr;
}

void Store(void** slot, void* value) {
    DWORD protection = 0;
    VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &protection);
    InterlockedExchangePointer(slot, value);
    VirtualProtect(slot, sizeof *slot, protection, &protection);
}

}  // namespace

std::vector<std::string> FaultableFunctions() {
    std::vector<std::string> names;
    for (const auto& row : kTable) names.push_back(row.name);
    return names;
}

FailingCall::FailingCall(const char* function, DWORD error) {
    for (const auto& row : kTable) {
        if (std::strcmp(row.name, function) != 0) continue;
        Fault& fault = g_faults[row.function];
        if (fault.slot != nullptr) return;  // another owner has it
        void** slot = ImportSlot(row.dll, row.name);
        if (slot == nullptr) return;
        fault.error = error;
        fault.countdown = 0;
        fault.every = 0;
        fault.calls = fault.failed = fault.succeeded = 0;
        fault.original = *slot;
        fault.slot = slot;
        Store(slot, row.stub);
        m_index = row.function;
        return;
    }
}

FailingCall::~FailingCall() {
    if (m_index < 0) return;
    Fault& fault = g_faults[m_index];
    Store(fault.slot, fault.original);
    fault.slot = nullptr;
}

void FailingCall::FailOnce(int after) {
    if (m_index < 0) return;
    g_faults[m_index].every = 0;
    InterlockedExchange(&g_faults[m_index].countdown, after + 1);
}

void FailingCall::FailEvery() {
    if (m_index >= 0) InterlockedExchange(&g_faults[m_index].every, 1);
}

void FailingCall::Pass() {
    if (m_index < 0) return;
    g_faults[m_index].every = 0;
    InterlockedExchange(&g_faults[m_index].countdown, 0);
}

int FailingCall::Calls() const { return m_index < 0 ? 0 : g_faults[m_index].calls; }
int FailingCall::Failed() const { return m_index < 0 ? 0 : g_faults[m_index].failed; }
int FailingCall::Succeeded() const { return m_index < 0 ? 0 : g_faults[m_index].succeeded; }
