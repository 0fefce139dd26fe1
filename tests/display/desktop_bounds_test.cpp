// The desktop bounds as arithmetic on rectangles; built for Windows and on the
// host under the sanitizers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/desktop_bounds.h"

namespace {

std::string Text(const DesktopRect& rc) {
    return "(" + std::to_string(rc.left) + "," + std::to_string(rc.top) + "," + std::to_string(rc.right) +
           "," + std::to_string(rc.bottom) + ")";
}

DesktopRect BoundsOf(const std::vector<DesktopRect>& monitors) {
    DesktopRect bounds = kNoDesktopBounds;
    for (const DesktopRect& monitor : monitors) bounds = IncludeMonitor(bounds, monitor);
    return bounds;
}

}  // namespace

TEST(DesktopBounds, AreTheBoundingBoxOfTheMonitorRectangles) {
    const struct {
        const char* name;
        std::vector<DesktopRect> monitors;
        DesktopRect expected;
    } cases[] = {
        {"one monitor", {{0, 0, 1920, 1080}}, {0, 0, 1920, 1080}},
        {"left of the primary", {{0, 0, 1920, 1080}, {-1280, 0, 0, 1024}}, {-1280, 0, 1920, 1080}},
        {"stacked above", {{0, -1080, 1920, 0}, {0, 0, 1920, 1080}}, {0, -1080, 1920, 1080}},
        {"mirrored", {{0, 0, 1280, 1024}, {0, 0, 1280, 1024}}, {0, 0, 1280, 1024}},
        {"four monitors with a gap",
         {{0, 0, 1920, 1080}, {-1280, -200, 0, 824}, {1920, 0, 3200, 1024}, {0, 1080, 1024, 1848}},
         {-1280, -200, 3200, 1848}},
        {"wholly negative", {{-3000, -2000, -1000, -500}}, {-3000, -2000, -1000, -500}},
        {"beyond the start values", {{-40000, -40000, 70000, 70000}}, {-40000, -40000, 70000, 70000}},
        {"no monitor", {}, {65535, 65535, -30000, -30000}},
        // The start values are 65535 and -30000, not the extremes of the type: a
        // monitor wholly beyond 65535 leaves left and top at the start value.
        {"small monitor far right", {{70000, 70000, 70001, 70001}}, {65535, 65535, 70001, 70001}},
        {"the largest coordinates", {{-2147483647 - 1, -2147483647 - 1, 2147483647, 2147483647}},
         {-2147483647 - 1, -2147483647 - 1, 2147483647, 2147483647}},
    };
    for (const auto& c : cases) EXPECT_EQ(Text(c.expected), Text(BoundsOf(c.monitors))) << c.name;
}

TEST(DesktopBounds, EncloseAnAreaOnlyWhenWideAndTall) {
    const struct {
        DesktopRect bounds;
        bool encloses;
    } cases[] = {
        {{0, 0, 1920, 1080}, true},
        {{-1280, -1080, 0, 0}, true},
        {{0, 0, 1, 1}, true},
        {kNoDesktopBounds, false},
        {{0, 0, 0, 1080}, false},      // no width
        {{0, 500, 1920, 500}, false},  // no height
        {{1920, 0, 0, 1080}, false},   // inverted
        {{-2147483647 - 1, -2147483647 - 1, 2147483647, 2147483647}, true},
    };
    for (const auto& c : cases) EXPECT_EQ(c.encloses, EnclosesArea(c.bounds)) << Text(c.bounds);
}
