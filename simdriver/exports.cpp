// The driver library's table of operations, as the stand-in implements it.
// Exported by ordinal only through vqlutility.def; every call is journalled.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "classlib/scoped_win.h"
#include "controller/driver.h"
#include "calibration.h"
#include "completion_report.h"
#include "journal.h"
#include "journal_hex.h"
#include "sim_state.h"

namespace {

// The library call this thread is inside, if any. A call made inside
// another (from a completion inside DrvCal4Start or DrvCal4Prepare) is
// journalled as @Nested. DrvEnumControllers is left out: its callbacks are
// where a caller opens each controller it reports.
thread_local const char* t_callUnderWay = nullptr;

class CallScope {
public:
    explicit CallScope(const char* name) : m_outer(t_callUnderWay) {
        if (m_outer != nullptr) JournalLine(std::string("@Nested call=") + name + " inside=" + m_outer);
        t_callUnderWay = name;
    }
    ~CallScope() { t_callUnderWay = m_outer; }
    CallScope(const CallScope&) = delete;
    CallScope& operator=(const CallScope&) = delete;

private:
    const char* const m_outer;
};

// EndInPrepare: the end DrvCal4Prepare reports before it returns.
struct PreparedEnd {
    CompletionReport report;
    DrvCalDoneCallback done;
    void* context;
};

void ReportPreparedEnd(const PreparedEnd& end) {
    JournalReport(end.report);
    CallCompletion(end.report, end.done, end.context);
}

DWORD WINAPI PreparedEndMain(void* param) {
    const PreparedEnd* end = static_cast<const PreparedEnd*>(param);
    ReportPreparedEnd(*end);
    delete end;
    return 0;
}

// How long DrvCal4Prepare waits for its worker's report: a tool whose
// completion waits for the calling thread would otherwise hang here.
const DWORD kPreparedEndWaitMs = 5000;

// EndInPrepareThread=worker: the end comes from a thread of the library's
// own, and DrvCal4Prepare returns only once it has been reported (or after
// kPreparedEndWaitMs, journalled), so that it comes before any DrvCal4Start.
void ReportFromWorkerBeforeReturning(const PreparedEnd& end) {
    PreparedEnd* owned = new PreparedEnd(end);
    HANDLE thread = CreateThread(nullptr, 0, PreparedEndMain, owned, 0, nullptr);
    if (thread == nullptr) {
        owned->report.fromWorker = false;
        PreparedEndMain(owned);
        return;
    }
    if (WaitForSingleObject(thread, kPreparedEndWaitMs) != WAIT_OBJECT_0)
        JournalLine("@PreparedEndPending h=" + std::to_string(end.report.handle) +
                    " after=" + std::to_string(kPreparedEndWaitMs));
    CloseHandle(thread);
}

std::string HandleKey(DRVHANDLE h) { return "h=" + std::to_string(h); }

// A call's journal line: its name and arguments, what it returns, and what
// it delivered; the result is handed back for the caller to return.
// The error mode the calling thread runs with, as a system dialog would see
// it: a library's calls may touch drives and load libraries of their own.
void JournalErrorMode(const char* call) {
    char line[96];
    std::snprintf(line, sizeof line, "@ErrorMode call=%s process=0x%04X thread=0x%04lX", call, GetErrorMode(),
                  static_cast<unsigned long>(GetThreadErrorMode()));
    JournalLine(line);
}

int JournalResult(const std::string& call, int result, const std::string& delivered = "") {
    JournalLine(call + " -> " + std::to_string(result) + (delivered.empty() ? "" : " " + delivered));
    return result;
}

// The next answer of a scenario's list, counted by `calls`.
int NextAnswer(const std::vector<int>& answers, int& calls) { return NthOrLast(answers, calls++); }

// What one item of a controller's Open list gives: a fresh handle (auto),
// the handle controller N was last given (of:N; -1 while it has none), or
// the number itself.
DRVHANDLE OpenAnswer(SimMachine& m, const std::string& word) {
    if (word == "auto") return m.nextHandle++;
    if (word.rfind("of:", 0) == 0) {
        const int n = std::atoi(word.c_str() + 3);
        if (n < 1 || static_cast<size_t>(n) > m.controllers.size()) return -1;
        const DRVHANDLE given = m.controllers[static_cast<size_t>(n - 1)].lastHandle;
        return given != 0 ? given : -1;
    }
    return static_cast<DRVHANDLE>(std::atol(word.c_str()));
}

// BusyFor: busy from the first ask until that time has passed; the asks
// meanwhile leave the Busy list alone, which answers from its start afterwards.
int BusyAnswer(SimController& c) {
    const DWORD now = GetTickCount();
    if (!c.busyAsked) {
        c.busyAsked = true;
        c.firstBusyAskMs = now;
    }
    if (c.config.busyForMs > 0 && now - c.firstBusyAskMs < static_cast<DWORD>(c.config.busyForMs)) return 1;
    return NextAnswer(c.config.busy, c.busyCalls);
}

// A text as the controller delivers it: NUL-ended, or filling the whole buffer.
void PutText(const std::string& text, bool fill, char* buffer, int size) {
    std::memset(buffer, 0, static_cast<size_t>(size));
    if (fill) {
        const std::string source = text.empty() ? std::string("X") : text;
        for (int i = 0; i < size; ++i) buffer[i] = source[static_cast<size_t>(i) % source.size()];
    } else {
        std::strncpy(buffer, text.c_str(), static_cast<size_t>(size - 1));
    }
}

int AnswersOne(const SimController&) { return 1; }
int TableAnswer(const SimController& c) { return c.config.calTableAnswer; }

// A block read: the bytes of `source` and the answer `answerOf` gives (1 for
// every block but the table, whose answer the scenario may set); on failure
// 0 and nothing, or garbage when the scenario says the library writes into
// the buffer anyway. The journal shows the bytes whenever they were delivered.
int ReadBlock(const char* name, const char* failName, DRVHANDLE h, unsigned char* out,
              const unsigned char* (*source)(SimController&), int size,
              int (*answerOf)(const SimController&) = AnswersOne) {
    int result = 0;
    bool delivered = false;
    {
        CScopedLock lock(MachineLock());
        SimController* c = FindOpen(h);
        if (c != nullptr && !Fails(*c, failName) && out != nullptr) {
            std::memcpy(out, source(*c), static_cast<size_t>(size));
            delivered = true;
            result = answerOf(*c);
        } else if (c != nullptr && out != nullptr && c->config.scribbleOnFailure) {
            std::memset(out, 0xEE, static_cast<size_t>(size));
        }
    }
    return JournalResult(std::string(name) + " " + HandleKey(h), result, delivered ? "data=" + ToHex(out, static_cast<size_t>(size)) : "");
}

// CalTableMs: the table read takes its time before it reads, with the
// handle marked meanwhile, so that closing it under the read is journalled.
void TakeTableReadTime(DRVHANDLE h) {
    int delayMs = 0;
    {
        CScopedLock lock(MachineLock());
        SimController* c = FindOpen(h);
        if (c == nullptr || c->config.calTableMs <= 0) return;
        delayMs = c->config.calTableMs;
        Machine().handles[h].tableReadsUnderWay++;
    }
    Sleep(static_cast<DWORD>(delayMs));
    CScopedLock lock(MachineLock());
    auto it = Machine().handles.find(h);  // gone when the machine was reloaded meanwhile
    if (it != Machine().handles.end()) it->second.tableReadsUnderWay--;
}

// Whether a table read of `h` is under way; the caller is about to close it.
bool TableReadUnderWay(DRVHANDLE h) {
    CScopedLock lock(MachineLock());
    auto it = Machine().handles.find(h);
    return it != Machine().handles.end() && it->second.open && it->second.tableReadsUnderWay > 0;
}

void JournalCloseDuringRead(const char* call, DRVHANDLE h) {
    JournalLine("@CloseDuringRead " + HandleKey(h) + " call=" + call);
}

const unsigned char* CalBlockOf(SimController& c) { return c.calBlock; }
const unsigned char* CalTableOf(SimController& c) { return c.calTable; }
const unsigned char* SettingsOf(SimController& c) { return c.settings.bytes; }

// Blocks A to C: bytes that count up from `first` plus the controller's
// place, made under the machine's lock as ReadBlock asks its sources.
unsigned char g_blockBytes[kPropertyBlockSize];
template <unsigned char first>
const unsigned char* PropertyBlock(SimController& c) {
    for (int k = 0; k < kPropertyBlockSize; ++k) g_blockBytes[k] = static_cast<unsigned char>(first + c.config.index + k);
    return g_blockBytes;
}

}  // namespace

