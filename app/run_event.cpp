#include "run_event.h"

#include <cstdio>
#include <cstring>

#include "classlib/scoped_win.h"
#include "runlog/run_log.h"
#include "calibration_record.h"

namespace {

// Appends to a fixed buffer, cutting what does not fit.
void Append(char* text, int size, const char* format, int number) {
    const int used = static_cast<int>(std::strlen(text));
    if (used < size - 1) std::snprintf(text + used, static_cast<std::size_t>(size - used), format, number);
}

void SetInsert(RunEvent* event, int index, const char* text) {
    std::snprintf(event->inserts[index], RunEvent::kInsertBytes, "%s", text);
    if (event->insertCount <= index) event->insertCount = index + 1;
}

void DescribeCounts(const RunSummary& s, char* text, int size) {
    text[0] = '\0';
    Append(text, size, "%d found", s.reported);
    if (s.dropped > 0) Append(text, size, " (%d dropped at discovery)", s.dropped);
    Append(text, size, ", %d asked", s.asked);
    Append(text, size, ", %d calibrated", s.calibrated);
    if (s.notSaved > 0) Append(text, size, ", %d calibrated but not saved", s.notSaved);
    Append(text, size, ", %d failed", s.failed);
    if (s.endedUnnamed > 0) Append(text, size, ", %d ended by an end naming no controller", s.endedUnnamed);
    Append(text, size, ", %d passed over", s.passedOver);
    Append(text, size, ", %d given up", s.givenUp);
}

void DescribeRecord(const RunSummary& s, char* text, int size) {
    if (s.notSaved > 0)
        std::snprintf(text, static_cast<std::size_t>(size), "%s not written for %d calibrated controller%s",
                      kCalibrationRecordPath, s.notSaved, s.notSaved == 1 ? "" : "s");
    else if (s.calibrated > 0)
        std::snprintf(text, static_cast<std::size_t>(size), "%s written", kCalibrationRecordPath);
    else
        std::snprintf(text, static_cast<std::size_t>(size), "%s unchanged: no controller was calibrated",
                      kCalibrationRecordPath);
}

const char* LogPathText(const char* logPath) {
    return logPath != nullptr && logPath[0] != '\0' ? logPath : "none (it could not be written)";
}

const char* TypeName(WORD type) {
    return type == EVENTLOG_WARNING_TYPE ? "warning" : "information";
}

}  // namespace

void DescribeRun(const RunSummary& summary, const char* logPath, RunEvent* event) {
    *event = RunEvent();
    const bool done = summary.runOnceRemoved && summary.notSaved == 0;
    event->id = done ? MSG_RUN_DONE : MSG_RUN_INCOMPLETE;
    event->type = done ? EVENTLOG_INFORMATION_TYPE : EVENTLOG_WARNING_TYPE;
    DescribeCounts(summary, event->inserts[0], RunEvent::kInsertBytes);
    DescribeRecord(summary, event->inserts[1], RunEvent::kInsertBytes);
    if (summary.runOnceRemoved)
        std::snprintf(event->inserts[2], RunEvent::kInsertBytes, "removed");
    else
        std::snprintf(event->inserts[2], RunEvent::kInsertBytes, "kept, so the next logon runs Bremtide again: %s",
                      summary.runOnceKeptBecause != nullptr ? summary.runOnceKeptBecause : "no reason given");
    std::snprintf(event->inserts[3], RunEvent::kInsertBytes, "%s", LogPathText(logPath));
    std::snprintf(event->inserts[4], RunEvent::kInsertBytes, "%s",
                  summary.rights != nullptr ? summary.rights : "not looked at: the run ended before");
    event->insertCount = 5;
}

void DescribeVendorUtilityExit(const char* logPath, RunEvent* event) {
    *event = RunEvent();
    event->id = MSG_VENDOR_UTILITY_RUNNING;
    event->type = EVENTLOG_INFORMATION_TYPE;
    SetInsert(event, 0, LogPathText(logPath));
}

void DescribeSecondInstance(RunEvent* event) {
    *event = RunEvent();
    event->id = MSG_SECOND_INSTANCE;
    event->type = EVENTLOG_INFORMATION_TYPE;
}

namespace {

// The event source, opened once: by PrepareRunEvent, or by the event itself.
struct EventSource {
    bool opened = false;
    LONG keyError = ERROR_SUCCESS;   // reading the source's key
    DWORD openError = ERROR_SUCCESS;  // RegisterEventSourceA
    HANDLE handle = nullptr;
} g_source;

void CloseEventSource() {
    if (g_source.handle != nullptr) DeregisterEventSource(g_source.handle);
    g_source = EventSource();
}

void OpenEventSource() {
    if (g_source.opened) return;
    g_source.opened = true;
    // Windows takes an event of a source nobody registered, but Event Viewer
    // then has no text for it: the source's key is what the installer made.
    {
        CScopedRegKey key;
        g_source.keyError = RegOpenKeyExA(HKEY_LOCAL_MACHINE, kEventSourceKey, 0, KEY_QUERY_VALUE, key.Receive());
        if (g_source.keyError != ERROR_SUCCESS) return;
    }
    g_source.handle = RegisterEventSourceA(nullptr, kEventSourceName);
    if (g_source.handle == nullptr) g_source.openError = GetLastError();
}

}  // namespace

void PrepareRunEvent() {
    CloseEventSource();
    OpenEventSource();
}

void WriteRunEvent(const RunEvent& event) {
    const unsigned shownId = static_cast<unsigned>(event.id & 0xFFFF);  // the ID Event Viewer shows
    OpenEventSource();
    const EventSource source = g_source;
    if (source.handle == nullptr) CloseEventSource();  // the next event looks again
    if (source.keyError == ERROR_FILE_NOT_FOUND) {
        runlog::ClosingLine("event %u skipped: no event source %s is registered", shownId, kEventSourceName);
        return;
    }
    if (source.keyError != ERROR_SUCCESS) {
        runlog::ClosingLine("event %u skipped: the key of the event source %s cannot be read (error %ld)", shownId,
                            kEventSourceName, source.keyError);
        return;
    }
    if (source.handle == nullptr) {
        runlog::ClosingLine("event %u skipped: the event source %s cannot be opened (error %lu)", shownId,
                            kEventSourceName, source.openError);
        return;
    }
    const char* inserts[RunEvent::kMaxInserts] = {};
    for (int i = 0; i < event.insertCount; ++i) inserts[i] = event.inserts[i];
    const BOOL written = ReportEventA(source.handle, event.type, 0, event.id, nullptr,
                                      static_cast<WORD>(event.insertCount), 0,
                                      event.insertCount > 0 ? inserts : nullptr, nullptr);
    const DWORD error = written ? ERROR_SUCCESS : GetLastError();
    CloseEventSource();
    if (written)
        runlog::ClosingLine("event %u (%s) written to the Application log", shownId, TypeName(event.type));
    else
        runlog::ClosingLine("event %u not written to the Application log (error %lu)", shownId, error);
}

void ReportRunEvent(const RunSummary& summary) {
    RunEvent event;
    DescribeRun(summary, runlog::Path(), &event);
    WriteRunEvent(event);
}

void ReportVendorUtilityEvent() {
    RunEvent event;
    DescribeVendorUtilityExit(runlog::Path(), &event);
    WriteRunEvent(event);
}

void ReportSecondInstanceEvent() {
    RunEvent event;
    DescribeSecondInstance(&event);
    WriteRunEvent(event);
}
