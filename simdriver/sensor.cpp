#include "sensor.h"

#include <cmath>

RawPoint SensorReading(const SensorModel& s, Point2D local) {
    Point2D p = s.swapAxes ? Point2D{local.y, local.x} : local;
    const double angle = s.rotationDeg * 3.14159265358979323846 / 180.0;
    const double c = std::cos(angle), n = std::sin(angle);
    p = Point2D{c * p.x - n * p.y, n * p.x + c * p.y};
    return RawPoint{static_cast<int>(std::lround(s.offsetX + s.scaleX * p.x)),
                    static_cast<int>(std::lround(s.offsetY + s.scaleY * p.y))};
}
