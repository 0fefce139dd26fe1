/*
 * Reads the journal of a finished run and turns it into lists, problem texts and the calibration
 * records the run may leave. Lines are told apart by their first word and named fields, and their
 * order in the journal serves as the order of events. Handles are tied to controller positions
 * through the DrvOpen lines, and the checks then follow a handle forward by line index. Nothing is
 * kept between calls: each check scans the journal it is given again.
 */
#include "journal_checks.h"

#include <cstdlib>
#include <map>
#include <set>

#include "simdriver/journal_hex.h"
#include "support/journal_reader.h"

namespace {

// "dev12" gives 12. A path of another form gives 0, which is no controller's position, as they
// count from 1.
int PositionOf(const std::string& path) {
    return path.rfind("dev", 0) == 0 ? std::atoi(path.c_str() + 3) : 0;
}

// The handle each kept controller holds: the last one DrvOpen gave for its
// path before discovery reported the controller kept. A path given a handle
// that an earlier kept controller holds is that controller reported again.
std::map<int, std::string> KeptHandles(const std::vector<std::string>& journal) {
    // A later DrvOpen of the same path overwrites the earlier answer, so 0 followed by a handle
    // leaves the handle.
    std::map<int, std::string> lastOpened, kept;
    std::set<std::string> held;
    for (const std::string& line : journal) {
        const std::string word = FirstWord(line);
        if (word == "DrvOpen") lastOpened[PositionOf(Field(line, "path"))] = ResultOf(line);
        if (word == "@Found" && Field(line, "kept") == "1") {
            const int position = PositionOf(Field(line, "path"));
            if (held.insert(lastOpened[position]).second) kept[position] = lastOpened[position];
        }
    }
    return kept;
}

// The position of the controller each handle DrvOpen gave belongs to: the
// first path it was given for while it is open (@SharedHandle marks a
// handle given again to another path).
std::map<std::string, int> PositionsOfHandles(const std::vector<std::string>& journal) {
    std::map<std::string, int> positions;
    // The mark comes before the DrvOpen line it speaks of, so it is held until that line and
    // cleared there, whatever the call answered.
    bool sharedNext = false;
    for (const std::string& line : journal) {
        const std::string word = FirstWord(line);
        if (word == "@SharedHandle") sharedNext = true;
        if (word != "DrvOpen") continue;
        if (!sharedNext && ResultOf(line) != "0" && ResultOf(line) != "-1")
            positions[ResultOf(line)] = PositionOf(Field(line, "path"));
        sharedNext = false;
    }
    return positions;
}

// Goes by the reported numbers and not by the kind of ending. It does not look at `inside` or
// `repeat`; callers must test those themselves.
bool IsSuccess(const std::string& line) {
    return FirstWord(line) == "@CalDone" && Field(line, "status") == "0" && Field(line, "result") == "1" &&
           Field(line, "report") == "info";
}

// The first line at or after `from` of operation `word` for handle `h`.
size_t Find(const std::vector<std::string>& journal, size_t from, const std::string& word, const std::string& h) {
    for (size_t i = from; i < journal.size(); ++i)
        if (FirstWord(journal[i]) == word && Field(journal[i], "h") == h) return i;
    // The journal's size means not found; callers must compare before they use it as an index.
    return journal.size();
}

}  // namespace

std::vector<int> KeptControllers(const std::vector<std::string>& journal) {
    std::vector<int> kept;
    // The map is ordered by position, so the list comes out ascending.
    for (const auto& entry : KeptHandles(journal)) kept.push_back(entry.first);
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
        // This also catches a missing DrvSetSettings: firstStart is at most the journal's size,
        // which is what Find gives then. The index in the branch below is thus in range.
        if (at >= firstStart)
            problems += who + ": no DrvSetSettings before the first calibration starts\n";
        else if (Field(journal[at], "map") != map)
            problems += who + ": mapped to " + Field(journal[at], "map") + ", not " + map + "\n";
    }
    return problems;
}

