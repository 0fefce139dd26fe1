// Whether a whole run had two calibrations under way at once, read from the
// stand-in driver's journal (lines without their stamps, as SimTest::Journal
// gives them).
#pragma once

#include <string>
#include <vector>

// What shows two calibrations under way at once, or "" when nothing: a
// DrvCal4Prepare or DrvCal4Start of one controller between the
// DrvCal4Start of another and its end (its first @CalDone). A calibration
// the run gave up (`givenUp`, handles) ends at the next one's start.
std::string OverlappingCalibrations(const std::vector<std::string>& journal,
                                    const std::vector<std::string>& givenUp = {});

