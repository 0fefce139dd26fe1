// Whole runs read their log back: each start's own in the machine's log
// folder (or, when that folder cannot be used, in the temporary folder the run
// is given), held against the stand-in's journal of the same run.
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "runlog/run_log.h"
#include "support/host_files.h"
#include "support/whole_run_fixture.h"
#include "support/sim_fixture.h"

namespace {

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

// The device path, last in a line: after ", path ".
std::string PathIn(const std::string& text) {
    const size_t at = text.rfind(", path ");
    return at == std::string::npos ? "?" : text.substr(at + 7);
}

std::string ResultOf(const std::string& line) {
    const size_t at = line.find("-> ");
    return at == std::string::npos ? "" : line.substr(at + 3, line.find(' ', at + 3) - at - 3);
}

std::string ReadWideFile(const std::wstring& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return "";
    std::string text(1 << 20, '\0');
    DWORD got = 0;
    ReadFile(file, &text[0], static_cast<DWORD>(text.size()), &got, nullptr);
    CloseHandle(file);
    text.resize(got);
    return text;
}

bool IsUtf8(const std::string& text) {
    return text.empty() || MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                                               nullptr, 0) > 0;
}

// What is wrong with a log's text, or "" when it is whole and readable:
// UTF-8, every line ending in CR LF with a time stamp, the first saying what
// runs (after the log's own place), the last the exit code.
std::string LogProblems(const std::string& text) {
    if (text.empty()) return "no log";
    std::string problems;
    if (!IsUtf8(text)) problems += "not UTF-8; ";
    if (text.size() < 2 || text.compare(text.size() - 2, 2, "\r\n") != 0) problems += "the last line is not whole; ";
    const std::vector<std::string> lines = LinesOf(text);
    for (const std::string& line : lines)
        if (line.size() < 24 || line[4] != '-' || line[23] != ' ') problems += "no time stamp: " + line + "; ";
    // First what runs, unless the log first says why it is not in %TEMP%.
    const size_t first = lines.size() > 1 && StartsWith(Text(lines[0]), "run log: ") ? 1 : 0;
    if (!StartsWith(Text(lines[first]), "Bremtide 1.0.0, program ")) problems += "first line " + lines[first] + "; ";
    if (Text(lines.back()) != "exit code 0") problems += "last line " + lines.back() + "; ";
    return problems;
}

const char kWindowsTemp[] = "C:\\windows\\Temp\\";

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
    std::vector<std::string> Log() const { return LinesOf(NewestRunLog()); }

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
                events.push_back("found " + PathIn(text));
            else if (StartsWith(text, "controller dropped: "))
                events.push_back("dropped " + PathIn(text));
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
    EXPECT_TRUE(LogHas("controller dropped: DrvGetSettings failed, path dev2"));
    EXPECT_TRUE(LogHas("controller dropped: DrvOpen failed, path dev3"));
    EXPECT_TRUE(LogHas("calibration not asked for: handle "));
    EXPECT_FALSE(LogHas("record kept: ")) << "a table the driver did not fill is no reason to keep the old record";
    EXPECT_TRUE(LogHas("busy: handle "));
    EXPECT_TRUE(LogHas("no longer busy: handle "));
    // Two dropped, two that asked ended without success, and one with no record at all.
    EXPECT_TRUE(LogHas("controllers: 10 reported, 2 dropped at discovery, 7 asked for calibration, 4 calibrated and "
                       "recorded, 0 calibrated but not recorded, 2 ended without success, 1 ended by an end naming "
                       "no controller, 0 given up, 0 passed over, 1 not asking"));
    EXPECT_TRUE(LogHas("run-once value kept: a controller the driver library reported was dropped at discovery"));
    EXPECT_FALSE(LogHas("the calibration window cannot be looked for")) << "no window of the class is no failure";
    EXPECT_EQ("exit code 0", Text(log.back()));
    EXPECT_TRUE(RunOnceValueExists());
}

// A run ended from outside without warning (Task Manager, a logoff), while
// its main thread hangs in a driver call that never returns, or while a
// calibration window is up: the line logged just before is in the file
// already, with every line before it.
struct EndedFromOutside {
    const char* what;
    const char* scenario;
    const char* shownBy;        // the journal's word that shows the run got there
    const char* lineBefore;     // the log's line, logged just before
    const char* neverReturned;  // the driver call that never returns, or null
};
const EndedFromOutside kEndedFromOutside[] = {
    {"hung in DrvIsBusy for good", "BusyCallMs=600000", "DrvSetSettings", "mapping written: ", "DrvIsBusy"},
    {"a calibration window up", "Mode=manual\nEnding=stay", "@CalWindow", "calibration started: ", nullptr},
};

