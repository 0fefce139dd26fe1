// The least-squares affine mapping from a controller's raw coordinates to
// screen pixels, as a 4-point calibration computes it. Pure arithmetic.
#pragma once

struct Point2D {
    double x;
    double y;
};

// screen.x = a*raw.x + b*raw.y + c;  screen.y = d*raw.x + e*raw.y + f
struct AffineMap {
    double a, b, c;
    double d, e, f;
};

Point2D ApplyMap(const AffineMap& map, Point2D raw);

const int kMaxFitPoints = 8;

struct AffineFit {
    bool degenerate = true;     // the raw points do not span a plane: no map
    AffineMap map = {};
    double determinant = 0.0;   // a*e - b*d of the fitted map
    double residuals[kMaxFitPoints] = {};  // pixels from each fitted point to its screen point
    double maxResidual = 0.0;
    double rmsResidual = 0.0;
};

// Fits `count` (3 to kMaxFitPoints) raw points to their screen points. A set
// whose raw points are (nearly) collinear or coincident, or whose fitted map
// collapses, comes back degenerate.
AffineFit FitAffine(const Point2D* raw, const Point2D* screen, int count);
