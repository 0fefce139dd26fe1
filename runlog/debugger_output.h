// The run log's lines to the debugger (OutputDebugStringW), told by a thread
// of the log's own, in the order they were sent. Telling a line costs tens of
// microseconds (under Wine the system raises and handles an exception for
// each), which the thread that logs must not pay; the file, which keeps the
// line for good, is written by the logging thread itself (run_log.cpp).
//
// A sent line waits in a queue made before the run (static storage, so
// nothing here allocates), which holds the lines of a whole start-up even with
// hundreds of controllers. Only when a debugger takes the lines more slowly
// than they come and the queue is full does a sender wait for room, bounded;
// a line that still finds none is not told, and the next one told says how
// many were not.
#pragma once

#include <windows.h>

#include <cstddef>

namespace runlog {
namespace debugger_output {

// The queue's size, and how long a sender waits for room in a full one.
const std::size_t kQueueBytes = 128 * 1024;
const DWORD kRoomWaitMs = 1000;

// Starts the telling thread; until it runs (or when it cannot be made), a
// sent line is told at once by its sender.
void Start();

// Queues one line (UTF-8, CR LF at its end, at most 65535 bytes).
void Send(const char* line, std::size_t length);

// Tells every line queued, then ends the telling thread. It waits as long
// as the thread goes on telling (the queue's size bounds that), and gives up
// once the thread has told nothing for `stallMs` (a debugger that does not
// answer). Later lines are told at once by their senders.
void Finish(DWORD stallMs);

// For a process about to end without Finish (an unhandled exception): tells
// every line queued, waiting for the telling thread as Finish does, and
// telling them on the calling thread when that thread is the teller, or the
// teller is stuck.
void TellTheRest(DWORD stallMs);

}  // namespace debugger_output
}  // namespace runlog
