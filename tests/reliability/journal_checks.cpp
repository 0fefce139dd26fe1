#include "journal_checks.h"

#include <cstdlib>
#include <map>
#include <set>

#include "simdriver/journal_hex.h"
#include "support/journal_reader.h"

namespace {

int PositionOf(const std::string& path) {
    return path.rfind("dev", 0) == 0 ? std::atoi(path.c_str() + 3) : 0;
}

// The handle each kept controller holds: the last one DrvOpen gave for its
// path before discovery reported the controller kept.
std::map<int, std::string> KeptHandles(const std::vector<std::string>& journal) {
    std::map<int, std::string> lastOpened, kept;
    for (const std::string& line : journal) {
        const std::string word = FirstWord(line);
        if (word == "DrvOpen") lastOpened[PositionOf(Field(line, "path"))] = ResultOf(line);
        if (word == "@Found" && Field(line, "kept") == "1") {
            const int position = PositionOf(Field(line, "path"));
            kept[position] = lastOpened[position];
        }
    }
    return kept;
}

// The position of the controller each handle DrvOpen gave belongs to.
std::map<std::string, int> PositionsOfHandles(const std::vector<std::string>& journal) {
    std::map<std::string, int> positions;
    for (const std::string& line : journal)
        if (FirstWord(line) == "DrvOpen" && ResultOf(line) != "0" && ResultOf(line) != "-1")
            positions[ResultOf(line)] = PositionOf(Field(line, "path"));
    return positions;
}

// The first line at or after `from` of operation `word` for handle `h`.
size_t Find(const std::vector<std::string>& journal, size_t from, const std::string& word, const std::string& h) {
    for (size_t i = from; i < journal.size(); ++i)
        if (FirstWord(journal[i]) == word && Field(journal[i], "h") == h) return i;
    return journal.size();
}

}  // namespace

std::vector<int> KeptControllers(const std::vector<std::string>& journal) {
    std::vector<int> kept;
    for (const std::string& line : journal)
        if (FirstWord(line) == "@Found" && Field(line, "kept") == "1") kept.push_back(PositionOf(Field(line, "path")));
    return kept;
}

std::string MappingProblems(const std::vector<std::string>& journal, const std::string& map) {
    size_t firstStart = journal.size();
    for (size_t i = 0; i < journal.size() && firstStart == journal.size(); ++i)
        if (FirstWord(journal[i]) == "DrvCal4Start") firstStart = i;
    std::string problems;
    for (const auto& entry : KeptHandles(journal)) {
        const std::string who = "dev" + std::to_string(entry.first) + " (h=" + entry.second + ")";
        const size_t at = Find(journal, 0, "DrvSetSettings", entry.second);
        if (at >= firstStart)
            problems += who + ": no DrvSetSettings before the first calibration starts\n";
        else if (Field(journal[at], "map") != map)
            problems += who + ": mapped to " + Field(journal[at], "map") + ", not " + map + "\n";
    }
    return problems;
}

std::vector<std::string> SequencerCalls(const std::vector<std::string>& journal) {
    size_t afterDiscovery = 0;
    for (size_t i = 0; i < journal.size(); ++i)
        if (FirstWord(journal[i]) == "@Found") afterDiscovery = i + 1;
    const std::map<std::string, int> positions = PositionsOfHandles(journal);
    std::vector<std::string> calls;
    for (size_t i = afterDiscovery; i < journal.size(); ++i) {
        const std::string word = FirstWord(journal[i]);
        if (word != "DrvIsBusy" && word != "DrvGetCalRequest" && word != "DrvCal4Prepare" && word != "DrvCal4Start")
            continue;
        const auto it = positions.find(Field(journal[i], "h"));
        const std::string call =
            word + " " + (it != positions.end() ? "dev" + std::to_string(it->second) : "h=" + Field(journal[i], "h"));
        if (word == "DrvIsBusy" && !calls.empty() && calls.back() == call) continue;
        calls.push_back(call);
    }
    return calls;
}

std::string ClosesDuringReads(const std::vector<std::string>& journal) {
    std::string lines;
    for (const std::string& line : journal)
        if (FirstWord(line) == "@CloseDuringRead") lines += line + "\n";
    return lines;
}

ExpectedRecord RecordAfterRun(const std::vector<std::string>& journal, const RecordBefore& before,
                              const std::vector<int>& givenUp) {
    ExpectedRecord record;
    record.exists = before.exists;
    record.bytes = before.bytes;
    const std::map<int, std::string> handles = KeptHandles(journal);
    std::set<std::string> givenUpHandles;
    for (int position : givenUp)
        if (handles.count(position)) givenUpHandles.insert(handles.at(position));
    size_t savedAt = journal.size();  // the table read of the record saved last
    for (size_t i = 0; i < journal.size(); ++i) {
        const std::string& line = journal[i];
        if (FirstWord(line) != "@CalDone" || Field(line, "status") != "0" || Field(line, "result") != "1" ||
            Field(line, "report") != "info" || Field(line, "repeat") == "1")
            continue;
        // The data is read from the controller the end belongs to: the one
        // its record names, or else the one whose calibration it ended.
        const std::string named = Field(line, "infoHandle");
        bool namesAController = false;
        for (const auto& entry : handles) namesAController = namesAController || entry.second == named;
        const std::string h = namesAController ? named : Field(line, "h");
        const size_t block = Find(journal, i + 1, "DrvGetCalBlock", h);
        if (block == journal.size()) {
            if (!givenUpHandles.count(Field(line, "h")))
                record.problems += "no DrvGetCalBlock after the success of h=" + h + "\n";
            continue;
        }
        if (ResultOf(journal[block]) != "1") continue;  // nothing delivered: the old record stays
        const size_t table = Find(journal, block + 1, "DrvGetCalTable", h);
        if (table == journal.size()) {
            record.problems += "no DrvGetCalTable after the success of h=" + h + "\n";
            continue;
        }
        if (before.unwritable || (savedAt != journal.size() && table < savedAt)) continue;
        // The save follows the table read; saves of two threads land in that order.
        savedAt = table;
        const std::string tableData = Field(journal[table], "data");
        record.exists = true;
        record.bytes = FromHex(Field(journal[block], "data")) +
                       (tableData.empty() ? std::string(232, '\0') : FromHex(tableData));
    }
    return record;
}
