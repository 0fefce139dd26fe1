// The message file (run_end_events.mc) says each event's ID and severity
// again, for the message compiler: here they are checked against the
// build's facts, which the code uses, so that a message file that disagrees
// stops the build rather than giving Event Viewer another event's text.
#include <windows.h>

#include "build_facts.h"
#include "run_end_events.h"

namespace {

// The message compiler's severity (the ID's two top bits) of an event type.
constexpr DWORD SeverityOf(unsigned type) {
    return type == EVENTLOG_WARNING_TYPE ? 2 : type == EVENTLOG_INFORMATION_TYPE ? 1 : 0xFFFFFFFF;
}

}  // namespace

#define BREMTIDE_CHECK_EVENT(NAME)                                                                              \
    static_assert((MSG_##NAME & 0xFFFF) == BREMTIDE_EVENT_##NAME,                                               \
                  "run_end_events.mc gives MSG_" #NAME " another ID than the build's fact BREMTIDE_EVENT_" #NAME); \
    static_assert((MSG_##NAME >> 30) == SeverityOf(BREMTIDE_EVENT_TYPE_##NAME),                                 \
                  "run_end_events.mc gives MSG_" #NAME " another severity than the type BREMTIDE_EVENT_TYPE_" #NAME)

BREMTIDE_CHECK_EVENT(RUN_DONE);
BREMTIDE_CHECK_EVENT(RUN_INCOMPLETE);
BREMTIDE_CHECK_EVENT(VENDOR_UTILITY_RUNNING);
BREMTIDE_CHECK_EVENT(SECOND_INSTANCE);
BREMTIDE_CHECK_EVENT(REMOTE_SESSION);
BREMTIDE_CHECK_EVENT(TRIES_SPENT);
BREMTIDE_CHECK_EVENT(HAND_OVER_UNFINISHED);
BREMTIDE_CHECK_EVENT(ENDED_WITHOUT_CLOSING);
BREMTIDE_CHECK_EVENT(TRIES_SPENT_VALUE_STAYS);
BREMTIDE_CHECK_EVENT(WAITING);
BREMTIDE_CHECK_EVENT(NOT_ARMED);
