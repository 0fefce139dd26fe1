// Whole runs on one monitor layout, which the test command sets up around
// this program (its own Xvfb screen and monitors, its own Wine prefix). The
// layout's expected monitors and desktop come in environment variables:
//   BREMTIDE_EXPECT_MONITORS  "left,top,right,bottom ..." in enumeration order
//   BREMTIDE_EXPECT_DESKTOP   "left,top,right,bottom"
//   BREMTIDE_EXPECT_WORK_AREAS  "left,top,right,bottom ...", the monitors'
//                             work areas when they are smaller than the monitors
#include <windows.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "display/desktop_bounds.h"
#include "display/monitor_entry.h"
#include "display/monitor_list.h"
#include "support/whole_run_fixture.h"

namespace {

std::string Variable(const char* name) {
    char value[512] = {};
    const DWORD length = GetEnvironmentVariableA(name, value, sizeof value);
    return length > 0 && length < sizeof value ? std::string(value) : std::string();
}

std::vector<std::string> Words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    std::string word;
    while (in >> word) words.push_back(word);
    return words;
}

std::string Text(const DesktopRect& rc) {
    return std::to_string(rc.left) + "," + std::to_string(rc.top) + "," + std::to_string(rc.right) + "," +
           std::to_string(rc.bottom);
}

// The settings bytes as the program should have written them: `read` with the
// mapping rectangle (hex digits 80..111) taken from `written`.
std::string WithMapOf(const std::string& read, const std::string& written) {
    if (read.size() != 240 || written.size() != 240) return "(not 120 bytes)";
    return read.substr(0, 80) + written.substr(80, 32) + read.substr(112);
}

class DesktopLayout : public WholeRunTest {};

}  // namespace

TEST_F(DesktopLayout, TheSystemReportsTheLayoutsMonitors) {
    const std::vector<std::string> expected = Words(Variable("BREMTIDE_EXPECT_MONITORS"));
    ASSERT_FALSE(expected.empty()) << "BREMTIDE_EXPECT_MONITORS is not set";

    CMonitorList monitors;
    display::EnumerateMonitors(monitors);
    std::vector<std::string> found;
    std::vector<std::string> workAreas;
    std::vector<DWORD> flags;
    for (POSITION pos = monitors.GetHeadPosition(); pos != nullptr;) {
        const CMonitorEntry* entry = monitors.GetNext(pos);
        found.push_back(Text(entry->m_rcMonitor));
        workAreas.push_back(Text(entry->m_rcWork));
        flags.push_back(entry->m_dwFlags);
    }
    EXPECT_EQ(expected, found);
    // Without a task bar the work areas are the monitors, and nothing tells
    // the two rectangles apart.
    const std::vector<std::string> expectedWorkAreas = Words(Variable("BREMTIDE_EXPECT_WORK_AREAS"));
    EXPECT_EQ(expectedWorkAreas.empty() ? expected : expectedWorkAreas, workAreas);
    ASSERT_FALSE(flags.empty());
    EXPECT_EQ(static_cast<DWORD>(MONITORINFOF_PRIMARY), flags[0] & MONITORINFOF_PRIMARY);
    for (size_t i = 1; i < flags.size(); ++i) EXPECT_EQ(0u, flags[i] & MONITORINFOF_PRIMARY) << found[i];

    EXPECT_EQ(Variable("BREMTIDE_EXPECT_DESKTOP"), Text(display::ComputeDesktopBounds(monitors)));
    display::ClearMonitors(monitors);
}

TEST_F(DesktopLayout, EveryControllerIsMappedOntoTheWholeDesktopBeforeAnyCalibration) {
    const std::string desktop = Variable("BREMTIDE_EXPECT_DESKTOP");
    ASSERT_FALSE(desktop.empty()) << "BREMTIDE_EXPECT_DESKTOP is not set";
    UseScenario(
        "[Scenario]\nControllers=3\n"
        "[Controller1]\nPath=dev1\nCompletion=posted\nDelay=20\n"
        "[Controller2]\nPath=dev2\nCalRequest=0\n"
        "[Controller3]\nPath=dev3\nCompletion=worker\nDelay=20\n");

    const RunResult run = RunBremtide();
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(0u, run.exitCode);

    const std::vector<std::string> journal = Journal();
    std::vector<std::string> opened;
    std::map<std::string, std::string> lastRead;   // handle -> settings bytes of its last DrvGetSettings
    std::map<std::string, int> writes;
    size_t lastWrite = 0, firstStart = journal.size();
    for (size_t i = 0; i < journal.size(); ++i) {
        const std::string& line = journal[i];
        const std::string word = FirstWord(line);
        const std::string h = Field(line, "h");
        if (word == "DrvOpen" && ResultOf(line) != "0" && ResultOf(line) != "-1") opened.push_back(ResultOf(line));
        if (word == "DrvGetSettings" && ResultOf(line) == "1") lastRead[h] = Field(line, "data");
        if (word == "DrvSetSettings") {
            ++writes[h];
            lastWrite = i;
            EXPECT_EQ(desktop, Field(line, "map")) << line;
            EXPECT_EQ(WithMapOf(lastRead[h], Field(line, "data")), Field(line, "data"))
                << "only the mapping rectangle changes: " << line;
        }
        if (word == "DrvCal4Start" && firstStart == journal.size()) firstStart = i;
    }
    ASSERT_EQ(3u, opened.size());
    for (const std::string& h : opened) EXPECT_EQ(1, writes[h]) << "handle " << h;
    ASSERT_LT(firstStart, journal.size()) << "the run calibrated nothing";
    EXPECT_LT(lastWrite, firstStart) << "a calibration started before every controller was mapped";
    EXPECT_EQ((std::vector<int>{1, 3}), StartedControllers());
    EXPECT_EQ("", HandleProblems());
}
