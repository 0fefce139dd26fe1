// The application object's own part of the start-up steps: the lock around
// the lower folders' work, and a fresh controller list at every refresh.
#include <string>
#include <vector>

#include "classlib/scoped_win.h"
#include "display/desktop_bounds.h"
#include "support/app_fixture.h"

namespace {

class RunSteps : public AppTest {
protected:
    // Runs ApplyDesktopMapping on a thread of its own while this thread holds
    // the application lock, and tells whether it waited for the lock.
    bool MappingWaitsForTheLock() {
        EnterCriticalSection(&m_app.m_lock);
        const CScopedHandle worker(CreateThread(nullptr, 0, &RunSteps::ApplyOnWorker, &m_app, 0, nullptr));
        const bool blocked = WaitForSingleObject(worker.Get(), 300) == WAIT_TIMEOUT;
        m_callsWhileHeld = Journal().size();
        LeaveCriticalSection(&m_app.m_lock);
        return blocked && WaitForSingleObject(worker.Get(), 10000) == WAIT_OBJECT_0;
    }
    static DWORD WINAPI ApplyOnWorker(void* app) {
        static_cast<CAutoCalApp*>(app)->ApplyDesktopMapping();
        return 0;
    }
    bool LockIsFree() {
        const CScopedHandle worker(CreateThread(nullptr, 0, &RunSteps::TryLockOnWorker, &m_app, 0, nullptr));
        WaitForSingleObject(worker.Get(), 10000);
        DWORD entered = 0;
        GetExitCodeThread(worker.Get(), &entered);
        return entered == 1;
    }
    static DWORD WINAPI TryLockOnWorker(void* app) {
        CRITICAL_SECTION* lock = &static_cast<CAutoCalApp*>(app)->m_lock;
        if (!TryEnterCriticalSection(lock)) return 0;
        LeaveCriticalSection(lock);
        return 1;
    }

    size_t m_callsWhileHeld = 0;
};

}  // namespace

TEST_F(RunSteps, TheMappingWritesEachControllerInListOrderOnlyWhileHoldingTheLock) {
    UseScenario(ScenarioOf({"", ""}));
    m_app.RefreshControllers();
    m_app.m_controllerList.AddTail(nullptr);   // skipped
    const size_t discovered = Journal().size();
    m_app.m_rcDesktop = DesktopRect{0, 0, 1280, 1024};

    EXPECT_TRUE(MappingWaitsForTheLock());
    EXPECT_EQ(discovered, m_callsWhileHeld) << "no driver call while another thread held the lock";
    // Each controller's settings refreshed and written, one after the other.
    const std::vector<std::string> journal = Journal();
    std::vector<std::string> calls;
    for (size_t i = discovered; i < journal.size(); ++i) calls.push_back(journal[i].substr(0, journal[i].find(" ->")));
    std::vector<std::string> expected;
    for (const CTouchController* controller : Controllers()) {
        if (controller == nullptr) continue;
        const std::string handle = " h=" + std::to_string(controller->Handle());
        expected.push_back("DrvGetSettings" + handle);
        expected.push_back("DrvSetSettings" + handle);
    }
    EXPECT_EQ(4u, expected.size());
    EXPECT_EQ(expected, calls);
    EXPECT_TRUE(LockIsFree());
}

TEST_F(RunSteps, TheMappingOfAnEmptyListOrEmptyBoundsOnlyTakesTheLock) {
    UseScenario(ScenarioOf({""}));
    m_app.m_rcDesktop = DesktopRect{0, 0, 1920, 1080};
    EXPECT_TRUE(MappingWaitsForTheLock()) << "an empty list";
    m_app.RefreshControllers();
    const size_t discovered = Journal().size();
    m_app.m_rcDesktop = display::kNoDesktopBounds;
    EXPECT_TRUE(MappingWaitsForTheLock()) << "no monitor was recorded";
    EXPECT_EQ(discovered, Journal().size());
    EXPECT_TRUE(LockIsFree());
}

TEST_F(RunSteps, ARefreshClosesEveryOldControllerBeforeEnumerating) {
    UseScenario(ScenarioOf({"", ""}));
    m_app.RefreshControllers();
    m_app.m_pCurrentController = Controllers()[1];
    m_app.RefreshControllers();
    EXPECT_EQ(2, m_app.m_controllerList.GetCount());
    EXPECT_EQ(nullptr, m_app.m_pCurrentController);
    std::vector<std::string> names;
    for (const std::string& line : Journal()) {
        const std::string word = FirstWord(line);
        if (word == "DrvClose" || word == "DrvEnumControllers") names.push_back(word);
    }
    EXPECT_EQ((std::vector<std::string>{"DrvEnumControllers", "DrvClose", "DrvClose", "DrvEnumControllers"}),
              names);
    m_app.ClearControllers();
    m_app.ClearControllers();  // an empty list: nothing more happens
    EXPECT_EQ(4u, JournalOf({"DrvClose"}).size());
}
