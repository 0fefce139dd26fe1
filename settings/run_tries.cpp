#include "run_tries.h"

#include <cstdio>

#include "build_facts.h"
#include "classlib/scoped_win.h"
#include "runlog/run_log.h"
#include "tool_key.h"

namespace settings {

const char kToolKey[] = BREMTIDE_TOOL_KEY;
const char kTriesAllowedValue[] = BREMTIDE_TRIES_ALLOWED_VALUE;
const char kTriesUsedValue[] = BREMTIDE_TRIES_USED_VALUE;
const DWORD kTriesAllowedByDefault = BREMTIDE_TRIES_ALLOWED_DEFAULT;
const char kUnderWayValue[] = BREMTIDE_UNDER_WAY_VALUE;

namespace {

void ReadNumber(HKEY key, const char* name, DWORD* value) {
    DWORD type = 0;
    DWORD number = 0;
    DWORD size = sizeof number;
    const LONG read = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&number), &size);
    if (read == ERROR_FILE_NOT_FOUND) return;
    if (read != ERROR_SUCCESS || type != REG_DWORD || size != sizeof number) {
        runlog::Line("tries: %s under HKLM\\%s is not a REG_DWORD (error %ld, type %lu, %lu bytes): taken as %lu",
                     name, kToolKey, read, type, size, *value);
        return;
    }
    *value = number;
}

}  // namespace

StoredTries ReadTries() {
    StoredTries tries = {kTriesAllowedByDefault, 0};
    // A count that others could have written (a user who may write the
    // vendor's key made the tool's key, say with TriesAllowed 1) counts for nothing.
    const KeyFound found = ExamineToolKey(kToolKey);
    if (found.keeper == KeyKeeper::kMissing) return tries;
    if (!OnlyAdministratorsWrote(found)) {
        runlog::Line("tries: HKLM\\%s is not the tool's own (%s): its count is not taken, %lu allowed, none used",
                     kToolKey, found.who, tries.allowed);
        return tries;
    }
    CScopedRegKey key;
    const LONG opened = RegOpenKeyExA(HKEY_LOCAL_MACHINE, kToolKey, 0, KEY_QUERY_VALUE | kToolKeyView, key.Receive());
    if (opened != ERROR_SUCCESS) {
        if (opened != ERROR_FILE_NOT_FOUND)
            runlog::Line("tries: HKLM\\%s cannot be read (error %ld): %lu allowed, none used", kToolKey, opened,
                         tries.allowed);
        return tries;
    }
    ReadNumber(key.Get(), kTriesAllowedValue, &tries.allowed);
    ReadNumber(key.Get(), kTriesUsedValue, &tries.used);
    return tries;
}

LONG WriteTriesUsed(DWORD used) {
    CScopedRegKey key;
    const ToolKeyOpening opening = OpenToolKeyForWriting(kToolKey, KEY_SET_VALUE, key, "tries");
    LONG result = opening.Opened() ? ERROR_SUCCESS : opening.error;
    if (result == ERROR_SUCCESS)
        result = RegSetValueExA(key.Get(), kTriesUsedValue, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&used),
                                sizeof used);
    if (result == ERROR_SUCCESS)
        runlog::ClosingLine("tries: %s %lu written to HKLM\\%s", kTriesUsedValue, used, kToolKey);
    else
        runlog::ClosingLine("tries: %s %lu cannot be written to HKLM\\%s (error %ld)", kTriesUsedValue, used, kToolKey,
                            result);
    return result;
}

std::string UnderWayText(DWORD processId, const std::string& began) {
    return "process " + std::to_string(processId) + " since " + began;
}

UnderWayRecord ParseUnderWay(const std::string& text) {
    UnderWayRecord record;
    unsigned long id = 0;
    char began[32] = "";
    int consumed = 0;
    if (std::sscanf(text.c_str(), "process %lu since %31s%n", &id, began, &consumed) != 2 ||
        static_cast<size_t>(consumed) != text.size())
        return record;
    record.present = true;
    record.processId = static_cast<DWORD>(id);
    record.began = began;
    return record;
}

UnderWayRecord ReadUnderWay() {
    // A record others could have written (to have a try counted) is none.
    const KeyFound found = ExamineToolKey(kToolKey);
    if (found.keeper == KeyKeeper::kMissing) return UnderWayRecord();
    if (!OnlyAdministratorsWrote(found)) {
        runlog::Line("tries: HKLM\\%s is not the tool's own (%s, error %ld): a record of a run under way there is "
                     "not taken", kToolKey, found.who, found.error);
        return UnderWayRecord();
    }
    CScopedRegKey key;
    LONG result = RegOpenKeyExA(HKEY_LOCAL_MACHINE, kToolKey, 0, KEY_QUERY_VALUE | kToolKeyView, key.Receive());
    char text[128] = "";
    DWORD type = 0;
    DWORD size = sizeof text - 1;
    if (result == ERROR_SUCCESS)
        result = RegQueryValueExA(key.Get(), kUnderWayValue, nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
    if (result == ERROR_FILE_NOT_FOUND) return UnderWayRecord();
    if (result != ERROR_SUCCESS || type != REG_SZ) {
        runlog::Line("tries: the record of a run under way in HKLM\\%s cannot be read (error %ld, type %lu): taken "
                     "as none", kToolKey, result, type);
        return UnderWayRecord();
    }
    text[size < sizeof text ? size : sizeof text - 1] = '\0';
    return ParseUnderWay(text);
}

LONG RecordUnderWay(DWORD processId, const std::string& began) {
    CScopedRegKey key;
    const ToolKeyOpening opening = OpenToolKeyForWriting(kToolKey, KEY_SET_VALUE, key, "tries");
    if (!opening.Opened()) return opening.outcome == ToolKeyOpening::kNotPermitted ? ERROR_ACCESS_DENIED : opening.error;
    const std::string text = UnderWayText(processId, began);
    return RegSetValueExA(key.Get(), kUnderWayValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>(text.size() + 1));
}

LONG CompleteUnderWay() {
    CScopedRegKey key;
    const ToolKeyOpening opening = OpenToolKeyForWriting(kToolKey, KEY_SET_VALUE, key, "tries");
    LONG result = opening.Opened() ? RegDeleteValueA(key.Get(), kUnderWayValue) : opening.error;
    if (result != ERROR_SUCCESS && result != ERROR_FILE_NOT_FOUND)
        runlog::ClosingLine("tries: the record of this run under way cannot be removed from HKLM\\%s (error %ld): the "
                            "next start counts this run as one that never reached its end", kToolKey, result);
    return result;
}

std::string ToolKeyStamp() {
    CScopedRegKey key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kToolKey, 0, KEY_QUERY_VALUE | kToolKeyView, key.Receive()) != ERROR_SUCCESS)
        return "none";
    FILETIME written = {};
    if (RegQueryInfoKeyA(key.Get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr, &written) != ERROR_SUCCESS)
        return "unknown";
    char text[24];
    std::snprintf(text, sizeof text, "%08lX%08lX", written.dwHighDateTime, written.dwLowDateTime);
    return text;
}

}  // namespace settings
