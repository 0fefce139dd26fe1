// The run log's file: one line per event, whatever the texts hold.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runlog/run_log.h"
#include "support/sim_fixture.h"

namespace {

class RunLogFile : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        SetEnvironmentVariableA("TMP", m_dir.c_str());
        SetEnvironmentVariableA("TEMP", m_dir.c_str());
    }
    void TearDown() override {
        runlog::Close();
        SetEnvironmentVariableA("TMP", nullptr);
        SetEnvironmentVariableA("TEMP", nullptr);
        SimTest::TearDown();
    }
    std::vector<std::string> Lines() const {
        std::vector<std::string> lines;
        const std::string text = ReadWholeFile(m_dir + "Bremtide.log");
        size_t start = 0;
        for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
            lines.push_back(text.substr(start, end - start));
        EXPECT_EQ(text.size(), start) << "every line ends in CR LF";
        return lines;
    }
};

}  // namespace

TEST_F(RunLogFile, KeepsEveryEventOnOneLineOfBoundedLength) {
    runlog::Line("before the log is opened");  // to the debugger only
    runlog::Open();
    EXPECT_EQ(m_dir + "Bremtide.log", runlog::Path());
    runlog::Line("device name \"%s\"", "two\r\nlines\tand\x7f");
    runlog::Line("long %s", std::string(5000, 'x').c_str());
    runlog::Close();
    runlog::Line("after the log is closed");

    const std::vector<std::string> lines = Lines();
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ("device name \"two??lines?and?\"", lines[0].substr(24));
    EXPECT_EQ(' ', lines[0][23]) << "a time stamp in front: " << lines[0];
    EXPECT_EQ(runlog::kMaxLineBytes - 1, lines[1].size()) << "a long line is cut";
}

TEST_F(RunLogFile, ReplacesTheLastRunsLogAndKeepsRoomForTheClosingLines) {
    ASSERT_TRUE(WriteWholeFile(m_dir + "Bremtide.log", "the last run's log\r\n"));
    runlog::Open();
    for (int i = 0; i < 2000; ++i) runlog::Line("event %d %s", i, std::string(60, 'e').c_str());
    runlog::ClosingLine("exit code 0");
    runlog::Close();

    const std::vector<std::string> lines = Lines();
    ASSERT_GT(lines.size(), 3u);
    EXPECT_EQ("event 0", lines.front().substr(24, 7)) << "the last run's log is gone";
    EXPECT_EQ("(the log is full: further lines go to the debugger only)", lines[lines.size() - 2].substr(24));
    EXPECT_EQ("exit code 0", lines.back().substr(24));
    EXPECT_LE(ReadWholeFile(m_dir + "Bremtide.log").size(), runlog::kMaxLogBytes);
}
