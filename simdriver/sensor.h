// The simulated touch sensor: where on its own raw coordinate grid a touch at
// a screen point lands. Pure arithmetic.
#pragma once

#include "fit.h"

struct SensorModel {
    double scaleX = 16.0, scaleY = 16.0;     // raw units per pixel
    double offsetX = 1000.0, offsetY = 2000.0;  // raw value at the area's top-left corner
    double rotationDeg = 0.0;                // sensor turned against the screen
    bool swapAxes = false;                   // sensor mounted with x and y exchanged
};

struct RawPoint {
    int x;
    int y;
};

// `local` is the touch relative to the top-left corner of the area the sensor
// covers. The axes are swapped first, then turned about that corner, then
// scaled and offset; the sensor reports whole raw units.
RawPoint SensorReading(const SensorModel& sensor, Point2D local);
