#include "failing_calls.h"

#include <io.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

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

// One function's state while an owner has it.
struct Fault {
    void** slot = nullptr;  // the import's slot, and what it held
    void* original = nullptr;
    DWORD error = 0;
    volatile LONG countdown = 0;  // the call that brings it to 0 fails; at or below 0: none waiting
    volatile LONG first = 0;      // calls still to fail before calls pass again
    volatile LONG every = 0;
    volatile LONG calls = 0;
    volatile LONG failed = 0;
    volatile LONG succeeded = 0;
};

// Whether this call fails; if so, the error is set as Windows (and the C
// runtime) would set it.
bool Fails(Fault& fault) {
    InterlockedIncrement(&fault.calls);
    const bool fails = fault.every != 0 || InterlockedDecrement(&fault.first) >= 0 ||
                       InterlockedDecrement(&fault.countdown) == 0;
    if (!fails) return false;
    InterlockedIncrement(&fault.failed);
    errno = ErrnoOf(fault.error);
    SetLastError(fault.error);
    return true;
}

// How each kind of function fails: what a failed call returns (it may still
// call the function, through `real`), and whether a call passed on succeeded.
struct ReturnsZero {  // BOOL, a length, a handle or pointer that is null on failure
    template <typename R, typename Real, typename... A>
    static R Failed(const Fault&, Real, A...) { return R(); }
    template <typename R, typename... A>
    static bool Succeeded(R result, A...) { return result != R(); }
};

struct ReturnsInvalidHandle {  // CreateFileW
    template <typename R, typename Real, typename... A>
    static R Failed(const Fault&, Real, A...) { return INVALID_HANDLE_VALUE; }
    template <typename R, typename... A>
    static bool Succeeded(R result, A...) { return result != INVALID_HANDLE_VALUE; }
};

struct ReturnsTheError {  // the registry's functions
    template <typename R, typename Real, typename... A>
    static R Failed(const Fault& fault, Real, A...) { return static_cast<R>(fault.error); }
    template <typename R, typename... A>
    static bool Succeeded(R result, A...) { return result == ERROR_SUCCESS; }
};

struct ReturnsMinusOne {  // fflush (EOF) and _commit
    template <typename R, typename Real, typename... A>
    static R Failed(const Fault&, Real, A...) { return -1; }
    template <typename R, typename... A>
    static bool Succeeded(R result, A...) { return result == 0; }
};

// WriteFile sets the count written to 0 before it does any work.
struct WritesNothing {
    template <typename R, typename Real>
    static R Failed(const Fault&, Real, HANDLE, LPCVOID, DWORD, LPDWORD written, LPOVERLAPPED) {
        if (written != nullptr) *written = 0;
        return FALSE;
    }
    template <typename R, typename... A>
    static bool Succeeded(R result, A...) { return result != FALSE; }
};

// fwrite succeeds when it wrote every item.
struct WritesNoItem {
    template <typename R, typename Real, typename... A>
    static R Failed(const Fault&, Real, A...) { return 0; }
    template <typename R>
    static bool Succeeded(R result, const void*, size_t, size_t count, FILE*) { return result == count; }
};

// A failed fclose still closes the stream, as the C runtime's does.
struct ClosesAndFails {
    template <typename R, typename Real>
    static R Failed(const Fault& fault, Real real, FILE* file) {
        real(file);
        errno = ErrnoOf(fault.error);
        SetLastError(fault.error);
        return EOF;
    }
    template <typename R, typename... A>
    static bool Succeeded(R result, A...) { return result == 0; }
};

