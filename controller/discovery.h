// Controller discovery: each controller the driver library reports is opened,
// started and queried into the controller list; one that cannot be opened or
// fails a start-up step leaves no trace in it.
#pragma once

#include <vector>

#include "classlib/cstring.h"
#include "driver_types.h"
#include "touch_controller.h"

namespace controller {

// A controller the driver library reported that discovery dropped: its
// device path and the step that failed, for the run's status.
struct DroppedController {
    CString devicePath;
    const char* failedStep;
};

// Lets the driver library enumerate the attached controllers into the tail of
// `controllers`, each through OnControllerFound; the caller guards the list.
// Returns how many controllers the library reported, kept or not, each once
// (a handle it gave for two paths is one controller): a controller dropped
// at discovery leaves the job undone. Each one dropped is added to `dropped`
// (when given), unless memory runs out for it.
int EnumerateControllers(CControllerList& controllers, std::vector<DroppedController>* dropped = nullptr);

// What became of a controller the library reported.
enum FoundControllerFate {
    kFoundDropped,        // it cannot be opened, or failed a start-up step
    kFoundKept,           // it opened, passed every step and joined the list
    kFoundReportedAgain,  // its handle is one the list holds for another path: the same controller
};

// Adds the controller at `devicePath` to the tail of `controllers` when it
// opens and passes every start-up step, with its calibration request
// recorded; one dropped gives the step that failed in `failedStep` (when
// given). Nothing unwinds from here, not even running out of memory, since
// the driver library calls it.
FoundControllerFate AddFoundController(CControllerList& controllers, const char* devicePath,
                                       const char** failedStep = nullptr);
// Deletes every controller of the list (each closes its handle) and empties it.
void DeleteControllers(CControllerList& controllers);

}  // namespace controller
