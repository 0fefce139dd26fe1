// Whole runs read their log back: Bremtide.log in the temporary folder that
// the run is given, held against the stand-in's journal of the same run.
#include <sstream>
#include <string>
#include <vector>

#include "support/whole_run_fixture.h"
#include "support/sim_fixture.h"

namespace {

const char kLogName[] = "Bremtide.log";

std::vector<std::string> LinesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// A log line without its time stamp ("2026-12-30 09:40:51.381 ").
std::string Text(const std::string& line) {
    return line.size() > 24 ? line.substr(24) : "";
}

bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// The number after "handle " in a log line.
std::string HandleIn(const std::string& text) {
    const size_t at = text.find("handle ");
    if (at == std::string::npos) return "?";
    const size_t begin = at + 7;
    size_t end = begin;
    while (end < text.size() && (isdigit(static_cast<unsigned char>(text[end])) || text[end] == '-')) ++end;
    return text.substr(begin, end - begin);
}

std::string ResultOf(const std::string& line) {
    const size_t at = line.find("-> ");
    return at == std::string::npos ? "" : line.substr(at + 3, line.find(' ', at + 3) - at - 3);
}

class RunLog : public WholeRunTest {
protected:
    void SetUp() override {
        WholeRunTest::SetUp();
        UseTempFolder(m_dir);
    }
    void TearDown() override {
        SetEnvironmentVariableA("TMP", nullptr);
        SetEnvironmentVariableA("TEMP", nullptr);
        WholeRunTest::TearDown();
    }
    // The temporary folder the run is given (GetTempPathA reads TMP, then TEMP).
    static void UseTempFolder(const std::string& folder) {
        SetEnvironmentVariableA("TMP", folder.c_str());
        SetEnvironmentVariableA("TEMP", folder.c_str());
    }
    std::vector<std::string> Log() const { return LinesOf(ReadWholeFile(m_dir + kLogName)); }

    // The events both sides must show, in order: controllers kept and dropped,
    // mappings, starts, ends and what became of the record after a success.
    std::vector<std::string> JournalEvents() const {
        const std::vector<std::string> journal = Journal();
        std::vector<std::string> events;
        for (size_t i = 0; i < journal.size(); ++i) {
            const std::string& line = journal[i];
            const std::string word = FirstWord(line);
            if (word == "@Found") {
                events.push_back((Field(line, "kept") == "1" ? "found " : "dropped ") + Field(line, "path"));
            } else if (word == "DrvSetSettings") {
                events.push_back("mapping " + Field(line, "h"));
            } else if (word == "DrvCal4Start") {
                events.push_back("started " + Field(line, "h"));
            } else if (word == "@CalDone" && Field(line, "report") != "none") {
                const std::string h = Field(line, "h");
                if (Field(line, "report") == "null") {
                    events.push_back("ended without a record");
                    continue;
                }
                events.push_back("ended " + h + " " + Field(line, "status") + " " + Field(line, "result"));
                if (Field(line, "status") != "0" || Field(line, "result") != "1") continue;
                // The record: written when the block came (the table's answer means nothing).
                std::string outcome = "kept";
                for (size_t j = i + 1; j < journal.size(); ++j) {
                    if (FirstWord(journal[j]) == "DrvGetCalBlock" && Field(journal[j], "h") == h) {
                        if (ResultOf(journal[j]) == "1") outcome = "written";
                        break;
                    }
                }
                events.push_back("record " + outcome + " " + h);
            }
        }
        return events;
    }
    std::vector<std::string> LogEvents() const {
        std::vector<std::string> events;
        for (const std::string& line : Log()) {
            const std::string text = Text(line);
            if (StartsWith(text, "controller found: "))
                events.push_back("found " + text.substr(18, text.find(',') - 18));
            else if (StartsWith(text, "controller dropped: "))
                events.push_back("dropped " + text.substr(20, text.find(':', 20) - 20));
            else if (StartsWith(text, "mapping written: "))
                events.push_back("mapping " + HandleIn(text));
            else if (StartsWith(text, "calibration started: "))
                events.push_back("started " + HandleIn(text));
            else if (StartsWith(text, "calibration ended without a completion record"))
                events.push_back("ended without a record");
            else if (StartsWith(text, "calibration ended: ")) {
                const std::string status = text.substr(text.find("status ") + 7);
                const std::string result = text.substr(text.find("result ") + 7);
                events.push_back("ended " + HandleIn(text) + " " + status.substr(0, status.find(',')) + " " +
                                 result.substr(0, result.find(':')));
            } else if (StartsWith(text, "record written: "))
                events.push_back("record written " + HandleIn(text));
            else if (StartsWith(text, "record kept: ") || StartsWith(text, "record not written: "))
                events.push_back("record kept " + HandleIn(text));
        }
        return events;
    }
    bool LogHas(const std::string& prefix) const {
        for (const std::string& line : Log())
            if (StartsWith(Text(line), prefix)) return true;
        return false;
    }
};

}  // namespace

