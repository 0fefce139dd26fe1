#include "debugger_output.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "classlib/scoped_win.h"
#include "run_log.h"

namespace {

using Position = std::uint32_t;  // bytes queued since the start; wraps with the queue

const Position kQueueMask = runlog::debugger_output::kQueueBytes - 1;
static_assert((runlog::debugger_output::kQueueBytes & kQueueMask) == 0, "positions wrap with the queue");
// Each entry: its length (4 bytes), then the line, padded to 4 bytes. An entry
// never wraps: the bytes up to the end are skipped instead, marked so.
const Position kHeaderBytes = 4;
const std::uint32_t kSkipToStart = 0xFFFFFFFFu;
const SIZE_T kTellerStackBytes = 64 * 1024;
// The longest line told; the log's lines are far shorter.
const std::size_t kMostLineBytes = 2 * runlog::kMaxLineBytes;

// Statically initialised, so that it is safe from the first line on, from any
// thread, whether or not Start has run. Not re-entrant: nothing done under it
// sends a line or tells one.
SRWLOCK g_lock = SRWLOCK_INIT;
// What the lock guards: the queue's positions and the teller's state.
CONDITION_VARIABLE g_lines = CONDITION_VARIABLE_INIT;     // the teller waits for lines, or for Finish
CONDITION_VARIABLE g_progress = CONDITION_VARIABLE_INIT;  // senders wait for room, TellTheRest for the end
unsigned char g_queue[runlog::debugger_output::kQueueBytes];
Position g_queued = 0;  // the end of the last line queued
Position g_told = 0;    // the end of the last line told
unsigned g_notTold = 0;       // lines that found no room since the last told
bool g_tellerRunning = false;
bool g_tellerAsleep = false;  // waiting on g_lines: a sender wakes it
bool g_finishing = false;
DWORD g_tellerThreadId = 0;
HANDLE g_teller = nullptr;

Position Padded(std::size_t length) {
    return static_cast<Position>((length + 3) & ~static_cast<std::size_t>(3));
}

void Tell(const char* line, std::size_t length) {
    wchar_t wide[kMostLineBytes + 1];
    const int count = MultiByteToWideChar(CP_UTF8, 0, line, static_cast<int>(length), wide, kMostLineBytes);
    if (count <= 0) return;
    wide[count] = L'\0';
    OutputDebugStringW(wide);
}

void TellNotToldNotice(unsigned notTold) {
    char notice[128];
    const int length = std::snprintf(notice, sizeof notice,
                                     "(%u lines of the run log were not told here: the debugger took them too "
                                     "slowly)\r\n",
                                     notTold);
    if (length > 0) Tell(notice, static_cast<std::size_t>(length));
}

// Whether an entry of `need` bytes fits after g_queued; the caller holds g_lock.
bool HasRoomFor(Position need) {
    const Position free = static_cast<Position>(runlog::debugger_output::kQueueBytes) - (g_queued - g_told);
    const Position toEnd = static_cast<Position>(runlog::debugger_output::kQueueBytes) - (g_queued & kQueueMask);
    return need <= toEnd ? need <= free : toEnd + need <= free;
}

// The caller holds g_lock and has made sure of the room.
void Put(const char* line, std::size_t length) {
    const Position need = kHeaderBytes + Padded(length);
    Position at = g_queued & kQueueMask;
    const Position toEnd = static_cast<Position>(runlog::debugger_output::kQueueBytes) - at;
    if (need > toEnd) {
        std::memcpy(g_queue + at, &kSkipToStart, sizeof kSkipToStart);
        g_queued += toEnd;
        at = 0;
    }
    const std::uint32_t header = static_cast<std::uint32_t>(length);
    std::memcpy(g_queue + at, &header, sizeof header);
    std::memcpy(g_queue + at + kHeaderBytes, line, length);
    g_queued += need;
}

// Tells the entry at `at`, which lies between g_told and g_queued, and so is
// written by no sender while it is read: no lock is held meanwhile. Its size.
Position TellEntryAt(Position at) {
    std::uint32_t header = 0;
    std::memcpy(&header, g_queue + (at & kQueueMask), sizeof header);
    if (header == kSkipToStart) return static_cast<Position>(runlog::debugger_output::kQueueBytes) - (at & kQueueMask);
    Tell(reinterpret_cast<const char*>(g_queue + (at & kQueueMask) + kHeaderBytes), header);
    return kHeaderBytes + Padded(header);
}

// What is to be told next; taken under g_lock.
struct Next {
    bool hasLine;      // the entry at `at`
    Position at;
    unsigned notTold;  // lines that found no room, to be told of first
};

Next TakeNext() {
    const Next next = {g_told != g_queued, g_told, g_notTold};
    g_notTold = 0;
    return next;
}

bool NothingLeft() { return g_told == g_queued && g_notTold == 0; }

// Tells it without holding g_lock: the entry lies between g_told and
// g_queued, where no sender writes.
void TellNext(const Next& next) {
    if (next.notTold != 0) TellNotToldNotice(next.notTold);
    if (!next.hasLine) return;
    const Position used = TellEntryAt(next.at);
    CScopedExclusiveLock lock(g_lock);
    if (g_told == next.at) g_told = next.at + used;  // else another thread told it meanwhile
    WakeAllConditionVariable(&g_progress);
}

// Tells the lines queued, on the calling thread, until none is left.
void TellQueuedHere() {
    for (;;) {
        Next next;
        {
            CScopedExclusiveLock lock(g_lock);
            if (NothingLeft()) return;
            next = TakeNext();
        }
        TellNext(next);
    }
}

// After its last line the teller looks for more every few milliseconds for
// a while, before it waits to be woken: a sender's wake-up costs it several
// microseconds, which lines that come one after the other (a start-up's)
// then do not pay.
const DWORD kLookAgainMs = 2;
const DWORD kLingerMs = 100;

// Waits for lines, or for Finish; the caller holds g_lock.
void WaitForLines() {
    const DWORD since = GetTickCount();
    while (NothingLeft() && !g_finishing) {
        if (GetTickCount() - since < kLingerMs) {
            SleepConditionVariableSRW(&g_lines, &g_lock, kLookAgainMs, 0);
            continue;
        }
        g_tellerAsleep = true;
        SleepConditionVariableSRW(&g_lines, &g_lock, INFINITE, 0);
        g_tellerAsleep = false;
    }
}

// The telling thread: one line at a time, the lock left while it is told.
DWORD WINAPI TellLines(void*) {
    for (;;) {
        Next next;
        {
            CScopedExclusiveLock lock(g_lock);
            WaitForLines();
            if (NothingLeft()) {
                // Finishing, and every line told: later senders tell theirs.
                g_tellerRunning = false;
                WakeAllConditionVariable(&g_progress);
                return 0;
            }
            next = TakeNext();
        }
        TellNext(next);
    }
}

// Waits while the teller tells, until nothing is left; false when it told
// nothing for `stallMs` (stuck, in a debugger that does not answer). The
// queue's size bounds the whole wait. The caller holds g_lock.
bool WaitWhileTheTellerProgresses(DWORD stallMs) {
    Position told = g_told;
    DWORD since = GetTickCount();
    while (g_tellerRunning && !NothingLeft()) {
        if (g_told != told) {
            told = g_told;
            since = GetTickCount();
        }
        const DWORD waited = GetTickCount() - since;
        if (waited >= stallMs) return false;
        SleepConditionVariableSRW(&g_progress, &g_lock, stallMs - waited, 0);
    }
    return true;
}

}  // namespace

