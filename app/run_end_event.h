// The run's event in the Application log, source "Bremtide": one for every
// start (the start that hands over to its elevated start leaves it to that
// one), so that a fleet's monitoring sees each logon and its outcome. The ID
// and type say the outcome (run_end_report.h decides them); the texts are the
// program's message table (run_events.mc), which Event Viewer reads, and the
// run gives only their inserts, as plain data, in UTF-16.
//
// Writing an event never fails or holds up the run: without a registered
// event source (the installer registers it) the event is skipped, and the run
// log says so.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "build_facts.h"
#include "run_end_events.h"
#include "run_end_report.h"

// The event source, and the key where Windows looks for it, which the
// installer registers (both are build facts, which the package reads too).
const char kEventSourceName[] = BREMTIDE_EVENT_SOURCE;
const char kEventSourceKey[] = BREMTIDE_EVENT_SOURCE_KEY;

// One event as ReportEventW takes it.
struct RunEvent {
    DWORD id = 0;   // MSG_... of run_events.h
    WORD type = 0;  // EVENTLOG_INFORMATION_TYPE or EVENTLOG_WARNING_TYPE
    std::vector<std::wstring> inserts;
};

// The message table's ID of an event number as Event Viewer shows it (1000...), 0 for none.
DWORD MessageIdOf(unsigned long eventNumber);
// An event of the run's end report, its inserts converted from UTF-8.
RunEvent EventOf(unsigned long eventNumber, unsigned short eventType, const std::vector<std::string>& inserts);

// Opens the event source ahead of the event, so that a run that later runs
// out of memory still writes it; the event opens it itself otherwise.
void PrepareRunEvent();
// Writes the event under the source Bremtide, and says in the run log what
// became of it. Allocates nothing: a run out of memory writes its event too.
void WriteRunEvent(DWORD id, WORD type, const wchar_t* const* inserts, WORD insertCount);
void WriteRunEvent(const RunEvent& event);
