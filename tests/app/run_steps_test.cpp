// The application object's own part of the start-up steps: the mapping of
// every controller in list order, and a fresh controller list at every refresh.
#include <string>
#include <vector>

#include "display/desktop_bounds.h"
#include "support/app_fixture.h"

namespace {

class RunSteps : public AppTest {
protected:
    DesktopRect& Desktop() { return AutoCalAppProbe::DesktopOf(m_app); }
    CControllerList& List() { return AutoCalAppProbe::ControllersOf(m_app); }
};

}  // namespace

TEST_F(RunSteps, TheMappingWritesEachControllerInListOrder) {
    UseScenario(ScenarioOf({"", ""}));
    m_app.RefreshControllers();
    List().AddTail(nullptr);   // skipped
    const size_t discovered = Journal().size();
    Desktop() = DesktopRect{0, 0, 1280, 1024};
    m_app.ApplyDesktopMapping();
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
}

TEST_F(RunSteps, TheMappingOfAnEmptyListOrEmptyBoundsCallsNothing) {
    UseScenario(ScenarioOf({""}));
    Desktop() = DesktopRect{0, 0, 1920, 1080};
    m_app.ApplyDesktopMapping();
    EXPECT_TRUE(Journal().empty()) << "an empty list";
    m_app.RefreshControllers();
    const size_t discovered = Journal().size();
    Desktop() = display::kNoDesktopBounds;
    m_app.ApplyDesktopMapping();
    EXPECT_EQ(discovered, Journal().size()) << "no monitor was recorded";
}

TEST_F(RunSteps, ARefreshClosesEveryOldControllerBeforeEnumerating) {
    UseScenario(ScenarioOf({"", ""}));
    m_app.RefreshControllers();
    m_app.RefreshControllers();
    EXPECT_EQ(2, List().GetCount());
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
