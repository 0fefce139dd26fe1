// The calibration record: the calibrated controller's 32-byte block and
// 232-byte table, raw, 264 bytes in all. A new record is written beside the
// old one and replaces it in one step, so that an interrupted write, or a
// driver that delivers no block, never destroys the last good calibration.
#include <io.h>

#include <cstdio>
#include <string>

#include "auto_cal_app.h"

namespace {

// Both names are made before any calibration ends: the record is written from
// the driver library's callback, where nothing may throw.
std::string g_recordPath = kCalibrationRecordPath;
std::string g_temporaryPath = g_recordPath + ".new";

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
    g_temporaryPath = g_recordPath + ".new";
}

int WriteCalibrationRecord(DRVHANDLE h) {
    const std::string& temporary = g_temporaryPath;
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (file == nullptr) return 1;

    unsigned char block[kCalBlockSize] = {};
    unsigned char table[kCalTableSize] = {};
    if (DrvGetCalBlock(h, block) == 0) {
        // Nothing delivered: the record in place stays the last good one.
        std::fclose(file);
        std::remove(temporary.c_str());
        return 1;
    }
    DrvGetCalTable(h, table);

    bool ok = WriteAll(file, block, table);
    ok = std::fclose(file) == 0 && ok;
    if (!ok || !MoveFileExA(temporary.c_str(), g_recordPath.c_str(),
                            MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        std::remove(temporary.c_str());
    return 1;
}
