// The tool's machine-wide folders, %ProgramData%\Bremtide\<leaf>: one place
// that every account's run can write and a technician finds without knowing
// which account ran. A standard user can make folders under %ProgramData%, so
// a folder found there is only used when nobody but its own account,
// administrators and SYSTEM can rewrite, delete or replace what another
// account put in it.
#pragma once

#include <windows.h>

#include <string>

#include "classlib/scoped_win.h"

namespace runlog {

struct MachineFolder {
    std::wstring path;           // full path, no trailing backslash; empty when refused
    unsigned long error = 0;     // the Windows error when it could not be made or opened
    std::string refusedBecause;  // why a folder found there is not used ("" when used)
    // Held open while the folder is used: without delete sharing, so that
    // nobody can rename it (or the folder above it) and put another in its place.
    CScopedHandle pin;
    // The folder as the system names it ("\\?\C:\..."), to check a file's final path against.
    std::wstring finalPath;

    bool Usable() const { return !path.empty(); }
};

// %ProgramData%\Bremtide\<leaf> (a bare name): made when missing with the
// tool's own access list (administrators and SYSTEM full control; every
// account may read and create files; the account that made a file has full
// control over it, the others none; nothing inherited). A folder found there
// that is a reparse point (a junction, a link), not a folder, or whose owner
// or access list lets another account rewrite or delete others' files is
// refused. %ProgramData%\Bremtide is checked the same way first. A folder a
// standard user's run made is owned by that account: its own runs use it,
// every other account refuses it and falls back.
MachineFolder OpenMachineFolder(const wchar_t* leaf);

// A file directly in a usable folder, opened or made (CreateFileW's
// `access`, `share` and `disposition`) without following a reparse point.
// A handle that turns out not to be a plain file of that folder (a link, a
// folder, a file with another hard link, a file reached elsewhere), or an
// existing file that another account owns, is closed and refused.
struct MachineFile {
    CScopedHandle handle;
    unsigned long error = 0;     // the Windows error when it could not be opened
    std::string refusedBecause;  // why the file found there is not used
    bool IsOpen() const { return handle.IsOpen(); }
};
MachineFile OpenMachineFile(const MachineFolder& folder, const wchar_t* name, DWORD access, DWORD share,
                            DWORD disposition);

// Why a folder with this security descriptor is not for this account's files
// ("" when it is): its owner is another account, it has no access list, or an
// account other than this one, administrators and SYSTEM may delete it,
// change its access list or owner, delete files in it, or write or delete the
// files it gives its access list to. Deny entries are not counted on.
std::string WhyFolderIsRefused(PSECURITY_DESCRIPTOR descriptor, PSID thisAccount);

// The folder the machine-wide folders go in: %ProgramData% as the system
// knows it (never the environment's), or `root` once a test has named one
// (nullptr: the system's again).
void UseMachineRootForTests(const wchar_t* root);

}  // namespace runlog
