// The count of tries under the tool's own machine key
// (HKLM\SOFTWARE\Corvanel\Bremtide, in the settings key's registry view):
// TriesAllowed, which the package writes, and TriesUsed, which the run
// writes. Administrators and SYSTEM write the key; a standard user may only
// read it (tool_key.h), whatever the vendor's key above allows.
#pragma once

#include <windows.h>

namespace settings {

extern const char kToolKey[];
extern const char kTriesAllowedValue[];
extern const char kTriesUsedValue[];
extern const DWORD kTriesAllowedByDefault;

// The stored count, as the run finds it: a missing key or value is the
// default (3 tries allowed, none used); a value that is not a 4-byte number
// is the default too, and so is every value of a key that others than the
// administrators and the system could have written; the log says so.
struct StoredTries {
    DWORD allowed;
    DWORD used;
};
StoredTries ReadTries();
// Writes TriesUsed, making the key (or making it anew) as tool_key.h says;
// the log says what became of it. ERROR_SUCCESS or the error met.
LONG WriteTriesUsed(DWORD used);

}  // namespace settings
