#include "random_machine.h"

#include <cstdio>

#include "support/machine_registry.h"
#include "support/sim_fixture.h"

namespace {

const char* const kStartupOperations[] = {"Start",     "GetBlockC",   "GetCalBlock", "GetDeviceName", "GetBlockA",
                                          "GetSettings", "QueryD",    "GetBlockB",   "QueryF"};
const char* const kLanguageFiles[] = {"touch_e.ini",   "touch_tch.ini", "touch_sch.ini", "touch_jap.ini",
                                      "touch_spa.ini", "touch_fre.ini", "touch_ger.ini", "touch_ita.ini",
                                      "touch_por.ini", "touch_dut.ini", "touch_cze.ini", "touch_den.ini",
                                      "touch_fin.ini", "touch_heb.ini", "touch_nor.ini", "touch_swe.ini",
                                      "touch_kor.ini"};

template <typename T, size_t N>
const T& PickFrom(SeededRandom& random, const T (&items)[N]) {
    return items[random.Below(static_cast<int>(N))];
}

std::string JoinInts(const std::vector<int>& values) {
    std::string text;
    for (size_t i = 0; i < values.size(); ++i) text += (i ? "," : "") + std::to_string(values[i]);
    return text;
}

std::string JoinWords(const std::set<std::string>& words) {
    std::string text;
    for (const std::string& word : words) text += (text.empty() ? "" : ",") + word;
    return text;
}

std::vector<std::string> DrawOpen(SeededRandom& random, int index) {
    const int draw = random.Below(100);
    // A handle of the scenario's own choosing, unlike any the stand-in gives
    // by itself: a large number, or a negative one other than -1.
    const std::string own = random.Percent(50) ? std::to_string(-2 - index) : std::to_string(7000000 + 13 * index);
    if (draw < 55) return {"auto"};
    if (draw < 65) return {"-1"};
    if (draw < 73) return {"0"};
    if (draw < 86) return {"0", "auto"};
    if (draw < 90) return {"0", "-1"};
    if (draw < 95) return {own};
    return {"0", own};
}

std::vector<int> DrawCalRequests(SeededRandom& random) {
    const int draw = random.Below(100);
    if (draw < 45) return {1};
    if (draw < 58) return {0};
    if (draw < 66) return {2};
    if (draw < 78) return {0, 1};
    if (draw < 83) return {0, 2};
    if (draw < 88) return {0, 0};
    const int odd[] = {3, -1, 255, 0x7FFFFFFF, -2147483647 - 1};
    return {PickFrom(random, odd)};
}

// Most busy answers clear after one or two asks, so that runs stay short;
// `permanentAllowed` lets one controller of a machine stay busy for good.
std::vector<int> DrawBusy(SeededRandom& random, bool& permanentAllowed) {
    const int draw = random.Below(100);
    if (draw < 74) return {0};
    if (draw < 86) return {1, 0};
    if (draw < 93) return {1, 1, 0};
    if (draw < 97) return {0, 1};
    if (permanentAllowed && draw < 99) {
        permanentAllowed = false;
        return {1};
    }
    return {3, 0};
}

void DrawEnding(SeededRandom& random, ControllerPlan& c) {
    const int draw = random.Below(100);
    if (draw < 50) {
        c.ending = "success";
    } else if (draw < 67) {
        c.ending = "fail";
        // Status 0 with result 1 is a success however the driver calls it.
        const int statuses[] = {1, 0, 0, 5, -1};
        const int results[] = {0, 1, 2, 1, -1};
        c.status = PickFrom(random, statuses);
        c.result = PickFrom(random, results);
    } else if (draw < 82) {
        c.ending = "null";
    } else {
        c.ending = "cancel";
    }
}

std::string DrawText(SeededRandom& random) {
    const int draw = random.Below(100);
    if (draw < 10) return "";
    if (draw < 25) return random.Text(250 + random.Below(120));  // longer than any buffer
    return random.Text(1 + random.Below(40));
}

ControllerPlan DrawController(SeededRandom& random, int index, bool& permanentBusyAllowed) {
    ControllerPlan c;
    c.open = DrawOpen(random, index);
    if (random.Percent(25)) c.fail.insert(PickFrom(random, kStartupOperations));
    if (random.Percent(8)) c.fail.insert("SetSettings");
    if (random.Percent(8)) c.fail.insert("GetCalTable");
    if (random.Percent(15)) {
        const char* const later[] = {"GetCalBlock", "GetCalTable", "GetSettings", "SetSettings"};
        c.failAfterCalibration.insert(PickFrom(random, later));
        if (random.Percent(30)) c.failAfterCalibration.insert(PickFrom(random, later));
    }
    c.calRequests = DrawCalRequests(random);
    c.busy = DrawBusy(random, permanentBusyAllowed);
    DrawEnding(random, c);
    const char* const completions[] = {"inline", "posted", "worker"};
    c.completion = PickFrom(random, completions);
    c.delayMs = random.Below(21);
    c.fillTexts = random.Percent(25);
    c.name = DrawText(random);
    c.firmware = DrawText(random);
    c.type = DrawText(random);
    return c;
}

// The temporary busy times of one machine add up to at most this, well under
// the tool's busy budget of 30 s, so that only a controller busy for good
// can spend it.
const int kTemporaryBusyCapMs = 12000;

// Two controllers inserted at a random place: one that does not ask for
// calibration, right in front of one that asks and is busy for a while, so
// that the busy test meets a controller that is not the first of its walk.
void InsertPassedThenBusy(SeededRandom& random, std::vector<ControllerPlan>& controllers) {
    const int at = random.Below(static_cast<int>(controllers.size()) + 1);
    bool noPermanentBusy = false;
    ControllerPlan passed = DrawController(random, at, noPermanentBusy);
    ControllerPlan busy = DrawController(random, at + 1, noPermanentBusy);
    for (ControllerPlan* c : {&passed, &busy}) {
        c->open = {"auto"};  // both kept by discovery
        c->fail.clear();
    }
    passed.calRequests = {0};
    busy.calRequests = {1};
    busy.busy = {1, 0};
    if (random.Percent(50)) {
        busy.busy = {0};
        busy.busyForMs = 100 + random.Below(2901);
    }
    controllers.insert(controllers.begin() + at, {passed, busy});
}

// Starts that take seconds (silent ones, late ones) are at most this many a
// machine, so that no run needs minutes.
const int kMostSlowStarts = 2;

// What is drawn last: a window that outlives its end, a silent start, a
// controller busy for a time (within kTemporaryBusyCapMs for the machine).
void DrawLateBehaviours(SeededRandom& random, ControllerPlan& c, int& temporaryBusyMs, int& slowStarts) {
    const int closeDraw = random.Below(100), closeMs = 20 + random.Below(1481);
    const int silentDraw = random.Below(100);
    const int busyDraw = random.Below(100), busyMs = 100 + random.Below(2901);
    if (closeDraw < 15) c.closeAfterEndMs = closeMs;
    if (silentDraw < 4 && slowStarts < kMostSlowStarts) {
        c.ending = "silent";
        ++slowStarts;
    }
    if (busyDraw < 8 && temporaryBusyMs + busyMs <= kTemporaryBusyCapMs) {
        const int before = c.BusyWaitMs();
        c.busyForMs = busyMs;
        if (before != ControllerPlan::kNeverFree) temporaryBusyMs += c.BusyWaitMs() - before;
    }
}

// Drawn after everything else: what a driver library may do that the tool
// must not read a meaning into, or must wait out within its bounds: a table
// call that answers 0, a completion that names handle 0, a slow DrvIsBusy, a
// start reported late (in time, or after the tool gave it up), a slow table
// read. Every controller takes the same number of draws.
// A late end just after the give-up, with a slow table read, comes while the
// run shuts down when nothing follows (the close comes some 700 ms after the
// give-up): drawn only where no window outlives its end, so that the give-up
// comes right at its 30 s.
void DrawLooseAnswers(SeededRandom& random, ControllerPlan& c, bool windowsOutliveEnds, int& temporaryBusyMs,
                      int& slowStarts) {
    const int tableDraw = random.Below(100);
    const int handleDraw = random.Below(100);
    const int busyCallDraw = random.Below(100), busyCallMs = 20 + random.Below(281);
    const int lateDraw = random.Below(100), inTimeMs = 100 + random.Below(7901), givenUpMs = kGiveUpBeforeWindowMs + 2500 + random.Below(1501);
    const bool shutDownDraw = random.Percent(70);
    const bool atShutDown = shutDownDraw && !windowsOutliveEnds;
    const int atShutDownMs = kGiveUpBeforeWindowMs + 500 + random.Below(301);
    const int readDraw = random.Below(100), readMs = 100 + random.Below(1401);
    c.tableAnswersZero = tableDraw < 15;
    c.completionNamesNoHandle = handleDraw < 10;
    if (busyCallDraw < 15) {
        const int before = c.BusyWaitMs();
        c.busyCallMs = busyCallDraw < 1 ? 1000 : busyCallMs;  // rarely a whole second a call
        if (before != ControllerPlan::kNeverFree) {
            const int total = temporaryBusyMs + c.BusyWaitMs() - before;
            if (total <= kTemporaryBusyCapMs)
                temporaryBusyMs = total;
            else
                c.busyCallMs = 0;  // its busy time would not fit the machine's
        }
    }
    if (lateDraw < 5 && c.ending != "silent" && slowStarts < kMostSlowStarts) {
        c.ending = "late";
        c.lateEndMs = lateDraw >= 2 ? inTimeMs : atShutDown ? atShutDownMs : givenUpMs;
        if (lateDraw < 2 && atShutDown) c.calTableMs = 800 + readMs;  // still reading at the close
        ++slowStarts;
    }
    // The late end of a calibration given up is known by the handle it names;
    // one naming 0 would end whichever calibration is then under way.
    if (c.GivenUp()) c.completionNamesNoHandle = false;
    if (c.calTableMs == 0 && (readDraw < 10 || (c.ending == "late" && readDraw < 50))) c.calTableMs = readMs;
}

// Drawn after all the rest, from a generator of its own: what a library may
// do that the tool must not be misled by: report an end twice, report it from
// inside DrvCal4Prepare, show its window late, keep a window up without an
// end, post a quit when its window goes, hand the completion another
// context. Every controller takes the same number of draws; a quit is kept
// only where it reaches the tool's loop alone (returned `quitDraw`).
int DrawLibraryFaults(SeededRandom& random, ControllerPlan& c, int& slowStarts) {
    const int repeatDraw = random.Below(100), repeatMs = 50 + random.Below(1451);
    const int prepareDraw = random.Below(100);
    const int windowDraw = random.Below(100), windowMs = 100 + random.Below(2901);
    const int stayDraw = random.Below(100), stayMs = 600 + random.Below(1901);
    const bool stayOnWorker = random.Percent(50);
    const int quitDraw = random.Below(100);
    const int contextDraw = random.Below(100);
    const bool shown = c.ending == "success" || c.ending == "fail" || c.ending == "null" || c.ending == "cancel";
    if (stayDraw < 3 && shown && slowStarts < kMostSlowStarts) {
        c.ending = "stay";
        c.stayMs = stayMs;
        if (c.completion == "inline") c.completion = stayOnWorker ? "worker" : "posted";  // inline would never return
        ++slowStarts;
    }
    // A repeat of an end that names no controller (none, or handle 0) would
    // be the end of whichever calibration is then under way.
    const bool namesItsController = c.ending == "success" || c.ending == "fail" || c.ending == "cancel";
    if (repeatDraw < 6 && namesItsController && !c.completionNamesNoHandle) c.repeatEndMs = repeatMs;
    c.endInPrepare = prepareDraw < 4;
    if (windowDraw < 5 && shown && c.ending != "stay") c.windowLateMs = windowMs;
    c.context = contextDraw < 5 ? "other" : contextDraw < 8 ? "null" : "given";
    return quitDraw;
}

// Whether discovery surely keeps the controller: a fresh handle, and no
// start-up step that fails (DrvStart's answer is ignored).
bool SurelyKept(const ControllerPlan& c) {
    if (c.open != std::vector<std::string>{"auto"} || c.sharesHandleOf > 0) return false;
    for (const char* step : kStartupOperations)
        if (std::string(step) != "Start" && c.fail.count(step)) return false;
    return true;
}

// Controller `at`: an end inside DrvCal4Prepare (a success, or from another
// thread), the handle of an earlier controller that discovery surely keeps
// (so that the handle is never closed and given again), a slow table read
// past the save's bound. Every controller takes the same number of draws.
void DrawEndsAndHandles(SeededRandom& random, std::vector<ControllerPlan>& controllers, size_t at, bool& slowSaveDrawn) {
    ControllerPlan& c = controllers[at];
    const int prepareDraw = random.Below(100);
    const bool fromWorker = random.Percent(50);
    const int shareDraw = random.Below(100), sharedAt = random.Below(static_cast<int>(at) + 1);
    const int saveDraw = random.Below(100), saveMs = kSaveBoundMs + 3000 + random.Below(3001);
    if (c.endInPrepare) {
        c.prepareEndFromWorker = fromWorker;
    } else if (prepareDraw < 4) {
        c.endInPrepare = true;
        c.prepareEndSucceeds = true;
        c.prepareEndFromWorker = fromWorker;
    }
    if (shareDraw < 6 && static_cast<size_t>(sharedAt) < at && SurelyKept(controllers[static_cast<size_t>(sharedAt)]))
        c.sharesHandleOf = sharedAt + 1;
    if (saveDraw < 2 && !slowSaveDrawn && c.calTableMs == 0) {
        c.calTableMs = saveMs;
        slowSaveDrawn = true;
    }
}

int TemporaryBusyMs(const std::vector<ControllerPlan>& controllers) {
    int total = 0;
    for (const ControllerPlan& c : controllers)
        if (c.BusyWaitMs() != ControllerPlan::kNeverFree) total += c.BusyWaitMs();
    return total;
}

StoredValue DrawLanguage(SeededRandom& random) {
    StoredValue v;
    const int draw = random.Below(100);
    v.present = draw >= 20;
    if (draw < 50) {
        const DWORD values[] = {0, 0, 3, 16, 17};
        v.data = DwordBytes(PickFrom(random, values));
    } else if (draw < 65) {
        const DWORD above[] = {18, 19, 1000, 0x80000000u, 0xFFFFFFFFu};
        v.data = DwordBytes(PickFrom(random, above));
    } else if (draw < 75) {
        v.type = REG_BINARY;
        v.data = std::string("\x11\x00\x00\x00", 4);
    } else if (draw < 80) {
        v.type = REG_SZ;
        v.data = std::string("5\0", 2);
    } else if (draw < 85) {
        v.type = REG_QWORD;
        v.data = DwordBytes(2) + DwordBytes(0);
    } else if (draw < 90) {
        v.type = REG_BINARY;
        v.data = std::string("\x03", 1);
    } else if (draw < 95) {
        v.type = REG_BINARY;
    } else {
        v.type = REG_SZ;
        v.data = std::string("12345678\0", 9);
    }
    return v;
}

// Window and MagicNo of a machine where the utility does not run: missing,
// 0, numbers that name no window, or stored wrongly.
StoredValue DrawWindowOrMagic(SeededRandom& random) {
    StoredValue v;
    const int draw = random.Below(100);
    v.present = draw >= 20;
    if (draw < 55) {
        v.data = DwordBytes(0);
    } else if (draw < 75) {
        v.data = DwordBytes(0x7FFE0000u | random.Below(0x10000));
    } else if (draw < 85) {
        v.type = REG_BINARY;
        v.data = random.Bytes(8);
    } else if (draw < 92) {
        v.type = REG_SZ;
        v.data = std::string("1\0", 2);
    } else {
        v.type = REG_BINARY;
        v.data = random.Bytes(random.Below(4));
    }
    return v;
}

std::string ReadSample(const std::string& samples, const char* name, SeededRandom& random) {
    const std::string bytes = ReadWholeFile(samples + name);
    return bytes.empty() ? random.Text(200) : bytes;
}

// INI-like text that a careless editor or a broken disk could leave: sections
// and keys of every kind, lines without '=', long values, odd line ends,
// stray NULs and bytes above 127, and lines borrowed from `model`.
std::string RandomIni(SeededRandom& random, const std::string& section, const std::string& model) {
    std::vector<std::string> modelLines;
    std::string line;
    for (char ch : model) {
        if (ch == '\n') {
            modelLines.push_back(line);
            line.clear();
        } else if (ch != '\r') {
            line += ch;
        }
    }
    const char* const ends[] = {"\r\n", "\n", "\r", "\r\n", "\r\n"};
    std::string text;
    if (random.Percent(80)) text += "[" + section + "]\r\n";
    const int lines = random.Below(60);
    for (int i = 0; i < lines; ++i) {
        const int draw = random.Below(100);
        if (draw < 40 && !modelLines.empty()) {
            std::string borrowed = modelLines[static_cast<size_t>(random.Below(static_cast<int>(modelLines.size())))];
            if (random.Percent(30)) borrowed = borrowed.substr(0, static_cast<size_t>(random.Below(static_cast<int>(borrowed.size()) + 1)));
            text += borrowed;
        } else if (draw < 55) {
            text += random.Text(1 + random.Below(12)) + "=" + random.Text(random.Below(30));
        } else if (draw < 62) {
            text += random.Text(3 + random.Below(8)) + "=" + random.Text(2000 + random.Below(6000));
        } else if (draw < 70) {
            text += "[" + random.Text(random.Below(10)) + (random.Percent(70) ? "]" : "");
        } else if (draw < 78) {
            text += random.Bytes(1 + random.Below(80));
        } else if (draw < 85) {
            text += random.Text(random.Below(20));  // no '='
        } else if (draw < 92) {
            text += "  ;" + random.Text(random.Below(30));
        } else {
            text += "=" + random.Text(random.Below(10));
        }
        if (i + 1 < lines || random.Percent(70)) text += PickFrom(random, ends);
    }
    return text;
}

// The appearance file and what it names: the profile text and two bitmaps,
// each present, missing, empty, garbage or cut short.
void DrawAppearance(SeededRandom& random, const std::string& samples, MachinePlan& plan) {
    const std::string sampleIni = ReadSample(samples, "Touch.ini", random);
    const int draw = random.Below(100);
    std::string profile = "profile.txt", about = "Logo1.bmp", main = "Logo.bmp";
    if (draw < 30) {
        plan.files["Touch.ini"] = sampleIni;
    } else if (draw < 75) {
        profile = random.Percent(20) ? random.Text(300) : random.Percent(50) ? "p" + random.Text(6) + ".txt" : profile;
        if (random.Percent(10)) profile = ".";
        about = random.Percent(30) ? "a" + random.Text(5) + ".bmp" : about;
        main = random.Percent(30) ? "m" + random.Text(5) + ".bmp" : main;
        std::string ini = RandomIni(random, "OutLook", sampleIni);
        ini += "\r\n[OutLook]\r\nProfile=" + profile + "\r\nAboutBitmap=" + about + "\r\nMainBitmap=" + main + "\r\n";
        plan.files["Touch.ini"] = ini;
    }
    // Files under the names the appearance file (or its defaults) gives.
    const std::string sampleProfile = ReadSample(samples, "profile.txt", random);
    const int profileDraw = random.Below(100);
    if (profile != "." && profile.size() < 200) {
        if (profileDraw < 35) plan.files[profile] = sampleProfile;
        else if (profileDraw < 55) plan.files[profile] = random.Bytes(random.Below(200000));
        else if (profileDraw < 70) plan.files[profile] = "";
    }
    const std::string bitmaps[] = {about, main};
    const char* const sampleBitmaps[] = {"Logo1.bmp", "Logo.bmp"};
    for (int i = 0; i < 2; ++i) {
        const std::string sample = ReadSample(samples, sampleBitmaps[i], random);
        const int bitmapDraw = random.Below(100);
        if (bitmapDraw < 40) plan.files[bitmaps[i]] = sample;
        else if (bitmapDraw < 55) plan.files[bitmaps[i]] = sample.substr(0, static_cast<size_t>(random.Below(static_cast<int>(sample.size()))));
        else if (bitmapDraw < 70) plan.files[bitmaps[i]] = random.Bytes(random.Below(5000));
        else if (bitmapDraw < 78) plan.files[bitmaps[i]] = "";
    }
}

// Language files under the name the registry's language picks, and sometimes
// the English one beside it.
void DrawLanguageFiles(SeededRandom& random, const std::string& samples, MachinePlan& plan) {
    const std::string english = ReadSample(samples, "touch_e.ini", random);
    std::vector<std::string> names;
    DWORD language = 0;
    if (plan.language.present && plan.language.data.size() == 4)
        language = *reinterpret_cast<const DWORD*>(plan.language.data.data());
    names.push_back(kLanguageFiles[language < 17 ? language : 0]);
    if (random.Percent(30)) names.push_back("touch_e.ini");
    for (const std::string& name : names) {
        const int draw = random.Below(100);
        if (draw < 30) plan.files[name] = english;
        else if (draw < 75) plan.files[name] = RandomIni(random, "Msg String", english);
    }
}

}  // namespace