// ReplaceFile's documented partial failures: ERROR_UNABLE_TO_MOVE_REPLACEMENT
// without a backup name leaves the replaced file gone and the replacement
// under its own name (with one, both keep their names);
// ERROR_UNABLE_TO_MOVE_REPLACEMENT_2 leaves the replacement under its own
// name and the replaced file under the backup name, or without one under a
// name of the system's (here the replaced name with kReplacedFileLeftAs).
struct ReplacesAsWindowsFails {
    template <typename R, typename Real>
    static R Failed(const Fault& fault, Real, LPCSTR replaced, LPCSTR, LPCSTR backup, DWORD, LPVOID, LPVOID) {
        // Wide calls: a test may be failing the tool's ANSI ones.
        const std::wstring from(replaced, replaced + std::strlen(replaced));
        if (fault.error == ERROR_UNABLE_TO_MOVE_REPLACEMENT && backup == nullptr) {
            SetFileAttributesW(from.c_str(), FILE_ATTRIBUTE_NORMAL);
            DeleteFileW(from.c_str());
        }
        if (fault.error == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2) {
            const std::string away = backup != nullptr ? std::string(backup) : replaced + std::string(kReplacedFileLeftAs);
            const std::wstring to(away.begin(), away.end());
            DeleteFileW(to.c_str());
            MoveFileW(from.c_str(), to.c_str());
        }
        SetLastError(fault.error);
        return FALSE;
    }
    template <typename R, typename... A>
    static bool Succeeded(R result, A...) { return result != FALSE; }
};
// No window found is no failure of FindWindowA: every call passed on succeeds.
struct ReturnsNoWindow {
    template <typename R, typename Real, typename... A>
    static R Failed(const Fault&, Real, A...) { return nullptr; }
    template <typename R, typename... A>
    static bool Succeeded(R, A...) { return true; }
};

template <typename Failure, typename R, typename Real, typename... A>
R Forward(Fault& fault, A... args) {
    const Real real = reinterpret_cast<Real>(fault.original);
    if (Fails(fault)) return Failure::template Failed<R>(fault, real, args...);
    const R result = real(args...);
    if (Failure::template Succeeded<R>(result, args...)) InterlockedIncrement(&fault.succeeded);
    return result;
}

// Each row's state, kept apart by the row's line.
template <int Line>
Fault g_fault;

// The stand-in of one row's function, with its exact signature: Windows' own
// functions are __stdcall, the C runtime's __cdecl.
template <int Line, typename Failure, typename R, typename... A>
R WINAPI StdcallStandIn(A... args) {
    return Forward<Failure, R, R(WINAPI*)(A...)>(g_fault<Line>, args...);
}
template <int Line, typename Failure, typename R, typename... A>
R __cdecl CdeclStandIn(A... args) {
    return Forward<Failure, R, R(__cdecl*)(A...)>(g_fault<Line>, args...);
}

// The stand-in for a function of this signature (the function itself is
// only looked at for its type).
template <int Line, typename Failure, typename R, typename... A>
void* StandInFor(R(WINAPI*)(A...)) {
    return reinterpret_cast<void*>(&StdcallStandIn<Line, Failure, R, A...>);
}
template <int Line, typename Failure, typename R, typename... A>
void* StandInFor(R(__cdecl*)(A...)) {
    return reinterpret_cast<void*>(&CdeclStandIn<Line, Failure, R, A...>);
}

struct Row {
    const char* name;
    void* standIn;
    Fault* fault;
    const char* dll;
    std::vector<DWORD> errors;
    const char* logStep;
    const char* companion;
    DWORD companionError;
    bool logMayBeLost;
};

// The function's name, its stand-in and the stand-in's state. Each row has
// a line of its own, which keeps the rows' stand-ins apart.
#define STAND_IN(function, failure) #function, StandInFor<__LINE__, failure>(&function), &g_fault<__LINE__>

