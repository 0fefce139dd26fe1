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

#include "controller/calibration_data.h"
#include "runlog/run_log.h"

namespace {

// The temporary files beside the record: the new record before it replaces
// the old one, and the rights check's probe.
const char kTemporaryPrefix[] = "qlc";

std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
}

// Both names are made before any calibration ends: the record is written from
// the driver library's callback, where nothing may throw.
std::string g_recordPath = kCalibrationRecordPath;
std::string g_recordFolder = FolderOf(g_recordPath);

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
                             runlog::Ansi(temporary).c_str(),
                             attempt, error);
            return;
        }
        error = GetLastError();
        Sleep(20);
    }
    runlog::Line("the temporary record file %s cannot be deleted (error %lu)", runlog::Ansi(temporary).c_str(), error);
}

// The save did not complete: our temporary file goes, and the record in place,
// if there is one, stays: "kept" only when a file is there to keep. Returns
// 0, the answer of a record not saved.
int KeepRecord(const char* temporary, const char* why, DRVHANDLE h, DWORD error) {
    if (temporary != nullptr) DeleteTemporaryFile(temporary);
    const DWORD attributes = GetFileAttributesA(g_recordPath.c_str());
    const bool isFolder = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    const bool earlier = attributes != INVALID_FILE_ATTRIBUTES && !isFolder;
    const char* what = earlier ? "record kept" : "record not written";
    // A folder in the record's place refuses the move with error 5 too.
    const char* whyNoRights = error == ERROR_ACCESS_DENIED && !isFolder ? "; a run without administrator rights cannot save it "
                                                             "(README, \"Deploying on Windows\")" : "";
    char folderNote[runlog::kMaxLineBytes + 16] = "";
    if (isFolder)
        std::snprintf(folderNote, sizeof folderNote, "; %s is a folder", runlog::Ansi(g_recordPath.c_str()).c_str());
    if (error == ERROR_SUCCESS)
        runlog::Line("%s: handle %d: %s%s", what, h, why, folderNote);
    else
        runlog::Line("%s: handle %d: %s (error %lu)%s%s", what, h, why, error, folderNote, whyNoRights);
    return 0;
}

}  // namespace

void SetCalibrationRecordPathForTests(const char* path) {
    g_recordPath = path != nullptr ? path : kCalibrationRecordPath;
    g_recordFolder = FolderOf(g_recordPath);
}

// A probe of its own, made new (CREATE_NEW) under a name of this process:
// only a file that was really made counts (a name the system hands out,
// as Wine's GetTempFileNameA does, may come with no file made).
unsigned long TryCreateFileInRecordFolder() {
    const int kNames = 8;  // a name left by a process of the same ID before: the next one
    DWORD error = ERROR_FILE_EXISTS;
    for (int n = 0; n < kNames && error == ERROR_FILE_EXISTS; ++n) {
        char probe[MAX_PATH];
        const int length = std::snprintf(probe, sizeof probe, "%s%srights-%lu-%d.tmp", g_recordFolder.c_str(),
                                         kTemporaryPrefix, GetCurrentProcessId(), n);
        if (length < 0 || length >= static_cast<int>(sizeof probe)) return ERROR_FILENAME_EXCED_RANGE;
        const HANDLE file = CreateFileA(probe, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            error = GetLastError();
            if (error == ERROR_ALREADY_EXISTS) error = ERROR_FILE_EXISTS;
            continue;
        }
        CloseHandle(file);
        DeleteTemporaryFile(probe);
        return ERROR_SUCCESS;
    }
    return error != ERROR_SUCCESS ? error : ERROR_ACCESS_DENIED;
}

int WriteCalibrationRecord(DRVHANDLE h) {
    // Without its block the record in place stays the last good one. The
    // table read's answer means nothing: what it filled is taken. Both are in
    // hand before any file is made: a read that outlasts shut-down then
    // leaves nothing behind.
    unsigned char block[kCalBlockSize] = {};
    unsigned char table[kCalTableSize] = {};
    if (controller::ReadCalibrationData(h, block, table) == 0)
        return KeepRecord(nullptr, "the driver delivered no calibration block", h, ERROR_SUCCESS);

    // A name no earlier run can have left behind: the system makes the file
    // new under a name that is free, whatever lies beside it.
    char temporary[MAX_PATH];
    if (GetTempFileNameA(g_recordFolder.c_str(), kTemporaryPrefix, 0, temporary) == 0)
        return KeepRecord(nullptr, "no new file can be made in its folder", h, GetLastError());
    std::FILE* file = std::fopen(temporary, "wb");
    if (file == nullptr) return KeepRecord(temporary, "the new file cannot be opened", h, GetLastError());
    bool written = WriteAll(file, block, table);
    DWORD error = written ? ERROR_SUCCESS : GetLastError();
    if (std::fclose(file) != 0 && written) {
        written = false;
        error = GetLastError();
    }
    if (!written) return KeepRecord(temporary, "the new record could not be written", h, error);
    if (!MoveFileExA(temporary, g_recordPath.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return KeepRecord(temporary, "it cannot take the record's place", h, GetLastError());
    runlog::Line("record written: handle %d: %s (%d bytes)", h, runlog::Ansi(g_recordPath.c_str()).c_str(),
                 kCalBlockSize + kCalTableSize);
    return 1;
}
