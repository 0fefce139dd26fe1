// The tool's own registry keys, HKLM\SOFTWARE\Corvanel\Bremtide and its
// Status, in the view of the vendor's settings: what the run counts and
// reports there proves something only while nobody but the administrators
// and the system can write it, whatever the vendor's key above allows (the
// vendor's utility may have opened it to users).
//
// The one way to write them is OpenToolKeyForWriting: it makes a missing key
// with its protected access list and owner in one step, and a key that is
// not the tool's own is deleted with its subkeys and made anew, never given
// the right list in place: access is checked when a handle is opened, so a
// handle someone opened before would keep its write access.
#pragma once

#include <windows.h>

#include <cstddef>

#include "classlib/scoped_win.h"

namespace settings {

extern const char kToolKeyPath[];    // under HKEY_LOCAL_MACHINE
extern const char kStatusKeyPath[];  // its subkey Status
// The view of both keys on 64-bit Windows (KEY_WOW64_32KEY: the vendor's).
extern const REGSAM kToolKeyView;
// The access list and owner the tool gives both keys, as SDDL: the system
// and the administrators everything, users reading, nothing from the keys
// above, the administrators owning it.
extern const char kToolKeySecurity[];

// Who may have written a key, by its owner and access list.
enum class KeyKeeper {
    kMissing,
    kTool,            // owned by the administrators or the system, a protected list that lets only them write
    kAdministrators,  // the same, but the list is passed down from the keys above (as an older package left it)
    kOthers,          // someone else owns it or may write it, or its owner and list cannot be read
};
struct KeyFound {
    KeyKeeper keeper = KeyKeeper::kMissing;
    LONG error = ERROR_SUCCESS;  // why it could not be examined
    // kOthers: who, for the log ("owned by S-1-5-21-...", "S-1-5-32-545 may write it").
    char who[200] = "";
};
// What the key at `path` (under HKLM, in kToolKeyView) is found as; reads only.
KeyFound ExamineToolKey(const char* path);
// Whether the values in such a key may be believed.
inline bool OnlyAdministratorsWrote(const KeyFound& found) {
    return found.keeper == KeyKeeper::kTool || found.keeper == KeyKeeper::kAdministrators;
}

// What opening a key for writing came to.
struct ToolKeyOpening {
    enum Outcome {
        kOpened,        // the tool's own key, as it was
        kMade,          // it was missing: made now, protected
        kRemade,        // it was not the tool's own (`found`): deleted with its subkeys and made anew
        kNotPermitted,  // the tool's own key, which this run may not write (no administrator rights)
        kFailed,        // `step` failed with `error`
    };
    Outcome outcome = kFailed;
    const char* path = "";      // the key this is about: the one asked for, or the parent that failed
    KeyFound found;             // the key as it was found
    bool valuesKept = false;    // kRemade: its values were taken into the new key (only administrators wrote them)
    LONG error = ERROR_SUCCESS;
    const char* step = "";
    bool Opened() const { return outcome == kOpened || outcome == kMade || outcome == kRemade; }
};
// Opens kToolKeyPath or kStatusKeyPath for `rights` (KEY_SET_VALUE and the
// like; the view is added), making it, or making it anew, as above; the
// Status key's parent is made sure of first. A key remade because others
// could write it keeps none of its values; one remade only because its list
// was passed down keeps its values (not its subkeys). What became of each
// key, when it was not simply opened or made, goes to the run log after
// `logWords` ("tries: HKLM\... was not the tool's own ...").
ToolKeyOpening OpenToolKeyForWriting(const char* path, REGSAM rights, CScopedRegKey& key, const char* logWords);

// A few words for the run log on what became of the key, "" when it was
// opened or made as it should be ("HKLM\...\Status was owned by S-1-5-21-...:
// deleted with its subkeys and made anew, protected, without its values").
void DescribeOpening(const ToolKeyOpening& opening, char* text, std::size_t size);

}  // namespace settings