SeededRandom::SeededRandom(std::uint32_t seed) : m_state(0x9E3779B97F4A7C15ull ^ (seed * 0xBF58476D1CE4E5B9ull)) {
    Next();
}

std::uint32_t SeededRandom::Next() {
    // splitmix64
    std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return static_cast<std::uint32_t>((z ^ (z >> 31)) >> 32);
}

int SeededRandom::Below(int n) { return n <= 1 ? 0 : static_cast<int>(Next() % static_cast<std::uint32_t>(n)); }

bool SeededRandom::Percent(int percent) { return Below(100) < percent; }

std::string SeededRandom::Bytes(int count) {
    std::string bytes;
    for (int i = 0; i < count; ++i) bytes += static_cast<char>(Next() & 0xFF);
    return bytes;
}

std::string SeededRandom::Text(int length) {
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789    ";
    std::string text;
    for (int i = 0; i < length; ++i) text += alphabet[Below(static_cast<int>(sizeof alphabet) - 1)];
    return text;
}

std::string ControllerPlan::ScenarioKeys() const {
    std::string keys;
    std::string openText;
    for (size_t i = 0; i < open.size(); ++i) openText += (i ? "," : "") + open[i];
    if (sharesHandleOf > 0) openText = "of:" + std::to_string(sharesHandleOf);
    keys += "Open=" + openText + "\n";
    if (!fail.empty()) keys += "Fail=" + JoinWords(fail) + "\n";
    if (!failAfterCalibration.empty()) keys += "FailAfterCalibration=" + JoinWords(failAfterCalibration) + "\n";
    keys += "CalRequest=" + JoinInts(calRequests) + "\n";
    keys += "Busy=" + JoinInts(busy) + "\n";
    if (busyForMs > 0) keys += "BusyFor=" + std::to_string(busyForMs) + "\n";
    if (busyCallMs > 0) keys += "BusyCallMs=" + std::to_string(busyCallMs) + "\n";
    keys += "Ending=" + ending + "\n";
    if (ending == "fail") keys += "Status=" + std::to_string(status) + "\nResult=" + std::to_string(result) + "\n";
    if (ending == "late") keys += "LateEndMs=" + std::to_string(lateEndMs) + "\n";
    if (ending == "stay") keys += "StayMs=" + std::to_string(stayMs) + "\n";
    if (repeatEndMs > 0) keys += "RepeatEndMs=" + std::to_string(repeatEndMs) + "\n";
    if (endInPrepare) keys += std::string("EndInPrepare=") + (prepareEndSucceeds ? "success" : "1") + "\n";
    if (endInPrepare && prepareEndFromWorker) keys += "EndInPrepareThread=worker\n";
    if (windowLateMs > 0) keys += "WindowLateMs=" + std::to_string(windowLateMs) + "\n";
    if (quitOnClose) keys += "QuitOnClose=1\n";
    if (context != "given") keys += "Context=" + context + "\n";
    if (tableAnswersZero) keys += "CalTableAnswer=0\n";
    if (calTableMs > 0) keys += "CalTableMs=" + std::to_string(calTableMs) + "\n";
    if (completionNamesNoHandle) keys += "DoneHandle=0\n";
    keys += "Completion=" + completion + "\nDelay=" + std::to_string(delayMs) + "\n";
    if (pumpAfterEndMs > 0) keys += "PumpAfterEnd=" + std::to_string(pumpAfterEndMs) + "\n";
    if (closeAfterEndMs > 0) keys += "CloseAfterEnd=" + std::to_string(closeAfterEndMs) + "\n";
    if (fillTexts) keys += "FillTexts=1\n";
    keys += "Name=" + name + "\nFirmware=" + firmware + "\nType=" + type;
    return keys;
}