std::vector<std::string> SequencerCalls(const std::vector<std::string>& journal) {
    // Starts after the last @Found, so that discovery's own calls of the same functions are left
    // out. With no @Found the whole journal is read.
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
        // A handle that belongs to no path is shown as it is, so that the call stands out in a
        // comparison instead of vanishing.
        const std::string call =
            word + " " + (it != positions.end() ? "dev" + std::to_string(it->second) : "h=" + Field(journal[i], "h"));
        // Compared with the last call listed, not the last journal line, so unrelated lines in
        // between do not split a run of questions.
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

std::string NestedCalls(const std::vector<std::string>& journal) {
    std::string lines;
    for (const std::string& line : journal)
        if (FirstWord(line) == "@Nested") lines += line + "\n";
    return lines;
}

std::string UnstartedSuccessesTaken(const std::vector<std::string>& journal) {
    size_t afterDiscovery = 0;
    for (size_t i = 0; i < journal.size(); ++i)
        if (FirstWord(journal[i]) == "@Found") afterDiscovery = i + 1;
    std::set<std::string> started, succeeded;  // handles
    std::string problems;
    for (size_t i = afterDiscovery; i < journal.size(); ++i) {
        const std::string& line = journal[i];
        const std::string word = FirstWord(line);
        if (word == "DrvCal4Start" && ResultOf(line) == "1") started.insert(Field(line, "h"));
        // Order matters: the start must already have been seen when the end arrives, so an end
        // reported before it does not count.
        if (IsSuccess(line) && Field(line, "inside").empty() && started.count(Field(line, "infoHandle")))
            succeeded.insert(Field(line, "infoHandle"));
        if (word == "DrvGetCalBlock" && !succeeded.count(Field(line, "h")))
            problems += "a record read with no success of a started calibration: " + line + "\n";
    }
    return problems;
}

namespace {

// One way the record may stand, and the table read of the save that made it.
struct RecordSoFar {
    RecordState state;
    // Index of the save's DrvGetCalTable line; the journal's size stands for the record from
    // before the run.
    size_t savedAt;
};

}  // namespace

ExpectedRecord RecordAfterRun(const std::vector<std::string>& journal, const RecordBefore& before,
                              const std::vector<int>& givenUp, const std::vector<int>& savesPastBound) {
    ExpectedRecord record;
    const std::map<int, std::string> handles = KeptHandles(journal);
    std::set<std::string> keptHandles, givenUpHandles, slowSaveHandles;
    for (const auto& entry : handles) keptHandles.insert(entry.second);
    // A predicted position that the journal does not show as kept has no handle, and `at` would
    // throw for it.
    for (int position : givenUp)
        if (handles.count(position)) givenUpHandles.insert(handles.at(position));
    for (int position : savesPastBound)
        if (handles.count(position)) slowSaveHandles.insert(handles.at(position));
    // All the states the record may be in are carried along, beginning with the one before the
    // run; each success then replaces or adds to them.
    std::vector<RecordSoFar> ways = {{{before.exists, before.bytes}, journal.size()}};
    for (size_t i = 0; i < journal.size(); ++i) {
        const std::string& line = journal[i];
        if (!IsSuccess(line) || Field(line, "repeat") == "1" || !Field(line, "inside").empty()) continue;
        const std::string h = Field(line, "infoHandle");
        if (!keptHandles.count(h) || slowSaveHandles.count(h)) continue;  // saves nothing
        const size_t block = Find(journal, i + 1, "DrvGetCalBlock", h);
        if (block == journal.size()) {
            if (!givenUpHandles.count(h)) record.problems += "no DrvGetCalBlock after the success of h=" + h + "\n";
            continue;
        }
        if (ResultOf(journal[block]) != "1") continue;  // nothing delivered: the old record stays
        const size_t table = Find(journal, block + 1, "DrvGetCalTable", h);
        if (table == journal.size()) {
            if (!givenUpHandles.count(h)) record.problems += "no DrvGetCalTable after the success of h=" + h + "\n";
            continue;
        }
        // Tested only after the fetches, so a block or table never asked for is reported even when
        // nothing can be saved.
        if (before.unwritable) continue;
        const std::string tableData = Field(journal[table], "data");
        const RecordState saved = {true, FromHex(Field(journal[block], "data")) +
                                             (tableData.empty() ? std::string(232, '\0') : FromHex(tableData))};
        std::vector<RecordSoFar> next;
        for (const RecordSoFar& way : ways) {
            // The save follows the table read; saves of two threads land in that order.
            const bool lands = way.savedAt == journal.size() || table > way.savedAt;
            if (givenUpHandles.count(h) || !lands) next.push_back(way);  // a late end may save nothing
            if (lands) next.push_back({saved, table});
        }
        ways = next;
    }
    for (const RecordSoFar& way : ways) {
        // Different ways can end in equal bytes; by now the line of the save no longer matters, so
        // equal states are listed once.
        bool known = false;
        for (const RecordState& state : record.acceptable) known = known || state == way.state;
        if (!known) record.acceptable.push_back(way.state);
    }
    return record;
}
