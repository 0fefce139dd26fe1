// The calibration record: the calibrated controller's calibration block and
// table, raw, 264 bytes, in one file that each successful calibration
// replaces. The run writes it and never reads it.
#pragma once

#include <string>

#include "controller/driver_types.h"

const char kCalibrationRecordPath[] = "C:\\Windows\\qlCalData.txt";

class CTouchController;

// Where the record lives: its path, the folder where a new record (and the
// rights check's probe) is made, and the name a replace keeps the old record
// under meanwhile; and what the rights check found in that folder. The names
// are made with the place: the record is written from the driver library's
// callback, where nothing may allocate.
class CRecordPlace {
public:
    explicit CRecordPlace(const char* path = kCalibrationRecordPath);

    const char* Path() const { return m_path.c_str(); }
    const char* Folder() const { return m_folder.c_str(); }
    const char* BackupPath() const { return m_backupPath.c_str(); }

    // Whether a new record could be made in the folder, found by making (and
    // deleting again) an empty probe file there: ERROR_SUCCESS, or why not
    // (ERROR_ACCESS_DENIED: the run lacks the rights). The place remembers
    // the answer: only after ERROR_ACCESS_DENIED here does a save take an
    // access denied for a want of rights rather than a held file.
    unsigned long TryCreateFileInFolder();
    bool RightsLacking() const;

private:
    std::string m_path;
    std::string m_folder;
    std::string m_backupPath;
    unsigned long m_folderCheckError = 0;
};

// A record save's leave to replace the record, which whoever waits for the
// save may withdraw (a save that outlasted its bound, a save under way when
// the run's outcome is drawn): that save then writes nothing.
class CRecordSaveGate {
public:
    // The save's side, its new file written: whether it may replace the
    // record now. Once it may, the leave can no longer be withdrawn.
    bool MayReplaceRecord();
    // The waiting side: true when the save will write nothing.
    bool Withdraw();

private:
    enum { kOpen, kReplacing, kWithdrawn };
    volatile long m_state = kOpen;
};

// Asks the driver library, through the controller, for the block and the
// table of the calibrated controller and replaces the record in `place` with
// them: 1 when the new record is in place, 0 when it is not (the block was
// not delivered, the file could not be written or put in place, a held file
// tried for 2 s, or `gate`'s leave was withdrawn first), and then the record
// in place, if any, stays as it was. A replace that removed the old record
// and could not put the new one in its name leaves the new one in its
// temporary file, and the log names it.
// Allocates nothing: it runs inside the driver library's completion.
int WriteCalibrationRecord(CTouchController& calibrated, const CRecordPlace& place, CRecordSaveGate* gate = nullptr);
