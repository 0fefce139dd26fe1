// A seeded random machine for whole runs of bremtide.exe: the stand-in
// driver's controllers, the vendor registry key, the language and appearance
// files in the program's folder, and the calibration record found before the
// run. The same seed always gives the same machine (the draws are our own, not
// the standard library's distributions); changing what is drawn changes what
// every kept seed means.
#pragma once

#include <windows.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/calibration_sequencer.h"

class SeededRandom {
public:
    explicit SeededRandom(std::uint32_t seed);
    std::uint32_t Next();
    int Below(int n);                  // 0 to n - 1
    bool Percent(int percent);         // true in `percent` of 100 draws
    std::string Bytes(int count);      // any byte values
    std::string Text(int length);      // letters, digits and spaces

private:
    std::uint64_t m_state;
};

// The tool's own bounds, as its sequencer holds them: it asks a busy
// controller again at every tick, within one busy budget a run, and gives up a
// start whose end is not reported when no calibration window has come this
// long after it, or once its window has been gone this long.
constexpr SequencerBounds kToolBounds{};
const int kBusyRetryMs = static_cast<int>(kSequencerTickMs);
const int kBusyBudgetMs = static_cast<int>(kToolBounds.busyBudgetMs);
const int kGiveUpBeforeWindowMs = static_cast<int>(kToolBounds.giveUpBeforeWindowMs);
const int kGiveUpAfterWindowMs = static_cast<int>(kToolBounds.giveUpAfterWindowMs);
// The tool stops waiting for a record save after this long: the controller
// counts as calibrated but not recorded, and the save writes nothing.
const int kSaveBoundMs = 30000;

// One simulated controller, in the stand-in's scenario terms.
struct ControllerPlan {
    std::vector<std::string> open = {"auto"};   // DrvOpen answers; the last repeats
    std::set<std::string> fail;
    std::set<std::string> failAfterCalibration;
    std::vector<int> calRequests = {1};         // DrvGetCalRequest answers; the last repeats
    std::vector<int> busy = {0};                // DrvIsBusy answers; the last repeats
    int busyForMs = 0;                          // busy from the first DrvIsBusy this long, then `busy`
    int busyCallMs = 0;                         // every DrvIsBusy takes this long
    std::string ending = "success";             // success, fail, null, cancel, silent, late or stay
    int status = 1, result = 0;                 // what a "fail" ending reports
    int lateEndMs = 0;                          // a "late" ending reports this long after its start
    int stayMs = 0;                             // a "stay" ending's window closes this long after it opened
    int repeatEndMs = 0;                        // the end is reported again this long after
    bool endInPrepare = false;                  // DrvCal4Prepare reports an end before it returns:
    bool prepareEndSucceeds = false;            //   a success (else a failure)
    bool prepareEndFromWorker = false;          //   from a thread of the library's own
    int windowLateMs = 0;                       // the window comes this long after the start
    bool quitOnClose = false;                   // its window posts a quit request when destroyed
    std::string context = "given";              // the completion's context: given, null or other
    bool tableAnswersZero = false;              // DrvGetCalTable fills the table and returns 0
    int calTableMs = 0;                         // every DrvGetCalTable takes this long
    int sharesHandleOf = 0;                     // DrvOpen gives the handle of the controller at this place
    bool completionNamesNoHandle = false;       // the completion's record carries handle 0
    std::string completion = "posted";          // inline, posted or worker
    int delayMs = 10;
    int pumpAfterEndMs = 0;                     // the library's loose loop after the completion
    int closeAfterEndMs = 0;                    // the window outlives the completion this long
    bool fillTexts = false;
    std::string name, firmware, type;

    std::string ScenarioKeys() const;           // the scenario section, without Path

    // The waiting a start of this controller needs before DrvIsBusy answers
    // free, in whole retries of kBusyRetryMs and the time of each call;
    // kNeverFree when it stays busy.
    static const int kNeverFree = -1;
    int BusyWaitMs() const;
    // A start that the tool gives up, since no end is reported in time.
    bool GivenUp() const;
    // A record save that outlasts the tool's bound.
    bool SaveOutlastsItsBound() const { return calTableMs > kSaveBoundMs; }
};

// A registry value as stored before the run; absent when !present.
struct StoredValue {
    bool present = false;
    DWORD type = REG_DWORD;
    std::string data;
};

struct MachinePlan {
    std::uint32_t seed = 0;
    std::vector<ControllerPlan> controllers;    // at paths dev1 .. devN
    bool enumContextOther = false;              // the enumeration callback gets a context that is nobody's
    bool settingsKey = false;                   // HKLM\SOFTWARE\Corvanel exists
    StoredValue language, window, magicNo;      // meaningful only with the key
    // The vendor's utility runs: the test puts a window of its own, carrying
    // utilityMagic as its user data, into Window (and the number into MagicNo).
    bool utilityRunning = false;
    DWORD utilityMagic = 0;
    std::map<std::string, std::string> files;   // name -> bytes, in the program's folder
    bool hasRecord = false;                     // a calibration record before the run
    std::string record;
    // The record cannot be replaced: a folder stands under its name (no earlier record).
    bool recordUnwritable = false;

    std::string ScenarioText() const;
    // Generous: a run that takes longer has hung.
    DWORD TimeLimitMs() const;
    // What a failure message shows to reproduce the machine by hand.
    std::string Describe() const;
};

// `samples` is the folder of the sample files (with its trailing separator);
// a sample that cannot be read is replaced by random text.
MachinePlan RandomMachine(std::uint32_t seed, const std::string& samples);
