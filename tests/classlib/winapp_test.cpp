#include "classlib/winapp.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct RecordingApp : CWinApp {
    std::vector<std::string> calls;
    BOOL InitInstance() override {
        calls.push_back(std::string("init:") + AfxGetAppName());
        return FALSE;
    }
    int ExitInstance() override {
        calls.push_back("exit");
        return 7;
    }
};

}  // namespace

TEST(CWinApp, WinMainRunsInitThenExitAndReturnsItsResult) {
    RecordingApp app;
    ASSERT_EQ(&app, AfxGetApp());
    EXPECT_EQ(7, AfxWinMain(GetModuleHandleA(nullptr)));
    // The application name is this test program's bare name.
    EXPECT_EQ((std::vector<std::string>{"init:classlib_test", "exit"}), app.calls);
    EXPECT_EQ(GetModuleHandleA(nullptr), AfxGetInstanceHandle());
}

TEST(CWinApp, WaitCursorNestsAndRestoresTheFirstCursor) {
    CWinApp app;
    HCURSOR arrow = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    SetCursor(arrow);
    app.BeginWaitCursor();
    app.BeginWaitCursor();
    app.EndWaitCursor();
    EXPECT_EQ(LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_WAIT)), GetCursor());
    app.EndWaitCursor();
    EXPECT_EQ(arrow, GetCursor());
    app.EndWaitCursor();  // an unmatched end changes nothing
    EXPECT_EQ(arrow, GetCursor());
}
