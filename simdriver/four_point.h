// The steps of a 4-point calibration, without any window: where the four
// targets are, and which presses count. Pure logic, so that it can be tested
// on its own; the window feeds it presses and draws what it says.
#pragma once

#include <cstdint>

struct ScreenPoint {
    int x;
    int y;
};

// left, top, right, bottom; right and bottom are exclusive.
struct ScreenRect {
    int left, top, right, bottom;
};

enum class PressVerdict {
    Accepted,   // near the current target: recorded, the next target follows
    Misclick,   // too far from the current target: ignored
    Repeat,     // the same touch again (too soon or too near the last one): ignored
    Ignored     // all four points are already recorded
};

class FourPointProcedure {
public:
    static const int kPoints = 4;
    // Presses this soon after an accepted one are the same touch bouncing.
    static const std::uint32_t kRepeatMs = 250;

    explicit FourPointProcedure(const ScreenRect& area);

    // Target k (0 top-left, 1 top-right, 2 bottom-right, 3 bottom-left), each
    // inset one eighth of the width and height from its corner.
    ScreenPoint Target(int k) const;
    // How far from its target a press may land: a tenth of the smaller side.
    double Tolerance() const;

    int Current() const { return m_next; }   // kPoints once all are recorded
    bool Complete() const { return m_next == kPoints; }
    ScreenPoint Pressed(int k) const { return m_pressed[k]; }
    int Misclicks() const { return m_misclicks; }
    int Repeats() const { return m_repeats; }
    double DistanceToTarget(ScreenPoint p) const;

    // A press at screen point `p` at time `ms` (the message time, a 32-bit
    // tick count that wraps). A press that cannot bounce (a simulated one)
    // passes checkTime false.
    PressVerdict Press(ScreenPoint p, std::uint32_t ms, bool checkTime = true);

private:
    ScreenRect m_area;
    int m_next = 0;
    ScreenPoint m_pressed[kPoints] = {};
    std::uint32_t m_lastAcceptedMs = 0;
    int m_misclicks = 0;
    int m_repeats = 0;
};
