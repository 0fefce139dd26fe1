#include "four_point.h"

#include <cmath>

FourPointProcedure::FourPointProcedure(const ScreenRect& area) : m_area(area) {}

ScreenPoint FourPointProcedure::Target(int k) const {
    const int insetX = (m_area.right - m_area.left) / 8;
    const int insetY = (m_area.bottom - m_area.top) / 8;
    const bool right = k == 1 || k == 2;
    const bool bottom = k == 2 || k == 3;
    return ScreenPoint{right ? m_area.right - insetX : m_area.left + insetX,
                       bottom ? m_area.bottom - insetY : m_area.top + insetY};
}

double FourPointProcedure::Tolerance() const {
    const int w = m_area.right - m_area.left, h = m_area.bottom - m_area.top;
    return (w < h ? w : h) / 10.0;
}

double FourPointProcedure::DistanceToTarget(ScreenPoint p) const {
    const ScreenPoint t = Target(m_next < kPoints ? m_next : kPoints - 1);
    return std::hypot(static_cast<double>(p.x - t.x), static_cast<double>(p.y - t.y));
}

PressVerdict FourPointProcedure::Press(ScreenPoint p, std::uint32_t ms, bool checkTime) {
    if (Complete()) return PressVerdict::Ignored;
    if (m_next > 0) {
        const ScreenPoint last = m_pressed[m_next - 1];
        const bool tooSoon = checkTime && static_cast<std::uint32_t>(ms - m_lastAcceptedMs) < kRepeatMs;
        const bool tooNear = std::hypot(static_cast<double>(p.x - last.x),
                                        static_cast<double>(p.y - last.y)) <= Tolerance();
        if (tooSoon || tooNear) {
            ++m_repeats;
            return PressVerdict::Repeat;
        }
    }
    if (DistanceToTarget(p) > Tolerance()) {
        ++m_misclicks;
        return PressVerdict::Misclick;
    }
    m_pressed[m_next++] = p;
    m_lastAcceptedMs = ms;
    return PressVerdict::Accepted;
}
