// The simulated machine: the controllers of the scenario and their state.
// Everything here is guarded by the machine's lock (a re-entrant critical
// section, held through CScopedLock); it is never held while the tool's
// callbacks run, nor while a call takes its time.
#pragma once

#include <windows.h>

#include <map>
#include <string>
#include <vector>

#include "controller/driver.h"
#include "scenario.h"

struct SimController {
    SimControllerConfig config;
    int openCalls = 0;
    DRVHANDLE lastHandle = 0;       // the last handle DrvOpen gave it (0: none yet)
    int calRequestCalls = 0;
    int busyCalls = 0;              // answers taken from the Busy list
    bool busyAsked = false;         // BusyFor counts from the first DrvIsBusy
    std::uint32_t firstBusyAskMs = 0;
    int calibrationsStarted = 0;    // every start, counted for the endings list
    int calibrationsEnded = 0;      // every ending (FailAfterCalibration waits for one)
    int calibrationsSucceeded = 0;  // each success refills the block and table from its fit
    unsigned char calBlock[kCalBlockSize] = {};
    unsigned char calTable[kCalTableSize] = {};
    SettingsBlock settings = {};
    bool settingsWritten = false;
    // The prepared calibration (DrvCal4Prepare), consumed by DrvCal4Start.
    void* context = nullptr;
    DrvCalDoneCallback done = nullptr;
    std::int32_t token = 0;
};

struct SimHandle {
    int controller = 0;   // index into SimMachine::controllers
    bool open = true;
    int tableReadsUnderWay = 0;  // DrvGetCalTable calls taking their CalTableMs
};

struct SimMachine {
    std::vector<SimController> controllers;
    std::map<DRVHANDLE, SimHandle> handles;
    DRVHANDLE nextHandle = 0x100;
    std::int32_t nextToken = 1;
    ContextKind enumContext = ContextKind::Given;
    bool loaded = false;
};

// The lock that guards the machine: hold it with CScopedLock lock(MachineLock()).
CRITICAL_SECTION& MachineLock();
SimMachine& Machine();          // loads the scenario on first use
void ReloadMachine();           // reads VQLSIM_SCENARIO afresh (or the default)
SimController* FindOpen(DRVHANDLE h);  // null for an unknown or closed handle
bool Fails(const SimController& c, const char* operation);

// The block and table a controller holds before its first calibration:
// deterministic bytes that depend on its index.
void FillCalibrationData(SimController& c);
