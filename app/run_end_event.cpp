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

void CRunEventSource::Close() {
    if (m_hSource != nullptr) DeregisterEventSource(m_hSource);
    m_hSource = nullptr;
    m_bOpened = false;
    m_keyError = ERROR_SUCCESS;
    m_dwOpenError = ERROR_SUCCESS;
}

void CRunEventSource::Open() {
    if (m_bOpened) return;
    m_bOpened = true;
    // Windows takes an event of a source nobody registered, but Event Viewer
    // then has no text for it: the source's key is what the installer made.
    {
        CScopedRegKey key;
        m_keyError = RegOpenKeyExA(HKEY_LOCAL_MACHINE, kEventSourceKey, 0, KEY_QUERY_VALUE, key.Receive());
        if (m_keyError != ERROR_SUCCESS) return;
    }
    m_hSource = RegisterEventSourceW(nullptr, L"" BREMTIDE_EVENT_SOURCE);
    if (m_hSource == nullptr) m_dwOpenError = GetLastError();
}

void CRunEventSource::Prepare() {
    Close();
    Open();
}

void CRunEventSource::Write(DWORD id, WORD type, const wchar_t* const* inserts, WORD insertCount) {
    const unsigned shownId = static_cast<unsigned>(id & 0xFFFF);  // the ID Event Viewer shows
    Open();
    const LONG keyError = m_keyError;
    const DWORD openError = m_dwOpenError;
    if (m_hSource == nullptr) Close();  // the next event looks again
    if (keyError == ERROR_FILE_NOT_FOUND) {
        runlog::ClosingLine("event %u skipped: no event source %s is registered", shownId, kEventSourceName);
        return;
    }
    if (keyError != ERROR_SUCCESS) {
        runlog::ClosingLine("event %u skipped: the key of the event source %s cannot be read (error %ld)", shownId,
                            kEventSourceName, keyError);
        return;
    }
    if (m_hSource == nullptr) {
        runlog::ClosingLine("event %u skipped: the event source %s cannot be opened (error %lu)", shownId,
                            kEventSourceName, openError);
        return;
    }
    const BOOL written = ReportEventW(m_hSource, type, 0, id, nullptr, insertCount, 0,
                                      insertCount > 0 ? const_cast<const wchar_t**>(inserts) : nullptr, nullptr);
    const DWORD error = written ? ERROR_SUCCESS : GetLastError();
    Close();
    if (written)
        runlog::ClosingLine("event %u (%s) written to the Application log", shownId, TypeName(type));
    else
        runlog::ClosingLine("event %u not written to the Application log (error %lu)", shownId, error);
}

void CRunEventSource::Write(const RunEvent& event) {
    std::vector<const wchar_t*> inserts;
    for (const std::wstring& insert : event.inserts) inserts.push_back(insert.c_str());
    Write(event.id, event.type, inserts.data(), static_cast<WORD>(inserts.size()));
}
