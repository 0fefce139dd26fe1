// The calibration data of a controller as the driver library delivers it
// after a calibration: the 32-byte block and the 232-byte table.
#pragma once

#include "driver.h"

namespace controller {

// Fills `block` and then `table` for the controller `h`. The block read's
// answer is returned (nonzero: delivered); the table read's answer means
// nothing and is not looked at.
int ReadCalibrationData(DRVHANDLE h, unsigned char* block32, unsigned char* table232);

}  // namespace controller
