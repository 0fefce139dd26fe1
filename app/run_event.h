// The run's event in the Application log, source "Bremtide": one at the end of
// every run that got past the single-instance check, and one for a second
// instance, so that a fleet's monitoring sees each start and its outcome. The
// ID and type say the outcome; the texts are the program's message table
// (run_events.mc), which Event Viewer reads, and the run gives only their
// inserts, as plain data.
//
// Writing an event never fails or holds up the run: without a registered
// event source (the installer registers it) the event is skipped, and the run
// log says so. Nothing here allocates.
#pragma once

#include <windows.h>

#include "build_facts.h"
#include "run_events.h"
#include "run_summary.h"

// The event source, and the key where Windows looks for it, which the
// installer registers (both are build facts, which the package reads too).
const char kEventSourceName[] = BREMTIDE_EVENT_SOURCE;
const char kEventSourceKey[] = BREMTIDE_EVENT_SOURCE_KEY;

// One event as ReportEventA takes it.
struct RunEvent {
    static const int kMaxInserts = 5;
    static const int kInsertBytes = 320;  // a full path and a sentence around it

    DWORD id = 0;    // MSG_... of run_events.h
    WORD type = 0;   // EVENTLOG_INFORMATION_TYPE or EVENTLOG_WARNING_TYPE
    int insertCount = 0;
    char inserts[kMaxInserts][kInsertBytes] = {};
};

// The end-of-run event of a summary: information when every controller that
// asked is done and the run-once value is gone, a warning when the value
// stays or a record could not be saved. `logPath` is the run log's ("" when
// there is none). The inserts: the counts, the record, the run-once value,
// the run log, the rights.
void DescribeRun(const RunSummary& summary, const char* logPath, RunEvent* event);
// The run ended at once beside the vendor's running utility.
void DescribeVendorUtilityExit(const char* logPath, RunEvent* event);
// The run ended at once because another run is under way.
void DescribeSecondInstance(RunEvent* event);

// Opens the event source ahead of the event, so that a run that later runs
// out of memory still writes it; WriteRunEvent opens it itself otherwise.
void PrepareRunEvent();
// Writes the event under the source Bremtide, and says in the run log what
// became of it.
void WriteRunEvent(const RunEvent& event);

// Described and written, with the run log's path.
void ReportRunEvent(const RunSummary& summary);
void ReportVendorUtilityEvent();
void ReportSecondInstanceEvent();
