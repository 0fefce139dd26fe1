#include "calibration_data.h"

#include <cstdint>
#include <cstring>

#include "controller/driver.h"

namespace {

static_assert(kTableUsed <= kCalTableSize, "the table layout fits its 232 bytes");
static_assert(kCalDataPoints * 8 == kCalBlockSize, "four raw points fill the 32-byte block");

// Little-endian on every platform this runs on (x86); written byte by byte
// all the same so that the layout does not depend on it.
void PutInt(unsigned char* at, std::int32_t value) {
    const std::uint32_t v = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(v >> (8 * i));
}

void PutDouble(unsigned char* at, double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    for (int i = 0; i < 8; ++i) at[i] = static_cast<unsigned char>(bits >> (8 * i));
}

void PutPoints(unsigned char* at, const ScreenPoint* points) {
    for (int k = 0; k < kCalDataPoints; ++k) {
        PutInt(at + 8 * k, points[k].x);
        PutInt(at + 8 * k + 4, points[k].y);
    }
}

}  // namespace

void PackCalibration(const CalibrationOutcome& o, unsigned char* block, unsigned char* table) {
    std::memset(block, 0, kCalBlockSize);
    for (int k = 0; k < kCalDataPoints; ++k) {
        PutInt(block + 8 * k, o.raw[k].x);
        PutInt(block + 8 * k + 4, o.raw[k].y);
    }

    std::memset(table, 0, kCalTableSize);
    std::memcpy(table + kTableSignature, kCalTableSignature, 4);
    PutInt(table + kTableVersion, kCalTableVersion);
    const AffineMap& m = o.fit.map;
    const double coefficients[6] = {m.a, m.b, m.c, m.d, m.e, m.f};
    for (int i = 0; i < 6; ++i) PutDouble(table + kTableCoefficients + 8 * i, coefficients[i]);
    for (int k = 0; k < kCalDataPoints; ++k) PutDouble(table + kTableResiduals + 8 * k, o.fit.residuals[k]);
    PutDouble(table + kTableMaxResidual, o.fit.maxResidual);
    PutDouble(table + kTableRmsResidual, o.fit.rmsResidual);
    PutPoints(table + kTableTargets, o.targets);
    PutPoints(table + kTablePressed, o.pressed);
    PutInt(table + kTableArea, o.area.left);
    PutInt(table + kTableArea + 4, o.area.top);
    PutInt(table + kTableArea + 8, o.area.right);
    PutInt(table + kTableArea + 12, o.area.bottom);
    PutInt(table + kTableMisclicks, o.misclicks);
    PutInt(table + kTableRepeats, o.repeats);
    PutInt(table + kTableController, o.controller);
    PutInt(table + kTableSequence, o.sequence);
}
