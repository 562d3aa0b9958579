// Constants and small helpers the wide-arc units share: angle units, the
// extent clamp and angle normalisation, the ceiling that turns coordinates
// into columns, the square root of a radicand that rounding may push below
// zero, the factoring of the pen quartic, and the area a drawing can
// change in the arcs' own coordinates. Only the wide-arc units include it.
#ifndef QZ_XSERVER_MI_ARC_HELPERS_H
#define QZ_XSERVER_MI_ARC_HELPERS_H

#include <cmath>
#include <cstdint>

#include "graphics_context_records.h"
#include "mi/arc_span_store.h"
#include "pixmap_records.h"

constexpr double kPi = 3.141592653589793;
// Points closer than this in x and in y are the same point.
constexpr double kEpsilon = 0.000001;

// Arc angles in 1/64 degree.
constexpr int kFullTurn = 23040;
constexpr int kHalfTurn = 11520;
constexpr int kQuarter = 5760;
constexpr int kThreeQuarters = 17280;

inline int clampExtent(int e) {
    return e > kFullTurn ? kFullTurn : (e < -kFullTurn ? -kFullTurn : e);
}

// An angle brought into [0, 23039].
inline int normaliseAngle(int v) {
    if (v < 0) v = kFullTurn - (-v % kFullTurn);
    if (v >= kFullTurn) v %= kFullTurn;
    return v;
}

// Ceiling that turns a coordinate into a column: the truncated value, plus
// 1 for a positive non-integer, limited to the 32-bit range.
inline int32_t arcCeil(double v) {
    if (!(v > -2147483648.0)) return INT32_MIN;
    if (!(v < 2147483647.0)) return INT32_MAX;
    auto t = static_cast<int32_t>(v);
    return (v > 0 && static_cast<double>(t) != v) ? t + 1 : t;
}

inline double rootOf(double v) {
    return std::sqrt(v > 0 ? v : 0);
}

// The quartic whose roots are the ellipse heights where a pen circle of
// radius r touches scan height K, split into two quadratics through a root
// Z of its resolvent cubic: y^2 - (K - A) y + (Z + T) and
// y^2 - (K + A) y + (Z - T). flip tells which roots are the inner edge's:
// 0 when the cubic has one real root, else 1 or 2 by the signs of Z and
// of the odd term Vk K. Nk, Vk and Fk are the ellipse's terms for r.
struct PenQuartic {
    double Z, A, T;
    int flip;
};

inline PenQuartic factorPenQuartic(double K, double Nk, double Vk, double Fk) {
    double N = (K * K + Nk) / 6.0;
    double Nc = N * N * N;
    double Vr = Vk * K;
    double t = Nc + Vr * Vr;
    double d = Nc + t;
    double Z;
    int flip;
    if (d < 0.0) {
        d = Nc;
        double b = N;
        if ((b < 0.0) == (t < 0.0)) {
            b = -b;
            d = -d;
        }
        double ratio = -t / d;
        if (ratio > 1) ratio = 1;
        if (ratio < -1) ratio = -1;
        Z = N - 2.0 * b * std::cos(std::acos(ratio) / 3.0);
        flip = ((Z < 0.0) == (Vr < 0.0)) ? 2 : 1;
    } else {
        d = Vr * std::sqrt(d);
        Z = N + std::cbrt(t + d) + std::cbrt(t - d);
        flip = 0;
    }
    double A = rootOf(Z + Z - Nk);
    double T = A != 0 ? (Fk - Z) * K / A : 0;
    return {Z, A, T, flip};
}

// The area miArcClipBox gives, in the drawable's own coordinates, the arcs'.
inline ArcClipBox drawableClipBox(DrawablePtr drawable, GCPtr gc) {
    ArcClipBox box = miArcClipBox(drawable, gc);
    if (gc->translateToDrawable) {
        box.x1 -= drawable->x;
        box.x2 -= drawable->x;
        box.y1 -= drawable->y;
        box.y2 -= drawable->y;
    }
    return box;
}

#endif
