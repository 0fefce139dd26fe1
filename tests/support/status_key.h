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
};
StatusKeyAccess ReadStatusKeyAccess();

// `reg query` of the status key in the 32-bit view, as a technician types it
// (Wine's reg.exe), with what it printed; "" when it did not run.
std::string RegQueryOfStatusKey();