// One row per function: its name and how it fails, its library, the errors
// Windows gives for it, the words of the log line that names its step, the
// companion that fails beside it on every call (for a call the tool makes
// only after that failure) and its error, and whether its failure can keep
// the log from being written at all.
const std::vector<Row>& Table() {
    static const std::vector<Row> rows = {
        {STAND_IN(RegCreateKeyExA, ReturnsTheError), "advapi32.dll", {ERROR_ACCESS_DENIED, ERROR_NOT_ENOUGH_MEMORY, ERROR_OUTOFMEMORY}, "SOFTWARE\\Corvanel", nullptr, 0, false},
        // The Run key's views, the event source's key, and the tool's keys.
        {STAND_IN(RegOpenKeyExA, ReturnsTheError), "advapi32.dll", {ERROR_ACCESS_DENIED, ERROR_NOT_ENOUGH_MEMORY}, "run-once value|event source|tries|run status", nullptr, 0, false},
        // The settings, and the run-once value looked for before the rights are tried.
        {STAND_IN(RegQueryValueExA, ReturnsTheError), "advapi32.dll", {ERROR_ACCESS_DENIED, ERROR_NOT_ENOUGH_MEMORY}, "registry setting|run-once value|tries", nullptr, 0, false},
        {STAND_IN(RegSetValueExA, ReturnsTheError), "advapi32.dll", {ERROR_ACCESS_DENIED, ERROR_NOT_ENOUGH_MEMORY}, "registry setting|tries", nullptr, 0, false},
        // The last run's status: its values, and its code removed first.
        {STAND_IN(RegSetValueExW, ReturnsTheError), "advapi32.dll", {ERROR_ACCESS_DENIED, ERROR_NOT_ENOUGH_MEMORY}, "run status", nullptr, 0, false},
        {STAND_IN(RegDeleteValueW, ReturnsTheError), "advapi32.dll", {ERROR_ACCESS_DENIED}, "run status", nullptr, 0, false},
        // The run-once value, and this run's record of being under way.
        {STAND_IN(RegDeleteValueA, ReturnsTheError), "advapi32.dll", {ERROR_ACCESS_DENIED, ERROR_NOT_ENOUGH_MEMORY}, "run-once value|tries", nullptr, 0, false},
        // Access denied: another user's run holds the mutex; this one ends at once.
        {STAND_IN(CreateMutexA, ReturnsZero), "kernel32.dll", {ERROR_ACCESS_DENIED, ERROR_INVALID_HANDLE, ERROR_NOT_ENOUGH_MEMORY, ERROR_OUTOFMEMORY}, "mutex", nullptr, 0, false},
        {STAND_IN(CreateFileW, ReturnsInvalidHandle), "kernel32.dll", {ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION, ERROR_PATH_NOT_FOUND, ERROR_DISK_FULL}, "run log", nullptr, 0, true},
        {STAND_IN(WriteFile, WritesNothing), "kernel32.dll", {ERROR_DISK_FULL, ERROR_INVALID_HANDLE}, "could not be written", nullptr, 0, true},
        {STAND_IN(GetTempPathW, ReturnsZero), "kernel32.dll", {ERROR_NOT_ENOUGH_MEMORY}, "run log", nullptr, 0, false},
        // Asked only when the temporary folder cannot be had; then neither can be used.
        {STAND_IN(GetWindowsDirectoryW, ReturnsZero), "kernel32.dll", {ERROR_NOT_ENOUGH_MEMORY}, "run log", "GetTempPathW", ERROR_NOT_ENOUGH_MEMORY, true},
        {STAND_IN(GetModuleFileNameW, ReturnsZero), "kernel32.dll", {ERROR_NOT_ENOUGH_MEMORY}, "program path", nullptr, 0, false},
        {STAND_IN(GetCurrentDirectoryW, ReturnsZero), "kernel32.dll", {ERROR_NOT_ENOUGH_MEMORY}, "current folder", nullptr, 0, false},
        {STAND_IN(GetFullPathNameW, ReturnsZero), "kernel32.dll", {ERROR_NOT_ENOUGH_MEMORY}, "full path", nullptr, 0, false},
        {STAND_IN(fopen, ReturnsZero), "msvcrt.dll", {ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION, ERROR_NOT_ENOUGH_MEMORY}, "file", nullptr, 0, false},
        {STAND_IN(GetTempFileNameA, ReturnsZero), "kernel32.dll", {ERROR_ACCESS_DENIED, ERROR_DISK_FULL, ERROR_PATH_NOT_FOUND}, "record", nullptr, 0, false},
        // The rights check's probe file beside the record.
        {STAND_IN(CreateFileA, ReturnsInvalidHandle), "kernel32.dll", {ERROR_ACCESS_DENIED, ERROR_PATH_NOT_FOUND}, "probe file", nullptr, 0, false},
        {STAND_IN(fwrite, WritesNoItem), "msvcrt.dll", {ERROR_DISK_FULL, ERROR_INVALID_HANDLE}, "record", nullptr, 0, false},
        {STAND_IN(fflush, ReturnsMinusOne), "msvcrt.dll", {ERROR_DISK_FULL}, "record", nullptr, 0, false},
        {STAND_IN(_commit, ReturnsMinusOne), "msvcrt.dll", {ERROR_DISK_FULL, ERROR_ACCESS_DENIED}, "record", nullptr, 0, false},
        {STAND_IN(fclose, ClosesAndFails), "msvcrt.dll", {ERROR_DISK_FULL}, "record", nullptr, 0, false},
        // A first record is moved into place; the sweep runs this one without an old record.
        {STAND_IN(MoveFileExA, ReturnsZero), "kernel32.dll", {ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION, ERROR_DISK_FULL}, "record", nullptr, 0, false},
        // An old record is replaced; each of its own partial failures leaves a record in place.
        {STAND_IN(ReplaceFileA, ReplacesAsWindowsFails), "kernel32.dll", {ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION, ERROR_DISK_FULL, ERROR_UNABLE_TO_REMOVE_REPLACED, ERROR_UNABLE_TO_MOVE_REPLACEMENT, ERROR_UNABLE_TO_MOVE_REPLACEMENT_2}, "record", nullptr, 0, false},
        // Deleted only when the temporary file could not replace the record.
        {STAND_IN(DeleteFileA, ReturnsZero), "kernel32.dll", {ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION}, "record", "ReplaceFileA", ERROR_DISK_FULL, false},
        {STAND_IN(EnumDisplayMonitors, ReturnsZero), "user32.dll", {ERROR_NOT_ENOUGH_MEMORY, ERROR_OUTOFMEMORY}, "monitor", nullptr, 0, false},
        {STAND_IN(GetMonitorInfoA, ReturnsZero), "user32.dll", {ERROR_INVALID_HANDLE, ERROR_NOT_ENOUGH_MEMORY}, "monitor", nullptr, 0, false},
        {STAND_IN(LoadImageA, ReturnsZero), "user32.dll", {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_NOT_ENOUGH_MEMORY}, "bitmap", nullptr, 0, false},
        {STAND_IN(PostThreadMessageA, ReturnsZero), "user32.dll", {ERROR_NOT_ENOUGH_MEMORY, ERROR_INVALID_HANDLE}, "post", nullptr, 0, false},
        {STAND_IN(FindWindowA, ReturnsNoWindow), "user32.dll", {ERROR_NOT_ENOUGH_MEMORY}, "calibration window", nullptr, 0, false},
    };
    return rows;
}
#undef STAND_IN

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

