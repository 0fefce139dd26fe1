// The status key on Windows: opened (made when missing) in the 32-bit view,
// given its access list, and its values replaced with the code last.
#include <windows.h>

#include <sddl.h>

#include <new>
#include <string>

#include "classlib/scoped_win.h"
#include "runlog/run_log.h"
#include "run_end_status.h"

namespace run_status {
namespace {

// Who may do what with the key: what Windows gives the keys under
// HKLM\SOFTWARE (the system and administrators everything, users reading),
// set on the key itself and protected from what the keys above pass down.
// The vendor's key above may have been opened to users for the vendor's own
// utility, and a status that a user could write (or had made before the
// first run, to own it) would prove nothing; so the list, and an owner that
// is neither the administrators nor the system, are set right at every write.
const char kStatusKeyAccess[] = "D:P(A;CI;KA;;;SY)(A;CI;KA;;;BA)(A;CI;KR;;;BU)";

// The same view as the vendor's settings, whatever this program is built as.
const REGSAM kStatusKeyView = BREMTIDE_STATUS_VIEW_BITS == 32 ? KEY_WOW64_32KEY : KEY_WOW64_64KEY;
const REGSAM kStatusKeyRights = KEY_QUERY_VALUE | KEY_SET_VALUE | READ_CONTROL | WRITE_DAC | WRITE_OWNER | kStatusKeyView;

std::wstring Wide(const std::string& utf8) {
    if (utf8.empty()) return std::wstring();
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length > 0 ? length : 0), L'\0');
    if (length > 0)
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &wide[0], length);
    return wide;
}

// The status as the registry takes it, made before the key is touched, so
// that running out of memory leaves the last status whole.
struct StatusTexts {
    std::wstring outcomeText, notDoneBecause, endedAt, version, runLog;
    std::wstring controllers;  // REG_MULTI_SZ: each line ends in a NUL, and the list in one more
};

StatusTexts TextsOf(const RunStatus& status) {
    StatusTexts texts;
    texts.outcomeText = Wide(MeaningOf(status.outcome));
    texts.notDoneBecause = Wide(status.notDoneBecause);
    texts.endedAt = Wide(TimeText(status.endedAt));
    texts.version = Wide(status.version);
    texts.runLog = Wide(status.runLog);
    for (const std::string& line : status.controllers) {
        texts.controllers += Wide(line);
        texts.controllers += L'\0';
    }
    // An empty list is one empty string: the two NULs every reader looks for.
    if (texts.controllers.empty()) texts.controllers += L'\0';
    texts.controllers += L'\0';
    return texts;
}

bool IsAdministratorsOrSystem(PSID sid) {
    return sid != nullptr && (IsWellKnownSid(sid, WinBuiltinAdministratorsSid) || IsWellKnownSid(sid, WinLocalSystemSid));
}

// The access list, and the owner when it is someone who could give others
// the right to write again.
LONG SetAccess(HKEY key) {
    PSECURITY_DESCRIPTOR wanted = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(kStatusKeyAccess, SDDL_REVISION_1, &wanted, nullptr))
        return static_cast<LONG>(GetLastError());
    LONG result = RegSetKeySecurity(key, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, wanted);
    LocalFree(wanted);
    if (result != ERROR_SUCCESS) return result;

    BYTE current[512];
    DWORD size = sizeof current;
    result = RegGetKeySecurity(key, OWNER_SECURITY_INFORMATION, current, &size);
    if (result != ERROR_SUCCESS) return result;
    PSID owner = nullptr;
    BOOL defaulted = FALSE;
    if (GetSecurityDescriptorOwner(current, &owner, &defaulted) && IsAdministratorsOrSystem(owner))
        return ERROR_SUCCESS;
    PSECURITY_DESCRIPTOR administrators = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA("O:BA", SDDL_REVISION_1, &administrators, nullptr))
        return static_cast<LONG>(GetLastError());
    result = RegSetKeySecurity(key, OWNER_SECURITY_INFORMATION, administrators);
    LocalFree(administrators);
    return result;
}

LONG SetText(HKEY key, const wchar_t* name, DWORD type, const std::wstring& text) {
    // REG_SZ counts its terminating NUL; the list carries its own.
    const std::size_t chars = type == REG_MULTI_SZ ? text.size() : text.size() + 1;
    return RegSetValueExW(key, name, 0, type, reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>(chars * sizeof(wchar_t)));
}

LONG SetNumber(HKEY key, const wchar_t* name, DWORD number) {
    return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number);
}

#define WIDE_TEXT_(text) L##text
#define WIDE_TEXT(text) WIDE_TEXT_(text)

StatusWrite Failed(const char* step, LONG error) {
    StatusWrite write;
    write.kind = StatusWrite::kFailed;
    write.step = step;
    write.error = static_cast<unsigned long>(error);
    return write;
}

}  // namespace

