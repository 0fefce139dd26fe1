#include "calibration_data.h"

namespace controller {

int ReadCalibrationData(DRVHANDLE h, unsigned char* block32, unsigned char* table232) {
    const int block = DrvGetCalBlock(h, block32);
    DrvGetCalTable(h, table232);
    return block;
}

}  // namespace controller