namespace runlog {
namespace debugger_output {

void Start() {
    {
        CScopedExclusiveLock lock(g_lock);
        if (g_tellerRunning) return;
        g_tellerRunning = true;
        g_finishing = false;
    }
    // A small stack: the teller needs a few kilobytes, and Wine commits a
    // thread's whole stack, which would count as a megabyte of private bytes.
    DWORD id = 0;
    HANDLE teller =
        CreateThread(nullptr, kTellerStackBytes, &TellLines, nullptr, STACK_SIZE_PARAM_IS_A_RESERVATION, &id);
    CScopedExclusiveLock lock(g_lock);
    if (teller == nullptr) {
        g_tellerRunning = false;
        return;
    }
    g_teller = teller;
    g_tellerThreadId = id;
}

void Send(const char* line, std::size_t length) {
    if (length > kMostLineBytes) length = kMostLineBytes;
    const Position need = kHeaderBytes + Padded(length);
    bool wake = false;
    bool tellHere = false;
    {
        CScopedExclusiveLock lock(g_lock);
        const DWORD since = GetTickCount();
        while (g_tellerRunning && !HasRoomFor(need)) {
            const DWORD waited = GetTickCount() - since;
            if (waited >= kRoomWaitMs) {
                ++g_notTold;
                return;
            }
            SleepConditionVariableSRW(&g_progress, &g_lock, kRoomWaitMs - waited, 0);
        }
        tellHere = !g_tellerRunning;
        if (!tellHere) {
            Put(line, length);
            // Only a teller that waits needs waking: while it tells, it
            // looks for the next line itself.
            wake = g_tellerAsleep;
            g_tellerAsleep = false;
        }
    }
    if (wake) WakeConditionVariable(&g_lines);
    if (tellHere) Tell(line, length);
}

void Finish(DWORD stallMs) {
    HANDLE teller;
    {
        CScopedExclusiveLock lock(g_lock);
        if (!g_tellerRunning) return;
        g_finishing = true;
        WakeConditionVariable(&g_lines);
        WaitWhileTheTellerProgresses(stallMs);
        teller = g_teller;
    }
    if (teller == nullptr || WaitForSingleObject(teller, stallMs) != WAIT_OBJECT_0) return;
    CloseHandle(teller);
    CScopedExclusiveLock lock(g_lock);
    g_teller = nullptr;
    g_tellerThreadId = 0;
}

void TellTheRest(DWORD stallMs) {
    bool tellHere;
    {
        CScopedExclusiveLock lock(g_lock);
        tellHere = !g_tellerRunning || GetCurrentThreadId() == g_tellerThreadId;
        if (!tellHere) {
            // The teller goes on while this thread ends: let it finish.
            g_finishing = true;
            WakeConditionVariable(&g_lines);
            tellHere = !WaitWhileTheTellerProgresses(stallMs);
        }
    }
    // The teller is this thread, or it is stuck: what is left is told here.
    if (tellHere) TellQueuedHere();
}

}  // namespace debugger_output
}  // namespace runlog
