// The driver library's table of operations, as the stand-in implements it.
// Exported by ordinal only through vqlutility.def; every call is journalled.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "classlib/scoped_win.h"
#include "controller/driver.h"
#include "calibration.h"
#include "journal.h"
#include "sim_state.h"

namespace {

std::string H(DRVHANDLE h) { return "h=" + std::to_string(h); }

int Log(const std::string& call, int result, const std::string& extra = "") {
    JournalLine(call + " -> " + std::to_string(result) + (extra.empty() ? "" : " " + extra));
    return result;
}

int Pick(const std::vector<int>& values, int& calls) {
    const size_t at = static_cast<size_t>(calls) < values.size() ? static_cast<size_t>(calls) : values.size() - 1;
    ++calls;
    return values[at];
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
    return Pick(c.config.busy, c.busyCalls);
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
    return Log(std::string(name) + " " + H(h), result, delivered ? "data=" + Hex(out, size) : "");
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
    JournalLine("@CloseDuringRead " + H(h) + " call=" + call);
}

const unsigned char* CalBlockOf(SimController& c) { return c.calBlock; }
const unsigned char* CalTableOf(SimController& c) { return c.calTable; }
const unsigned char* SettingsOf(SimController& c) { return c.settings.bytes; }

unsigned char g_blockBytes[kPropertyBlockSize];
const unsigned char* BlockA(SimController& c) {
    for (int k = 0; k < kPropertyBlockSize; ++k) g_blockBytes[k] = static_cast<unsigned char>(0xA0 + c.config.index + k);
    return g_blockBytes;
}
const unsigned char* BlockB(SimController& c) {
    for (int k = 0; k < kPropertyBlockSize; ++k) g_blockBytes[k] = static_cast<unsigned char>(0xB0 + c.config.index + k);
    return g_blockBytes;
}
const unsigned char* BlockC(SimController& c) {
    for (int k = 0; k < kPropertyBlockSize; ++k) g_blockBytes[k] = static_cast<unsigned char>(0xC0 + c.config.index + k);
    return g_blockBytes;
}

}  // namespace

extern "C" {

DRVHANDLE DRVAPI DrvOpen(const char* devicePath) {
    DRVHANDLE result = -1;
    {
        CScopedLock lock(MachineLock());
        SimMachine& m = Machine();
        for (size_t i = 0; i < m.controllers.size(); ++i) {
            SimController& c = m.controllers[i];
            if (devicePath == nullptr || c.config.path != devicePath) continue;
            const std::vector<std::string>& seq = c.config.openResults;
            const std::string& word = seq[static_cast<size_t>(c.openCalls) < seq.size()
                                              ? static_cast<size_t>(c.openCalls) : seq.size() - 1];
            ++c.openCalls;
            if (word == "auto") {
                result = m.nextHandle++;
            } else {
                result = static_cast<DRVHANDLE>(std::atol(word.c_str()));
            }
            if (result != 0 && result != -1) m.handles[result] = SimHandle{static_cast<int>(i), true};
            break;
        }
    }
    return Log(std::string("DrvOpen path=") + (devicePath ? devicePath : "(null)"), result);
}

int DRVAPI DrvStart(DRVHANDLE h) {
    int result = 0;
    {
        CScopedLock lock(MachineLock());
        SimController* c = FindOpen(h);
        result = (c != nullptr && !Fails(*c, "Start")) ? 1 : 0;
    }
    return Log("DrvStart " + H(h), result);
}

int DRVAPI DrvClose(DRVHANDLE h) {
    if (TableReadUnderWay(h)) JournalCloseDuringRead("DrvClose", h);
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
    return Log("DrvClose " + H(h), result);
}

int DRVAPI DrvUnregisterNotify(DRVHANDLE h, std::int32_t zero) {
    if (TableReadUnderWay(h)) JournalCloseDuringRead("DrvUnregisterNotify", h);
    int result = 0;
    {
        CScopedLock lock(MachineLock());
        result = FindOpen(h) != nullptr ? 1 : 0;
    }
    return Log("DrvUnregisterNotify " + H(h) + " arg=" + std::to_string(zero), result);
}

int DRVAPI DrvGetCalBlock(DRVHANDLE h, unsigned char* block32) {
    return ReadBlock("DrvGetCalBlock", "GetCalBlock", h, block32, CalBlockOf, kCalBlockSize);
}

int DRVAPI DrvGetCalTable(DRVHANDLE h, unsigned char* table232) {
    TakeTableReadTime(h);
    return ReadBlock("DrvGetCalTable", "GetCalTable", h, table232, CalTableOf, kCalTableSize, TableAnswer);
}

int DRVAPI DrvGetSettings(DRVHANDLE h, SettingsBlock* settings) {
    return ReadBlock("DrvGetSettings", "GetSettings", h, settings ? settings->bytes : nullptr,
                     SettingsOf, kSettingsSize);
}

int DRVAPI DrvSetSettings(DRVHANDLE h, const SettingsBlock* settings) {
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
                " data=" + Hex(settings->bytes, kSettingsSize);
    }
    return Log("DrvSetSettings " + H(h), result, extra);
}

