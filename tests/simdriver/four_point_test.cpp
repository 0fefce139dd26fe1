// The steps of a 4-point calibration: target places and which presses count.
#include <gtest/gtest.h>

#include "simdriver/four_point.h"

namespace {

bool Same(ScreenPoint a, ScreenPoint b) { return a.x == b.x && a.y == b.y; }

}  // namespace

TEST(FourPointTest, TargetsAreInsetAnEighthFromEachCornerInTurn) {
    struct Case { ScreenRect area; ScreenPoint targets[4]; double tolerance; };
    const Case cases[] = {
        {{0, 0, 1920, 1080}, {{240, 135}, {1680, 135}, {1680, 945}, {240, 945}}, 108},
        {{-1280, 0, 1920, 1080}, {{-880, 135}, {1520, 135}, {1520, 945}, {-880, 945}}, 108},
        {{0, -1080, 1920, 1080}, {{240, -810}, {1680, -810}, {1680, 810}, {240, 810}}, 192},
        {{100, 50, 900, 650}, {{200, 125}, {800, 125}, {800, 575}, {200, 575}}, 60},
    };
    for (const Case& c : cases) {
        const FourPointProcedure procedure(c.area);
        for (int k = 0; k < 4; ++k)
            EXPECT_TRUE(Same(c.targets[k], procedure.Target(k)))
                << "target " << k << ": " << procedure.Target(k).x << "," << procedure.Target(k).y;
        EXPECT_DOUBLE_EQ(c.tolerance, procedure.Tolerance());
    }
}

TEST(FourPointTest, PressesNearTheTargetCountMisclicksAndRepeatsDoNot) {
    FourPointProcedure p(ScreenRect{0, 0, 1920, 1080});  // tolerance 108
    struct Step { ScreenPoint at; unsigned long ms; bool simulated; PressVerdict verdict; int current; };
    const Step steps[] = {
        {{960, 540}, 1000, false, PressVerdict::Misclick, 0},   // the middle of the screen
        {{240 + 109, 135}, 1100, false, PressVerdict::Misclick, 0},  // just outside the tolerance
        {{240 + 108, 135}, 1200, false, PressVerdict::Accepted, 1},  // just inside
        {{1680, 135}, 1300, false, PressVerdict::Repeat, 1},    // on target, but too soon: a bounce
        {{250, 140}, 2000, false, PressVerdict::Repeat, 1},     // the first target touched again
        {{1680, 135}, 2000, false, PressVerdict::Accepted, 2},
        {{1680, 945}, 2010, true, PressVerdict::Accepted, 3},   // simulated touches do not bounce
        {{240, 945}, 9000, false, PressVerdict::Accepted, 4},
        {{240, 945}, 9900, false, PressVerdict::Ignored, 4},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(s.verdict, p.Press(s.at, s.ms, !s.simulated)) << s.at.x << "," << s.at.y << " at " << s.ms;
        EXPECT_EQ(s.current, p.Current());
    }
    EXPECT_TRUE(p.Complete());
    EXPECT_EQ(2, p.Misclicks());
    EXPECT_EQ(2, p.Repeats());
    EXPECT_TRUE(Same(ScreenPoint{348, 135}, p.Pressed(0)));
    EXPECT_TRUE(Same(ScreenPoint{240, 945}, p.Pressed(3)));
}

TEST(FourPointTest, TheRepeatIntervalCountsAcrossTheTickCounterWrap) {
    FourPointProcedure p(ScreenRect{0, 0, 1920, 1080});
    EXPECT_EQ(PressVerdict::Accepted, p.Press(ScreenPoint{240, 135}, 0xFFFFFFF0u));
    EXPECT_EQ(PressVerdict::Repeat, p.Press(ScreenPoint{1680, 135}, 0x00000010u));   // 32 ms later
    EXPECT_EQ(PressVerdict::Accepted, p.Press(ScreenPoint{1680, 135}, 0x00000200u));  // 528 ms later
}