StatusWrite WriteRunStatus(const RunStatus& status) {
    StatusTexts texts;
    try {
        texts = TextsOf(status);
    } catch (const std::bad_alloc&) {
        const StatusWrite write = Failed("making its texts", ERROR_NOT_ENOUGH_MEMORY);
        runlog::ClosingLine("run status not written: out of memory; HKLM\\%s keeps the last one", BREMTIDE_STATUS_KEY);
        return write;
    }

    // No security attributes at the making: the list is set just after, on a
    // key made now and on one found alike. Not virtualised (the manifest asks
    // for no virtualisation): a standard user's run is refused, and writes
    // nothing anywhere.
    CScopedRegKey key;
    const LONG opened = RegCreateKeyExA(HKEY_LOCAL_MACHINE, BREMTIDE_STATUS_KEY, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                        kStatusKeyRights, nullptr, key.Receive(), nullptr);
    if (opened == ERROR_ACCESS_DENIED) {
        StatusWrite write;
        write.kind = StatusWrite::kNotPermitted;
        write.error = static_cast<unsigned long>(opened);
        runlog::ClosingLine("run status not written: HKLM\\%s may not be written (error 5): a run without "
                            "administrator rights leaves the last status as it was", BREMTIDE_STATUS_KEY);
        return write;
    }
    if (opened != ERROR_SUCCESS) {
        runlog::ClosingLine("run status not written: HKLM\\%s cannot be opened (error %ld)", BREMTIDE_STATUS_KEY, opened);
        return Failed("opening the status key", opened);
    }
    const LONG access = SetAccess(key.Get());
    if (access != ERROR_SUCCESS) {
        runlog::ClosingLine("run status not written: the access list of HKLM\\%s cannot be set (error %ld), and a "
                            "status that others may change proves nothing", BREMTIDE_STATUS_KEY, access);
        return Failed("setting the key's access list", access);
    }

    // The code last: it goes first, so that from now on a reader finds no
    // code (a run is writing, or its write failed) rather than the last run's
    // code beside this run's values; it comes back only once every other
    // value of this run is written. A reader that finds a code finds its details.
    const LONG removed = RegDeleteValueW(key.Get(), WIDE_TEXT(BREMTIDE_STATUS_VALUE_OUTCOME));
    if (removed != ERROR_SUCCESS && removed != ERROR_FILE_NOT_FOUND) {
        runlog::ClosingLine("run status not written: the last outcome code cannot be removed (error %ld)", removed);
        return Failed("removing the last outcome code", removed);
    }
    // Every other value, in one table: a text (REG_SZ or REG_MULTI_SZ) or a number.
    const struct {
        const wchar_t* name;
        const char* nameText;
        DWORD type;
        const std::wstring* text;
        unsigned long number;
    } details[] = {
        {WIDE_TEXT(BREMTIDE_STATUS_VALUE_OUTCOME_TEXT), BREMTIDE_STATUS_VALUE_OUTCOME_TEXT, REG_SZ, &texts.outcomeText, 0},
        {WIDE_TEXT(BREMTIDE_STATUS_VALUE_NOT_DONE_BECAUSE), BREMTIDE_STATUS_VALUE_NOT_DONE_BECAUSE, REG_SZ, &texts.notDoneBecause, 0},
        {WIDE_TEXT(BREMTIDE_STATUS_VALUE_ENDED_AT), BREMTIDE_STATUS_VALUE_ENDED_AT, REG_SZ, &texts.endedAt, 0},
        {WIDE_TEXT(BREMTIDE_STATUS_VALUE_VERSION), BREMTIDE_STATUS_VALUE_VERSION, REG_SZ, &texts.version, 0},
        {WIDE_TEXT(BREMTIDE_STATUS_VALUE_TRIES_USED), BREMTIDE_STATUS_VALUE_TRIES_USED, REG_DWORD, nullptr, status.triesUsed},
        {WIDE_TEXT(BREMTIDE_STATUS_VALUE_TRIES_ALLOWED), BREMTIDE_STATUS_VALUE_TRIES_ALLOWED, REG_DWORD, nullptr,
         status.triesAllowed},
        {WIDE_TEXT(BREMTIDE_STATUS_VALUE_CONTROLLERS), BREMTIDE_STATUS_VALUE_CONTROLLERS, REG_MULTI_SZ, &texts.controllers, 0},
        {WIDE_TEXT(BREMTIDE_STATUS_VALUE_RUN_LOG), BREMTIDE_STATUS_VALUE_RUN_LOG, REG_SZ, &texts.runLog, 0},
    };
    for (const auto& detail : details) {
        const LONG result = detail.type == REG_DWORD
                                ? SetNumber(key.Get(), detail.name, static_cast<DWORD>(detail.number))
                                : SetText(key.Get(), detail.name, detail.type, *detail.text);
        if (result == ERROR_SUCCESS) continue;
        runlog::ClosingLine("run status not written: %s cannot be written (error %ld); HKLM\\%s holds no outcome "
                            "code now", detail.nameText, result, BREMTIDE_STATUS_KEY);
        return Failed("writing a value", result);
    }
    const LONG code = SetNumber(key.Get(), WIDE_TEXT(BREMTIDE_STATUS_VALUE_OUTCOME), static_cast<DWORD>(status.outcome));
    if (code != ERROR_SUCCESS) {
        runlog::ClosingLine("run status not written: %s cannot be written (error %ld); HKLM\\%s holds no outcome "
                            "code now", BREMTIDE_STATUS_VALUE_OUTCOME, code, BREMTIDE_STATUS_KEY);
        return Failed("writing the outcome code", code);
    }
    runlog::ClosingLine("run status written: outcome %lu to HKLM\\%s (the %d-bit view)",
                        static_cast<unsigned long>(status.outcome), BREMTIDE_STATUS_KEY, BREMTIDE_STATUS_VIEW_BITS);
    StatusWrite write;
    write.kind = StatusWrite::kWritten;
    return write;
}

}  // namespace run_status
