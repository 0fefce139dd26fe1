#include "elevation.h"

#include <sddl.h>
#include <shellapi.h>

#include <cstdio>
#include <cwchar>
#include <cwctype>

#include "runlog/run_log.h"
#include "settings/registry_settings.h"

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
    wchar_t parameters[64];  // the marker and this process's ID
    HWND owner;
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
    // No message box of the shell's own: the run says what happened. No zone
    // check: the file is this very program, already running, and a copy
    // taken from a downloaded archive would otherwise show a security
    // warning in front of the prompt, which an unattended logon never answers.
    start.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC | SEE_MASK_NOZONECHECKS;
    start.hwnd = g_prompt.owner;
    start.lpVerb = L"runas";
    start.lpFile = g_prompt.program;
    start.lpParameters = g_prompt.parameters;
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
ElevatedStartMark ReadElevatedStartMark(const wchar_t* commandLine) {
    ElevatedStartMark mark;
    const wchar_t* at = commandLine != nullptr ? commandLine : L"";
    if (*at == L'"') {
        at = std::wcschr(at + 1, L'"');
        if (at == nullptr) return mark;
        ++at;
    }
    at += std::wcscspn(at, L" \t");
    const std::size_t markerLength = std::wcslen(kElevatedStartArgument);
    for (;;) {
        at += std::wcsspn(at, L" \t");
        if (*at == L'\0') return mark;
        const std::size_t length = std::wcscspn(at, L" \t");
        if (length == markerLength && _wcsnicmp(at, kElevatedStartArgument, length) == 0) {
            mark.marked = true;
            // The process ID, when the next word is a number.
            const wchar_t* next = at + length + std::wcsspn(at + length, L" \t");
            const std::size_t digits = std::wcsspn(next, L"0123456789");
            if (digits > 0 && digits <= 10 && (next[digits] == L'\0' || std::iswspace(next[digits]))) {
                const unsigned long long id = std::wcstoull(next, nullptr, 10);
                if (id <= 0xFFFFFFFFull) mark.handedOverBy = static_cast<DWORD>(id);
            }
            return mark;
        }
        at += length;
    }
}

ElevatedStartMark ThisStartsMark() {
    return ReadElevatedStartMark(GetCommandLineW());
}

run_end::TokenElevation ThisTokenElevation() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return run_end::TokenElevation::kUnknown;
    TOKEN_ELEVATION elevation = {};
    DWORD size = 0;
    const BOOL read = GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size);
    CloseHandle(token);
    if (!read) return run_end::TokenElevation::kUnknown;
    return elevation.TokenIsElevated != 0 ? run_end::TokenElevation::kElevated : run_end::TokenElevation::kNotElevated;
}

namespace {

// The name of the proof of process `processId`'s hand-over: in the session's
// own namespace, which the elevated start shares whatever its account.
void ProofName(DWORD processId, char* name, std::size_t size) {
    _snprintf(name, size, "Local\\BremtideHandOver-%lu", static_cast<unsigned long>(processId));
    name[size - 1] = '\0';
}

// Everyone may wait for it and set it: the elevated start may run under
// another account (credentials given at the prompt).
const char kProofAccess[] = "D:(A;;0x00100002;;;WD)";

}  // namespace

CHandOverProof::CHandOverProof(DWORD processId) {
    char name[64];
    ProofName(processId, name, sizeof name);
    PSECURITY_DESCRIPTOR access = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(kProofAccess, SDDL_REVISION_1, &access, nullptr)) {
        m_dwError = GetLastError();
        return;
    }
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, access, FALSE};
    HANDLE event = CreateEventA(&attributes, TRUE, FALSE, name);
    m_dwError = GetLastError();
    LocalFree(access);
    // One made before, by anyone, proves nothing of this start.
    if (event != nullptr && m_dwError == ERROR_ALREADY_EXISTS) {
        CloseHandle(event);
        return;
    }
    m_event.Reset(event);
    if (event != nullptr) m_dwError = ERROR_SUCCESS;
}

