// Helpers of the arc tests: arcs in the request's form, the distance of a
// pixel centre to an ideal ellipse (the tolerant references are built on
// it), and the server's own client with a resource table for the cache.
#ifndef QZ_TESTS_UNIT_ARC_FIXTURE_H
#define QZ_TESTS_UNIT_ARC_FIXTURE_H

#include <X11/Xprotostr.h>

#include <cmath>

#include "recording_drawable.h"

namespace arcref {

constexpr double kPi = 3.141592653589793;

inline xArc Arc(int x, int y, int w, int h, int a1, int a2) {
    return xArc{static_cast<INT16>(x),  static_cast<INT16>(y),  static_cast<CARD16>(w),
                static_cast<CARD16>(h), static_cast<INT16>(a1), static_cast<INT16>(a2)};
}

// An ellipse with its centre and half axes; pixel (X, Y) samples the point
// (X, Y), so the arc's box runs from x to x + width in those coordinates.
struct Ellipse {
    double cx, cy, a, b;
    explicit Ellipse(const xArc& arc)
        : cx(arc.x + arc.width / 2.0), cy(arc.y + arc.height / 2.0), a(arc.width / 2.0), b(arc.height / 2.0) {}

    // Distance from (px, py) to the nearest point of the curve: a coarse
    // scan of the parameter, then a local ternary refinement.
    double Distance(double px, double py) const { return Nearest(px, py, nullptr); }

    // The same, also giving the parameter (radians in [0, 2pi), the
    // protocol's angle) of the nearest point.
    double Nearest(double px, double py, double* parameter) const {
        constexpr int kSteps = 720;
        auto d2 = [&](double t) {
            double dx = cx + a * std::cos(t) - px, dy = cy - b * std::sin(t) - py;
            return dx * dx + dy * dy;
        };
        double best = 0, bestD = d2(0);
        for (int i = 1; i < kSteps; ++i) {
            double t = 2 * kPi * i / kSteps, d = d2(t);
            if (d < bestD) {
                bestD = d;
                best = t;
            }
        }
        double lo = best - 2 * kPi / kSteps, hi = best + 2 * kPi / kSteps;
        for (int i = 0; i < 40; ++i) {
            double m1 = lo + (hi - lo) / 3, m2 = hi - (hi - lo) / 3;
            if (d2(m1) < d2(m2))
                hi = m2;
            else
                lo = m1;
        }
        double t = (lo + hi) / 2;
        if (parameter) *parameter = t < 0 ? t + 2 * kPi : (t >= 2 * kPi ? t - 2 * kPi : t);
        return std::sqrt(d2(t));
    }
    bool Inside(double px, double py) const {
        if (a == 0 || b == 0) return false;
        double u = (px - cx) / a, v = (py - cy) / b;
        return u * u + v * v < 1;
    }
};

}  // namespace arcref

#endif
