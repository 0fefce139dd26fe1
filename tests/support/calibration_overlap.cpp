#include "calibration_overlap.h"

#include <set>

#include "journal_reader.h"

std::string OverlappingCalibrations(const std::vector<std::string>& journal, const std::vector<std::string>& givenUp) {
    const std::set<std::string> abandoned(givenUp.begin(), givenUp.end());
    std::string problems;
    std::string underWay;  // the handle whose calibration was started and has not ended
    for (const std::string& line : journal) {
        const std::string word = FirstWord(line);
        const std::string h = Field(line, "h");
        if (word == "DrvCal4Prepare" || word == "DrvCal4Start") {
            if (!underWay.empty() && h != underWay) {
                if (abandoned.count(underWay) == 0)
                    problems += line + " while h=" + underWay + " is under way\n";
                underWay.clear();
            }
            if (word == "DrvCal4Start" && ResultOf(line) == "1") underWay = h;
        } else if (word == "@CalDone" && h == underWay) {
            underWay.clear();
        }
    }
    return problems;
}