int ControllerPlan::BusyWaitMs() const {
    size_t leadingBusy = 0;
    while (leadingBusy < busy.size() && busy[leadingBusy] != 0) ++leadingBusy;
    if (leadingBusy == busy.size()) return kNeverFree;  // its last answer, busy, repeats
    const int busyAnswers = (busyForMs + kBusyRetryMs - 1) / kBusyRetryMs + static_cast<int>(leadingBusy);
    if (busyAnswers == 0) return 0;
    // Each busy answer is followed by a retry; the free answer takes its call's time too.
    return busyAnswers * (kBusyRetryMs + busyCallMs) + busyCallMs;
}

bool ControllerPlan::GivenUp() const {
    if (endInPrepare) return false;  // never started
    return ending == "silent" || ending == "stay" || (ending == "late" && lateEndMs > kGiveUpBeforeWindowMs);
}

std::string MachinePlan::ScenarioText() const {
    std::vector<std::string> sections;
    for (const ControllerPlan& c : controllers) sections.push_back(c.ScenarioKeys());
    std::string text = ScenarioOf(sections);
    if (enumContextOther) text.insert(text.find('\n') + 1, "EnumContext=other\n");
    return text;
}

DWORD MachinePlan::TimeLimitMs() const {
    // The tool's own bounds (one busy budget, a give-up per silent start),
    // each controller's calibration and slow calls, and a few seconds.
    DWORD limit = 12000;
    bool canSpendBusyBudget = false;
    int slowestBusyCallMs = 0;
    for (const ControllerPlan& c : controllers) {
        limit += 500 + 10 * static_cast<DWORD>(c.delayMs) + static_cast<DWORD>(c.pumpAfterEndMs) +
                 static_cast<DWORD>(c.closeAfterEndMs) + 2 * static_cast<DWORD>(c.calTableMs) +
                 3 * static_cast<DWORD>(c.busyCallMs);
        const int busyMs = c.BusyWaitMs();
        if (busyMs == ControllerPlan::kNeverFree)
            canSpendBusyBudget = true;
        else
            limit += 2 * static_cast<DWORD>(busyMs);  // retries may come late
        if (c.busyCallMs > slowestBusyCallMs) slowestBusyCallMs = c.busyCallMs;
        if (c.ending == "stay" && c.GivenUp())  // counted once its window has gone
            limit += static_cast<DWORD>(c.stayMs + c.windowLateMs) + kGiveUpAfterWindowMs + 2000;
        else if (c.GivenUp())  // no window at all; one of the last may linger 1.5 s
            limit += kGiveUpBeforeWindowMs + 2000;
        else if (c.ending == "late")
            limit += static_cast<DWORD>(c.lateEndMs);
        limit += static_cast<DWORD>(c.windowLateMs);
        if (c.endInPrepare && c.prepareEndFromWorker) limit += 5000;  // DrvCal4Prepare's wait for its report
    }
    // The whole busy budget, and the call under way when it runs out.
    if (canSpendBusyBudget) limit += kBusyBudgetMs + static_cast<DWORD>(slowestBusyCallMs);
    return limit;
}

