// The last run's status as a fleet's rule reads it: the values of the status
// key in the 32-bit view, and who may write the key by its access list.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// Spelt here, not taken from the program: the key and its value names are
// what fleets' rules name, which a wrong spelling in the program must not pass.
extern const char kStatusKey[];

struct StatusValues {
    bool keyExists = false;
    bool hasOutcome = false;
    DWORD outcome = 0;
    bool hasTries = false;
    DWORD triesUsed = 0;
    DWORD triesAllowed = 0;
    // The texts in UTF-8; a missing one is "".
    std::string outcomeText, notDoneBecause, endedAt, version, runLog;
    std::vector<std::string> controllers;
    // Every value name the key holds, in the order the registry gives them.
    std::vector<std::string> names;
};
StatusValues ReadStatus();
// The status key with its subkeys gone, whatever its access list.
void DeleteStatusKey();
// The tool's key (HKLM\SOFTWARE\Corvanel\Bremtide) with the status and every
// other subkey gone, whatever their access lists.
extern const char kToolKeyOfTests[];
void DeleteToolKey();

// A key of the tool's made before the tool makes it, as another account
// would make it: its owner and access list given in SDDL ("O:S-1-5-21-...D:...";
// without an owner, the administrators),
// numbers in it, and a handle with write access kept open for the owner's
// lifetime, as that account could keep it through a run of the tool. The
// key's parents are made when missing, with what they inherit.
class ForgedKey {
public:
    struct Number {
        const char* name;
        DWORD value;
    };
    ForgedKey(const char* path, const char* security, std::vector<Number> numbers);
    ~ForgedKey();
    ForgedKey(const ForgedKey&) = delete;
    ForgedKey& operator=(const ForgedKey&) = delete;
    bool Made() const { return m_made; }
    // A number written through the handle kept: ERROR_SUCCESS, or why not
    // (ERROR_KEY_DELETED once the key it was opened to is gone).
    LONG WriteThroughOldHandle(const char* name, DWORD value);

private:
    HKEY m_key = nullptr;
    bool m_made = false;
};

// Who the key's access list lets write it (set a value, make a subkey,
// delete it, change its list or owner) and read it.
struct StatusKeyAccess {
    bool read = false;           // the list could be read
    bool administratorsWrite = false;
    bool systemWrite = false;
    bool usersRead = false;
    bool usersWrite = false;
    std::vector<std::string> othersWhoMayWrite;  // SIDs as text
    std::string owner;                           // SID as text
    bool listProtected = false;  // nothing passed down from the keys above
};
StatusKeyAccess ReadStatusKeyAccess();
// The same of any key under HKLM, in the 32-bit view.
StatusKeyAccess ReadKeyAccess(const char* path);

// `reg query` of the status key in the 32-bit view, as a technician types it
// (Wine's reg.exe), with what it printed; "" when it did not run.
std::string RegQueryOfStatusKey();