TEST_F(RunLog, TellsEveryControllerMappingCalibrationRecordAndTheOutcomeInTheJournalsOrder) {
    UseScenario(ScenarioOf({"Delay=5", "Fail=GetSettings", "Open=-1", "CalRequest=0",
                            "Completion=worker\nDelay=5\nEnding=fail\nStatus=3\nResult=0",
                            "Completion=inline\nDelay=5\nEnding=null",
                            "Completion=inline\nDelay=5\nFailAfterCalibration=GetCalTable",
                            "Busy=1,1,0\nDelay=5", "Completion=inline\nDelay=5\nEnding=cancel",
                            "Completion=worker\nDelay=5"}));
    const RunResult run = RunBremtide();
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(0u, run.exitCode);

    const std::vector<std::string> expected = JournalEvents();
    ASSERT_GE(expected.size(), 20u) << "the scenario shows every kind of event";
    EXPECT_EQ(expected, LogEvents());

    const std::vector<std::string> log = Log();
    ASSERT_FALSE(log.empty());
    EXPECT_TRUE(StartsWith(Text(log.front()), "Bremtide 1.0.0, program ")) << log.front();
    EXPECT_TRUE(LogHas("current folder " + m_dir.substr(0, m_dir.size() - 1)));
    EXPECT_TRUE(LogHas("registry settings: LanguageID 0 (language 0), Window 0x00000000, MagicNo 0"));
    EXPECT_TRUE(LogHas("appearance file " + m_dir + "Touch.ini: missing"));
    EXPECT_TRUE(LogHas("desktop bounds "));
    EXPECT_TRUE(LogHas("controller dropped: dev2: DrvGetSettings failed"));
    EXPECT_TRUE(LogHas("controller dropped: dev3: DrvOpen failed"));
    EXPECT_TRUE(LogHas("calibration not asked for: handle "));
    EXPECT_FALSE(LogHas("record kept: ")) << "a table the driver did not fill is no reason to keep the old record";
    EXPECT_TRUE(LogHas("busy: handle "));
    EXPECT_TRUE(LogHas("no longer busy: handle "));
    // Two dropped, and three that asked ended without success.
    EXPECT_TRUE(LogHas("controllers: 10 reported, 2 dropped at discovery, 7 asked for calibration, 4 calibrated and "
                       "recorded, 0 calibrated but not recorded, 3 ended without success, 0 given up, 0 passed over "
                       "while busy, 1 not asking"));
    EXPECT_TRUE(LogHas("run-once value kept: a controller the driver library reported was dropped at discovery"));
    EXPECT_EQ("exit code 0", Text(log.back()));
    EXPECT_TRUE(RunOnceValueExists());
}

TEST_F(RunLog, SaysWhyTheRunOnceValueStays) {
    UseScenario(ScenarioOf({"Fail=Cal4Start", "Delay=5"}));
    const RunResult run = RunBremtide();
    ASSERT_TRUE(run.finished);
    EXPECT_TRUE(LogHas("calibration given up: handle "));
    EXPECT_TRUE(LogHas("run-once value kept: a calibration was given up"));
    EXPECT_FALSE(LogHas("run-once value BremtideOnce removed"));
    EXPECT_TRUE(RunOnceValueExists());
}

TEST_F(RunLog, ARunWhoseLogCannotBeWrittenStillEndsNormally) {
    const std::string file = m_dir + "a file, not a folder";
    ASSERT_TRUE(WriteWholeFile(file, "x"));
    const std::string logIsFolder = m_dir + "log is a folder\\";
    CreateDirectoryA(logIsFolder.c_str(), nullptr);
    CreateDirectoryA((logIsFolder + kLogName).c_str(), nullptr);
    const std::string readOnly = m_dir + "read-only log\\";
    CreateDirectoryA(readOnly.c_str(), nullptr);
    ASSERT_TRUE(WriteWholeFile(readOnly + kLogName, "the last run's log"));
    SetFileAttributesA((readOnly + kLogName).c_str(), FILE_ATTRIBUTE_READONLY);
    const struct {
        const char* what;
        std::string folder;
    } cases[] = {
        {"a missing folder", m_dir + "no such folder\\"},
        {"a file", file + "\\"},
        {"Bremtide.log a folder", logIsFolder},
        {"Bremtide.log read-only", readOnly},
    };
    for (const auto& c : cases) {
        SetRunOnceValue();
        DeleteFileA(kRecordPath);
        UseTempFolder(c.folder);
        UseScenario(ScenarioOf({"Completion=inline\nDelay=5"}));
        const RunResult run = RunBremtide();
        ASSERT_TRUE(run.finished) << c.what;
        EXPECT_EQ(0u, run.exitCode) << c.what;
        EXPECT_EQ(264u, ReadWholeFile(kRecordPath).size()) << c.what;
        EXPECT_FALSE(RunOnceValueExists()) << c.what;
    }
    SetFileAttributesA((readOnly + kLogName).c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(RunLog, TheLargestScenarioStaysWithinTheBoundAndStillEndsWithTheOutcome) {
    // Long texts that fill their buffers, and many controllers.
    std::vector<std::string> controllers;
    for (int i = 0; i < 150; ++i)
        controllers.push_back("CalRequest=0\nFillTexts=1\nName=" + std::string(250, 'n') + "\nFirmware=" +
                              std::string(40, 'f') + "\nType=" + std::string(40, 't'));
    UseScenario(ScenarioOf(controllers));
    const RunResult run = RunBremtide();
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(0u, run.exitCode);
    const std::string text = ReadWholeFile(m_dir + kLogName);
    EXPECT_LE(text.size(), 64u * 1024u);
    EXPECT_GT(text.size(), 56u * 1024u) << "the scenario fills the log";
    EXPECT_TRUE(LogHas("(the log is full"));
    EXPECT_TRUE(LogHas("run-once value BremtideOnce removed from the 32-bit view"));
    EXPECT_EQ("exit code 0", Text(Log().back()));
}
