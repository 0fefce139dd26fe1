// The scenario of the stand-in driver library: which controllers the simulated
// machine has and how each of them behaves.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "sensor.h"

enum class CompletionMode { Inline, Posted, Worker };

// How one calibration ends. Cancel is what Escape does in the window; Silent
// accepts the start but shows no window and never reports; Late shows no
// window either and reports a success from a thread of its own, late; Stay
// shows its window, takes no touch and never reports.
enum class EndingKind { Success, Fail, NullInfo, NoReport, Cancel, Silent, Late, Stay, Crash };

// The context a callback is given: the one the caller gave, none, or
// another (an address that is nobody's, so that following it crashes).
enum class ContextKind { Given, Null, Other };

// An end DrvCal4Prepare reports before it returns, before any calibration ran.
enum class PrepareEnd { None, Failure, Success };

struct Ending {
    EndingKind kind = EndingKind::Success;
    int status = 0;
    int result = 1;
};

// Status codes the stand-in reports for the calibrations that do not succeed.
const int kStatusFailed = 1;
const int kStatusCancelled = 2;
const int kStatusTimeout = 3;
const int kStatusFitRejected = 4;

struct TouchOffset {
    int dx = 0;
    int dy = 0;
};

// A simulated controller's configuration, as its scenario section gives it.
struct SimControllerConfig {
    int index = 0;                              // 1-based position in the scenario
    std::string path;
    std::vector<std::string> openResults;       // "auto" = a fresh handle; last one repeats
    std::string firmware;
    std::string type;
    std::string deviceName;
    bool fillTexts = false;                     // texts fill their whole buffer, no NUL
    bool scribbleOnFailure = false;             // a failing block read leaves 0xEE bytes behind
    std::vector<int> calRequests;               // answers of DrvGetCalRequest; last repeats
    std::vector<int> busy;                      // answers of DrvIsBusy; last repeats
    int busyForMs = 0;                          // busy from the first DrvIsBusy for this long
    int busyCallMs = 0;                         // each DrvIsBusy takes this long to answer
    int calTableAnswer = 1;                     // what a DrvGetCalTable that fills the table returns
    int calTableMs = 0;                         // each DrvGetCalTable takes this long
    int closeMs = 0;                            // each DrvClose of an open handle takes this long
    bool namesOtherHandle = false;              // the completion's record carries doneHandle
    std::int32_t doneHandle = 0;                //   instead of the controller's handle
    int lateEndMs = 0;                          // Ending=late reports this long after the start
    int stayMs = 0;                             // Ending=stay closes its window after this long; 0 = never
    int repeatEndMs = 0;                        // the completion is called again this long after; 0 = never
    PrepareEnd endInPrepare = PrepareEnd::None; // DrvCal4Prepare reports an end before it returns
    bool endInPrepareFromWorker = false;        //   from a thread of its own, which it waits for
    int windowLateMs = 0;                       // the window comes this long after DrvCal4Start, from a thread
    bool quitOnClose = false;                   // destroying the window posts a quit request to its thread
    ContextKind context = ContextKind::Given;   // what the completion is given as context
    std::set<std::string> fail;                 // operations that return 0
    std::set<std::string> failAfterCalibration; // ... once a calibration has ended
    std::vector<Ending> endings;                // one per started calibration; last repeats
    CompletionMode completion = CompletionMode::Posted;
    int delayMs = 50;                           // before each automatic touch
    int pumpAfterEndMs = 0;                     // a loose loop after the completion returns
    int closeAfterEndMs = 0;                    // the window outlives the completion this long
    bool manual = false;                        // wait for real touches instead
    int timeoutMs = 0;                          // 0 = no timeout
    double maxResidualPx = 16.0;                // a worse fit is rejected
    std::vector<TouchOffset> touchOffsets;      // automatic touch k lands this far off
    SensorModel sensor;                         // raw coordinate space and distortion
    int jitterPx = 0;                           // automatic touches land this far off at most
};

struct Scenario {
    std::vector<SimControllerConfig> controllers;
    ContextKind enumContext = ContextKind::Given;  // what the enumeration callback is given
    int openErrno = 0;                             // the file could not be read: why
};

// Reads a scenario file; an unreadable file gives a scenario with no
// controller, and its errno.
Scenario LoadScenarioFile(const char* path);
// The built-in machine: two controllers that ask for calibration and are
// touched automatically.
Scenario DefaultScenario();

std::vector<std::string> SplitList(const std::string& text);
// The nth item (from 0) of a scenario's list, whose last item repeats; the
// list is never empty.
template <typename T>
const T& NthOrLast(const std::vector<T>& items, int n) {
    return items[n >= 0 && static_cast<size_t>(n) < items.size() ? static_cast<size_t>(n) : items.size() - 1];
}
// The context a callback is given instead of `given`.
void* ContextFor(ContextKind kind, void* given);
// "dx:dy" items of a list; a missing or malformed part is 0.
std::vector<TouchOffset> ParseOffsets(const std::string& text);