const std::vector<FaultableFunction>& FaultableFunctions() {
    static const std::vector<FaultableFunction> functions = [] {
        std::vector<FaultableFunction> all;
        for (const Row& row : Table())
            all.push_back({row.name, row.errors, row.logStep, row.companion, row.companionError, row.logMayBeLost});
        return all;
    }();
    return functions;
}

namespace {

Fault& FaultOf(int row) { return *Table()[static_cast<size_t>(row)].fault; }

}  // namespace

FailingCall::FailingCall(const char* function, DWORD error) {
    const std::vector<Row>& table = Table();
    for (size_t r = 0; r < table.size(); ++r) {
        const Row& row = table[r];
        if (std::strcmp(row.name, function) != 0) continue;
        Fault& fault = *row.fault;
        if (fault.slot != nullptr) return;  // another owner has it
        void** slot = ImportSlot(row.dll, row.name);
        if (slot == nullptr) return;
        fault.error = error;
        fault.countdown = fault.first = 0;
        fault.every = 0;
        fault.calls = fault.failed = fault.succeeded = 0;
        fault.original = *slot;
        fault.slot = slot;
        Store(slot, row.standIn);
        m_row = static_cast<int>(r);
        return;
    }
}

FailingCall::~FailingCall() {
    if (m_row < 0) return;
    Fault& fault = FaultOf(m_row);
    Store(fault.slot, fault.original);
    fault.slot = nullptr;
}

void FailingCall::FailOnce(int after) {
    if (m_row < 0) return;
    Fault& fault = FaultOf(m_row);
    fault.every = 0;
    InterlockedExchange(&fault.countdown, after + 1);
}

void FailingCall::FailFirst(int count) {
    if (m_row < 0) return;
    Fault& fault = FaultOf(m_row);
    fault.every = 0;
    InterlockedExchange(&fault.countdown, 0);
    InterlockedExchange(&fault.first, count);
}

void FailingCall::FailEvery() {
    if (m_row >= 0) InterlockedExchange(&FaultOf(m_row).every, 1);
}

void FailingCall::Pass() {
    if (m_row < 0) return;
    Fault& fault = FaultOf(m_row);
    fault.every = 0;
    InterlockedExchange(&fault.countdown, 0);
    InterlockedExchange(&fault.first, 0);
}

int FailingCall::Calls() const { return m_row < 0 ? 0 : FaultOf(m_row).calls; }
int FailingCall::Failed() const { return m_row < 0 ? 0 : FaultOf(m_row).failed; }
int FailingCall::Succeeded() const { return m_row < 0 ? 0 : FaultOf(m_row).succeeded; }
