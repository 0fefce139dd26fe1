// The machine's registry keys that a run reads and changes, under
// HKEY_LOCAL_MACHINE, and the run-once value as an installer registers it.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

extern const char kSettingsKey[];  // the settings the tool shares with the vendor's utility
extern const char kRunKey[];       // what Windows starts at every logon
extern const char kRunOnceName[];  // the tool's value there, which a full run removes

// A value of the Run key holding the tool's command line, and whether one is
// there. `view` picks a view of the registry (KEY_WOW64_32KEY or
// KEY_WOW64_64KEY); 0 is the program's own.
void SetRunValue(REGSAM view, const char* name);
bool RunValueExists(REGSAM view, const char* name);
// The tool's own key: the count of tries (TriesAllowed, TriesUsed).
extern const char kToolKey[];
// The count of tries as the run left it (`missing` when there is none), and
// a TriesAllowed of the test's own (0xFFFFFFFF: none, the default).
DWORD StoredTriesUsed(DWORD missing = 0xFFFFFFFF);
void SetTriesAllowed(DWORD allowed);
// The files of the accounts' counts of tries, in %ProgramData%\Bremtide\Tries:
// the folder, and the files there removed.
std::string AccountTriesFolder();
void DeleteAccountTries();
// The text of every file there, one after another ("" for none).
std::string AccountTriesFiles();
// The tool key's record of a run under way ("" for none).
std::string StoredUnderWay();
// Arms the tool as the package does: the run-once value, and the count of
// tries afresh.
void ResetTriesUsed();
inline void SetRunOnceValue() {
    SetRunValue(0, kRunOnceName);
    ResetTriesUsed();
}
inline bool RunOnceValueExists() { return RunValueExists(0, kRunOnceName); }

// Gives a key of HKEY_LOCAL_MACHINE (made when missing) an access list that
// lets everyone only read it, for the owner's lifetime, and then its own
// back: what a standard user's logon meets, since Wine checks a key's list.
class ReadOnlyForEveryone {
public:
    explicit ReadOnlyForEveryone(const char* keyPath);
    ~ReadOnlyForEveryone();
    ReadOnlyForEveryone(const ReadOnlyForEveryone&) = delete;
    ReadOnlyForEveryone& operator=(const ReadOnlyForEveryone&) = delete;
    bool Applied() const { return m_applied; }

private:
    HKEY m_key = nullptr;  // opened to change its list before the change
    std::vector<BYTE> m_original;
    bool m_applied = false;
};

// The bytes of a REG_DWORD value, low byte first.
std::string DwordBytes(DWORD value);
