// The pure arithmetic of a calibration: the sensor's raw readings and the
// least-squares affine fit from raw to screen.
#include <gtest/gtest.h>

#include <cmath>

#include "simdriver/fit.h"
#include "simdriver/sensor.h"

namespace {

// Raw points at the corners of a rectangle, in target order.
const Point2D kRawCorners[4] = {{1000, 2000}, {9000, 2000}, {9000, 6000}, {1000, 6000}};

void MapAll(const AffineMap& m, const Point2D* raw, Point2D* screen, int count) {
    for (int i = 0; i < count; ++i) screen[i] = ApplyMap(m, raw[i]);
}

}  // namespace

TEST(AffineFitTest, RecoversAKnownDistortionExactly) {
    const double turn = 0.02;  // about 1.1 degrees
    const AffineMap maps[] = {
        {1.0, 0.0, 0.0, 0.0, 1.0, 0.0},
        {1.0 / 16, 0.0, -62.5, 0.0, 1.0 / 16, -125.0},
        {std::cos(turn) / 12, -std::sin(turn) / 12, 40.0, std::sin(turn) / 9, std::cos(turn) / 9, -300.0},
        {0.0, 0.05, -1280.0, 0.08, 0.0, 17.0},  // swapped axes: negative determinant
        {-0.1, 0.0, 1920.0, 0.0, -0.1, 1080.0},  // both axes mirrored
    };
    for (const AffineMap& m : maps) {
        Point2D screen[4];
        MapAll(m, kRawCorners, screen, 4);
        const AffineFit fit = FitAffine(kRawCorners, screen, 4);
        ASSERT_FALSE(fit.degenerate);
        EXPECT_NEAR(m.a, fit.map.a, 1e-12);
        EXPECT_NEAR(m.b, fit.map.b, 1e-12);
        EXPECT_NEAR(m.c, fit.map.c, 1e-7);
        EXPECT_NEAR(m.d, fit.map.d, 1e-12);
        EXPECT_NEAR(m.e, fit.map.e, 1e-12);
        EXPECT_NEAR(m.f, fit.map.f, 1e-7);
        EXPECT_NEAR(m.a * m.e - m.b * m.d, fit.determinant, 1e-12);
        EXPECT_LT(fit.maxResidual, 1e-7);
    }
}

TEST(AffineFitTest, RejectsPointsThatDoNotSpanAPlane) {
    const Point2D screen[4] = {{240, 135}, {1680, 135}, {1680, 945}, {240, 945}};
    struct Case { const char* what; Point2D raw[4]; int count; };
    const Case cases[] = {
        {"on one line", {{0, 0}, {100, 100}, {200, 200}, {300, 300}}, 4},
        {"one axis dead", {{1000, 500}, {9000, 500}, {9000, 500}, {1000, 500}}, 4},
        {"all in one spot", {{4000, 4000}, {4000, 4000}, {4000, 4000}, {4000, 4000}}, 4},
        {"nearly on one line", {{0, 0}, {10000, 0}, {10000, 0.01}, {0, 0.01}}, 4},
        {"too few points", {{1000, 2000}, {9000, 2000}, {0, 0}, {0, 0}}, 2},
    };
    for (const Case& c : cases) EXPECT_TRUE(FitAffine(c.raw, screen, c.count).degenerate) << c.what;
    EXPECT_TRUE(FitAffine(nullptr, screen, 4).degenerate);
}

TEST(AffineFitTest, ScreenPointsThatCollapseGiveNoMap) {
    const Point2D screen[4] = {{500, 500}, {500, 500}, {500, 500}, {500, 500}};
    EXPECT_TRUE(FitAffine(kRawCorners, screen, 4).degenerate);
}

TEST(AffineFitTest, ReportsTheResidualOfJitteredPoints) {
    const AffineMap m = {1.0 / 16, 0.0, -62.5, 0.0, 1.0 / 16, -125.0};
    struct Case { int point; Point2D shift; double expected; };
    // One corner of four off by a distance s leaves s/4 at every point: the
    // part of the shift an affine map cannot follow.
    const Case cases[] = {
        {0, {8, 0}, 2.0},
        {2, {0, -12}, 3.0},
        {3, {6, 8}, 2.5},
    };
    for (const Case& c : cases) {
        Point2D screen[4];
        MapAll(m, kRawCorners, screen, 4);
        screen[c.point].x += c.shift.x;
        screen[c.point].y += c.shift.y;
        const AffineFit fit = FitAffine(kRawCorners, screen, 4);
        ASSERT_FALSE(fit.degenerate);
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(c.expected, fit.residuals[i], 1e-9) << "point " << i;
        EXPECT_NEAR(c.expected, fit.maxResidual, 1e-9);
        EXPECT_NEAR(c.expected, fit.rmsResidual, 1e-9);
    }
    // The same shift on every point is an affine change: nothing is left over.
    Point2D screen[4];
    MapAll(m, kRawCorners, screen, 4);
    for (Point2D& p : screen) p.x += 7;
    EXPECT_LT(FitAffine(kRawCorners, screen, 4).maxResidual, 1e-9);
}

TEST(SensorTest, ReadingsFollowScaleOffsetSwapAndRotation) {
    struct Case { const char* what; SensorModel sensor; Point2D local; int x, y; };
    SensorModel plain;
    plain.scaleX = plain.scaleY = 1;
    plain.offsetX = plain.offsetY = 0;
    SensorModel scaled = plain;
    scaled.scaleX = 16;
    scaled.scaleY = 8;
    scaled.offsetX = 1000;
    scaled.offsetY = 2000;
    SensorModel swapped = scaled;
    swapped.swapAxes = true;
    SensorModel turned = plain;
    turned.rotationDeg = 90;
    const Case cases[] = {
        {"plain", plain, {10, 20}, 10, 20},
        {"scaled and offset", scaled, {10, 20}, 1160, 2160},
        {"rounded to whole units", scaled, {0.4, 0.2}, 1006, 2002},
        {"swapped", swapped, {10, 20}, 1320, 2080},
        {"turned a quarter", turned, {10, 0}, 0, 10},
    };
    for (const Case& c : cases) {
        const RawPoint raw = SensorReading(c.sensor, c.local);
        EXPECT_EQ(c.x, raw.x) << c.what;
        EXPECT_EQ(c.y, raw.y) << c.what;
    }
}
