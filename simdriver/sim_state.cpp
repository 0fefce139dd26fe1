#include "sim_state.h"

#include <windows.h>

#include <cstring>
#include <string>

#include "journal.h"

namespace {

CRITICAL_SECTION g_lock;
SimMachine g_machine;
std::string g_loadedFrom;

std::string Environment(const char* name) {
    char value[MAX_PATH] = {};
    const DWORD length = GetEnvironmentVariableA(name, value, sizeof value);
    return (length > 0 && length < sizeof value) ? std::string(value) : std::string();
}

std::string ScenarioPath() { return Environment("VQLSIM_SCENARIO"); }

struct LockInit {
    LockInit() { InitializeCriticalSection(&g_lock); }
} g_lockInit;

// A scenario that cannot be read is no machine without controllers: the
// journal and the debugger say so (under Wine a relative path counts from
// the caller's current folder, and a Unix path needs its Z:).
void TellUnreadable(const std::string& path, int openErrno) {
    char folder[MAX_PATH] = "?";
    GetCurrentDirectoryA(MAX_PATH, folder);
    const std::string why = openErrno > 0 ? std::strerror(openErrno) : "it could not be opened";
    const std::string line = "@ScenarioUnreadable path=" + path + " errno=" + std::to_string(openErrno) +
                             " folder=" + folder + " why=" + why;
    JournalLine(line);
    OutputDebugStringA(("vqlutility (stand-in): the scenario file " + path + " cannot be read (" + why +
                        "; current folder " + folder + "): the machine has no controllers\n")
                           .c_str());
}

void InitController(SimController& c) {
    const int n = c.config.index;
    for (int k = 0; k < kSettingsSize; ++k)
        c.settings.bytes[k] = static_cast<unsigned char>(n * 13 + k * 5 + 1);
    FillCalibrationData(c);
}

}  // namespace

CRITICAL_SECTION& MachineLock() { return g_lock; }


void ReloadMachine() {
    g_loadedFrom = ScenarioPath();
    const Scenario scenario =
        g_loadedFrom.empty() ? DefaultScenario() : LoadScenarioFile(g_loadedFrom.c_str());
    if (scenario.openErrno != 0) TellUnreadable(g_loadedFrom, scenario.openErrno);
    // VQLSIM_MODE=manual|auto overrides every controller's Mode (the demo's switch).
    const std::string mode = Environment("VQLSIM_MODE");
    g_machine = SimMachine();
    g_machine.enumContext = scenario.enumContext;
    for (const SimControllerConfig& config : scenario.controllers) {
        SimController c;
        c.config = config;
        if (mode == "manual" || mode == "auto") c.config.manual = mode == "manual";
        InitController(c);
        g_machine.controllers.push_back(c);
    }
    g_machine.loaded = true;
}

SimMachine& Machine() {
    // A different VQLSIM_SCENARIO (tests set one per case) is a different machine.
    if (!g_machine.loaded || ScenarioPath() != g_loadedFrom) ReloadMachine();
    return g_machine;
}

SimController* FindOpen(DRVHANDLE h) {
    SimMachine& m = Machine();
    auto it = m.handles.find(h);
    if (it == m.handles.end() || !it->second.open) return nullptr;
    return &m.controllers[static_cast<size_t>(it->second.controller)];
}

bool Fails(const SimController& c, const char* operation) {
    if (c.config.fail.count(operation)) return true;
    return c.calibrationsEnded > 0 && c.config.failAfterCalibration.count(operation) > 0;
}

void FillCalibrationData(SimController& c) {
    const int n = c.config.index;
    const int round = c.calibrationsSucceeded;
    for (int k = 0; k < kCalBlockSize; ++k)
        c.calBlock[k] = static_cast<unsigned char>(n * 17 + round * 7 + k);
    for (int k = 0; k < kCalTableSize; ++k)
        c.calTable[k] = static_cast<unsigned char>(n * 29 + round * 11 + k * 3);
}
