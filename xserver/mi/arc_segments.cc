// One wide arc segment into the span store: zero-size arcs as rectangles,
// the others as quadrant sweeps over the wide ellipse's span table.
#include "mi/arc_segments.h"

#include <X11/Xprotostr.h>

#include <algorithm>
#include <cmath>

#include "graphics_context_records.h"
#include "mi/arc_helpers.h"
#include "mi/arc_span_store.h"
#include "mi/clip_cover.h"
#include "mi/wide_ellipse_spans.h"
#include "operating_system.h"

// ---- Arcs of zero width or height ----------------------------------------------

namespace {

constexpr double kCubeRoot2 = 1.2599210498948732;
constexpr double kCubeRoot4 = 1.5874010519681994;

// Floor of a coordinate, limited to the 32-bit range.
int32_t arcFloor(double v) {
    // The comparisons are negated so that NaN also takes the first return; casting it or an
    // out-of-range value to int32_t would be undefined.
    if (!(v > -2147483648.0)) return INT32_MIN;
    if (!(v < 2147483647.0)) return INT32_MAX;
    return static_cast<int32_t>(std::floor(v));
}

int32_t limit32(int64_t v) {
    return static_cast<int32_t>(v < INT32_MIN ? INT32_MIN : (v > INT32_MAX ? INT32_MAX : v));
}

// The end of an arc at angle a (1/64 degree) as a point of no width: the
// defined value of an end whose arc could not be rasterised.
void pointEnd(const xArc& arc, int a, ArcEnd* end) {
    if (!end) return;
    double deg = -a / 64.0;
    PrecisePoint p{arc.width / 2.0 * miDcos(deg), arc.height / 2.0 * miDsin(deg)};
    *end = ArcEnd{p, p, p};
}

// An arc of zero width or height is a straight line: one rectangle around
// the part of the line the arc sweeps, with the pen's thickness across it.
// right receives the end at angle1, left the end at angle1 + angle2.
void drawZeroArc(DrawablePtr drawable, GCPtr gc, const xArc& arc, int lw, ArcEnd* left, ArcEnd* right) {
    double l = lw / 2.0;
    int e = clampExtent(arc.angle2);
    // At most one of the two half sizes is non-zero here, so each point visited lies on one axis
    // through the centre.
    double w = arc.width / 2.0, h = arc.height / 2.0;
    double as = -arc.angle1 / 64.0, ae = -(arc.angle1 + e) / 64.0;
    double xmin = w, xmax = -w, ymin = h, ymax = -h;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    double a = as;
    // Visits the ends and every axis crossing between them, so the box
    // holds the extremes of the curve.
    for (int guard = 0; guard < 16; ++guard) {
        double x = w * miDcos(a), y = h * miDsin(a);
        if (a == as) {
            x0 = x;
            y0 = y;
        }
        if (a == ae) {
            x1 = x;
            y1 = y;
        }
        xmin = x < xmin ? x : xmin;
        xmax = x > xmax ? x : xmax;
        ymin = y < ymin ? y : ymin;
        ymax = y > ymax ? y : ymax;
        if (a == ae) break;
        if (e < 0)
            a = std::floor(a / 90) == std::floor(ae / 90) ? ae : 90 * (std::floor(a / 90) + 1);
        else
            a = std::ceil(a / 90) == std::ceil(ae / 90) ? ae : 90 * (std::ceil(a / 90) - 1);
    }
    double lx = l, ly = l;
    // The corner offset follows the direction of travel from start to end, so clock and
    // counterClock keep their meaning when the line is swept the other way. The left end uses the
    // opposite sign because it faces away from the right one.
    if ((x1 - x0) + (y1 - y0) < 0) {
        lx = -lx;
        ly = -ly;
    }
    if (h != 0) {
        ly = 0;
        lx = -lx;
    } else {
        lx = 0;
    }
    if (right) *right = ArcEnd{{x0 - lx, y0 - ly}, {x0, y0}, {x0 + lx, y0 + ly}};
    if (left) *left = ArcEnd{{x1 + lx, y1 + ly}, {x1, y1}, {x1 - lx, y1 - ly}};
    // The pen's thickness replaces the extent across the line. For x = 10, y = 5, width 20, height
    // 0, a half turn from angle 0 and a pen of 4, the rectangle covers columns 10 to 29 and rows 3
    // to 6.
    if (ymin != ymax) {
        xmin = -l;
        xmax = l;
    } else {
        ymin = -l;
        ymax = l;
    }
    // A sweep that covers no length, such as an arc with both sizes zero, draws nothing, but its
    // ends have been written by now.
    if (xmax == xmin || ymax == ymin) return;
    int64_t minx = int64_t{arcCeil(xmin + w)} + arc.x, maxx = int64_t{arcCeil(xmax + w)} + arc.x;
    int64_t miny = int64_t{arcCeil(ymin + h)} + arc.y, maxy = int64_t{arcCeil(ymax + h)} + arc.y;
    // The rectangle is cut to the area the drawing can change (which a
    // protocol rectangle can always hold).
    ArcClipBox clip = drawableClipBox(drawable, gc);
    minx = std::max<int64_t>(minx, clip.x1);
    maxx = std::min<int64_t>(maxx, clip.x2);
    miny = std::max<int64_t>(miny, clip.y1);
    maxy = std::min<int64_t>(maxy, clip.y2);
    if (maxx <= minx || maxy <= miny) return;
    xRectangle rect{static_cast<INT16>(minx), static_cast<INT16>(miny), static_cast<CARD16>(maxx - minx),
                    static_cast<CARD16>(maxy - miny)};
    miOfferCoverBox(drawable, gc, minx, miny, maxx, maxy);
    gc->ops->PolyFillRect(drawable, gc, 1, &rect);
}

// ---- Quadrant sweeps -------------------------------------------------------------

struct ArcGeometry {
    // Half the arc's width, half its height and half the pen width.
    double w, h, l;
    double a0, a1;  // the current sweep, degrees
};

// An end face as x = m * y + b. A horizontal face has no single x for a height and is marked not
// valid, so check valid before calling lineX.
struct EdgeLine {
    double m, b;
    bool valid;
};

struct ArcRasterTerms {
    // Height on the ellipse where the inner edge's y reaches an extreme and turns back; 0 when it
    // does not turn.
    double tailY;
    double h2, w2, h4, w4, h2mw2, h2l, w2l;
    // Distance from a whole row or column to the true centre: 0.5 for an odd size, 0 for an even
    // one.
    double fromIntX, fromIntY;
    EdgeLine left, right;
    // Centre rows of the upper and lower halves and the centre column. The two rows differ by 1
    // when the height is odd and are the same row when it is even.
    int64_t yorgu, yorgl, xorg;
};

struct DoubleRange {
    double min, max;
};
struct IntRange {
    int32_t min, max;
};

// Height ranges of the current sweep. ellipse, inner and outer are the centre line and the pen's
// two edges; right and left are the end faces at a0 and a1. The row ranges hold the whole rows
// inside inner and outer.
struct QuadrantBounds {
    DoubleRange ellipse, inner, outer, right, left;
    IntRange innerRows, outerRows;
};

bool within(double v, const DoubleRange& r) {
    return r.min <= v && v <= r.max;
}
bool within(int32_t v, const IntRange& r) {
    return r.min <= v && v <= r.max;
}

double lineX(double y, const EdgeLine& line) {
    return line.m * y + line.b;
}

void computeLine(double x1, double y1, double x2, double y2, EdgeLine* line) {
    if (y1 == y2) {
        line->m = line->b = 0;
        line->valid = false;
        return;
    }
    line->m = (x1 - x2) / (y1 - y2);
    line->b = x1 - y1 * line->m;
    line->valid = true;
}

// Solves for the zero derivative of innerYfromY, that is y * y = h2 * (h2 - cbrt(h * l * w)^2) /
// h2mw2. For w = 10, h = 5, l = 4 this gives about 1.75. Circles return early, which also avoids
// dividing by h2mw2 = 0.
void tailEllipseY(const ArcGeometry& def, ArcRasterTerms* acc) {
    acc->tailY = 0.0;
    if (def.w == def.h) return;
    double t = def.l * def.w;
    if (def.w > def.h) {
        if (t < acc->h2) return;
    } else {
        if (t > acc->h2) return;
    }
    t = 2.0 * def.h * t;
    t = (kCubeRoot4 * acc->h2 - std::cbrt(t * t)) / acc->h2mw2;
    if (t > 0.0) acc->tailY = def.h / kCubeRoot2 * std::sqrt(t);
}

void computeAcc(const xArc& arc, int64_t x, int64_t y, int lw, ArcGeometry* def, ArcRasterTerms* acc) {
    def->w = arc.width / 2.0;
    def->h = arc.height / 2.0;
    def->l = lw / 2.0;
    def->a0 = def->a1 = 0;
    acc->h2 = def->h * def->h;
    acc->w2 = def->w * def->w;
    acc->h4 = acc->h2 * acc->h2;
    acc->w4 = acc->w2 * acc->w2;
    acc->h2l = acc->h2 * def->l;
    acc->w2l = acc->w2 * def->l;
    acc->h2mw2 = acc->h2 - acc->w2;
    acc->fromIntX = (arc.width & 1) ? 0.5 : 0.0;
    acc->fromIntY = (arc.height & 1) ? 0.5 : 0.0;
    // For height 5, yorgu is y + 2 and yorgl is y + 3, each half a row from the centre at y + 2.5.
    // The end faces stay invalid until computeBound sets them for a sweep.
    acc->xorg = x + (arc.width >> 1);
    acc->yorgu = y + (arc.height >> 1);
    acc->yorgl = acc->yorgu + (arc.height & 1);
    acc->left = acc->right = EdgeLine{0, 0, false};
    tailEllipseY(*def, acc);
}

// Length of the ellipse's normal (x * h2, y * w2) at (x, y). The four functions below move a point
// along that normal by l, outwards or inwards. The length cannot be 0, because arcs of zero width
// or height are handled elsewhere and a point of the ellipse is not its centre.
double normalLength(double x, double y, const ArcRasterTerms& acc) {
    return std::sqrt(x * x * acc.h4 + y * y * acc.w4);
}
double outerXfromXY(double x, double y, const ArcRasterTerms& acc) {
    return x + (x * acc.h2l) / normalLength(x, y, acc);
}
double outerYfromXY(double x, double y, const ArcRasterTerms& acc) {
    return y + (y * acc.w2l) / normalLength(x, y, acc);
}
double innerXfromXY(double x, double y, const ArcRasterTerms& acc) {
    return x - (x * acc.h2l) / normalLength(x, y, acc);
}
double innerYfromXY(double x, double y, const ArcRasterTerms& acc) {
    return y - (y * acc.w2l) / normalLength(x, y, acc);
}
double innerYfromY(double y, const ArcGeometry& def, const ArcRasterTerms& acc) {
    double x = (def.w / def.h) * rootOf(acc.h2 - y * y);
    return innerYfromXY(x, y, acc);
}

// The height of the ellipse point whose normal crosses scan height scanY at a stationary x, as the
// point slides along the curve. It divides by h2mw2, so the caller must exclude circles.
double hookEllipseY(double scanY, const ArcRasterTerms& acc) {
    return std::cbrt(acc.h4 * scanY / acc.h2mw2);
}

// Finds the column that bounds the sweep at height s. The inner side (left true) wants the
// smallest crossing of the sweep's normals and the outer side the largest. If no such extreme lies
// within the sweep, an end face supplies the bound, and failing both it is w - l.
double hookX(double s, const ArcGeometry& def, const QuadrantBounds& b, const ArcRasterTerms& acc, bool left) {
    if (def.w != def.h) {
        double e = hookEllipseY(s, acc);
        if (within(e, b.ellipse) && e != 0) {
            // Positive for a minimum of the crossing, negative for a maximum, so each side accepts
            // just its own kind of extreme.
            double mm = e * e * e * acc.h2mw2 - acc.h2 * s * (3 * e * e - 2 * acc.h2);
            if ((left && mm > 0) || (!left && mm < 0))
                return (acc.h2 * s - e * acc.h2mw2) * rootOf(acc.h2 - e * e) / (def.h * def.w * e);
        }
    }
    if (left) {
        if (acc.left.valid && within(s, b.left)) return lineX(s, acc.left);
        if (acc.right.valid) return lineX(s, acc.right);
    } else {
        if (acc.right.valid && within(s, b.right)) return lineX(s, acc.right);
        if (acc.left.valid) return lineX(s, acc.left);
    }
    return def.w - def.l;
}

// Whether the inner-edge root q rather than p holds at scan height K near
// the end faces.
bool tailPicksSecond(double K, double p, double q, const QuadrantBounds& b, const ArcRasterTerms& acc) {
    return (acc.left.valid && within(K, b.left) && !within(K, b.outer) && p >= 0 && q >= 0) ||
           (acc.right.valid && within(K, b.right) && !within(K, b.inner) && p <= 0 && q <= 0);
}

// Column of the pen's inner edge at scan height K, right of the centre. Each candidate y is an
// ellipse height at which the pen circle is centred, and innerAt turns it into a column. WH is a
// divisor, so circles must not reach this function.
double tailX(double K, const ArcGeometry& def, const QuadrantBounds& b, const ArcRasterTerms& acc) {
    double w = def.w, h = def.h, r = def.l;
    double rs = r * r, Hs = acc.h2, WH = -acc.h2mw2;
    double Nk = w * r;
    double Vk = (Nk * Hs) / (WH + WH);
    Nk = (acc.h4 - Nk * Nk) / WH;
    // On the axis the quartic reduces to a closed form. With w = 10, h = 5, r = 4, Nk is -13, so
    // the candidates are p = 6.93 - 1.73 = 5.20 and q = 6.
    if (K == 0.0) {
        if (Nk < 0.0 && -Nk < Hs) {
            double p = w * std::sqrt(1 + Nk / Hs) - rootOf(rs + Nk);
            double q = w - r;
            return tailPicksSecond(0.0, p, q, b, acc) ? q : p;
        }
        return w - r;
    }
    double Fk = acc.h4 / WH;
    double hepp = h + kEpsilon, hepm = h - kEpsilon;
    PenQuartic quartic = factorPenQuartic(K, Nk, Vk, Fk);
    double Z = quartic.Z, A = quartic.A, T = quartic.T;
    int flip = quartic.flip;
    double results[3] = {0, 0, 0};
    int count = 0;
    bool solution = false;
    auto innerAt = [&](double y) {
        // A root that rounding has put at or just above the top of the ellipse is pulled onto it.
        if (y > hepm) y = h;
        double u = y / h;
        return w * rootOf(1 - u * u) - rootOf(rs - (K - y) * (K - y));
    };
    double bb = K - A;
    double d = bb * bb - 4 * (Z + T);
    if (d >= 0 && flip == 2) {
        double y = (bb + std::sqrt(d)) / 2;
        if (y >= 0.0 && y < hepp) {
            solution = true;
            results[count++] = innerAt(y);
        }
    }
    bb = K + A;
    d = bb * bb - 4 * (Z - T);
    // With no root so far, a slightly negative discriminant is taken as a double root, so that the
    // second quadratic can still give a candidate.
    if (d < 0 && !solution) d = 0.0;
    if (d >= 0) {
        double s = std::sqrt(d);
        double y = (bb + s) / 2;
        if (y < hepp) results[count++] = innerAt(y);
        y = (bb - s) / 2;
        if (y >= 0.0 && flip == 1) results[count++] = innerAt(y);
    }
    if (count > 1) return tailPicksSecond(K, results[0], results[1], b, acc) ? results[1] : results[0];
    return results[0];
}

// Adds columns [c0, c1) relative to the x origin in the upper row of y
// (when upper) and the lower row (when lower).
void addQuadrantSpan(const ArcRasterTerms& acc, int y, int64_t c0, int64_t c1, bool upper, bool lower) {
    // Columns and rows are added in 64 bits and only then limited, so coordinates near the 32-bit
    // ends cannot wrap round.
    if (c1 <= c0) return;
    int32_t x0 = limit32(acc.xorg + c0), x1 = limit32(acc.xorg + c1);
    if (upper) newFinalSpan(limit32(acc.yorgu - y), x0, x1);
    if (lower) newFinalSpan(limit32(acc.yorgl + y), x0, x1);
}

// Adds one row from the table's left part [lx, lx + lw) and right part [rx, rx + rw). An edge
// keeps its table column only in rows where the sweep has that edge; elsewhere hookX and the end
// faces replace it. Mask bits 1, 2, 4 and 8 stand for upper right, upper left, lower left and
// lower right.
void arcSpan(int y, int lx, int lw, int rx, int rw, const ArcGeometry& def, const QuadrantBounds& b,
             const ArcRasterTerms& acc, int mask) {
    double yy = y + acc.fromIntY;
    int64_t linx, rinx, loutx, routx;
    if (within(static_cast<int32_t>(y), b.innerRows)) {
        // The left half is kept as negated columns, so both halves compare outer against inner
        // alike: lx = -10 and lw = 4 give linx 6 and loutx 10, hence columns -10 to -7.
        linx = -(int64_t{lx} + lw);
        rinx = rx;
    } else {
        double x = hookX(yy, def, b, acc, true);
        if (acc.right.valid && within(yy, b.right)) {
            double alt = lineX(yy, acc.right);
            if (alt < x) x = alt;
        }
        linx = -int64_t{arcCeil(acc.fromIntX - x)};
        rinx = arcCeil(acc.fromIntX + x);
    }
    if (within(static_cast<int32_t>(y), b.outerRows)) {
        loutx = -int64_t{lx};
        routx = int64_t{rx} + rw;
    } else {
        double x = hookX(yy, def, b, acc, false);
        if (acc.left.valid && within(yy, b.left)) {
            double alt = lineX(yy, acc.left);
            if (alt > x) x = alt;
        }
        loutx = -int64_t{arcCeil(acc.fromIntX - x)};
        routx = arcCeil(acc.fromIntX + x);
    }
    if (routx > rinx) addQuadrantSpan(acc, y, rinx, routx, mask & 1, mask & 8);
    if (loutx > linx) addQuadrantSpan(acc, y, -loutx, -linx, mask & 2, mask & 4);
}

// As arcSpan for row 0, except that a left end face crossing the axis nearer the centre than w - l
// pulls the inner edge in to the crossing, which is left.b.
void arcSpan0(int lx, int lw, int rx, int rw, const ArcGeometry& def, const QuadrantBounds& b,
              const ArcRasterTerms& acc, int mask) {
    if (within(int32_t{0}, b.innerRows) && acc.left.valid && within(0.0, b.left) && acc.left.b > 0.0) {
        double x = def.w - def.l;
        if (acc.left.b < x) x = acc.left.b;
        lw = arcCeil(acc.fromIntX - x) - lx;
        // rw briefly holds the right part's outer edge, so that edge stays where it is while rx
        // moves.
        rw += rx;
        rx = arcCeil(acc.fromIntX + x);
        rw -= rx;
    }
    arcSpan(0, lx, lw, rx, rw, def, b, acc, mask);
}

// Adds the second piece of a row, where the inner edge folds back across the sweep. lw and -rw are
// the columns at which this piece begins on the left and right halves.
void tailSpan(int y, int lw, int rw, const ArcGeometry& def, const QuadrantBounds& b, const ArcRasterTerms& acc,
              int mask) {
    if (within(static_cast<int32_t>(y), b.outerRows)) {
        arcSpan(y, 0, lw, -rw, rw, def, b, acc, mask);
        return;
    }
    // The inner edge of a circle does not fold back, and tailX could not divide by h2mw2 here.
    if (def.w == def.h) return;
    double yy = y + acc.fromIntY;
    double x = tailX(yy, def, b, acc);
    if (yy == 0.0 && x == -rw - acc.fromIntX) return;
    if (acc.right.valid && within(yy, b.right)) {
        double rx = x;
        double n = lineX(yy, acc.right);
        // The right end face cuts the tail only where it crosses between the tail's start and x.
        if (n >= -rw - acc.fromIntX && n <= x) rx = n;
        int64_t c = arcCeil(acc.fromIntX - x);
        if (lw > c) addQuadrantSpan(acc, y, c, lw, mask & 2, mask & 4);
        c = arcCeil(acc.fromIntX + rx);
        if (c > -rw) addQuadrantSpan(acc, y, -rw, c, mask & 1, mask & 8);
    }
    arcSpan(y, arcCeil(acc.fromIntX - x), 0, arcCeil(acc.fromIntX + x), 0, def, b, acc, mask);
}

// Sweep angles lie in 0 to 90 degrees, so 0 and 90 are the axis values that need exact results.
double sinExact(double d) {
    return d == 0 ? 0.0 : (d == 90 ? 1.0 : std::sin(d * kPi / 180.0));
}
double cosExact(double d) {
    return d == 0 ? 1.0 : (d == 90 ? 0.0 : std::cos(d * kPi / 180.0));
}

// Sets everything in b, and both end faces in acc, for the sweep def.a0 to def.a1, and writes the
// requested ends in first-quadrant coordinates with y upwards. It must run before any row of the
// sweep is drawn.
void computeBound(const ArcGeometry& def, QuadrantBounds* b, ArcRasterTerms* acc, ArcEnd* right, ArcEnd* left) {
    b->ellipse.min = sinExact(def.a0) * def.h;
    b->ellipse.max = sinExact(def.a1) * def.h;
    // At 45 degrees on a circle x is copied from y, so that rounding of sine and cosine cannot
    // make the two differ.
    double exMin = (def.a0 == 45 && def.w == def.h) ? b->ellipse.min : cosExact(def.a0) * def.w;
    double exMax = (def.a1 == 45 && def.w == def.h) ? b->ellipse.max : cosExact(def.a1) * def.w;
    b->outer.min = outerYfromXY(exMin, b->ellipse.min, *acc);
    b->outer.max = outerYfromXY(exMax, b->ellipse.max, *acc);
    b->inner.min = innerYfromXY(exMin, b->ellipse.min, *acc);
    b->inner.max = innerYfromXY(exMax, b->ellipse.max, *acc);
    double outerXmin = outerXfromXY(exMin, b->ellipse.min, *acc);
    double outerXmax = outerXfromXY(exMax, b->ellipse.max, *acc);
    double innerXmin = innerXfromXY(exMin, b->ellipse.min, *acc);
    double innerXmax = innerXfromXY(exMax, b->ellipse.max, *acc);
    if (right) {
        right->counterClock = {outerXmin, b->outer.min};
        right->center = {exMin, b->ellipse.min};
        right->clock = {innerXmin, b->inner.min};
    }
    if (left) {
        left->clock = {outerXmax, b->outer.max};
        left->center = {exMax, b->ellipse.max};
        left->counterClock = {innerXmax, b->inner.max};
    }
    // The face ranges and lines pair each inner point with the outer point of the same end, so
    // they must be taken before the inner range is sorted and widened below.
    b->left = {b->inner.max, b->outer.max};
    b->right = {b->inner.min, b->outer.min};
    computeLine(innerXmin, b->inner.min, outerXmin, b->outer.min, &acc->right);
    computeLine(innerXmax, b->inner.max, outerXmax, b->outer.max, &acc->left);
    if (b->inner.min > b->inner.max) std::swap(b->inner.min, b->inner.max);
    // The inner edge may reach its extreme inside the sweep rather than at an end. The turning
    // height is limited to the sweep, and the inner range grows to include the value there.
    double ty = acc->tailY;
    if (ty > b->ellipse.max)
        ty = b->ellipse.max;
    else if (ty < b->ellipse.min)
        ty = b->ellipse.min;
    double it = innerYfromY(ty, def, *acc);
    if (it < b->inner.min) b->inner.min = it;
    if (it > b->inner.max) b->inner.max = it;
    // Row y lies at height y + fromIntY. An inner range of 2.3 to 7.8 with an offset of 0.5 gives
    // rows 2 to 7.
    b->innerRows = {arcCeil(b->inner.min - acc->fromIntY), arcFloor(b->inner.max - acc->fromIntY)};
    b->outerRows = {arcCeil(b->outer.min - acc->fromIntY), arcFloor(b->outer.max - acc->fromIntY)};
}

// Rows of sweeps evaluated so far, for the benchmarks' cost per row.
int64_t rowsSwept = 0;

// One sweep [a0, a1] (first quadrant, 1/64 degree) in every quadrant of the
// mask, cut at its end faces, into the span store.
void drawQuadrant(ArcGeometry* def, ArcRasterTerms* acc, int a0, int a1, int mask, ArcEnd* right, ArcEnd* left,
                  const WideEllipseSpans* spdata) {
    def->a0 = a0 / 64.0;
    def->a1 = a1 / 64.0;
    QuadrantBounds b;
    computeBound(*def, &b, acc, right, left);
    int32_t miny = arcCeil(std::min(b.inner.min, b.outer.min) - acc->fromIntY);
    int32_t maxy = arcFloor(std::max(b.inner.max, b.outer.max) - acc->fromIntY);
    int32_t y = spdata->k;
    const WideEllipseRow* span = spdata->rows;
    // The table then begins with an extra entry for the single pixel above row k. Only the
    // quadrant with bit 1 draws it, and only when the sweep reaches 90 degrees, so it is added
    // once; the entry is skipped either way.
    if (spdata->top) {
        if (a1 == kQuarter && (mask & 1))
            newFinalSpan(limit32(acc->yorgu - y - 1), limit32(acc->xorg), limit32(acc->xorg + 1));
        span++;
    }
    // Rows y whose upper image (yorgu - y) or lower image (yorgl + y) lies
    // in the segment's area; every other row is passed over without being
    // computed. The two ranges meet or one is empty, so the walk below only
    // jumps from one to the other.
    const ArcClipBox& clip = currentSegmentArea();
    // Solves y1 <= yorgu - y <= y2 - 1 for y, and likewise for the lower image. With yorgu = 100
    // and an area from 40 to 80, the upper rows are 21 to 60.
    int64_t upperLo = acc->yorgu - (int64_t{clip.y2} - 1), upperHi = acc->yorgu - clip.y1;
    int64_t lowerLo = int64_t{clip.y1} - acc->yorgl, lowerHi = int64_t{clip.y2} - 1 - acc->yorgl;
    // A lower limit no row can reach switches off a half that the mask does not draw.
    if (!(mask & 3)) upperLo = INT64_MAX;
    if (!(mask & 12)) lowerLo = INT64_MAX;
    // The highest row at or below y that can be seen; below miny when none.
    auto nextRow = [&](int64_t at) {
        int64_t best = INT64_MIN;
        if (upperLo <= at && upperLo <= upperHi) best = std::max(best, std::min(at, upperHi));
        if (lowerLo <= at && lowerLo <= lowerHi) best = std::max(best, std::min(at, lowerHi));
        return best;
    };
    // Walks count table rows from y downwards, drawing the visible ones;
    // false when no row at or above miny is left to see.
    auto walk = [&](int32_t count, auto draw) {
        for (int32_t n = count; n > 0;) {
            int64_t to = std::min<int64_t>(nextRow(y), maxy);
            if (to < miny) return false;
            // y and span must move together, since each table entry belongs to one row; a jump is
            // cut to the entries left in this part of the table.
            if (to < y) {
                int64_t skip = std::min<int64_t>(int64_t{y} - to, n);
                y -= static_cast<int32_t>(skip);
                span += skip;
                n -= static_cast<int32_t>(skip);
                continue;
            }
            draw();
            ++rowsSwept;
            y--;
            span++;
            n--;
        }
        return true;
    };
    // These rows hold one span across the centre, split at column 0 into a left and a right half.
    // A non-zero rw + rx marks a row that also has a tail.
    if (!walk(spdata->count1, [&] {
            arcSpan(y, span->lx, -span->lx, 0, span->lx + span->lw, *def, b, *acc, mask);
            if (span->rw + span->rx) tailSpan(y, -span->rw, -span->rx, *def, b, *acc, mask);
        }))
        return;
    if (y < miny) return;
    // One pixel in the centre column of the current row, entered for the lower quadrants only; y
    // stays, because the two-part rows begin on the same row.
    if (spdata->hole && y <= maxy) arcSpan(y, 0, 0, 0, 1, *def, b, *acc, mask & 0xc);
    if (!walk(spdata->count2, [&] { arcSpan(y, span->lx, span->lw, span->rx, span->rw, *def, b, *acc, mask); })) return;
    if (spdata->bottom && miny <= y && y <= maxy) {
        int n = mask;
        // When this is also the sweep's lowest row, only the lower quadrants draw it, so it is not
        // entered for the upper half as well.
        if (y == miny) n &= 0xc;
        // A width of zero or less marks an entry laid out like the first table part; a positive
        // one is a real right-hand span.
        if (span->rw <= 0) {
            arcSpan0(span->lx, -span->lx, 0, span->lx + span->lw, *def, b, *acc, n);
            if (span->rw + span->rx) tailSpan(y, -span->rw, -span->rx, *def, b, *acc, n);
        } else {
            arcSpan0(span->lx, span->lw, span->rx, span->rw, *def, b, *acc, n);
        }
        y--;
    }
    // Rows below the table have no entry, so the inner edge is computed for each. Both parts go in
    // with width 0, and arcSpan adds pixels only where the sweep's limits replace those columns.
    for (;;) {
        int64_t to = std::min<int64_t>(nextRow(y), y);
        if (to < miny) break;
        y = static_cast<int32_t>(to);
        double yy = y + acc->fromIntY;
        double x;
        if (def->w == def->h) {
            double wl = def->w - def->l;
            x = -rootOf(wl * wl - yy * yy);
        } else {
            x = tailX(yy, *def, b, *acc);
            if (acc->left.valid && within(yy, b.left)) x = std::min(x, lineX(yy, acc->left));
            if (acc->right.valid && within(yy, b.right)) x = std::min(x, lineX(yy, acc->right));
        }
        arcSpan(y, arcCeil(acc->fromIntX - x), 0, arcCeil(acc->fromIntX + x), 0, *def, b, *acc, mask);
        ++rowsSwept;
        y--;
    }
}

// Takes a first-quadrant point with y upwards into the given quadrant, then turns y downwards. In
// quadrant 2, (3, 4) becomes (-3, -4) and finally (-3, 4), which is lower left on the screen.
void mirrorSppPoint(int quadrant, PrecisePoint* p) {
    switch (quadrant) {
    case 1: p->x = -p->x; break;
    case 2:
        p->x = -p->x;
        p->y = -p->y;
        break;
    case 3: p->y = -p->y; break;
    default: break;
    }
    p->y = -p->y;
}

// A range of first-quadrant angles and the quadrants, one bit each, into which it is mirrored.
struct Band {
    int a0, a1, mask;
};

// Adds the spans of the segment [a0, a1] (a1 may lie below a0: the sweep
// passes 0) of the wide arc at (x, y) to the span store; right receives the
// end at a0, left the end at a1. false (and no end written) when the span
// table cannot be had.
bool drawArc(const xArc& arc, int64_t x, int64_t y, int l, int a0, int a1, ArcEnd* right, ArcEnd* left) {
    bool mustFree = false;
    WideEllipseSpans* spdata = miComputeWideEllipse(l, arc, &mustFree);
    if (!spdata) return false;
    const int endAngle0 = a0, endAngle1 = a1;
    // The end is raised past a full turn so the walk can run forwards: 20000 to 3000 becomes 20000
    // to 26040, in quadrants 3 and 4, and the wrap below turns quadrant 4 back into quadrant 0.
    if (a1 < a0) a1 += kFullTurn;
    int startq = a0 / kQuarter;
    // Subtracting 1 assigns an end on a boundary to the quadrant it closes: 5760 ends in quadrant
    // 0.
    int endq = a0 == a1 ? startq : (a1 - 1) / kQuarter;
    Band bands[8];
    int nbands = 0;
    int righta = 0, rightq = -1, lefta = 0, leftq = -1;
    for (int curq = startq; nbands < 8;) {
        int q0 = 0, q1 = 0;
        switch (curq) {
        case 0:
            q0 = a0 <= kQuarter ? a0 : 0;
            q1 = a1 < kFullTurn ? std::min(a1, kQuarter) : kQuarter;
            // After a wrap the walk may enter the starting quadrant again; the recorded start must
            // not be overwritten then.
            if (curq == startq && a0 == q0 && rightq < 0) {
                righta = q0;
                rightq = 0;
            }
            if (curq == endq && a1 == q1) {
                lefta = q1;
                leftq = 0;
            }
            break;
        case 1:
            // Quadrants 1 and 3 are mirrored, so angles are measured back from their far axis and
            // the order reverses: 7200 to 9000 becomes 2520 to 4320. The arc's start is therefore
            // at q1 and its end at q0.
            q0 = a1 < kQuarter ? 0 : kHalfTurn - std::min(a1, kHalfTurn);
            q1 = a0 > kHalfTurn ? kQuarter : kHalfTurn - std::max(a0, kQuarter);
            if (curq == startq && kHalfTurn - a0 == q1) {
                righta = q1;
                rightq = 1;
            }
            if (curq == endq && kHalfTurn - a1 == q0) {
                lefta = q0;
                leftq = 1;
            }
            break;
        case 2:
            q0 = a0 > kThreeQuarters ? 0 : std::max(a0, kHalfTurn) - kHalfTurn;
            q1 = a1 < kHalfTurn ? kQuarter : std::min(a1, kThreeQuarters) - kHalfTurn;
            if (curq == startq && a0 - kHalfTurn == q0) {
                righta = q0;
                rightq = 2;
            }
            if (curq == endq && a1 - kHalfTurn == q1) {
                lefta = q1;
                leftq = 2;
            }
            break;
        default:
            q0 = a1 < kThreeQuarters ? 0 : kFullTurn - std::min(a1, kFullTurn);
            q1 = kFullTurn - std::max(a0, kThreeQuarters);
            if (curq == startq && kFullTurn - a0 == q1) {
                righta = q1;
                rightq = 3;
            }
            if (curq == endq && kFullTurn - a1 == q0) {
                lefta = q0;
                leftq = 3;
            }
            break;
        }
        bands[nbands++] = Band{q0, q1, 1 << curq};
        if (curq == endq) break;
        if (++curq == 4) {
            a0 = 0;
            a1 -= kFullTurn;
            curq = 0;
            endq -= 4;
        }
    }
    // Cuts the bands into pieces that share one mask, lowest angle first, so each range is
    // computed once for all its quadrants. Bands 0 to 3040 (mask 8) and 0 to 3000 (mask 1) become
    // 0 to 3000 (mask 9) and 3000 to 3040 (mask 8).
    Band sweeps[20];
    int nsweeps = 0;
    while (nsweeps < 20) {
        int q0 = kQuarter, q1 = 0, mask = 0;
        for (int j = 0; j < nbands; ++j) {
            if (bands[j].a0 <= q0) {
                q0 = bands[j].a0;
                q1 = bands[j].a1;
                mask = bands[j].mask;
            }
        }
        if (!mask) break;
        for (int j = 0; j < nbands; ++j) {
            if (mask & bands[j].mask) continue;
            if (bands[j].a0 == q0) {
                if (bands[j].a1 < q1) q1 = bands[j].a1;
                mask |= bands[j].mask;
            } else if (bands[j].a0 < q1) {
                q1 = bands[j].a0;
            }
        }
        sweeps[nsweeps++] = Band{q0, q1, mask};
        for (int j = 0; j < nbands; ++j) {
            if (bands[j].a0 == q0) {
                bands[j].a0 = q1;
                // A used-up band is moved just beyond kQuarter, the largest start the search
                // accepts, so it is not picked again. A zero-length band at exactly kQuarter can
                // still be picked once.
                if (bands[j].a0 == bands[j].a1) bands[j].a0 = bands[j].a1 = kQuarter + 1;
            }
        }
    }
    ArcGeometry def;
    ArcRasterTerms acc;
    computeAcc(arc, x, y, l, &def, &acc);
    bool flipRight = false, flipLeft = false, copyEnd = false;
    for (int j = 0; j < nsweeps; ++j) {
        const Band& s = sweeps[j];
        ArcEnd* passRight = nullptr;
        ArcEnd* passLeft = nullptr;
        // An end in a mirrored quadrant sits on the opposite side of the sweep, so it is collected
        // through the other pointer and its corners are exchanged afterwards.
        if (rightq >= 0 && (s.mask & (1 << rightq))) {
            if (s.a0 == righta) {
                passRight = right;
            } else if (s.a1 == righta) {
                passLeft = right;
                flipRight = true;
            }
        }
        if (leftq >= 0 && (s.mask & (1 << leftq))) {
            if (s.a1 == lefta) {
                // Both ends fall on the same side of one sweep, as for an arc from 45 to 135
                // degrees. drawQuadrant can fill only one of them, so left is filled and copied to
                // right later.
                if (passLeft) copyEnd = true;
                passLeft = left;
            } else if (s.a0 == lefta) {
                if (passRight) copyEnd = true;
                passRight = left;
                flipLeft = true;
            }
        }
        drawQuadrant(&def, &acc, s.a0, s.a1, s.mask, passRight, passLeft, spdata);
    }
    // The copy must come before the mirroring, because each end is mirrored into its own quadrant.
    if (copyEnd && right && left) *right = *left;
    if (right && rightq >= 0) {
        mirrorSppPoint(rightq, &right->clock);
        mirrorSppPoint(rightq, &right->center);
        mirrorSppPoint(rightq, &right->counterClock);
        if (flipRight) std::swap(right->clock, right->counterClock);
    }
    if (left && leftq >= 0) {
        mirrorSppPoint(leftq, &left->counterClock);
        mirrorSppPoint(leftq, &left->center);
        mirrorSppPoint(leftq, &left->clock);
        if (flipLeft) std::swap(left->clock, left->counterClock);
    }
    // Every band walk names the quadrants of both ends; should one not be
    // named, its end is still defined.
    if (right && rightq < 0) pointEnd(arc, endAngle0, right);
    if (left && leftq < 0) pointEnd(arc, endAngle1, left);
    if (mustFree) Xfree(spdata);
    return true;
}

}  // namespace

