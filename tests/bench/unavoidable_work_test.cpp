// The start-up benchmark's anchor, unavoidable_work.exe, makes the driver
// calls bremtide.exe makes up to its first DrvCal4Start, in the same order and
// for the same handles, on controllers that are kept, dropped at a step,
// refused at the open or opened at the second try: the difference the bench
// reports is then the tool's own work, not calls the anchor leaves out.
#include <string>
#include <vector>

#include "support/whole_run_fixture.h"

namespace {

class UnavoidableWork : public WholeRunTest {
protected:
    // The program beside this test program, run in the test's folder to its end.
    bool RunBesideTest(const char* program) {
        char path[MAX_PATH] = {};
        GetModuleFileNameA(nullptr, path, MAX_PATH);
        std::string command(path);
        command = "\"" + command.substr(0, command.rfind('\\') + 1) + program + "\"";
        STARTUPINFOA startup = {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process = {};
        if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, m_dir.c_str(), &startup,
                            &process)) {
            ADD_FAILURE() << program << " did not start: " << GetLastError();
            return false;
        }
        CloseHandle(process.hThread);
        const CScopedHandle running(process.hProcess);
        if (WaitForSingleObject(running.Get(), 60000) != WAIT_OBJECT_0) {
            TerminateProcess(running.Get(), 99);
            WaitForSingleObject(running.Get(), 5000);
            ADD_FAILURE() << program << " did not end within 60 s";
            return false;
        }
        DWORD code = 0;
        GetExitCodeProcess(running.Get(), &code);
        EXPECT_EQ(0u, code) << program;
        return code == 0;
    }
    // The driver calls up to the first DrvCal4Start, each as its name and
    // handle ("DrvOpen -> 256" for an open); the stand-in's own events left out.
    std::vector<std::string> CallsBeforeTheFirstStart() const {
        std::vector<std::string> calls;
        for (const std::string& line : Journal()) {
            const std::string name = FirstWord(line);
            if (name.compare(0, 3, "Drv") != 0) continue;
            calls.push_back(name + (name == "DrvOpen" ? " -> " + ResultOf(line) : " h=" + Field(line, "h")));
            if (name == "DrvCal4Start") break;
        }
        return calls;
    }
};

}  // namespace

TEST_F(UnavoidableWork, MakesTheToolsDriverCallsUpToTheFirstStartInItsOrder) {
    UseScenario(ScenarioOf({"Completion=posted\nDelay=5", "Fail=GetSettings", "Open=-1",
                            "Open=0,auto\nCompletion=posted\nDelay=5", "Fail=QueryD", "Completion=posted\nDelay=5"}));
    ASSERT_TRUE(RunBremtide().finished);
    const std::vector<std::string> tool = CallsBeforeTheFirstStart();
    DeleteFileA(m_journalPath.c_str());
    ASSERT_TRUE(RunBesideTest("unavoidable_work.exe"));
    const std::vector<std::string> anchor = CallsBeforeTheFirstStart();
    ASSERT_FALSE(tool.empty());
    EXPECT_EQ("DrvCal4Start", FirstWord(tool.back())) << "the tool started no calibration";
    // A table, so that a difference shows where it begins.
    for (size_t i = 0; i < tool.size() || i < anchor.size(); ++i) {
        const std::string toolCall = i < tool.size() ? tool[i] : "(none)";
        const std::string anchorCall = i < anchor.size() ? anchor[i] : "(none)";
        ASSERT_EQ(toolCall, anchorCall) << "driver call " << i + 1 << " of " << tool.size();
    }
}
