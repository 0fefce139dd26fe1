// What the stand-in tells the tool when a calibration ends: the completion's
// record, its @CalDone line in the journal, and the one call of the completion.
#pragma once

#include <string>

#include "controller/driver.h"

// How the completion is called: with a record, with a null record, or not at all.
enum class ReportForm { Info, NullInfo, None };

struct CompletionReport {
    DRVHANDLE handle = 0;             // the calibration's own handle (the line's h)
    CalDoneInfo info = {};            // the record; its handle may name another
    ReportForm form = ReportForm::Info;
    bool fromWorker = false;          // reported on a thread of the library's own
    std::string circumstance;         // appended to the line: " repeat=1", " inside=DrvCal4Prepare"
};

CompletionReport MakeReport(DRVHANDLE h, std::int32_t recordHandle, int status, int result, ReportForm form,
                            bool fromWorker);

// The @CalDone line (the record's handle as infoHandle, when there is a record).
void JournalReport(const CompletionReport& report);
// Calls the completion, unless the report is none or there is no completion.
void CallCompletion(const CompletionReport& report, DrvCalDoneCallback done, void* context);
