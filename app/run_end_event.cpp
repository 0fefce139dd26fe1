#include "run_end_event.h"

#include "classlib/scoped_win.h"
#include "runlog/run_log.h"

namespace {

const DWORD kMessageIds[] = {MSG_RUN_DONE,       MSG_RUN_INCOMPLETE, MSG_VENDOR_UTILITY_RUNNING,
                             MSG_SECOND_INSTANCE, MSG_REMOTE_SESSION, MSG_TRIES_SPENT,
                             MSG_HAND_OVER_UNFINISHED, MSG_ENDED_WITHOUT_CLOSING, MSG_TRIES_SPENT_VALUE_STAYS,
                             MSG_WAITING,        MSG_NOT_ARMED};

const char* TypeName(WORD type) {
    return type == EVENTLOG_WARNING_TYPE ? "warning" : "information";
}

// The event source, opened once: by PrepareRunEvent, or by the event itself.
struct EventSource {
    bool opened = false;
    LONG keyError = ERROR_SUCCESS;    // reading the source's key
    DWORD openError = ERROR_SUCCESS;  // RegisterEventSourceW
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
    g_source.handle = RegisterEventSourceW(nullptr, L"" BREMTIDE_EVENT_SOURCE);
    if (g_source.handle == nullptr) g_source.openError = GetLastError();
}

}  // namespace

DWORD MessageIdOf(unsigned long eventNumber) {
    for (DWORD id : kMessageIds)
        if ((id & 0xFFFF) == eventNumber) return id;
    return 0;
}

RunEvent EventOf(unsigned long eventNumber, unsigned short eventType, const std::vector<std::string>& inserts) {
    RunEvent event;
    event.id = MessageIdOf(eventNumber);
    event.type = eventType == run_end::kEventWarning ? EVENTLOG_WARNING_TYPE : EVENTLOG_INFORMATION_TYPE;
    for (const std::string& insert : inserts) event.inserts.push_back(runlog::WideFromUtf8(insert));
    return event;
}

void PrepareRunEvent() {
    CloseEventSource();
    OpenEventSource();
}

void WriteRunEvent(DWORD id, WORD type, const wchar_t* const* inserts, WORD insertCount) {
    const unsigned shownId = static_cast<unsigned>(id & 0xFFFF);  // the ID Event Viewer shows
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
    const BOOL written = ReportEventW(source.handle, type, 0, id, nullptr, insertCount, 0,
                                      insertCount > 0 ? const_cast<const wchar_t**>(inserts) : nullptr, nullptr);
    const DWORD error = written ? ERROR_SUCCESS : GetLastError();
    CloseEventSource();
    if (written)
        runlog::ClosingLine("event %u (%s) written to the Application log", shownId, TypeName(type));
    else
        runlog::ClosingLine("event %u not written to the Application log (error %lu)", shownId, error);
}

void WriteRunEvent(const RunEvent& event) {
    std::vector<const wchar_t*> inserts;
    for (const std::wstring& insert : event.inserts) inserts.push_back(insert.c_str());
    WriteRunEvent(event.id, event.type, inserts.data(), static_cast<WORD>(inserts.size()));
}