extern "C" {

DRVHANDLE DRVAPI DrvOpen(const char* devicePath) {
    const CallScope scope("DrvOpen");
    DRVHANDLE result = -1;
    std::string sharedWith;
    {
        CScopedLock lock(MachineLock());
        SimMachine& m = Machine();
        for (size_t i = 0; i < m.controllers.size(); ++i) {
            SimController& c = m.controllers[i];
            if (devicePath == nullptr || c.config.path != devicePath) continue;
            result = OpenAnswer(m, NthOrLast(c.config.openResults, c.openCalls++));
            if (result == 0 || result == -1) break;
            c.lastHandle = result;
            // A handle open for another controller stays that controller's:
            // the library reports one device under two paths.
            auto held = m.handles.find(result);
            if (held != m.handles.end() && held->second.open && held->second.controller != static_cast<int>(i))
                sharedWith = m.controllers[static_cast<size_t>(held->second.controller)].config.path;
            else
                m.handles[result] = SimHandle{static_cast<int>(i), true};
            break;
        }
    }
    if (!sharedWith.empty())
        JournalLine("@SharedHandle h=" + std::to_string(result) + " path=" + devicePath + " owner=" + sharedWith);
    return JournalResult(std::string("DrvOpen path=") + (devicePath ? devicePath : "(null)"), result);
}

int DRVAPI DrvStart(DRVHANDLE h) {
    const CallScope scope("DrvStart");
    int result = 0;
    {
        CScopedLock lock(MachineLock());
        SimController* c = FindOpen(h);
        result = (c != nullptr && !Fails(*c, "Start")) ? 1 : 0;
    }
    return JournalResult("DrvStart " + HandleKey(h), result);
}

// CloseMs: a driver whose close takes its time (a controller's last writes).
void TakeCloseTime(DRVHANDLE h) {
    int delayMs = 0;
    {
        CScopedLock lock(MachineLock());
        SimController* c = FindOpen(h);
        if (c == nullptr || c->config.closeMs <= 0) return;
        delayMs = c->config.closeMs;
    }
    Sleep(static_cast<DWORD>(delayMs));
}

int DRVAPI DrvClose(DRVHANDLE h) {
    const CallScope scope("DrvClose");
    if (TableReadUnderWay(h)) JournalCloseDuringRead("DrvClose", h);
    TakeCloseTime(h);
    int result = 0;
    {
        CScopedLock lock(MachineLock());
        SimMachine& m = Machine();
        auto it = m.handles.find(h);
        if (it != m.handles.end() && it->second.open) {
            it->second.open = false;
            result = 1;
        }
    }
    return JournalResult("DrvClose " + HandleKey(h), result);
}

int DRVAPI DrvUnregisterNotify(DRVHANDLE h, std::int32_t zero) {
    const CallScope scope("DrvUnregisterNotify");
    if (TableReadUnderWay(h)) JournalCloseDuringRead("DrvUnregisterNotify", h);
    int result = 0;
    {
        CScopedLock lock(MachineLock());
        result = FindOpen(h) != nullptr ? 1 : 0;
    }
    return JournalResult("DrvUnregisterNotify " + HandleKey(h) + " arg=" + std::to_string(zero), result);
}

int DRVAPI DrvGetCalBlock(DRVHANDLE h, unsigned char* block32) {
    const CallScope scope("DrvGetCalBlock");
    return ReadBlock("DrvGetCalBlock", "GetCalBlock", h, block32, CalBlockOf, kCalBlockSize);
}

int DRVAPI DrvGetCalTable(DRVHANDLE h, unsigned char* table232) {
    const CallScope scope("DrvGetCalTable");
    TakeTableReadTime(h);
    return ReadBlock("DrvGetCalTable", "GetCalTable", h, table232, CalTableOf, kCalTableSize, TableAnswer);
}

int DRVAPI DrvGetSettings(DRVHANDLE h, SettingsBlock* settings) {
    const CallScope scope("DrvGetSettings");
    return ReadBlock("DrvGetSettings", "GetSettings", h, settings ? settings->bytes : nullptr,
                     SettingsOf, kSettingsSize);
}

int DRVAPI DrvSetSettings(DRVHANDLE h, const SettingsBlock* settings) {
    const CallScope scope("DrvSetSettings");
    int result = 0;
    {
        CScopedLock lock(MachineLock());
        SimController* c = FindOpen(h);
        if (c != nullptr && settings != nullptr && !Fails(*c, "SetSettings")) {
            c->settings = *settings;
            c->settingsWritten = true;
            result = 1;
        }
    }
    std::string extra;
    if (settings != nullptr) {
        MapRect map;
        std::memcpy(&map, settings->bytes + kMapRectOffset, sizeof map);
        extra = "map=" + std::to_string(map.left) + "," + std::to_string(map.top) + "," +
                std::to_string(map.right) + "," + std::to_string(map.bottom) +
                " data=" + ToHex(settings->bytes, kSettingsSize);
    }
    return JournalResult("DrvSetSettings " + HandleKey(h), result, extra);
}

int DRVAPI DrvGetBlockA(DRVHANDLE h, unsigned char* block12) {
    const CallScope scope("DrvGetBlockA");
    return ReadBlock("DrvGetBlockA", "GetBlockA", h, block12, PropertyBlock<0xA0>, kPropertyBlockSize);
}

int DRVAPI DrvGetBlockB(DRVHANDLE h, unsigned char* block12) {
    const CallScope scope("DrvGetBlockB");
    return ReadBlock("DrvGetBlockB", "GetBlockB", h, block12, PropertyBlock<0xB0>, kPropertyBlockSize);
}

int DRVAPI DrvGetBlockC(DRVHANDLE h, unsigned char* block12) {
    const CallScope scope("DrvGetBlockC");
    return ReadBlock("DrvGetBlockC", "GetBlockC", h, block12, PropertyBlock<0xC0>, kPropertyBlockSize);
}

int DRVAPI DrvGetDeviceName(DRVHANDLE h, char* name256, std::int32_t size) {
    const CallScope scope("DrvGetDeviceName");
    int result = 0;
    {
        CScopedLock lock(MachineLock());
        SimController* c = FindOpen(h);
        if (c != nullptr && name256 != nullptr && size > 0 && !Fails(*c, "GetDeviceName")) {
            PutText(c->config.deviceName, c->config.fillTexts, name256, size);
            result = 1;
        }
    }
    return JournalResult("DrvGetDeviceName " + HandleKey(h) + " size=" + std::to_string(size), result);
}

int DRVAPI DrvQuery(DRVHANDLE h, std::int32_t letter, const unsigned char* request,
                    std::int32_t requestLength, char* reply32, std::int32_t* replyLength) {
    const CallScope scope("DrvQuery");
    const std::string lengthIn = replyLength ? std::to_string(*replyLength) : "null";
    const bool wellFormed = request != nullptr && requestLength == 3 && request[0] == 0x0A &&
                            request[1] == 0x01 && request[2] == letter;
    int result = 0;
    {
        CScopedLock lock(MachineLock());
        SimController* c = FindOpen(h);
        const bool firmware = letter == 'F';
        if (c != nullptr && wellFormed && reply32 != nullptr && replyLength != nullptr && (firmware || letter == 'D') &&
            !Fails(*c, firmware ? "QueryF" : "QueryD")) {
            PutText(firmware ? c->config.firmware : c->config.type, c->config.fillTexts, reply32, kQueryReplySize);
            *replyLength = c->config.fillTexts ? kQueryReplySize
                                             : static_cast<std::int32_t>(std::strlen(reply32));
            result = 1;
        }
    }
    return JournalResult("DrvQuery " + HandleKey(h) + " letter=" + std::to_string(letter) + " request=" +
                   (request && requestLength > 0 && requestLength <= 16 ? ToHex(request, static_cast<size_t>(requestLength)) : "?") +
                   " length=" + std::to_string(requestLength) + " replyLength=" + lengthIn,
               result);
}

int DRVAPI DrvGetCalRequest(DRVHANDLE h, std::int32_t zero) {
    const CallScope scope("DrvGetCalRequest");
    int result = 0;
    {
        CScopedLock lock(MachineLock());
        SimController* c = FindOpen(h);
        if (c != nullptr) result = NextAnswer(c->config.calRequests, c->calRequestCalls);
    }
    return JournalResult("DrvGetCalRequest " + HandleKey(h) + " arg=" + std::to_string(zero), result);
}

int DRVAPI DrvIsBusy(DRVHANDLE h) {
    const CallScope scope("DrvIsBusy");
    int callMs = 0;
    {
        CScopedLock lock(MachineLock());
        SimController* c = FindOpen(h);
        if (c != nullptr) callMs = c->config.busyCallMs;
    }
    if (callMs > 0) Sleep(static_cast<DWORD>(callMs));  // BusyCallMs: a slow answer, not under the lock
    int result = 0;
    {
        CScopedLock lock(MachineLock());
        SimController* c = FindOpen(h);
        if (c != nullptr) result = BusyAnswer(*c);
    }
    return JournalResult("DrvIsBusy " + HandleKey(h), result);
}

std::int32_t DRVAPI DrvCal4Prepare(DRVHANDLE h, std::int32_t zero, void* context, DrvCalDoneCallback done) {
    const CallScope scope("DrvCal4Prepare");
    std::int32_t token = 0;
    PrepareEnd endInside = PrepareEnd::None;
    bool endFromWorker = false;
    void* endContext = nullptr;
    {
        CScopedLock lock(MachineLock());
        SimController* c = FindOpen(h);
        if (c != nullptr && done != nullptr && !Fails(*c, "Cal4Prepare")) {
            token = Machine().nextToken++;
            c->context = context;
            c->done = done;
            c->token = token;
            endInside = c->config.endInPrepare;
            endFromWorker = c->config.endInPrepareFromWorker;
            endContext = ContextFor(c->config.context, context);
        }
    }
    char ctx[32];
    std::snprintf(ctx, sizeof ctx, "%p", context);
    // EndInPrepare: an end reported before the call returns, though no
    // calibration ran (a success leaves the block and table as they were);
    // the prepared calibration can still be started.
    if (endInside != PrepareEnd::None) {
        const bool success = endInside == PrepareEnd::Success;
        PreparedEnd end{MakeReport(h, h, success ? 0 : kStatusFailed, success ? 1 : 0, ReportForm::Info, endFromWorker),
                        done, endContext};
        end.report.circumstance = " inside=DrvCal4Prepare";
        if (endFromWorker)
            ReportFromWorkerBeforeReturning(end);
        else
            ReportPreparedEnd(end);
    }
    return JournalResult("DrvCal4Prepare " + HandleKey(h) + " arg=" + std::to_string(zero) + " ctx=" + ctx, token);
}

int DRVAPI DrvCal4Start(DRVHANDLE h, std::int32_t token) {
    const CallScope scope("DrvCal4Start");
    // Journalled before it starts: the completion may come before it returns.
    bool refused = true;
    {
        CScopedLock lock(MachineLock());
        SimController* c = FindOpen(h);
        // Refused too without a prepared calibration of this token, as StartCalibration would.
        refused = c == nullptr || Fails(*c, "Cal4Start") || c->done == nullptr || c->token != token;
    }
    JournalErrorMode("DrvCal4Start");
    JournalLine("DrvCal4Start " + HandleKey(h) + " token=" + std::to_string(token) + " -> " + (refused ? "0" : "1"));
    if (refused) return 0;
    return StartCalibration(h, token);
}

int DRVAPI DrvEnumControllers(std::int32_t zero, void* context, DrvEnumCallback found) {
    // Every enumeration starts the simulated machine afresh from its scenario.
    std::vector<std::string> paths;
    void* given = context;
    {
        CScopedLock lock(MachineLock());
        ReloadMachine();
        for (const SimController& c : Machine().controllers) paths.push_back(c.config.path);
        context = ContextFor(Machine().enumContext, context);
    }
    if (context != given) {
        char ctx[32];
        std::snprintf(ctx, sizeof ctx, "%p", context);
        JournalLine(std::string("@EnumContext ctx=") + ctx);
    }
    JournalErrorMode("DrvEnumControllers");
    JournalLine("DrvEnumControllers arg=" + std::to_string(zero) + " count=" + std::to_string(paths.size()) + " -> 1");
    for (const std::string& path : paths) {
        const int kept = found != nullptr ? found(context, path.c_str(), 0) : 0;
        JournalLine("@Found path=" + path + " kept=" + std::to_string(kept));
    }
    return 1;
}

int DRVAPI DrvReserved16(DRVHANDLE h) {
    const CallScope scope("DrvReserved16");
    return JournalResult("DrvReserved16 " + HandleKey(h), 0);
}

int DRVAPI DrvReserved31(DRVHANDLE h) {
    const CallScope scope("DrvReserved31");
    return JournalResult("DrvReserved31 " + HandleKey(h), 0);
}

}  // extern "C"