bool CHandOverProof::WaitUntilTaken(DWORD limitMs) const {
    if (!Made()) return false;
    HANDLE event = m_event.Get();
    const DWORD begun = GetTickCount();
    for (;;) {
        const DWORD spent = GetTickCount() - begun;
        if (spent >= limitMs) return WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
        const DWORD waited = MsgWaitForMultipleObjects(1, &event, FALSE, limitMs - spent, QS_SENDMESSAGE);
        if (waited == WAIT_OBJECT_0) return true;
        if (waited != WAIT_OBJECT_0 + 1) return WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
        MSG msg;
        PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
}

namespace {

// Takes process `processId`'s proof: ERROR_SUCCESS, or why none is there to
// take (ERROR_FILE_NOT_FOUND: none was made; ERROR_ALREADY_ASSIGNED: another
// start took it).
DWORD TakeHandOverProof(DWORD processId) {
    char name[64];
    ProofName(processId, name, sizeof name);
    const CScopedHandle proof(OpenEventA(SYNCHRONIZE | EVENT_MODIFY_STATE, FALSE, name));
    if (!proof.IsOpen()) return GetLastError();
    if (WaitForSingleObject(proof.Get(), 0) == WAIT_OBJECT_0) return ERROR_ALREADY_ASSIGNED;
    return SetEvent(proof.Get()) ? ERROR_SUCCESS : GetLastError();
}

// Whether `process` runs this program's file.
bool RunsThisProgram(HANDLE process) {
    wchar_t own[MAX_PATH + 1] = L"";
    wchar_t other[MAX_PATH + 1] = L"";
    DWORD otherLength = MAX_PATH + 1;
    const DWORD ownLength = GetModuleFileNameW(nullptr, own, MAX_PATH + 1);
    if (ownLength == 0 || ownLength > MAX_PATH || !QueryFullProcessImageNameW(process, 0, other, &otherLength))
        return true;  // not known: taken as this program, which is waited for
    return _wcsicmp(own, other) == 0;
}

// Whether `process` began before this one: a process ID given again since
// belongs to a process made after the start that handed over had ended.
bool BeganBeforeThisProcess(HANDLE process) {
    FILETIME created = {}, exited = {}, kernel = {}, user = {};
    FILETIME ownCreated = {};
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user) ||
        !GetProcessTimes(GetCurrentProcess(), &ownCreated, &exited, &kernel, &user))
        return true;
    return CompareFileTime(&created, &ownCreated) <= 0;
}

}  // namespace

HandOverWait WaitForStartThatHandedOver(DWORD processId, DWORD limitMs) {
    HandOverWait wait;
    const DWORD taken = TakeHandOverProof(processId);
    if (taken != ERROR_SUCCESS) {
        wait.outcome = HandOverWait::kNotHandingOver;
        wait.error = taken;
        return wait;
    }
    HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
    if (process == nullptr) {
        // No such process (any more): it has ended. Any other refusal: it
        // cannot be waited for, and this start goes on as without it.
        const DWORD error = GetLastError();
        wait.outcome = error == ERROR_INVALID_PARAMETER ? HandOverWait::kAlreadyGone : HandOverWait::kCannotWait;
        wait.error = error;
        return wait;
    }
    if (!RunsThisProgram(process) || !BeganBeforeThisProcess(process)) {
        CloseHandle(process);
        wait.outcome = HandOverWait::kNotThisProgram;
        return wait;
    }
    const DWORD begun = GetTickCount();
    const DWORD waited = WaitForSingleObject(process, limitMs);
    wait.waitedMs = GetTickCount() - begun;
    if (waited == WAIT_OBJECT_0)
        wait.outcome = HandOverWait::kEnded;
    else if (waited == WAIT_TIMEOUT)
        wait.outcome = HandOverWait::kStillRunning;
    else {
        wait.outcome = HandOverWait::kCannotWait;
        wait.error = GetLastError();
    }
    CloseHandle(process);
    return wait;
}

run_end::RightsCheck CheckRights(CRecordPlace& record) {
    run_end::RightsCheck check;
    check.checked = true;
    check.runKeyError = static_cast<unsigned long>(settings::TryOpenRunOnceValueForRemoval());
    check.recordFolderError = record.TryCreateFileInFolder();
    return check;
}

void LogRights(const run_end::RightsCheck& rights, const CRecordPlace& record) {
    const runlog::Utf8FromAnsi path(record.Path());
    if (rights.runKeyError != ERROR_SUCCESS)
        runlog::Line("rights: the run-once value's Run key cannot be opened for removal (error %lu)", rights.runKeyError);
    if (rights.recordFolderError != ERROR_SUCCESS)
        runlog::Line("rights: no probe file can be made beside the record %s (error %lu)", path.c_str(),
                     rights.recordFolderError);
    if (rights.runKeyError == ERROR_SUCCESS && rights.recordFolderError == ERROR_SUCCESS)
        runlog::Line("rights: enough to save the run's work: the Run key opens for the value's removal, and a probe "
                     "file was made beside the record %s", path.c_str());
}

