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

// The calls of the table the tool made inside another (the stand-in's
// @Nested: from inside DrvCal4Start or DrvCal4Prepare), one a line; "" when none.
std::string NestedCalls(const std::vector<std::string>& journal);

// The record reads after discovery (DrvGetCalBlock) that follow no success
// of a calibration started for that handle (DrvCal4Start answered 1, then an
// end naming it with status 0 and result 1), one a line; "" when none: a
// success reported before its start, or naming no controller, is never taken.
std::string UnstartedSuccessesTaken(const std::vector<std::string>& journal);

// The calibration record a run may leave. Of the successes the driver
// reported, each that names a kept controller and came after its start
// saves the block and table it then delivered, in the order their table
// reads ended (a late end's slow read may end after a later success's); a
// table not delivered is written as the tool's zeroed buffer, since the table
// call's answer means nothing. A success whose block is not delivered leaves
// the record as it was, and so does every success when the record cannot be
// replaced, a repeated report (repeat=1), an end inside DrvCal4Prepare, an end
// that names no kept controller, and a save that outlasts the tool's bound
// (`savesPastBound`, scenario positions). The late end of a calibration the
// run gave up (`givenUp`) may come after the run's outcome, when it saves
// nothing: the record may then be either. `problems` tells of a success that
// the tool never fetched the data for, except such a late end.
struct RecordState {
    bool exists = false;
    std::string bytes;
    bool operator==(const RecordState& other) const { return exists == other.exists && bytes == other.bytes; }
};
struct ExpectedRecord {
    std::vector<RecordState> acceptable;  // the record after the run is one of these
    std::string problems;
};
struct RecordBefore {
    bool exists = false;
    std::string bytes;
    bool unwritable = false;
};
ExpectedRecord RecordAfterRun(const std::vector<std::string>& journal, const RecordBefore& before,
                              const std::vector<int>& givenUp, const std::vector<int>& savesPastBound);
