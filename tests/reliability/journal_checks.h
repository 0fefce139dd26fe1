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

// The calibration record a run must leave: after each success that the
// driver reported, the block and table it then delivered; a success whose
// block or table it did not deliver leaves the record as it was. `problems`
// tells of a success that the tool never fetched the data for.
struct ExpectedRecord {
    bool exists = false;
    std::string bytes;
    std::string problems;
};
ExpectedRecord RecordAfterRun(const std::vector<std::string>& journal, bool existedBefore,
                              const std::string& before);