TEST_F(RunLog, ARunEndedFromOutsideHasLoggedEveryLineUpToThere) {
    for (const EndedFromOutside& c : kEndedFromOutside) {
        UseScenario(ScenarioOf({c.scenario}));
        DeleteRunLogsIn(MachineLogFolder());
        CScopedHandle process = StartBremtide();
        ASSERT_TRUE(process.IsOpen()) << c.what;
        // Bounded waits for where the run is, not timings: each comes within
        // moments when the run works.
        auto waitFor = [&](const std::function<bool()>& reached) {
            for (int i = 0; i < 1500 && !reached(); ++i) Sleep(20);
            return reached();
        };
        const bool there = waitFor([&] { return !JournalOf({c.shownBy}).empty(); });
        const bool logged = there && waitFor([&] { return LogHas(c.lineBefore); });
        TerminateProcess(process.Get(), 1);
        WaitForSingleObject(process.Get(), 10000);
        ASSERT_TRUE(there) << c.what << ": the run never got there";
        EXPECT_TRUE(logged) << c.what << ": the line before is not in the file while the run waits";
        EXPECT_TRUE(LogHas(c.lineBefore)) << c.what;
        EXPECT_TRUE(LogHas("controller found: ")) << c.what;
        if (c.neverReturned != nullptr) {
            EXPECT_TRUE(JournalOf({c.neverReturned}).empty()) << c.what;
        }
    }
}

TEST_F(RunLog, SaysWhyTheRunOnceValueStays) {
    // A window that goes without an end: given up 10 s later.
    UseScenario(ScenarioOf({"Ending=stay\nStayMs=300", "Delay=5"}));
    const RunResult run = RunBremtide();
    ASSERT_TRUE(run.finished);
    EXPECT_TRUE(LogHas("calibration given up: handle "));
    EXPECT_TRUE(LogHas("run-once value kept: a calibration was given up"));
    EXPECT_FALSE(LogHas("run-once value BremtideOnce removed"));
    EXPECT_TRUE(RunOnceValueExists());
}

// With the machine's log folder refused, a temporary folder that cannot be
// used gives the log to the Windows folder's Temp; where that is taken too,
// the run goes on without a log file.
TEST_F(RunLog, ARunWhoseLogCannotBeWrittenStillEndsNormally) {
    ASSERT_TRUE(PlantAFileWhereTheLogFolderGoes());
    const std::string file = m_dir + "a file, not a folder";
    ASSERT_TRUE(WriteWholeFile(file, "x"));
    const std::string windowsTemp = HostPathOf(std::string(kWindowsTemp, sizeof kWindowsTemp - 2));
    ASSERT_NE("", windowsTemp);
    const struct {
        const char* what;
        std::string folder;
        bool windowsTempTaken;
    } cases[] = {
        {"a missing folder", m_dir + "no such folder\\", false},
        {"a file", file + "\\", false},
        {"a missing folder, and a file in the Windows folder's Temp's place", m_dir + "no such folder\\", true},
    };
    for (const auto& c : cases) {
        SetRunOnceValue();
        DeleteFileA(kRecordPath);
        DeleteRunLogsIn(kWindowsTemp);
        if (c.windowsTempTaken) {
            ASSERT_TRUE(RunOnHost("mv " + HostQuoted(windowsTemp) + " " + HostQuoted(windowsTemp + ".away") +
                                  " && echo taken > " + HostQuoted(windowsTemp)))
                << c.what;
        }
        UseTempFolder(c.folder);
        UseScenario(ScenarioOf({"Completion=inline\nDelay=5"}));
        const RunResult run = RunBremtide();
        if (c.windowsTempTaken) {
            EXPECT_TRUE(RunOnHost("rm " + HostQuoted(windowsTemp) + " && mv " + HostQuoted(windowsTemp + ".away") + " " +
                                  HostQuoted(windowsTemp)))
                << c.what;
        }
        const std::string log = NewestRunLog(kWindowsTemp);
        DeleteRunLogsIn(kWindowsTemp);
        ASSERT_TRUE(run.finished) << c.what;
        EXPECT_EQ(0u, run.exitCode) << c.what;
        EXPECT_EQ(264u, ReadWholeFile(kRecordPath).size()) << c.what;
        EXPECT_FALSE(RunOnceValueExists()) << c.what;
        if (c.windowsTempTaken)
            EXPECT_EQ("", log) << c.what;
        else
            EXPECT_EQ("", LogProblems(log)) << c.what;
    }
}

TEST_F(RunLog, TheLargestScenarioKeepsEveryLineAndEndsWithTheOutcome) {
    // Long texts that fill their buffers, and as many controllers as the
    // benchmarks run.
    const int count = 256;
    std::vector<std::string> controllers;
    for (int i = 0; i < count; ++i)
        controllers.push_back("CalRequest=0\nFillTexts=1\nName=" + std::string(250, 'n') + "\nFirmware=" +
                              std::string(40, 'f') + "\nType=" + std::string(40, 't'));
    UseScenario(ScenarioOf(controllers));
    const RunResult run = RunBremtide();
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(0u, run.exitCode);
    const std::string text = NewestRunLog();
    EXPECT_LE(text.size(), runlog::kMaxLogBytes);
    int found = 0, mapped = 0;
    for (const std::string& line : Log()) {
        if (Text(line).compare(0, 17, "controller found:") == 0) ++found;
        if (Text(line).compare(0, 16, "mapping written:") == 0) ++mapped;
    }
    EXPECT_EQ(count, found);
    EXPECT_EQ(count, mapped);
    EXPECT_FALSE(LogHas("(the log is full"));
    EXPECT_TRUE(LogHas("run-once value BremtideOnce removed from the 32-bit view"));
    EXPECT_EQ("exit code 0", Text(Log().back()));
}

