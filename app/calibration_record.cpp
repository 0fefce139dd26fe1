// The calibration record: the calibrated controller's 32-byte block and
// 232-byte table, raw, 264 bytes in all. A new record is written beside the
// old one and replaces it in one step, so that an interrupted write, or a
// driver that delivers no calibration block, never destroys the last good
// calibration.
#include <windows.h>
#include <io.h>

#include <cstdio>
#include <string>

#include "calibration_record.h"

#include "controller/touch_controller.h"
#include "runlog/run_log.h"

namespace {

// The temporary files beside the record: the new record before it replaces
// the old one, and the rights check's probe.
const char kTemporaryPrefix[] = "qlc";

std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
}

// Where ReplaceFile puts the old record while it moves the new one into its
// name: a name of the tool's own beside the record, so that a replace that
// stops half-way leaves the old record where the tool finds it again.
std::string BackupOf(const std::string& record) {
    return record + ".bremtide-previous";
}

bool WriteAll(std::FILE* file, const unsigned char* block, const unsigned char* table) {
    bool ok = std::fwrite(block, kCalBlockSize, 1, file) == 1;
    ok = ok && std::fwrite(table, kCalTableSize, 1, file) == 1;
    ok = ok && std::fflush(file) == 0;
    ok = ok && _commit(_fileno(file)) == 0;
    return ok;
}

// Our temporary file goes; a virus scanner that still holds it open gets a
// moment to let it go.
void DeleteTemporaryFile(const char* temporary) {
    const int kAttempts = 5;
    DWORD error = ERROR_SUCCESS;
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        if (DeleteFileA(temporary) || GetLastError() == ERROR_FILE_NOT_FOUND) {
            if (attempt > 1)
                runlog::Line("the temporary record file %s is deleted at attempt %d (error %lu before)",
                             runlog::Utf8FromAnsi(temporary).c_str(),
                             attempt, error);
            return;
        }
        error = GetLastError();
        Sleep(20);
    }
    runlog::Line("the temporary record file %s cannot be deleted (error %lu)", runlog::Utf8FromAnsi(temporary).c_str(),
                 error);
}

// How long a held record (a virus scanner or an indexer that has the new or
// the old file open, common right after a record was written) is waited for.
const DWORD kHeldRecordLimitMs = 2000;
const DWORD kHeldRecordPauseMs = 100;

enum class PathHolds { kNone, kFile, kReadOnlyFile, kFolder };

PathHolds WhatIsAt(const char* path) {
    const DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) return PathHolds::kNone;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return PathHolds::kFolder;
    return (attributes & FILE_ATTRIBUTE_READONLY) != 0 ? PathHolds::kReadOnlyFile : PathHolds::kFile;
}

PathHolds WhatIsInThePlace(const CRecordPlace& record) {
    return WhatIsAt(record.Path());
}

bool IsRecordFile(PathHolds place) {
    return place == PathHolds::kFile || place == PathHolds::kReadOnlyFile;
}

// Whether another try may succeed: a file held by another program, a record
// that came or went between the look and the call, or one of the partial
// failures of ReplaceFile (each leaves a record file or our temporary one
// under its name: the next try looks again at what is there).
bool MayPassLater(DWORD error, const CRecordPlace& record) {
    switch (error) {
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_UNABLE_TO_REMOVE_REPLACED:
        case ERROR_UNABLE_TO_MOVE_REPLACEMENT:
        case ERROR_UNABLE_TO_MOVE_REPLACEMENT_2:
        case ERROR_FILE_NOT_FOUND:
        case ERROR_ALREADY_EXISTS:
        case ERROR_FILE_EXISTS:
            return true;
        case ERROR_ACCESS_DENIED:  // a held file says so too, where the rights are there
            return !record.RightsLacking();
        default:
            return false;
    }
}

// A backup left by a replace that was cut short (the process ended inside
// it): removed before the next replace, which needs its name. Whether the
// name is free.
bool FreeBackupName(const CRecordPlace& record, DRVHANDLE h) {
    if (WhatIsAt(record.BackupPath()) == PathHolds::kNone) return true;
    SetFileAttributesA(record.BackupPath(), FILE_ATTRIBUTE_NORMAL);
    if (DeleteFileA(record.BackupPath())) return true;
    runlog::Line("record: handle %d: the old backup %s cannot be deleted (error %lu): the record is replaced without "
                 "a backup",
                 h, runlog::Utf8FromAnsi(record.BackupPath()).c_str(), GetLastError());
    return false;
}

// ReplaceFile gave up after it had moved the old record to the backup name
// (ERROR_UNABLE_TO_MOVE_REPLACEMENT_2): the old record goes back into its
// name, which leaves things as they were before the try.
void PutBackupBack(const CRecordPlace& record, DRVHANDLE h) {
    if (WhatIsInThePlace(record) != PathHolds::kNone || WhatIsAt(record.BackupPath()) == PathHolds::kNone)
        return;
    // A rename inside one folder: nothing is copied, so nothing needs writing through.
    if (MoveFileA(record.BackupPath(), record.Path())) {
        runlog::Line("record: handle %d: the old record is back in its name", h);
        return;
    }
    runlog::Line("record: handle %d: the old record cannot be moved back into its name (error %lu): it is in %s", h,
                 GetLastError(), runlog::Utf8FromAnsi(record.BackupPath()).c_str());
}

