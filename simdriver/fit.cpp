#include "fit.h"

#include <cmath>

namespace {

// Raw points whose spread is thinner than this share of its size count as
// lying on a line (scale-free: the ratio of the covariance determinant to the
// square of half its trace, 1 for a round cloud and 0 for a line).
const double kMinFlatness = 1e-4;
const double kMinRelativeDeterminant = 1e-9;

}  // namespace

Point2D ApplyMap(const AffineMap& m, Point2D raw) {
    return Point2D{m.a * raw.x + m.b * raw.y + m.c, m.d * raw.x + m.e * raw.y + m.f};
}

AffineFit FitAffine(const Point2D* raw, const Point2D* screen, int count) {
    AffineFit fit;
    if (raw == nullptr || screen == nullptr || count < 3 || count > kMaxFitPoints) return fit;

    // Centred sums keep the normal equations well conditioned for raw values
    // in the thousands.
    double mx = 0, my = 0, sx = 0, sy = 0;
    for (int i = 0; i < count; ++i) {
        mx += raw[i].x;
        my += raw[i].y;
        sx += screen[i].x;
        sy += screen[i].y;
    }
    mx /= count;
    my /= count;
    sx /= count;
    sy /= count;
    double cxx = 0, cxy = 0, cyy = 0;   // raw covariance
    double uxx = 0, uxy = 0, uyx = 0, uyy = 0;  // raw against screen
    for (int i = 0; i < count; ++i) {
        const double dx = raw[i].x - mx, dy = raw[i].y - my;
        const double ux = screen[i].x - sx, uy = screen[i].y - sy;
        cxx += dx * dx;
        cxy += dx * dy;
        cyy += dy * dy;
        uxx += dx * ux;
        uyx += dy * ux;
        uxy += dx * uy;
        uyy += dy * uy;
    }
    const double det = cxx * cyy - cxy * cxy;
    const double halfTrace = (cxx + cyy) / 2;
    if (halfTrace <= 0 || det <= kMinFlatness * halfTrace * halfTrace) return fit;

    AffineMap& m = fit.map;
    m.a = (uxx * cyy - uyx * cxy) / det;
    m.b = (uyx * cxx - uxx * cxy) / det;
    m.d = (uxy * cyy - uyy * cxy) / det;
    m.e = (uyy * cxx - uxy * cxy) / det;
    m.c = sx - m.a * mx - m.b * my;
    m.f = sy - m.d * mx - m.e * my;
    fit.determinant = m.a * m.e - m.b * m.d;
    const double norm = m.a * m.a + m.b * m.b + m.d * m.d + m.e * m.e;
    if (!(std::fabs(fit.determinant) > kMinRelativeDeterminant * norm)) return fit;

    double sumSquares = 0;
    for (int i = 0; i < count; ++i) {
        const Point2D p = ApplyMap(m, raw[i]);
        const double r = std::hypot(p.x - screen[i].x, p.y - screen[i].y);
        fit.residuals[i] = r;
        sumSquares += r * r;
        if (r > fit.maxResidual) fit.maxResidual = r;
    }
    fit.rmsResidual = std::sqrt(sumSquares / count);
    fit.degenerate = false;
    return fit;
}