// A user name outside the system code page (Cyrillic on a Western machine):
// the log is made in that folder (the machine's log folder refused), and its
// paths are the folder's own.
TEST_F(RunLog, ATemporaryAndCurrentFolderOutsideTheCodePageGiveAWholeUtf8Log) {
    ASSERT_TRUE(PlantAFileWhereTheLogFolderGoes());
    const std::wstring cyrillic = L"\u041F\u0451\u0442\u0440";   // the folder's name
    const std::string cyrillicUtf8 = "\xD0\x9F\xD1\x91\xD1\x82\xD1\x80";
    std::wstring folder(m_dir.begin(), m_dir.end());
    folder += cyrillic + L"\\";
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    SetEnvironmentVariableW(L"TMP", folder.c_str());
    SetEnvironmentVariableW(L"TEMP", folder.c_str());
    m_runFolder = folder;
    UseScenario(ScenarioOf({"Completion=inline\nDelay=5"}));
    const RunResult run = RunBremtide();
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(0u, run.exitCode);

    const std::string text = ReadWideFile(folder + NewestRunLogName(folder));
    EXPECT_EQ("", LogProblems(text));
    const std::string where = m_dir + cyrillicUtf8;
    EXPECT_NE(std::string::npos, text.find("current folder " + where + "\r\n")) << text;
    EXPECT_NE(std::string::npos, text.find("appearance file " + where + "\\Touch.ini: missing")) << text;
    EXPECT_EQ(std::string::npos, text.find("??")) << text;
    EXPECT_FALSE(RunOnceValueExists());
}

TEST_F(RunLog, AMissingTemporaryFolderGivesTheLogToTheWindowsFoldersTemp) {
    ASSERT_TRUE(PlantAFileWhereTheLogFolderGoes());
    DeleteRunLogsIn(kWindowsTemp);
    UseTempFolder(m_dir + "no such folder\\");
    UseScenario(ScenarioOf({"Completion=inline\nDelay=5"}));
    const RunResult run = RunBremtide();
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(0u, run.exitCode);
    const std::vector<std::string> names = RunLogsIn(kWindowsTemp);
    const std::string text = NewestRunLog(kWindowsTemp);
    DeleteRunLogsIn(kWindowsTemp);
    ASSERT_EQ(1u, names.size());
    EXPECT_EQ("", LogProblems(text));
    const std::string logs = MachineLogFolder().substr(0, MachineLogFolder().size() - 1);
    EXPECT_NE(std::string::npos, text.find("run log: the machine's log folder is not used: " + logs + ": it is a file, "
                                           "not a folder; the temporary folder " + m_dir + "no such folder\\ cannot be "
                                           "used either (error 3): the log is C:\\windows\\Temp\\" + names[0] + "\r\n"))
        << text;
}

// A device path of 300 characters and a long name: the line is cut with a
// mark, after the handle.
TEST_F(RunLog, ALongDevicePathIsCutWithAMarkAndLeavesTheHandle) {
    const std::string path = "\\\\?\\sim#" + std::string(300, 'p');
    UseScenario("[Scenario]\nControllers=1\n[Controller1]\nPath=" + path + "\nFillTexts=1\nName=" +
                std::string(250, 'n') + "\nCompletion=inline\nDelay=5\n");
    const RunResult run = RunBremtide();
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(0u, run.exitCode);
    const std::vector<std::string> opens = JournalOf({"DrvOpen"});
    ASSERT_EQ(1u, opens.size());
    const std::string handle = ::ResultOf(opens[0]);

    const std::string text = NewestRunLog();
    EXPECT_EQ("", LogProblems(text));
    int withPath = 0;
    for (const std::string& line : Log()) {
        if (line.find(std::string(40, 'p')) == std::string::npos) continue;
        ++withPath;
        EXPECT_EQ(handle, HandleIn(Text(line))) << line;
        EXPECT_LE(line.size(), 600u) << line;
    }
    EXPECT_GE(withPath, 3) << "found, mapped, started";
    EXPECT_TRUE(LogHas("controller found: handle " + handle + ", asks for calibration (request 1), name \"nnn"));
    const std::string cutMark = "\xE2\x80\xA6(cut)";
    EXPECT_NE(std::string::npos, text.find(cutMark + "\r\n")) << "the found line is cut, and says so";
    EXPECT_FALSE(RunOnceValueExists());
}
