// Checks of a whole run that read the stand-in driver's journal (lines
// without their stamps, as SimTest::Journal gives them). The controllers are
// at paths dev1 .. devN.
#pragma once

#include <string>
#include <vector>

// The scenario positions of the controllers that discovery kept, in order.
std::vector<int> KeptControllers(const std::vector<std::string>& journal);

// What is wrong with the mapping, or "" when nothing: every kept controller's
// settings are written, with `map` as its mapping rectangle ("l,t,r,b"),
// before the first calibration starts.
std::string MappingProblems(const std::vector<std::string>& journal, const std::string& map);

// The sequencer's calls after discovery, as ExpectedRun::calls gives them:
// "DrvIsBusy dev3" and so on, for DrvIsBusy, DrvGetCalRequest, DrvCal4Prepare
// and DrvCal4Start, with a run of DrvIsBusy calls of one controller said once.
std::vector<std::string> SequencerCalls(const std::vector<std::string>& journal);

// The journal's lines that show a handle closed while its table was still
// being read (the stand-in's @CloseDuringRead), one a line; "" when none.
std::string ClosesDuringReads(const std::vector<std::string>& journal);

// The calibration record a run must leave: of the successes that the driver
// reported, the last whose table read ended (a late end's slow read may end
// after a later success's), the block and table it then delivered for the
// controller the end belongs to (the one its record names, else the one whose
// calibration it ended) (a table not
// delivered is written as the tool's zeroed buffer, since the table call's
// answer means nothing); a success whose block it did not deliver leaves the
// record as it was, and so does every success when the record cannot be
// replaced; a repeated report (repeat=1) saves nothing. `problems` tells of a success that the tool never fetched the
// data for, except the late end of a calibration the run gave up
// (`givenUp`, scenario positions), which may come too late for it.
struct ExpectedRecord {
    bool exists = false;
    std::string bytes;
    std::string problems;
};
struct RecordBefore {
    bool exists = false;
    std::string bytes;
    bool unwritable = false;
};
ExpectedRecord RecordAfterRun(const std::vector<std::string>& journal, const RecordBefore& before,
                              const std::vector<int>& givenUp);
