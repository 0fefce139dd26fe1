// Whole runs keep the last runs' logs in the machine's log folder: each start
// a log of its own beside the earlier ones, the older ones removed, and a
// folder someone put in its place never used.
#include <string>
#include <vector>

#include "runlog/run_log.h"
#include "support/host_files.h"
#include "support/sim_fixture.h"
#include "support/whole_run_fixture.h"

namespace {

class KeptLogs : public WholeRunTest {
protected:
    void SetUp() override {
        WholeRunTest::SetUp();
        UseTestFolderAsTemp();
    }
};

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

TEST_F(KeptLogs, EachLogonLeavesALogOfItsOwnAndThirtyMoreLeaveTheNewestTen) {
    UseScenario(ScenarioOf({"Completion=inline\nDelay=5\nEnding=fail\nStatus=3\nResult=0"}));
    const std::string folder = MachineLogFolder();
    std::vector<std::string> eachRunsLog;
    for (size_t run = 1; run <= 33; ++run) {
        SetRunOnceValue();
        const RunResult result = RunBremtide();
        ASSERT_TRUE(result.finished) << "run " << run;
        const std::vector<std::string> logs = RunLogsIn(folder);
        ASSERT_FALSE(logs.empty()) << "run " << run;
        // The newest is this run's, whole; the others are the runs' before.
        const std::string text = ReadWholeFile(folder + logs.back());
        EXPECT_TRUE(EndsWith(text, " exit code 0\r\n")) << "run " << run << ": " << text;
        EXPECT_NE(std::string::npos, text.find("calibration ended: ")) << "run " << run;
        eachRunsLog.push_back(logs.back());
        if (run <= 3) {
            EXPECT_EQ(eachRunsLog, logs) << "after " << run << " failing logons, " << run << " logs";
        }
        EXPECT_LE(logs.size(), runlog::kKeptLogs) << "run " << run;
    }
    const std::vector<std::string> newestTen(eachRunsLog.end() - runlog::kKeptLogs, eachRunsLog.end());
    EXPECT_EQ(newestTen, RunLogsIn(folder)) << "the last runs' logs, in the order they ran";
    EXPECT_NE(std::string::npos, ReadWholeFile(folder + eachRunsLog.back()).find("run log: 1 older log removed, 9 kept "
                                                                                "beside this one"));
}

// Whatever was put where the log folder goes, the run says so in the first
// line of its log, which goes to the temporary folder, and ends as it would
// have; nothing is written where a link leads, and a file in the folder's
// place stays as it was.
TEST_F(KeptLogs, APlantedLogFolderIsToldAndTheLogGoesToTheTemporaryFolder) {
    const std::string logs = MachineLogFolder().substr(0, MachineLogFolder().size() - 1);
    const std::string tool = logs.substr(0, logs.rfind('\\'));
    const std::string elsewhere = m_dir + "elsewhere";
    const std::string hostData = HostPathOf(tool.substr(0, tool.rfind('\\')));
    ASSERT_NE("", hostData);
    const struct {
        const char* what;
        const char* host;  // staged with TOOL, LOGS and ELSEWHERE standing for the host's paths
        bool toolRefused;  // else the log folder
        const char* refusal;
    } cases[] = {
        {"a file where the log folder goes", "mkdir -p TOOL && echo planted > LOGS", false, "it is a file, not a folder"},
        {"a link where the log folder goes", "mkdir -p TOOL ELSEWHERE && ln -s ELSEWHERE LOGS", false,
         "it leads elsewhere"},
        {"a link where the tool's folder goes", "mkdir -p ELSEWHERE && ln -s ELSEWHERE TOOL", true,
         "it leads elsewhere"},
        {"a log folder every account may change", "mkdir -p LOGS && chmod 777 LOGS", false,
         "its access list lets S-1-1-0 delete or rename it"},
    };
    for (const auto& c : cases) {
        std::string command = std::string("rm -rf TOOL ELSEWHERE && ") + c.host;
        const std::pair<std::string, std::string> names[] = {{"TOOL", hostData + "/Bremtide"},
                                                             {"LOGS", hostData + "/Bremtide/Logs"},
                                                             {"ELSEWHERE", HostPathOf(m_dir) + "/elsewhere"}};
        for (const auto& name : names)
            for (size_t at; (at = command.find(name.first)) != std::string::npos;)
                command.replace(at, name.first.size(), HostQuoted(name.second));
        ASSERT_TRUE(RunOnHost(command)) << c.what << ": " << command;
        DeleteRunLogsIn(m_dir);
        SetRunOnceValue();
        DeleteFileA(kRecordPath);
        UseScenario(ScenarioOf({"Completion=inline\nDelay=5"}));
        const RunResult run = RunBremtide();
        ASSERT_TRUE(run.finished) << c.what;
        EXPECT_EQ(0u, run.exitCode) << c.what;
        EXPECT_EQ(264u, ReadWholeFile(kRecordPath).size()) << c.what << ": the run did its job";
        EXPECT_FALSE(RunOnceValueExists()) << c.what;
        const std::vector<std::string> written = RunLogsIn(m_dir);
        ASSERT_EQ(1u, written.size()) << c.what;
        const std::string text = ReadWholeFile(m_dir + written[0]);
        const std::string refused = c.toolRefused ? tool : logs;
        const std::string first = "run log: the machine's log folder is not used: " + refused + ": " + c.refusal;
        EXPECT_EQ(first, text.substr(24, first.size())) << c.what << ": " << text.substr(0, 400);
        EXPECT_NE(std::string::npos, text.find(": the log is " + m_dir + written[0] + "\r\n")) << c.what;
        EXPECT_TRUE(EndsWith(text, " exit code 0\r\n")) << c.what;
        EXPECT_TRUE(RunLogsIn(elsewhere + "\\").empty()) << c.what << ": a log where a link leads";
        if (std::string(c.what) == "a file where the log folder goes") {
            EXPECT_EQ("planted\n", ReadWholeFile(logs)) << c.what;
        }
    }
    RunOnHost("rm -rf " + HostQuoted(hostData + "/Bremtide"));
}