int64_t miArcRowsSwept() {
    return rowsSwept;
}

void miArcSegment(DrawablePtr drawable, GCPtr gc, xArc arc, ArcEnd* end0, ArcEnd* end1) {
    // Declared first so that it lives until the segment is finished; drawQuadrant limits its rows
    // by currentSegmentArea.
    SegmentArea area(miArcClipBox(drawable, gc));
    int l = gc->lineWidth ? gc->lineWidth : 1;
    if (arc.width == 0 || arc.height == 0) {
        // The parameters of drawZeroArc run left then right, so end0 still receives the end at
        // angle1.
        drawZeroArc(drawable, gc, arc, l, end1, end0);
        return;
    }
    int64_t x = arc.x, y = arc.y;
    // Spans are stored with the drawable's origin added, whereas the rectangle of a zero-size arc
    // above stays in the drawable's own coordinates.
    if (gc->translateToDrawable) {
        x += drawable->x;
        y += drawable->y;
    }
    int e = clampExtent(arc.angle2);
    int a0, a1;
    ArcEnd* atStart = end0;
    ArcEnd* atEnd = end1;
    // The sweep is made to run from the lower to the higher angle; the end pointers are exchanged
    // with it, so end0 still belongs to angle1.
    if (e < 0) {
        a0 = arc.angle1 + e;
        a1 = arc.angle1;
        atStart = end1;
        atEnd = end0;
    } else {
        a0 = arc.angle1;
        a1 = arc.angle1 + e;
    }
    int end0Angle = a0, end1Angle = a1;
    a0 = normaliseAngle(a0);
    if (a1 < 0) a1 = kFullTurn - (-a1 % kFullTurn);
    // The end is reduced into 1 to 23040, not 0 to 23039, so that a full turn from 0 keeps its end
    // at 23040 and does not collapse to nothing.
    if (a1 > kFullTurn) a1 = (a1 - 1) % kFullTurn + 1;
    // Equal angles with a non-zero extent mean a whole turn: a start of 5760 and an extent of
    // 23040 reduce to 5760 and 5760, and the sweep becomes 0 to 23040.
    if (a0 == a1 && e != 0) {
        a0 = 0;
        a1 = kFullTurn;
    }
    if (!drawArc(arc, x, y, l, a0, a1, atStart, atEnd)) {
        // The ends are defined even when no span table can be had.
        pointEnd(arc, end0Angle, atStart);
        pointEnd(arc, end1Angle, atEnd);
    }
}
