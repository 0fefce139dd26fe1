// Milliseconds between two system times (FILETIME counts 100 ns steps).
#pragma once

#include <windows.h>

inline double MillisecondsBetween(const FILETIME& from, const FILETIME& to) {
    ULARGE_INTEGER start, end;
    start.LowPart = from.dwLowDateTime;
    start.HighPart = from.dwHighDateTime;
    end.LowPart = to.dwLowDateTime;
    end.HighPart = to.dwHighDateTime;
    return (static_cast<double>(end.QuadPart) - static_cast<double>(start.QuadPart)) / 10000.0;
}
