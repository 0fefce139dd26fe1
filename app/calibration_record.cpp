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

// The save did not complete: our temporary file goes, the record in place stays.
int KeepRecord(const char* temporary, const char* why, DRVHANDLE h, DWORD error) {
    DeleteFileA(temporary);
    if (error == ERROR_SUCCESS)
        runlog::Line("record kept: %s (handle %d)", why, h);
    else
        runlog::Line("record kept: %s (handle %d, error %lu)", why, h, error);
    return 1;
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
    if (file == nullptr) return KeepRecord(temporary, "the new file cannot be opened", h, GetLastError());

    // A part not delivered: the record in place stays the last good one.
    unsigned char block[kCalBlockSize] = {};
    unsigned char table[kCalTableSize] = {};
    const char* missing = DrvGetCalBlock(h, block) == 0   ? "the driver delivered no calibration block"
                          : DrvGetCalTable(h, table) == 0 ? "the driver delivered no calibration table"
                                                          : nullptr;
    if (missing != nullptr) {
        std::fclose(file);
        return KeepRecord(temporary, missing, h, ERROR_SUCCESS);
    }
    bool written = WriteAll(file, block, table);
    const DWORD error = written ? ERROR_SUCCESS : GetLastError();
    written = std::fclose(file) == 0 && written;
    if (!written) return KeepRecord(temporary, "the new record could not be written", h, error);
    if (!MoveFileExA(temporary, g_recordPath.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return KeepRecord(temporary, "it cannot replace the old one", h, GetLastError());
    runlog::Line("record written: %s (%d bytes, handle %d)", g_recordPath.c_str(), kCalBlockSize + kCalTableSize, h);
    return 1;
}