int DRVAPI DrvGetBlockA(DRVHANDLE h, unsigned char* block12) {
    return ReadBlock("DrvGetBlockA", "GetBlockA", h, block12, BlockA, kPropertyBlockSize);
}

int DRVAPI DrvGetBlockB(DRVHANDLE h, unsigned char* block12) {
    return ReadBlock("DrvGetBlockB", "GetBlockB", h, block12, BlockB, kPropertyBlockSize);
}

int DRVAPI DrvGetBlockC(DRVHANDLE h, unsigned char* block12) {
    return ReadBlock("DrvGetBlockC", "GetBlockC", h, block12, BlockC, kPropertyBlockSize);
}

int DRVAPI DrvGetDeviceName(DRVHANDLE h, char* name256, std::int32_t size) {
    int result = 0;
    {
        CScopedLock lock(MachineLock());
        SimController* c = FindOpen(h);
        if (c != nullptr && name256 != nullptr && size > 0 && !Fails(*c, "GetDeviceName")) {
            PutText(c->config.deviceName, c->config.fillTexts, name256, size);
            result = 1;
        }
    }
    return Log("DrvGetDeviceName " + H(h) + " size=" + std::to_string(size), result);
}

int DRVAPI DrvQuery(DRVHANDLE h, std::int32_t letter, const unsigned char* request,
                    std::int32_t requestLength, char* reply32, std::int32_t* replyLength) {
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
    return Log("DrvQuery " + H(h) + " letter=" + std::to_string(letter) + " request=" +
                   (request && requestLength > 0 && requestLength <= 16 ? Hex(request, requestLength) : "?") +
                   " length=" + std::to_string(requestLength) + " replyLength=" + lengthIn,
               result);
}

int DRVAPI DrvGetCalRequest(DRVHANDLE h, std::int32_t zero) {
    int result = 0;
    {
        CScopedLock lock(MachineLock());
        SimController* c = FindOpen(h);
        if (c != nullptr) result = Pick(c->config.calRequests, c->calRequestCalls);
    }
    return Log("DrvGetCalRequest " + H(h) + " arg=" + std::to_string(zero), result);
}

int DRVAPI DrvIsBusy(DRVHANDLE h) {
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
    return Log("DrvIsBusy " + H(h), result);
}

std::int32_t DRVAPI DrvCal4Prepare(DRVHANDLE h, std::int32_t zero, void* context, DrvCalDoneCallback done) {
    std::int32_t token = 0;
    bool endInside = false;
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
            endContext = ContextFor(c->config.context, context);
        }
    }
    char ctx[32];
    std::snprintf(ctx, sizeof ctx, "%p", context);
    // EndInPrepare: a failed end reported before the call returns; the
    // prepared calibration can still be started.
    if (endInside) {
        CalDoneInfo info = {};
        info.hDevice = h;
        info.nStatus = kStatusFailed;
        info.nResult = 0;
        JournalLine("@CalDone h=" + std::to_string(h) + " status=1 result=0 report=info thread=caller infoHandle=" +
                    std::to_string(h) + " inside=DrvCal4Prepare");
        done(endContext, 0, &info);
    }
    return Log("DrvCal4Prepare " + H(h) + " arg=" + std::to_string(zero) + " ctx=" + ctx, token);
}

int DRVAPI DrvCal4Start(DRVHANDLE h, std::int32_t token) {
    // Journalled before it starts: the completion may come before it returns.
    bool refused = true;
    {
        CScopedLock lock(MachineLock());
        SimController* c = FindOpen(h);
        // Refused too without a prepared calibration of this token, as StartCalibration would.
        refused = c == nullptr || Fails(*c, "Cal4Start") || c->done == nullptr || c->token != token;
    }
    JournalLine("DrvCal4Start " + H(h) + " token=" + std::to_string(token) + " -> " + (refused ? "0" : "1"));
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
    JournalLine("DrvEnumControllers arg=" + std::to_string(zero) + " count=" + std::to_string(paths.size()) + " -> 1");
    for (const std::string& path : paths) {
        const int kept = found != nullptr ? found(context, path.c_str(), 0) : 0;
        JournalLine("@Found path=" + path + " kept=" + std::to_string(kept));
    }
    return 1;
}

int DRVAPI DrvReserved16(DRVHANDLE h) { return Log("DrvReserved16 " + H(h), 0); }
int DRVAPI DrvReserved31(DRVHANDLE h) { return Log("DrvReserved31 " + H(h), 0); }

}  // extern "C"
