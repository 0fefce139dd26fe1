// Whole runs of bremtide.exe on seeded random machines: random controllers
// of the stand-in driver (some lingering in a loop of their own after a
// completion, some whose window outlives the completion, some busy for a
// while or for good, some slow to answer DrvIsBusy or to deliver the table,
// some whose table call answers 0 or whose completion names handle 0, some
// that accept a start and then never report, or report late, report twice,
// report from inside DrvCal4Prepare (a failure or a success, on any
// thread), show their window late or keep it up without an end, post a quit
// when it closes, hand over a context that is not the tool's, share one
// handle between two paths, or take longer to deliver the table than the
// tool waits for a save), random
// registry states, random or missing language and appearance files, a random
// earlier calibration record or one that cannot be replaced. Every run must
// end with exit code 0 in bounded time, close every handle it opened exactly
// once and never while a completion still reads its table, never call the
// driver with handle -1, map every controller before the first calibration,
// never have two calibrations under way at once, make no library call
// inside another, never take a success that was not started or names no
// controller,
// make the sequencer's calls the rules give (expected_run.h), leave the
// record of the last success whose block the driver delivered (or the old
// one) and no temporary file of its own, and remove its run-once value only
// when the job was done.
//   BREMTIDE_RANDOM_SEEDS="1-500" or "3,17,40-49" picks the seeds (default 1-36).
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "expected_run.h"
#include "journal_checks.h"
#include "random_machine.h"
#include "support/calibration_overlap.h"
#include "simdriver/journal_hex.h"
#include "support/machine_registry.h"
#include "support/utility_window.h"
#include "support/whole_run_fixture.h"

