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

void ShowPrompt(void*) {
    // The shell may hand the start to extensions of its own, which need COM.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    SHELLEXECUTEINFOW start = {};
    start.cbSize = sizeof start;
    // No message box of the shell's own: the run says what happened.
    start.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
    start.lpVerb = L"runas";
    start.lpFile = g_prompt.program;
    start.lpParameters = kElevatedStartArgument;
    start.lpDirectory = g_prompt.folder[0] != L'\0' ? g_prompt.folder : nullptr;
    start.nShow = SW_SHOWNORMAL;
    g_prompt.started = ShellExecuteExW(&start);
    g_prompt.error = g_prompt.started ? ERROR_SUCCESS : GetLastError();
    if (start.hProcess != nullptr) {
        g_prompt.processId = GetProcessId(start.hProcess);
        CloseHandle(start.hProcess);
    }
    if (SUCCEEDED(com)) CoUninitialize();
}

}  // namespace

bool IsElevatedStart() {
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (arguments == nullptr) return false;
    bool marked = false;
    for (int i = 1; i < count; ++i)
        if (_wcsicmp(arguments[i], kElevatedStartArgument) == 0) marked = true;
    LocalFree(arguments);
    return marked;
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
