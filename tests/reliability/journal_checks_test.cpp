// The random runs' journal checks on small hand-made journals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "journal_checks.h"
#include "simdriver/journal_hex.h"

namespace {

// Feeds small hand-written journals to UnstartedSuccessesTaken, RecordAfterRun and NestedCalls and
// compares their answers with fixed expectations. Journals begin with the same discovery lines, to
// which a case may append its own calibration lines, so line order stands for the order of events.
// The tests share only constants, and no driver is called.
const std::string kBlock(32, '\x11');
const std::string kTable(232, '\x22');

// Discovery of dev1 (h=256) and dev2 (h=257), both kept.
std::vector<std::string> Discovered() {
    // The block read here is filled with 0x01, unlike kBlock's 0x11, so a record wrongly built
    // from discovery's read would not match the expected one.
    return {"DrvOpen path=dev1 -> 256", "DrvGetCalBlock h=256 -> 1 data=" + ToHex(std::string(32, '\x01')),
            "@Found path=dev1 kept=1",  "DrvOpen path=dev2 -> 257",
            "@Found path=dev2 kept=1"};
}

// Takes the journal by value, so the additions go to a copy, after the discovery lines.
std::vector<std::string> With(std::vector<std::string> journal, const std::vector<std::string>& more) {
    journal.insert(journal.end(), more.begin(), more.end());
    return journal;
}

const std::string kStart = "DrvCal4Start h=256 token=1 -> 1";
// Must stay below kBlock and kTable: namespace-scope objects in one file are initialized in order
// of definition, and ToHex needs both strings filled.
const std::string kSaved[] = {"DrvGetCalBlock h=256 -> 1 data=" + ToHex(kBlock),
                              "DrvGetCalTable h=256 -> 1 data=" + ToHex(kTable)};

}  // namespace

// Each row compares one flag with whether any violation is returned. The Prepare row has no
// DrvCal4Start line, so its reads count as forbidden; the last row shows that discovery's own
// block read does not.
TEST(JournalChecks, ARecordIsReadOnlyAfterANamedSuccessOfACalibrationThatStarted) {
    const struct {
        const char* what;
        std::vector<std::string> journal;
        bool taken;  // a record read that the rules forbid
    } cases[] = {
        {"a named success after its start",
         With(Discovered(), {kStart, "@CalDone h=256 status=0 result=1 report=info thread=caller infoHandle=256",
                             kSaved[0], kSaved[1]}),
         false},
        {"a success inside DrvCal4Prepare",
         With(Discovered(), {"@CalDone h=256 status=0 result=1 report=info thread=worker infoHandle=256 "
                             "inside=DrvCal4Prepare",
                             "DrvCal4Prepare h=256 arg=0 ctx=0x1 -> 1", kSaved[0], kSaved[1]}),
         true},
        {"a success that names handle 0",
         With(Discovered(), {kStart, "@CalDone h=256 status=0 result=1 report=info thread=caller infoHandle=0",
                             kSaved[0], kSaved[1]}),
         true},
        {"a success of another controller",
         With(Discovered(), {kStart, "@CalDone h=256 status=0 result=1 report=info thread=caller infoHandle=257",
                             kSaved[0], kSaved[1]}),
         true},
        {"nothing after discovery", Discovered(), false},
    };
    for (const auto& c : cases) EXPECT_EQ(c.taken, !UnstartedSuccessesTaken(c.journal).empty()) << c.what;
}

TEST(JournalChecks, TheRecordComesOnlyFromASuccessThatMaySaveIt) {
    RecordBefore before;
    before.exists = true;
    before.bytes = "an earlier record";
    // A fresh record is the block followed by the table, 32 + 232 = 264 bytes; the earlier one is
    // the state before the run, unchanged.
    const RecordState earlier = {true, before.bytes}, fresh = {true, kBlock + kTable};
    const std::string named = "@CalDone h=256 status=0 result=1 report=info thread=caller infoHandle=256";
    const struct {
        const char* what;
        std::vector<std::string> journal;
        // A 1 in either list marks the journal's single started calibration.
        std::vector<int> givenUp, savesPastBound;
        // Compared as a vector, so order counts: the earlier record stands before the fresh one.
        std::vector<RecordState> acceptable;
    } cases[] = {
        {"a named success saves", With(Discovered(), {kStart, named, kSaved[0], kSaved[1]}), {}, {}, {fresh}},
        {"an end naming handle 0 saves nothing",
         With(Discovered(), {kStart, "@CalDone h=256 status=0 result=1 report=info thread=caller infoHandle=0",
                             kSaved[0], kSaved[1]}),
         {}, {}, {earlier}},
        {"a save past the bound writes nothing", With(Discovered(), {kStart, named, kSaved[0], kSaved[1]}), {}, {1},
         {earlier}},
        {"a given-up calibration's late end may come after the outcome",
         With(Discovered(), {kStart, named, kSaved[0], kSaved[1]}), {1}, {}, {earlier, fresh}},
        {"a block not delivered leaves the record",
         With(Discovered(), {kStart, named, "DrvGetCalBlock h=256 -> 0", kSaved[1]}), {}, {}, {earlier}},
    };
    for (const auto& c : cases) {
        const ExpectedRecord record = RecordAfterRun(c.journal, before, c.givenUp, c.savesPastBound);
        // Checked apart from the states, so that a right outcome cannot hide a reported problem.
        EXPECT_EQ("", record.problems) << c.what;
        EXPECT_EQ(c.acceptable, record.acceptable) << c.what;
    }
}

TEST(JournalChecks, TellsOfCallsMadeInsideAnother) {
    EXPECT_EQ("", NestedCalls(Discovered()));
    // The marker line comes back whole with a newline added, while the ordinary calls around it
    // add nothing.
    EXPECT_EQ("@Nested call=DrvIsBusy inside=DrvCal4Start\n",
              NestedCalls(With(Discovered(), {kStart, "@Nested call=DrvIsBusy inside=DrvCal4Start"})));
}
