// The calibration record: the calibrated controller's calibration block and
// table, raw, 264 bytes, in one file that each successful calibration
// replaces. The run writes it and never reads it.
#pragma once

#include "controller/driver_types.h"

const char kCalibrationRecordPath[] = "C:\\Windows\\qlCalData.txt";

// Asks the driver library for the block and the table of the controller `h`
// and replaces the record with them: 1 when the new record is in place, 0
// when it is not (the block was not delivered, or the file could not be
// written), and then the record in place, if any, stays as it was.
// Allocates nothing: it runs inside the driver library's completion.
int WriteCalibrationRecord(DRVHANDLE h);

// Whether a new record could be made in the record's folder, found by making
// (and deleting again) an empty probe file there: ERROR_SUCCESS, or why not
// (ERROR_ACCESS_DENIED: the run lacks the rights).
unsigned long TryCreateFileInRecordFolder();

// Where WriteCalibrationRecord writes: the fixed path unless a test moved it
// (null: back to the fixed path). The shipped program never calls this.
void SetCalibrationRecordPathForTests(const char* path);
