// The calibration record: the calibrated controller's 32-byte block and
// 232-byte table, raw, 264 bytes in all. A new record is written beside the
// old one and replaces it in one step, so that an interrupted write, or a
// driver that delivers no block or no table, never destroys the last good
// calibration.
#include <windows.h>
#include <io.h>

#include <cstdio>
#include <string>

#include "calibration_record.h"

#include "../runlog/run_log.h"

namespace {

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

}  // namespace

void SetCalibrationRecordPathForTests(const char* path) {
    g_recordPath = path != nullptr ? path : kCalibrationRecordPath;
    g_recordFolder = FolderOf(g_recordPath);
}

int WriteCalibrationRecord(DRVHANDLE h) {
    // A name no earlier run can have left behind: the system makes the file
    // new under a name that is free, whatever lies beside it.
    char temporary[MAX_PATH];
    if (GetTempFileNameA(g_recordFolder.c_str(), "qlc", 0, temporary) == 0) {
        runlog::Line("record kept: no new file can be made in %s (error %lu)", g_recordFolder.c_str(),
                     GetLastError());
        return 1;
    }
    std::FILE* file = std::fopen(temporary, "wb");
    if (file == nullptr) {
        runlog::Line("record kept: %s cannot be opened (error %lu)", temporary, GetLastError());
        DeleteFileA(temporary);
        return 1;
    }

    unsigned char block[kCalBlockSize] = {};
    unsigned char table[kCalTableSize] = {};
    // A part not delivered: the record in place stays the last good one.
    const char* kept = nullptr;
    if (DrvGetCalBlock(h, block) == 0)
        kept = "the driver delivered no calibration block";
    else if (DrvGetCalTable(h, table) == 0)
        kept = "the driver delivered no calibration table";
    bool ok = kept == nullptr && WriteAll(file, block, table);
    DWORD error = ok || kept != nullptr ? ERROR_SUCCESS : GetLastError();
    ok = std::fclose(file) == 0 && ok;
    if (ok && !MoveFileExA(temporary, g_recordPath.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        ok = false;
        error = GetLastError();
        kept = "it cannot replace the old one";
    }
    if (ok) {
        runlog::Line("record written: %s (%d bytes, handle %d)", g_recordPath.c_str(), kCalBlockSize + kCalTableSize,
                     h);
        return 1;
    }
    DeleteFileA(temporary);
    if (kept == nullptr) kept = "the new record could not be written";
    if (error == ERROR_SUCCESS)
        runlog::Line("record kept: %s (handle %d)", kept, h);
    else
        runlog::Line("record kept: %s (handle %d, error %lu)", kept, h, error);
    return 1;
}