namespace {

const char kDefaultSeeds[] = "1-36";
// The tool's temporary record files, beside the record.
const char kTemporaryRecords[] = "C:\\Windows\\qlc*.tmp";
const char* const kSettingNames[] = {"LanguageID", "Window", "MagicNo"};

std::vector<std::uint32_t> SeedsFromEnvironment() {
    const char* text = std::getenv("BREMTIDE_RANDOM_SEEDS");
    const std::string config = text != nullptr && *text != '\0' ? text : kDefaultSeeds;
    std::vector<std::uint32_t> seeds;
    size_t at = 0;
    while (at < config.size()) {
        const size_t comma = config.find(',', at);
        const std::string item = config.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        const size_t dash = item.find('-');
        const unsigned long first = std::strtoul(item.c_str(), nullptr, 10);
        const unsigned long last = dash == std::string::npos ? first : std::strtoul(item.c_str() + dash + 1, nullptr, 10);
        for (unsigned long seed = first; seed <= last; ++seed) seeds.push_back(static_cast<std::uint32_t>(seed));
        if (comma == std::string::npos) break;
        at = comma + 1;
    }
    return seeds;
}

std::string SeedName(const ::testing::TestParamInfo<std::uint32_t>& info) {
    return "seed_" + std::to_string(info.param);
}

std::string SamplesFolder() { return std::string(BREMTIDE_SAMPLES_DIR) + "/"; }

// The number the tool reads from a stored value: its first bytes, little
// endian, when it has at most four; the default 0 otherwise.
DWORD AsTheToolReadsIt(const StoredValue& v) {
    if (!v.present || v.data.size() > 4) return 0;
    DWORD number = 0;
    for (size_t i = 0; i < v.data.size(); ++i) number |= static_cast<DWORD>(static_cast<unsigned char>(v.data[i])) << (8 * i);
    return number;
}

std::string DesktopMap() {
    const int left = GetSystemMetrics(SM_XVIRTUALSCREEN), top = GetSystemMetrics(SM_YVIRTUALSCREEN);
    return std::to_string(left) + "," + std::to_string(top) + "," +
           std::to_string(left + GetSystemMetrics(SM_CXVIRTUALSCREEN)) + "," +
           std::to_string(top + GetSystemMetrics(SM_CYVIRTUALSCREEN));
}

// The names of the files matching `pattern` (with wildcards), one a line.
std::string FilesMatching(const char* pattern) {
    std::string names;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(pattern, &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        names += std::string(found.cFileName) + "\n";
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return names;
}

void DeleteTemporaryRecords() {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(kTemporaryRecords, &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        DeleteFileA((std::string("C:\\Windows\\") + found.cFileName).c_str());
    } while (FindNextFileA(search, &found));
    FindClose(search);
}

bool IsFolder(const char* path) {
    const DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

StoredValue ReadSetting(const char* name) {
    StoredValue v;
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSettingsKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return v;
    char data[256] = {};
    DWORD size = sizeof data;
    v.present = RegQueryValueExA(key, name, nullptr, &v.type, reinterpret_cast<BYTE*>(data), &size) == ERROR_SUCCESS;
    if (v.present) v.data.assign(data, size);
    RegCloseKey(key);
    return v;
}

// The handles discovery kept for the controllers at `positions`.
std::vector<std::string> GivenUpHandles(const std::vector<std::string>& journal, const std::vector<int>& positions) {
    std::map<std::string, std::string> lastOpened;
    std::vector<std::string> handles;
    for (const std::string& line : journal) {
        const std::string word = FirstWord(line);
        if (word == "DrvOpen") lastOpened[Field(line, "path")] = ResultOf(line);
        if (word != "@Found" || Field(line, "kept") != "1") continue;
        for (int position : positions)
            if (Field(line, "path") == "dev" + std::to_string(position)) handles.push_back(lastOpened[Field(line, "path")]);
    }
    return handles;
}

class RandomRun : public WholeRunTest, public ::testing::WithParamInterface<std::uint32_t> {
protected:
    void TearDown() override {
        m_utility.reset();
        DeleteSettingsKey();
        RemoveDirectoryA(kRecordPath);  // an unwritable record's folder
        DeleteTemporaryRecords();
        WholeRunTest::TearDown();
    }

    // The registry, the files, the record and the scenario of the machine.
    void Prepare(MachinePlan& plan) {
        if (plan.utilityRunning) {
            m_utility = std::make_unique<UtilityWindow>(static_cast<LONG>(plan.utilityMagic));
            ASSERT_NE(0u, m_utility->Handle());
            plan.window.data = DwordBytes(m_utility->Handle());
        }
        if (plan.settingsKey) {
            HKEY key;
            ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, kSettingsKey, 0, nullptr, 0, KEY_ALL_ACCESS,
                                                     nullptr, &key, nullptr));
            const StoredValue* values[] = {&plan.language, &plan.window, &plan.magicNo};
            for (int i = 0; i < 3; ++i)
                if (values[i]->present)
                    RegSetValueExA(key, kSettingNames[i], 0, values[i]->type,
                                   reinterpret_cast<const BYTE*>(values[i]->data.data()),
                                   static_cast<DWORD>(values[i]->data.size()));
            RegCloseKey(key);
        }
        for (const auto& file : plan.files) {
            ASSERT_TRUE(WriteWholeFile(m_dir + file.first, file.second)) << file.first;
        }
        if (plan.hasRecord) {
            ASSERT_TRUE(WriteWholeFile(kRecordPath, plan.record));
        }
        // A folder under the record's name: MoveFileEx cannot replace it (a
        // read-only file it replaces under Wine).
        if (plan.recordUnwritable) {
            ASSERT_TRUE(CreateDirectoryA(kRecordPath, nullptr));
        }
        DeleteTemporaryRecords();  // what an earlier failed run left must not count against this one
        UseScenario(plan.ScenarioText());
    }

    // Whether the run must stop at its single-instance check: Window names a
    // live window whose user data is MagicNo. A MagicNo of 0 never counts:
    // any window without user data would carry it.
    static bool UtilitySeenRunning(const MachinePlan& plan) {
        if (!plan.settingsKey) return false;
        const DWORD magic = AsTheToolReadsIt(plan.magicNo);
        HWND window = reinterpret_cast<HWND>(static_cast<UINT_PTR>(AsTheToolReadsIt(plan.window)));
        return magic != 0 && IsWindow(window) && static_cast<DWORD>(GetWindowLongA(window, GWL_USERDATA)) == magic;
    }

    // Values stored before the run stay as they were; missing ones are created as REG_DWORD 0.
    static void ExpectSettingsAfterRun(const MachinePlan& plan) {
        const StoredValue* before[] = {&plan.language, &plan.window, &plan.magicNo};
        for (int i = 0; i < 3; ++i) {
            const StoredValue after = ReadSetting(kSettingNames[i]);
            const bool stored = plan.settingsKey && before[i]->present;
            EXPECT_TRUE(after.present) << kSettingNames[i];
            EXPECT_EQ(stored ? before[i]->type : static_cast<DWORD>(REG_DWORD), after.type) << kSettingNames[i];
            EXPECT_EQ(ToHex(stored ? before[i]->data : DwordBytes(0)), ToHex(after.data)) << kSettingNames[i];
        }
    }

    std::unique_ptr<UtilityWindow> m_utility;
};

TEST_P(RandomRun, EndsCleanly) {
    MachinePlan plan = RandomMachine(GetParam(), SamplesFolder());
    ASSERT_NO_FATAL_FAILURE(Prepare(plan));
    SCOPED_TRACE(plan.Describe());
    const bool stopsAtOnce = UtilitySeenRunning(plan);
    const ExpectedRun expected = ExpectRun(plan);

    const RunResult run = RunBremtide(plan.TimeLimitMs());
    ASSERT_TRUE(run.finished) << "still running after " << plan.TimeLimitMs() << " ms";
    EXPECT_EQ(0u, run.exitCode);

    const std::vector<std::string> journal = Journal();
    EXPECT_EQ("", HandleProblems());
    if (stopsAtOnce) {
        EXPECT_TRUE(journal.empty()) << "the driver library was called beside the running utility";
        EXPECT_TRUE(RunOnceValueExists());
    } else {
        EXPECT_EQ(expected.kept, KeptControllers(journal));
        EXPECT_EQ("", MappingProblems(journal, DesktopMap()));
        if (!expected.timingDecides) {
            EXPECT_EQ(expected.calls, SequencerCalls(journal));
            EXPECT_EQ(expected.started, StartedControllers());
            EXPECT_EQ(expected.runOnceValueStays, RunOnceValueExists());
        }
    }

    EXPECT_EQ("", ClosesDuringReads(journal));
    EXPECT_EQ("", OverlappingCalibrations(journal, GivenUpHandles(journal, expected.givenUp)));
    EXPECT_EQ("", FilesMatching(kTemporaryRecords)) << "temporary files left in C:\\Windows";

    EXPECT_EQ("", NestedCalls(journal)) << "the tool made a library call inside another";
    EXPECT_EQ("", UnstartedSuccessesTaken(journal));

    RecordBefore before;
    before.exists = plan.hasRecord;
    before.bytes = plan.record;
    before.unwritable = plan.recordUnwritable;
    const ExpectedRecord record = RecordAfterRun(journal, before, expected.givenUp, expected.savesPastBound);
    EXPECT_EQ("", record.problems);
    if (plan.recordUnwritable) {
        EXPECT_TRUE(IsFolder(kRecordPath)) << "what stood under the record's name stays";
    } else {
        RecordState after;
        after.exists = GetFileAttributesA(kRecordPath) != INVALID_FILE_ATTRIBUTES;
        if (after.exists) after.bytes = ReadWholeFile(kRecordPath);
        std::string acceptable;
        for (const RecordState& state : record.acceptable)
            acceptable += (state.exists ? ToHex(state.bytes) : std::string("(none)")) + "\n";
        bool matches = false;
        for (const RecordState& state : record.acceptable) matches = matches || state == after;
        EXPECT_TRUE(matches) << "the record after the run: " << (after.exists ? ToHex(after.bytes) : "(none)")
                             << "\nbut one of these was expected:\n" << acceptable;
    }

    ExpectSettingsAfterRun(plan);
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomRun, ::testing::ValuesIn(SeedsFromEnvironment()), SeedName);

}  // namespace