// One try to put the new record in the record's place. An old record is
// replaced by ReplaceFile, which gives the new one the old one's access list
// and attributes (a driver package may have let standard users write it); a
// first record is moved into a free name, so that a record made meanwhile is
// never overwritten by a rename.
DWORD TryToReplaceRecord(const CRecordPlace& record, const char* temporary, PathHolds place, const char* backup) {
    BOOL done = FALSE;
    switch (place) {
        case PathHolds::kFile:
            done = ReplaceFileA(record.Path(), temporary, backup, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr);
            break;
        case PathHolds::kReadOnlyFile:  // Windows refuses to replace it with error 5; nobody holds it
            SetLastError(ERROR_ACCESS_DENIED);
            break;
        case PathHolds::kNone:
            done = MoveFileExA(temporary, record.Path(), MOVEFILE_WRITE_THROUGH);
            break;
        case PathHolds::kFolder:  // refused with error 5, which is no held file
            done = MoveFileExA(temporary, record.Path(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
            break;
    }
    if (done) return ERROR_SUCCESS;
    const DWORD error = GetLastError();
    return error != ERROR_SUCCESS ? error : ERROR_GEN_FAILURE;
}

// Puts the new record in the record's place, trying again for a short while
// when the file is held: ERROR_SUCCESS, or the last try's error.
// `oldRecordGone`: a record was there and is no more (ReplaceFile removed it
// and could not rename ours), so that the new one is the only good one.
DWORD ReplaceRecord(const CRecordPlace& record, const char* temporary, DRVHANDLE h, bool* oldRecordGone) {
    const DWORD started = GetTickCount();
    const bool hadRecord = IsRecordFile(WhatIsInThePlace(record));
    const char* backup = hadRecord && FreeBackupName(record, h) ? record.BackupPath() : nullptr;
    for (int attempt = 1;; ++attempt) {
        const PathHolds place = WhatIsInThePlace(record);
        const DWORD error = TryToReplaceRecord(record, temporary, place, backup);
        if (error == ERROR_SUCCESS) {
            if (attempt > 1) runlog::Line("record: handle %d: in place at attempt %d", h, attempt);
            return error;
        }
        if (error == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2) PutBackupBack(record, h);
        if (place == PathHolds::kFolder || place == PathHolds::kReadOnlyFile || !MayPassLater(error, record) ||
            GetTickCount() - started >= kHeldRecordLimitMs) {
            *oldRecordGone = hadRecord && WhatIsInThePlace(record) == PathHolds::kNone;
            return error;
        }
        if (attempt == 1)
            runlog::Line("record: handle %d: %s (error %lu): tried again for %lu s at most", h,
                         place == PathHolds::kFile ? "the old record cannot be replaced yet"
                                                     : "the new record cannot be moved into place yet",
                         error, static_cast<unsigned long>(kHeldRecordLimitMs / 1000));
        Sleep(kHeldRecordPauseMs);
    }
}

// The save did not complete: the new record's temporary file is deleted, and
// the record in place, if there is one, stays ("kept" only when a file is
// there to keep). Returns 0, the answer of a record not saved.
int DiscardNewRecord(const CRecordPlace& record, const char* temporary, const char* why, DRVHANDLE h, DWORD error) {
    if (temporary != nullptr) DeleteTemporaryFile(temporary);
    const PathHolds place = WhatIsInThePlace(record);
    const char* what = IsRecordFile(place) ? "record kept" : "record not written";
    const char* whyNoRights = error == ERROR_ACCESS_DENIED && place == PathHolds::kFile && record.RightsLacking()
                                  ? "; a run without administrator rights cannot save it "
                                    "(docs/fleet.md, \"Without administrator rights\")"
                                  : "";
    char folderNote[runlog::kMaxLineBytes + 16] = "";
    if (place == PathHolds::kFolder)
        std::snprintf(folderNote, sizeof folderNote, "; %s is a folder", runlog::Utf8FromAnsi(record.Path()).c_str());
    if (place == PathHolds::kReadOnlyFile)
        std::snprintf(folderNote, sizeof folderNote, "; %s is read-only", runlog::Utf8FromAnsi(record.Path()).c_str());
    if (error == ERROR_SUCCESS)
        runlog::Line("%s: handle %d: %s%s", what, h, why, folderNote);
    else
        runlog::Line("%s: handle %d: %s (error %lu)%s%s", what, h, why, error, folderNote, whyNoRights);
    return 0;
}

// The old record is gone and the new one could not take its name: the new
// one, a good record, stays in its temporary file, which the log names.
// Returns 0: no record is in place.
int LeaveNewRecordBeside(const CRecordPlace& record, const char* temporary, DRVHANDLE h, DWORD error) {
    runlog::Line("record not in place: handle %d: the old record was removed and the new one cannot take its name "
                 "(error %lu): the new record stays in %s; renamed to %s, it is the record",
                 h, error, runlog::Utf8FromAnsi(temporary).c_str(), runlog::Utf8FromAnsi(record.Path()).c_str());
    if (WhatIsAt(record.BackupPath()) != PathHolds::kNone)
        runlog::Line("record not in place: handle %d: the old record is in %s", h,
                     runlog::Utf8FromAnsi(record.BackupPath()).c_str());
    return 0;
}

}  // namespace

CRecordPlace::CRecordPlace(const char* path)
    : m_path(path), m_folder(FolderOf(m_path)), m_backupPath(BackupOf(m_path)) {}

bool CRecordPlace::RightsLacking() const {
    return m_folderCheckError == ERROR_ACCESS_DENIED;
}

// A probe of its own, made new (CREATE_NEW) under a name of this process:
// only a file that was really made counts (a name the system hands out,
// as Wine's GetTempFileNameA does, may come with no file made).
unsigned long CRecordPlace::TryCreateFileInFolder() {
    const int kNames = 8;  // a name left by a process of the same ID before: the next one
    DWORD error = ERROR_FILE_EXISTS;
    for (int n = 0; n < kNames && error == ERROR_FILE_EXISTS; ++n) {
        char probe[MAX_PATH];
        const int length = std::snprintf(probe, sizeof probe, "%s%srights-%lu-%d.tmp", m_folder.c_str(),
                                         kTemporaryPrefix, GetCurrentProcessId(), n);
        if (length < 0 || length >= static_cast<int>(sizeof probe)) {
            error = ERROR_FILENAME_EXCED_RANGE;
            break;
        }
        const HANDLE file = CreateFileA(probe, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            error = GetLastError();
            if (error == ERROR_ALREADY_EXISTS) error = ERROR_FILE_EXISTS;
            continue;
        }
        CloseHandle(file);
        DeleteTemporaryFile(probe);
        error = ERROR_SUCCESS;
    }
    m_folderCheckError = error;
    return m_folderCheckError;
}

bool CRecordSaveGate::MayReplaceRecord() {
    const LONG was = InterlockedCompareExchange(&m_state, kReplacing, kOpen);
    return was == kOpen || was == kReplacing;
}

bool CRecordSaveGate::Withdraw() {
    const LONG was = InterlockedCompareExchange(&m_state, kWithdrawn, kOpen);
    return was == kOpen || was == kWithdrawn;
}

int WriteCalibrationRecord(CTouchController& calibrated, const CRecordPlace& place, CRecordSaveGate* gate) {
    const DRVHANDLE h = calibrated.Handle();
    // Without its block the record in place stays the last good one. The
    // table read's answer means nothing: what it filled is taken. Both are in
    // hand before any file is made: a read that outlasts shut-down then
    // leaves nothing behind.
    unsigned char block[kCalBlockSize] = {};
    unsigned char table[kCalTableSize] = {};
    if (calibrated.ReadCalibrationRecord(block, table) == 0)
        return DiscardNewRecord(place, nullptr, "the driver delivered no calibration block", h, ERROR_SUCCESS);

    // A name no earlier run can have left behind: the system makes the file
    // new under a name that is free, whatever lies beside it.
    char temporary[MAX_PATH];
    if (GetTempFileNameA(place.Folder(), kTemporaryPrefix, 0, temporary) == 0)
        return DiscardNewRecord(place, nullptr, "no new file can be made in its folder", h, GetLastError());
    std::FILE* file = std::fopen(temporary, "wb");
    if (file == nullptr) return DiscardNewRecord(place, temporary, "the new file cannot be opened", h, GetLastError());
    bool written = WriteAll(file, block, table);
    DWORD error = written ? ERROR_SUCCESS : GetLastError();
    if (std::fclose(file) != 0 && written) {
        written = false;
        error = GetLastError();
    }
    if (!written) return DiscardNewRecord(place, temporary, "the new record could not be written", h, error);
    // The sequence stopped waiting for this save, or the run's outcome has
    // been drawn: a record written now would be one nobody counted.
    if (gate != nullptr && !gate->MayReplaceRecord())
        return DiscardNewRecord(place, temporary, "its save returned after the run stopped waiting for it", h,
                                ERROR_SUCCESS);
    bool oldRecordGone = false;
    const DWORD replaced = ReplaceRecord(place, temporary, h, &oldRecordGone);
    if (replaced != ERROR_SUCCESS && oldRecordGone) return LeaveNewRecordBeside(place, temporary, h, replaced);
    if (replaced != ERROR_SUCCESS)
        return DiscardNewRecord(place, temporary, "it cannot take the record's place", h, replaced);
    // The old record's backup, once the new one is in its name.
    if (WhatIsAt(place.BackupPath()) != PathHolds::kNone && !DeleteFileA(place.BackupPath()))
        runlog::Line("record: handle %d: the old record's backup %s cannot be deleted (error %lu)", h,
                     runlog::Utf8FromAnsi(place.BackupPath()).c_str(), GetLastError());
    runlog::Line("record written: handle %d: %s (%d bytes)", h, runlog::Utf8FromAnsi(place.Path()).c_str(),
                 kCalBlockSize + kCalTableSize);
    return 1;
}