std::string MachinePlan::Describe() const {
    auto value = [](const char* name, const StoredValue& v) {
        if (!v.present) return std::string(name) + " missing";
        char text[64];
        std::snprintf(text, sizeof text, "%s type %lu, %u bytes", name, static_cast<unsigned long>(v.type),
                      static_cast<unsigned>(v.data.size()));
        return std::string(text);
    };
    std::string text = "seed " + std::to_string(seed) + "\nregistry: ";
    if (!settingsKey) text += "no settings key";
    else text += value("LanguageID", language) + "; " + value("Window", window) + "; " + value("MagicNo", magicNo);
    if (utilityRunning) text += "; the utility runs";
    text += "\nfiles:";
    for (const auto& file : files) text += " " + file.first + " (" + std::to_string(file.second.size()) + " bytes)";
    text += "\nrecord before: " + (recordUnwritable ? std::string("a folder of that name: it cannot be replaced")
                                    : hasRecord      ? std::to_string(record.size()) + " bytes"
                                                     : std::string("none"));
    return text + "\nscenario:\n" + ScenarioText();
}

MachinePlan RandomMachine(std::uint32_t seed, const std::string& samples) {
    SeededRandom random(seed);
    MachinePlan plan;
    plan.seed = seed;
    const int count = random.Below(13);
    bool permanentBusyAllowed = random.Percent(30);
    for (int i = 0; i < count; ++i) plan.controllers.push_back(DrawController(random, i, permanentBusyAllowed));

    plan.settingsKey = random.Percent(80);
    if (plan.settingsKey) {
        plan.language = DrawLanguage(random);
        plan.utilityRunning = random.Percent(4);
        if (plan.utilityRunning) {
            plan.utilityMagic = random.Next() | 1;
            plan.window.present = true;  // the window's handle is known only when the test runs
            plan.magicNo.present = true;
            plan.magicNo.data = DwordBytes(plan.utilityMagic);
        } else {
            plan.window = DrawWindowOrMagic(random);
            plan.magicNo = DrawWindowOrMagic(random);
        }
    }
    DrawLanguageFiles(random, samples, plan);
    DrawAppearance(random, samples, plan);

    const int recordDraw = random.Below(100);
    plan.hasRecord = recordDraw >= 40;
    if (recordDraw >= 70) plan.record = random.Bytes(264);
    else if (plan.hasRecord) plan.record = "an earlier record " + random.Text(random.Below(400));

    // Drawn last, from a generator of its own, so that every other draw of a
    // seed stays what it was before the library's loose loop was simulated.
    SeededRandom lingering(seed ^ 0x5EEDu);
    for (ControllerPlan& c : plan.controllers)
        if (lingering.Percent(20)) c.pumpAfterEndMs = 20 + lingering.Below(181);

    // Later still, and again from a generator of their own: windows that
    // outlive their end, silent starts and busy times.
    SeededRandom late(seed ^ 0xB05Eu);
    if (late.Percent(10)) InsertPassedThenBusy(late, plan.controllers);
    int temporaryBusyMs = TemporaryBusyMs(plan.controllers);
    int slowStarts = 0;
    for (ControllerPlan& c : plan.controllers) DrawLateBehaviours(late, c, temporaryBusyMs, slowStarts);

    // Last, again from a generator of their own: the answers a library may
    // give no meaning to, slow calls, late ends, and a record that cannot be
    // replaced (a folder stands under its name).
    SeededRandom loose(seed ^ 0x17C0u);
    plan.recordUnwritable = loose.Percent(8);
    if (plan.recordUnwritable) {
        plan.hasRecord = false;
        plan.record.clear();
    }
    bool windowsOutliveEnds = false;
    for (const ControllerPlan& c : plan.controllers) windowsOutliveEnds = windowsOutliveEnds || c.closeAfterEndMs > 0;
    for (ControllerPlan& c : plan.controllers)
        DrawLooseAnswers(loose, c, windowsOutliveEnds, temporaryBusyMs, slowStarts);

    // Last of all, again from a generator of their own: the library's faults.
    SeededRandom faults(seed ^ 0x23F1u);
    plan.enumContextOther = faults.Percent(5);
    std::vector<int> quitDraws;
    for (ControllerPlan& c : plan.controllers) quitDraws.push_back(DrawLibraryFaults(faults, c, slowStarts));
    // A quit posted on the tool's thread is the tool's to ignore; an inline
    // window's loop of the library's would take it first and cancel its own
    // calibration, which no rule of the tool decides.
    bool anyInline = false;
    for (const ControllerPlan& c : plan.controllers) anyInline = anyInline || c.completion == "inline";
    for (size_t i = 0; i < plan.controllers.size(); ++i)
        plan.controllers[i].quitOnClose = quitDraws[i] < 8 && !anyInline && plan.controllers[i].completion != "inline";

    // After all of those, from a generator of their own: ends inside
    // DrvCal4Prepare that say success or come from another thread, one
    // handle for two device paths, and a record save that outlasts the
    // tool's bound (at most one a machine: each costs that bound).
    SeededRandom cases(seed ^ 0x30B5u);
    bool slowSaveDrawn = false;
    for (size_t i = 0; i < plan.controllers.size(); ++i)
        DrawEndsAndHandles(cases, plan.controllers, i, slowSaveDrawn);
    return plan;
}
