#include "elevation.h"

#include <shellapi.h>

#include <cwchar>

#include "settings/registry_settings.h"
#include "calibration_record.h"

namespace elevation {

namespace {

struct BoundedCall {
    void (*work)(void* context);
    void* context;
};

DWORD WINAPI RunBoundedCall(void* parameter) {
    BoundedCall* call = static_cast<BoundedCall*>(parameter);
    call->work(call->context);
    delete call;
    return 0;
}

// The one prompt of this process. Static: the thread that shows it may
// outlive the wait for its answer.
struct Prompt {
    wchar_t program[MAX_PATH + 1];
    wchar_t folder[MAX_PATH + 1];
    BOOL started;
    DWORD error;
    DWORD processId;
} g_prompt;

// A function of a library of the system folder, bound when the prompt needs
// it: the shell and COM cost every start their loading (about 12 ms under
// Wine), and only a run that asks for the rights uses them.
void* SystemFunction(const wchar_t* library, const char* name) {
    wchar_t path[MAX_PATH + 1];
    const UINT length = GetSystemDirectoryW(path, MAX_PATH + 1);
    if (length == 0 || length + 1 + std::wcslen(library) > MAX_PATH) return nullptr;
    path[length] = L'\\';
    std::wcscpy(path + length + 1, library);
    const HMODULE module = LoadLibraryW(path);
    return module != nullptr ? reinterpret_cast<void*>(GetProcAddress(module, name)) : nullptr;
}

typedef HRESULT(WINAPI* CoInitializeExFunction)(void*, DWORD);
typedef void(WINAPI* CoUninitializeFunction)();
typedef BOOL(WINAPI* ShellExecuteExWFunction)(SHELLEXECUTEINFOW*);

void ShowPrompt(void*) {
    const auto shellExecuteEx =
        reinterpret_cast<ShellExecuteExWFunction>(SystemFunction(L"shell32.dll", "ShellExecuteExW"));
    if (shellExecuteEx == nullptr) {
        g_prompt.started = FALSE;
        g_prompt.error = GetLastError() != ERROR_SUCCESS ? GetLastError() : ERROR_PROC_NOT_FOUND;
        return;
    }
    // The shell may hand the start to extensions of its own, which need COM.
    const auto coInitializeEx =
        reinterpret_cast<CoInitializeExFunction>(SystemFunction(L"ole32.dll", "CoInitializeEx"));
    const auto coUninitialize = reinterpret_cast<CoUninitializeFunction>(SystemFunction(L"ole32.dll", "CoUninitialize"));
    const HRESULT com = coInitializeEx != nullptr && coUninitialize != nullptr
                            ? coInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)
                            : E_FAIL;
    SHELLEXECUTEINFOW start = {};
    start.cbSize = sizeof start;
    // No message box of the shell's own: the run says what happened.
    start.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
    start.lpVerb = L"runas";
    start.lpFile = g_prompt.program;
    start.lpParameters = kElevatedStartArgument;
    start.lpDirectory = g_prompt.folder[0] != L'\0' ? g_prompt.folder : nullptr;
    start.nShow = SW_SHOWNORMAL;
    g_prompt.started = shellExecuteEx(&start);
    g_prompt.error = g_prompt.started ? ERROR_SUCCESS : GetLastError();
    if (start.hProcess != nullptr) {
        g_prompt.processId = GetProcessId(start.hProcess);
        CloseHandle(start.hProcess);
    }
    if (SUCCEEDED(com)) coUninitialize();
}

}  // namespace

// The words after the program's name, split at blanks; the name itself may
// be quoted and hold blanks. The marker holds no quote or blank, so the
// words need no further unquoting to be compared with it.
bool IsElevatedStart() {
    const wchar_t* at = GetCommandLineW();
    if (*at == L'"') {
        at = std::wcschr(at + 1, L'"');
        if (at == nullptr) return false;
        ++at;
    }
    at += std::wcscspn(at, L" \t");
    const std::size_t markerLength = std::wcslen(kElevatedStartArgument);
    for (;;) {
        at += std::wcsspn(at, L" \t");
        if (*at == L'\0') return false;
        const std::size_t length = std::wcscspn(at, L" \t");
        if (length == markerLength && _wcsnicmp(at, kElevatedStartArgument, length) == 0) return true;
        at += length;
    }
}

RightsCheck CheckRights() {
    RightsCheck check;
    check.runKeyError = settings::TryOpenRunOnceValueForRemoval();
    check.recordFolderError = TryCreateFileInRecordFolder();
    return check;
}

DWORD CallWithin(DWORD limitMs, void (*work)(void* context), void* context) {
    BoundedCall* call = new BoundedCall{work, context};
    HANDLE thread = CreateThread(nullptr, 0, RunBoundedCall, call, 0, nullptr);
    if (thread == nullptr) {
        const DWORD error = GetLastError();
        delete call;
        return error != ERROR_SUCCESS ? error : ERROR_NOT_ENOUGH_MEMORY;
    }
    const DWORD waited = WaitForSingleObject(thread, limitMs);
    CloseHandle(thread);
    return waited == WAIT_OBJECT_0 ? ERROR_SUCCESS : ERROR_TIMEOUT;
}

ElevatedStart StartThisProgramElevated(DWORD answerLimitMs) {
    ElevatedStart result;
    static LONG s_asked = 0;
    if (InterlockedExchange(&s_asked, 1) != 0) {
        result.error = ERROR_ALREADY_EXISTS;  // never a second prompt in one process
        return result;
    }
    const DWORD length = GetModuleFileNameW(nullptr, g_prompt.program, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        result.error = length == 0 ? GetLastError() : ERROR_BUFFER_OVERFLOW;
        return result;
    }
    const DWORD folder = GetCurrentDirectoryW(MAX_PATH + 1, g_prompt.folder);
    if (folder == 0 || folder > MAX_PATH) g_prompt.folder[0] = L'\0';
    const DWORD called = CallWithin(answerLimitMs, ShowPrompt, nullptr);
    if (called != ERROR_SUCCESS) {
        result.outcome = called == ERROR_TIMEOUT ? ElevatedStart::kUnanswered : ElevatedStart::kFailed;
        result.error = called;
        return result;
    }
    if (g_prompt.started) {
        result.outcome = ElevatedStart::kStarted;
        result.processId = g_prompt.processId;
    } else {
        result.outcome = g_prompt.error == ERROR_CANCELLED ? ElevatedStart::kDeclined : ElevatedStart::kFailed;
        result.error = g_prompt.error;
    }
    return result;
}

}  // namespace elevation
