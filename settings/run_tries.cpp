#include "run_tries.h"

#include "build_facts.h"
#include "classlib/scoped_win.h"
#include "runlog/run_log.h"
#include "tool_key.h"

namespace settings {

const char kToolKey[] = BREMTIDE_TOOL_KEY;
const char kTriesAllowedValue[] = BREMTIDE_TRIES_ALLOWED_VALUE;
const char kTriesUsedValue[] = BREMTIDE_TRIES_USED_VALUE;
const DWORD kTriesAllowedByDefault = BREMTIDE_TRIES_ALLOWED_DEFAULT;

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

}  // namespace settings
