// The status key on Windows: opened as the tool's own key (made, or made
// anew, with its protected access list) and its values replaced with the code last.
#include <windows.h>

#include <new>
#include <string>

#include "classlib/scoped_win.h"
#include "runlog/run_log.h"
#include "settings/tool_key.h"
#include "run_end_status.h"

namespace run_status {
namespace {

// Values and the code only: the key's making, and its access list, are
// the tool key's (settings/tool_key.h).
const REGSAM kStatusKeyRights = KEY_QUERY_VALUE | KEY_SET_VALUE;

// The status as the registry takes it, made before the key is touched, so
// that running out of memory leaves the last status whole.
struct StatusTexts {
    std::wstring outcomeText, notDoneBecause, endedAt, version, runLog;
    std::wstring controllers;  // REG_MULTI_SZ: each line ends in a NUL, and the list in one more
};

StatusTexts TextsOf(const RunStatus& status) {
    StatusTexts texts;
    texts.outcomeText = runlog::WideFromUtf8(MeaningOf(status.outcome));
    texts.notDoneBecause = runlog::WideFromUtf8(status.notDoneBecause);
    texts.endedAt = runlog::WideFromUtf8(TimeText(status.endedAt));
    texts.version = runlog::WideFromUtf8(status.version);
    texts.runLog = runlog::WideFromUtf8(status.runLog);
    for (const std::string& line : status.controllers) {
        texts.controllers += runlog::WideFromUtf8(line);
        texts.controllers += L'\0';
    }
    // An empty list is one empty string: the two NULs every reader looks for.
    if (texts.controllers.empty()) texts.controllers += L'\0';
    texts.controllers += L'\0';
    return texts;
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

    // A key that is not the tool's own (made by another account before the
    // first run, or one others may write) is made anew, so that no handle
    // opened to it before can write into this run's status.
    CScopedRegKey key;
    const settings::ToolKeyOpening opening =
        settings::OpenToolKeyForWriting(settings::kStatusKeyPath, kStatusKeyRights, key, "run status");
    // Refused a key that only administrators could have made: this run lacks their rights.
    if (opening.outcome == settings::ToolKeyOpening::kNotPermitted &&
        opening.found.keeper != settings::KeyKeeper::kOthers) {
        StatusWrite write;
        write.kind = StatusWrite::kNotPermitted;
        write.error = static_cast<unsigned long>(opening.error);
        runlog::ClosingLine("run status not written: HKLM\\%s may not be written (error %ld): a run without "
                            "administrator rights leaves the last status as it was", opening.path, opening.error);
        return write;
    }
    if (!opening.Opened()) {
        runlog::ClosingLine("run status not written: HKLM\\%s cannot be made the tool's own (error %ld)",
                            BREMTIDE_STATUS_KEY, opening.error);
        return Failed(opening.step, opening.error);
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
