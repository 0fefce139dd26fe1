// The count of tries under the tool's own machine key
// (HKLM\SOFTWARE\Corvanel\Bremtide, in the settings key's registry view):
// TriesAllowed, which the package writes, and TriesUsed, which the run
// writes. Administrators and SYSTEM write the key; a standard user may only
// read it (tool_key.h), whatever the vendor's key above allows.
#pragma once

#include <windows.h>

#include <string>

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

// The record of a run under way, in the same key: written before the run's
// first call that can hang or crash, removed at its end. A start that finds
// one left by a run no longer alive knows that run never reached its end.
extern const char kUnderWayValue[];
struct UnderWayRecord {
    bool present = false;
    DWORD processId = 0;
    std::string began;  // UTC, ISO 8601 to the second
};
// "process 1234 since 2027-01-03T21:00:00Z", and back: a text that is not
// such a record is none (present stays false).
std::string UnderWayText(DWORD processId, const std::string& began);
UnderWayRecord ParseUnderWay(const std::string& text);
UnderWayRecord ReadUnderWay();
// Records this run under way (the key made when missing): ERROR_SUCCESS, or
// the error met (ERROR_ACCESS_DENIED: a run without administrator rights).
LONG RecordUnderWay(DWORD processId, const std::string& began);
// Removes the record: the run has reached its end.
LONG CompleteUnderWay();
// When the tool key was last written, as a text that changes with every
// write ("none" without the key): only administrators write it, so a run
// without the rights sees by it that an administrator's run or the package
// changed the count since.
std::string ToolKeyStamp();

}  // namespace settings
