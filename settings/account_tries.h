// The count of tries of a run without the rights to the tool key: a standard
// user's logon at a kiosk cannot write HKLM\SOFTWARE, and its own HKCU is
// thrown away at logoff by a mandatory profile. So each account keeps its
// count, and its record of a run under way, in a file of its own in the
// machine-wide folder %ProgramData%\Bremtide\Tries (runlog/machine_folder.h),
// which exists whether or not the package installed the tool. The file is
// named for the account's SID, and only the account that made it (and
// administrators) may change it: what a user does to it costs only that
// user's own prompts. A run with the rights never reads these files.
//
// The file holds three lines of text:
//   WithoutRights=2                 logons of this account that lacked the rights to finish
//   ToolKeyStamp=01DB5E2A3C4D5E6F   the tool key's stamp (settings::ToolKeyStamp) when it was written
//   UnderWay=process 1234 since 2027-01-03T21:00:00Z   (only while a run is under way)
// A count written under another stamp is of an earlier arming, or an
// administrator's run has counted since: it starts afresh.
#pragma once

#include <windows.h>

#include <string>

#include "runlog/machine_folder.h"
#include "run_tries.h"

namespace settings {

struct AccountTries {
    DWORD withoutRights = 0;
    std::string toolKeyStamp;
    UnderWayRecord underWay;
};
// The file's text, and back; lines it does not know are left out.
std::string AccountTriesText(const AccountTries& tries);
AccountTries ParseAccountTries(const std::string& text);

// This account's file, held open for the run.
class CAccountTriesFile {
public:
    // Finds or makes the file: false when there is none this run may use
    // (Where() then says why).
    bool Open();
    bool IsOpen() const { return m_file.IsOpen(); }
    // Where the file is (UTF-8), or why there is none.
    const std::string& Where() const { return m_where; }
    // The file as stored (all 0 and "" for a new file).
    AccountTries Read();
    // Replaces the file's text: ERROR_SUCCESS or the error met.
    DWORD Write(const AccountTries& tries);

private:
    runlog::MachineFolder m_folder;
    runlog::MachineFile m_file;
    std::string m_where;
};

}  // namespace settings