DWORD CallWithin(DWORD limitMs, void (*work)(void* context), void* context) {
    BoundedCall* call = new BoundedCall{work, context};
    HANDLE thread = CreateThread(nullptr, 0, RunBoundedCall, call, 0, nullptr);
    if (thread == nullptr) {
        const DWORD error = GetLastError();
        delete call;
        return error != ERROR_SUCCESS ? error : ERROR_NOT_ENOUGH_MEMORY;
    }
    // Sent messages only: a window of this thread (the prompt's) answers
    // the shell, and nothing posted to this thread is taken from its loop.
    const DWORD begun = GetTickCount();
    DWORD waited = WAIT_TIMEOUT;
    for (;;) {
        const DWORD spent = GetTickCount() - begun;
        if (spent >= limitMs) break;
        waited = MsgWaitForMultipleObjects(1, &thread, FALSE, limitMs - spent, QS_SENDMESSAGE);
        if (waited != WAIT_OBJECT_0 + 1) break;
        MSG msg;
        PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
    if (waited != WAIT_OBJECT_0) waited = WaitForSingleObject(thread, 0);
    CloseHandle(thread);
    return waited == WAIT_OBJECT_0 ? ERROR_SUCCESS : ERROR_TIMEOUT;
}

ElevatedStart StartThisProgramElevated(HWND owner, DWORD answerLimitMs) {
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
    _snwprintf(g_prompt.parameters, sizeof g_prompt.parameters / sizeof g_prompt.parameters[0], L"%ls %lu",
               kElevatedStartArgument, static_cast<unsigned long>(GetCurrentProcessId()));
    g_prompt.owner = owner;
    // Gone when this returns: a start that took it by then has it, and a
    // later one finds none.
    const CHandOverProof proof;
    if (!proof.Made()) {
        result.error = proof.Error() != ERROR_SUCCESS ? proof.Error() : ERROR_ALREADY_EXISTS;
        return result;
    }
    const DWORD called = CallWithin(answerLimitMs, ShowPrompt, nullptr);
    if (called != ERROR_SUCCESS) {
        result.outcome = called == ERROR_TIMEOUT ? ElevatedStart::kUnanswered : ElevatedStart::kFailed;
        result.error = called;
        return result;
    }
    result.outcome = OutcomeOfPrompt(g_prompt.started, g_prompt.error);
    if (result.outcome != ElevatedStart::kStarted) {
        result.error = g_prompt.error;
        return result;
    }
    result.processId = g_prompt.processId;
    if (!proof.WaitUntilTaken(kHandOverTakeLimitMs)) {
        result.outcome = ElevatedStart::kFailed;
        result.error = ERROR_TIMEOUT;
        result.startedWithoutTakingProof = true;
    }
    return result;
}

ElevatedStart::Outcome OutcomeOfPrompt(BOOL started, DWORD error) {
    if (started) return ElevatedStart::kStarted;
    return error == ERROR_CANCELLED ? ElevatedStart::kDeclined : ElevatedStart::kFailed;
}

namespace {

const wchar_t kPromptOwnerClass[] = L"BremtidePromptOwner";

}  // namespace

CPromptOwnerWindow::CPromptOwnerWindow() {
    WNDCLASSEXW windowClass = {};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = kPromptOwnerClass;
    if (RegisterClassExW(&windowClass) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        m_dwError = GetLastError();
        return;
    }
    // Shown, so that it may hold the foreground, but fully transparent, and
    // without a taskbar button.
    m_hWnd = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_LAYERED | WS_EX_TOPMOST, kPromptOwnerClass, L"Bremtide",
                             WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (m_hWnd == nullptr) {
        m_dwError = GetLastError();
        return;
    }
    SetLayeredWindowAttributes(m_hWnd, 0, 0, LWA_ALPHA);
    ShowWindow(m_hWnd, SW_SHOWNORMAL);
    SetForegroundWindow(m_hWnd);
}

CPromptOwnerWindow::~CPromptOwnerWindow() {
    if (m_hWnd != nullptr) DestroyWindow(m_hWnd);
}

}  // namespace elevation
