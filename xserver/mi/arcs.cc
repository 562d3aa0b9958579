#include "mi/arcs.h"

#include <X11/Xprotostr.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <cstring>

#include "gcstruct.h"
#include "mi/drawing_helpers.h"
#include "mi/fractional_polygons.h"
#include "os.h"
#include "dix/graphics_contexts.h"
#include "dix/resources.h"
#include "mi/exposures.h"
#include "mi/gc_procedures.h"
#include "regionstr.h"

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kEpsilon = 0.000001;

}  // namespace

// ---- Degree trigonometry ------------------------------------------------------

double miDcos(double a) {
    if (std::floor(a / 90) == a / 90) {
        auto n = static_cast<int64_t>(a / 90);
        switch (((n % 4) + 4) % 4) {
        case 0: return 1;
        case 1: return 0;
        case 2: return -1;
        default: return 0;
        }
    }
    return std::cos(a * kPi / 180.0);
}

double miDsin(double a) {
    if (std::floor(a / 90) == a / 90) {
        auto n = static_cast<int64_t>(a / 90);
        switch (((n % 4) + 4) % 4) {
        case 0: return 0;
        case 1: return 1;
        case 2: return 0;
        default: return -1;
        }
    }
    return std::sin(a * kPi / 180.0);
}

double miDasin(double v) {
    if (v == 0) return 0;
    if (v == 1.0) return 90.0;
    if (v == -1.0) return -90.0;
    return std::asin(v) * (180.0 / kPi);
}

double miDatan2(double dy, double dx) {
    if (dy == 0) return dx < 0 ? 180.0 : 0.0;
    if (dx == 0) return dy > 0 ? 90.0 : -90.0;
    if (std::fabs(dy) == std::fabs(dx)) {
        if (dy > 0) return dx > 0 ? 45.0 : 135.0;
        return dx > 0 ? 315.0 : 225.0;
    }
    return std::atan2(dy, dx) * (180.0 / kPi);
}

double angleBetween(PrecisePoint c, PrecisePoint p1, PrecisePoint p2) {
    double a1 = miDatan2(-(p1.y - c.y), p1.x - c.x);
    double a2 = miDatan2(-(p2.y - c.y), p2.x - c.x);
    double a = a2 - a1;
    if (a <= -180.0)
        a += 360.0;
    else if (a > 180.0)
        a -= 360.0;
    return a;
}

// ---- Arc points, joins and caps ----------------------------------------------

int miGetArcPts(const PreciseArc& arc, int first, PrecisePoint** list) {
    double st = -arc.angle1, et = -arc.angle2;
    double r = (arc.width > arc.height ? arc.width : arc.height) / 2.0;
    if (!(r > 0)) return 0;
    if (r < 1) r = 1;
    double dt = miDasin(1.0 / r);
    double steps = std::fabs(et / dt);
    // A round join never needs more points than one per 1/64 degree of a
    // huge pen; refuse anything the list arithmetic cannot hold.
    if (!(steps < 1.0e7) || first < 0) return 0;
    int n = static_cast<int>(steps) + 1;
    dt = et / n;
    int count = n + 1;
    double c = 2 * miDcos(dt);
    size_t total = static_cast<size_t>(first) + static_cast<size_t>(count);
    auto* grown = static_cast<PrecisePoint*>(Xrealloc(*list, static_cast<unsigned long>(total * sizeof(PrecisePoint))));
    if (!grown) return 0;
    *list = grown;
    PrecisePoint* poly = grown;
    double hw = arc.width / 2.0, hh = arc.height / 2.0;
    double x0 = hw * miDcos(st), y0 = hh * miDsin(st);
    double x1 = hw * miDcos(st + dt), y1 = hh * miDsin(st + dt);
    double cx = arc.x + hw, cy = arc.y + hh;
    poly[first] = {cx + x0, cy + y0};
    poly[first + 1] = {cx + x1, cy + y1};
    for (int i = 2; i < count; ++i) {
        double x2 = c * x1 - x0, y2 = c * y1 - y0;
        poly[first + i] = {cx + x2, cy + y2};
        x0 = x1;
        y0 = y1;
        x1 = x2;
        y1 = y2;
    }
    poly[first + count - 1] = {miDcos(st + et) * arc.width / 2.0 + cx, miDsin(st + et) * arc.height / 2.0 + cy};
    return count;
}

void translateBounds(ArcEnd* end, int x, int y, double fx, double fy) {
    double dx = x + fx, dy = y + fy;
    for (PrecisePoint* p : {&end->clock, &end->center, &end->counterClock}) {
        p->x -= dx;
        p->y -= dy;
    }
}

void miArcJoin(DrawablePtr drawable, GCPtr gc, const ArcEnd* first, const ArcEnd* second, int x1, int y1, double fx1,
               double fy1, int x2, int y2, double fx2, double fy2) {
    int xorg = static_cast<int>((int64_t{x1} + x2) / 2), yorg = static_cast<int>((int64_t{y1} + y2) / 2);
    double fx = (fx1 + fx2) / 2, fy = (fy1 + fy2) / 2;
    ArcEnd left = *first, right = *second;
    translateBounds(&right, xorg - x2, yorg - y2, fx - fx2, fy - fy2);
    translateBounds(&left, xorg - x1, yorg - y1, fx - fx1, fy - fy1);
    if (right.clock.x == left.counterClock.x && right.clock.y == left.counterClock.y) return;
    PrecisePoint center = right.center;
    PrecisePoint corner, other;
    double a = angleBetween(center, right.clock, left.counterClock);
    if (0 <= a && a <= 180) {
        corner = right.clock;
        other = left.counterClock;
    } else {
        a = angleBetween(center, left.clock, right.counterClock);
        corner = left.clock;
        other = right.counterClock;
    }
    PrecisePoint poly[5];
    switch (gc->joinStyle) {
    case JoinRound: {
        double w = gc->lineWidth ? gc->lineWidth : 1;
        PreciseArc arc{
            center.x - w / 2, center.y - w / 2, w, w, -miDatan2(corner.y - center.y, corner.x - center.x), a};
        if (gc->lineWidth > kMiSppStepPen) {
            miFillSppArc(drawable, gc, center, w / 2, -arc.angle1, -arc.angle2, true, xorg, yorg, fx, fy);
            return;
        }
        auto* points = static_cast<PrecisePoint*>(Xalloc(3 * sizeof(PrecisePoint)));
        if (!points) return;
        points[0] = other;
        points[1] = center;
        points[2] = corner;
        int n = miGetArcPts(arc, 3, &points);
        if (n > 0) miFillSppPoly(drawable, gc, n + 3, points, xorg, yorg, fx, fy);
        Xfree(points);
        return;
    }
    case JoinMiter:
        if (a < 169.0) {
            double bcx = corner.x - other.x, bcy = corner.y - other.y;
            double ec2 = (bcx * bcx + bcy * bcy) / 4;
            double acx = corner.x - center.x, acy = corner.y - center.y;
            double ac2 = acx * acx + acy * acy;
            double radicand = ac2 - ec2;
            double ae = std::sqrt(radicand > 0 ? radicand : 0);
            if (ae > 0) {
                double de = ec2 / ae;
                PrecisePoint e{(corner.x + other.x) / 2, (corner.y + other.y) / 2};
                poly[0] = corner;
                poly[1] = center;
                poly[2] = other;
                poly[3] = {e.x + de * (e.x - center.x) / ae, e.y + de * (e.y - center.y) / ae};
                poly[4] = corner;
                miFillSppPoly(drawable, gc, 5, poly, xorg, yorg, fx, fy);
                return;
            }
        }
        [[fallthrough]];
    default:
        poly[0] = corner;
        poly[1] = center;
        poly[2] = other;
        poly[3] = corner;
        miFillSppPoly(drawable, gc, 4, poly, xorg, yorg, fx, fy);
        return;
    }
}

void miArcCap(DrawablePtr drawable, GCPtr gc, const ArcEnd* end, int, int x, int y, double fx, double fy) {
    PrecisePoint corner = end->clock, other = end->counterClock, center = end->center;
    switch (gc->capStyle) {
    case CapProjecting: {
        PrecisePoint poly[5] = {
            other,
            corner,
            {corner.x - (center.y - corner.y), corner.y + (center.x - corner.x)},
            {other.x - (other.y - center.y), other.y + (other.x - center.x)},
            other,
        };
        miFillSppPoly(drawable, gc, 5, poly, x, y, fx, fy);
        break;
    }
    case CapRound: {
        PrecisePoint endPoint{center.x + 100, center.y};
        miRoundCap(drawable, gc, center, endPoint, corner, other, 0, -x, -y, fx, fy);
        break;
    }
    default: break;
    }
}

void miRoundCap(DrawablePtr drawable, GCPtr gc, PrecisePoint center, PrecisePoint end, PrecisePoint corner,
                PrecisePoint otherCorner, int, int x, int y, double fx, double fy) {
    double w = gc->lineWidth ? gc->lineWidth : 1;
    PreciseArc arc{center.x - w / 2, center.y - w / 2, w, w, -miDatan2(corner.y - center.y, corner.x - center.x), 0};
    if (std::fabs(center.x - end.x) <= kEpsilon && std::fabs(center.y - end.y) <= kEpsilon) {
        arc.angle2 = -180.0;
    } else {
        arc.angle2 = -miDatan2(otherCorner.y - center.y, otherCorner.x - center.x) - arc.angle1;
        if (arc.angle2 < 0) arc.angle2 += 360.0;
    }
    if (gc->lineWidth > kMiSppStepPen) {
        miFillSppArc(drawable, gc, center, w / 2, -arc.angle1, -arc.angle2, false, -x, -y, fx, fy);
        return;
    }
    PrecisePoint* points = nullptr;
    int n = miGetArcPts(arc, 0, &points);
    if (n > 0) miFillSppPoly(drawable, gc, n, points, -x, -y, fx, fy);
    Xfree(points);
}

// ---- The area a drawing can change ----------------------------------------------

ArcClipBox miArcClipBox(DrawablePtr drawable, GCPtr gc) {
    int32_t ox = gc->translateToDrawable ? drawable->x : 0, oy = gc->translateToDrawable ? drawable->y : 0;
    ArcClipBox box{ox, oy, ox + drawable->width, oy + drawable->height};
    // The composite clip is held in absolute coordinates: the spans' own
    // when the GC translates or the drawable sits at the origin.
    if (miGCPrivateIndex >= 0 && gc->privates) {
        const MiGCPrivate* priv = miGetGCPrivate(gc);
        if (priv && priv->compositeClip) {
            const BoxRecord& e = priv->compositeClip->extents;
            box.x1 = std::max<int32_t>(box.x1, e.x1);
            box.y1 = std::max<int32_t>(box.y1, e.y1);
            box.x2 = std::min<int32_t>(box.x2, e.x2);
            box.y2 = std::min<int32_t>(box.y2, e.y2);
        }
    }
    if (box.x2 < box.x1) box.x2 = box.x1;
    if (box.y2 < box.y1) box.y2 = box.y1;
    return box;
}

namespace {

// The same area in the drawable's own coordinates, the arcs'.
ArcClipBox drawableClipBox(DrawablePtr drawable, GCPtr gc) {
    ArcClipBox box = miArcClipBox(drawable, gc);
    if (gc->translateToDrawable) {
        box.x1 -= drawable->x;
        box.x2 -= drawable->x;
        box.y1 -= drawable->y;
        box.y2 -= drawable->y;
    }
    return box;
}

}  // namespace

// ---- Span store ---------------------------------------------------------------

namespace {

constexpr ArcClipBox kEverywhere{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};

// The area of the segment being rasterised: spans outside it are dropped
// as they arrive, so the store holds only what can be seen.
ArcClipBox segmentClip = kEverywhere;

// Sets the segment area for one rasterisation and puts the open one back.
class SegmentArea {
public:
    explicit SegmentArea(const ArcClipBox& box) : saved_(segmentClip) { segmentClip = box; }
    SegmentArea(const SegmentArea&) = delete;
    SegmentArea& operator=(const SegmentArea&) = delete;
    ~SegmentArea() { segmentClip = saved_; }

private:
    ArcClipBox saved_;
};

// One row of the store: its disjoint spans sorted by column, so a new span
// finds the spans it meets by binary search however many the row holds
// (the thin dash pieces of a huge arc leave hundreds per row).
struct PendingSpan {
    int min, max;
};
struct SpanRow {
    int count, capacity;
    PendingSpan* spans;
};

SpanRow* finalSpans = nullptr;
int finalMiny = 0;
int finalMaxy = -1;
int finalSize = 0;
int nspans = 0;

SpanRow* realFindSpan(int y) {
    if (finalSize == 0) {
        finalMiny = y;
        finalMaxy = y - 1;
    }
    int64_t change = y < finalMiny ? int64_t{finalMiny} - y : int64_t{y} - finalMaxy;
    change = change >= 100 ? change + 100 : 100;
    int64_t newSize = finalSize + change;
    if (newSize > INT32_MAX / 2) return nullptr;
    auto* table = static_cast<SpanRow*>(Xalloc(static_cast<unsigned long>(newSize * sizeof(SpanRow))));
    if (!table) return nullptr;
    int64_t newMiny = finalMiny, newMaxy = finalMaxy;
    int64_t copyAt;
    if (y < finalMiny) {
        newMiny = finalMiny - change;
        copyAt = change;
    } else {
        newMaxy = finalMaxy + change;
        copyAt = 0;
    }
    if (newMiny < INT32_MIN || newMaxy > INT32_MAX) {
        Xfree(table);
        return nullptr;
    }
    for (int64_t i = 0; i < newSize; ++i) table[i] = SpanRow{0, 0, nullptr};
    if (finalSize) std::memcpy(table + copyAt, finalSpans, static_cast<size_t>(finalSize) * sizeof(SpanRow));
    Xfree(finalSpans);
    finalSpans = table;
    finalMiny = static_cast<int>(newMiny);
    finalMaxy = static_cast<int>(newMaxy);
    finalSize = static_cast<int>(newSize);
    return &finalSpans[y - finalMiny];
}

void disposeFinalSpans() {
    for (int i = 0; i < finalSize; ++i) Xfree(finalSpans[i].spans);
    Xfree(finalSpans);
    finalSpans = nullptr;
}

}  // namespace

void newFinalSpan(int y, int xmin, int xmax) {
    // An empty span is never drawn and merges nothing: thin pieces far
    // from their ellipse's centre give many, which would only lengthen
    // the row.
    if (xmax <= xmin) return;
    const ArcClipBox& clip = segmentClip;
    if (y < clip.y1 || y >= clip.y2) return;
    xmin = std::max(xmin, clip.x1);
    xmax = std::min(xmax, clip.x2);
    if (xmax <= xmin) return;
    SpanRow* row = (y >= finalMiny && y <= finalMaxy) ? &finalSpans[y - finalMiny] : realFindSpan(y);
    if (!row) return;
    // The spans that overlap or touch [xmin, xmax) are consecutive: from
    // the first whose max reaches xmin to the last whose min is within xmax.
    PendingSpan* spans = row->spans;
    int lo = 0, hi = row->count;
    while (lo < hi) {
        int mid = (lo + hi) / 2;
        if (spans[mid].max < xmin)
            lo = mid + 1;
        else
            hi = mid;
    }
    int last = lo;
    while (last < row->count && spans[last].min <= xmax) ++last;
    if (last > lo) {
        PendingSpan merged{std::min(spans[lo].min, xmin), std::max(spans[last - 1].max, xmax)};
        spans[lo] = merged;
        int removed = last - lo - 1;
        if (removed) {
            std::memmove(&spans[lo + 1], &spans[last], static_cast<size_t>(row->count - last) * sizeof(PendingSpan));
            row->count -= removed;
            nspans -= removed;
        }
        return;
    }
    if (row->count == row->capacity) {
        int capacity = row->capacity ? 2 * row->capacity : 4;
        auto* grown =
            static_cast<PendingSpan*>(Xrealloc(row->spans, static_cast<unsigned long>(capacity) * sizeof(PendingSpan)));
        if (!grown) return;
        row->spans = spans = grown;
        row->capacity = capacity;
    }
    std::memmove(&spans[lo + 1], &spans[lo], static_cast<size_t>(row->count - lo) * sizeof(PendingSpan));
    spans[lo] = PendingSpan{xmin, xmax};
    row->count++;
    nspans++;
}

void fillSpans(DrawablePtr drawable, GCPtr gc) {
    if (nspans == 0) return;
    auto* points = static_cast<PointRecord*>(Xalloc(static_cast<unsigned long>(nspans) * sizeof(PointRecord)));
    auto* widths = static_cast<int*>(Xalloc(static_cast<unsigned long>(nspans) * sizeof(int)));
    if (points && widths) {
        int n = 0;
        for (int row = 0; row < finalSize; ++row) {
            const SpanRow& r = finalSpans[row];
            for (int i = 0; i < r.count; ++i) {
                const PendingSpan& s = r.spans[i];  // never empty: see newFinalSpan
                if (miNarrowSpan(s.min, int64_t{finalMiny} + row, int64_t{s.max} - s.min, &points[n], &widths[n])) ++n;
            }
        }
        if (n) gc->ops->FillSpans(drawable, gc, n, points, widths, 1);
    }
    disposeFinalSpans();
    Xfree(points);
    Xfree(widths);
    finalMiny = 0;
    finalMaxy = -1;
    finalSize = 0;
    nspans = 0;
}

ArcSpanStoreState miArcSpanStoreState() {
    return {nspans, finalMiny, finalMaxy};
}

// ---- Wide-ellipse span tables -------------------------------------------------

namespace {

struct EllipseCacheEntry {
    uint32_t lrustamp;
    uint16_t lineWidth, width, height;
    WideEllipseSpans* spans;
};

constexpr int kCacheSize = 25;
constexpr int kCacheMaxHeight = 1500;

EllipseCacheEntry arcCache[kCacheSize];
EllipseCacheEntry* lastCacheHit = &arcCache[0];
uint32_t lrustamp = 0;
RESTYPE cacheType = 0;

// Tables of ellipses too tall for the cache: the last one is kept for the
// next call, so the many pieces of one dashed arc share it.
EllipseCacheEntry bypassEntry;

// Ceiling that turns a coordinate into a column: the truncated value, plus
// 1 for a positive non-integer, limited to the 32-bit range.
int32_t arcCeil(double v) {
    if (!(v > -2147483648.0)) return INT32_MIN;
    if (!(v < 2147483647.0)) return INT32_MAX;
    auto t = static_cast<int32_t>(v);
    return (v > 0 && static_cast<double>(t) != v) ? t + 1 : t;
}

double rootOf(double v) {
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

PenQuartic factorPenQuartic(double K, double Nk, double Vk, double Fk) {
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

void miComputeCircleSpans(int lw, const ProtocolArc& arc, WideEllipseSpans* spans) {
    WideEllipseRow* row = spans->rows;
    int64_t inner = -lw;
    int64_t slw = int64_t{arc.width} + lw;
    int dy = arc.height & 1;
    int dx = 1 - dy;
    // Outer edge stepping.
    int64_t x = 0, y = slw >> 1, yk = y << 3, xm = 8, ym = 8, xk, e;
    if (dy) {
        xk = 0;
        e = (slw & 1) ? -1 : -(y << 2) - 2;
    } else {
        y++;
        yk += 4;
        xk = -4;
        e = (slw & 1) ? -(y << 2) - 3 : -(y << 3);
    }
    // Inner edge stepping.
    int64_t inslw = int64_t{arc.width} - lw;
    int64_t inx = 0, iny, inyk, inxm = 8, inym = 8, inxk = 0, ine = 0;
    if (inslw > 0) {
        spans->hole = spans->top;
        iny = inslw >> 1;
        inyk = iny << 3;
        if (dy) {
            inxk = 0;
            ine = (inslw & 1) ? -1 : -(iny << 2) - 2;
        } else {
            iny++;
            inyk += 4;
            inxk = -4;
            ine = (inslw & 1) ? -(iny << 2) - 3 : -(iny << 3);
        }
    } else {
        spans->hole = 0;
        inner = -y;
        inyk = 0;
    }
    spans->count1 = static_cast<int32_t>(-inner - spans->top);
    spans->count2 = static_cast<int32_t>(y + inner);
    while (y) {
        e += yk;
        while (e >= 0) {
            x++;
            xk -= xm;
            e += xk;
        }
        y--;
        yk -= ym;
        slw = (x << 1) + dx;
        if (e == xk && slw > 1) slw--;
        row->lx = static_cast<int32_t>(dy - x);
        if (++inner <= 0) {
            row->lw = static_cast<int32_t>(slw);
            row->rx = 0;
            row->rw = static_cast<int32_t>(row->lx + slw);
        } else {
            ine += inyk;
            while (ine >= 0) {
                inx++;
                inxk -= inxm;
                ine += inxk;
            }
            inyk -= inym;
            inslw = (inx << 1) + dx;
            if (ine == inxk && inslw > 1) inslw--;
            row->lw = static_cast<int32_t>(x - inx);
            row->rx = static_cast<int32_t>(dy - inx + inslw);
            row->rw = static_cast<int32_t>(inx - x + slw - inslw);
        }
        row++;
    }
    if (spans->bottom) {
        if (spans->count2 > 0) {
            spans->count2--;
        } else {
            if (lw > arc.height)
                row[-1].rx = row[-1].rw = -((lw - arc.height) >> 1);
            else
                row[-1].rw = 0;
            spans->count1--;
        }
    }
}

// Per row, the ellipse heights whose pen circle touches the row are roots
// of a quartic solved in closed form; each gives an edge column.
void miComputeEllipseSpans(int lw, const ProtocolArc& arc, WideEllipseSpans* spans) {
    WideEllipseRow* row = spans->rows;
    double w = arc.width / 2.0, h = arc.height / 2.0, r = lw / 2.0;
    double rs = r * r, Hs = h * h, WH = w * w - Hs;
    double Nk = w * r;
    double Vk = (Nk * Hs) / (WH + WH);
    double Hf = Hs * Hs;
    Nk = (Hf - Nk * Nk) / WH;
    double Fk = Hf / WH;
    double hepp = h + kEpsilon, hepm = h - kEpsilon;
    double xorg = (arc.width & 1) ? 0.5 : 0;
    double outx = w + r, inx = 0;
    if (spans->top) {
        row->lx = 0;
        row->lw = 1;
        row++;
    }
    spans->count1 = 0;
    spans->count2 = 0;
    spans->hole = (spans->top && int64_t{arc.height} * lw <= int64_t{arc.width} * arc.width && lw < arc.height);
    for (double K = h + ((lw - 1) >> 1); K > 0; K -= 1.0) {
        PenQuartic quartic = factorPenQuartic(K, Nk, Vk, Fk);
        double Z = quartic.Z, A = quartic.A, T = quartic.T;
        int flip = quartic.flip;
        inx = 0.0;
        bool solution = false;
        double b = -A + K;
        double d = b * b - 4 * (Z + T);
        double t;
        if (d >= 0) {
            d = std::sqrt(d);
            double y = (b + d) / 2;
            if (y >= 0.0 && y < hepp) {
                solution = true;
                if (y > hepm) y = h;
                t = y / h;
                double x = w * rootOf(1 - t * t);
                t = rootOf(rs - (K - y) * (K - y));
                if (flip == 2)
                    inx = x - t;
                else
                    outx = x + t;
            }
        }
        b = A + K;
        d = b * b - 4 * (Z - T);
        if (d < 0 && !solution) d = 0.0;
        if (d >= 0) {
            d = std::sqrt(d);
            double y = (b + d) / 2;
            if (y < hepp) {
                if (y > hepm) y = h;
                t = y / h;
                double x = w * rootOf(1 - t * t);
                inx = x - rootOf(rs - (K - y) * (K - y));
            }
            y = (b - d) / 2;
            if (y >= 0.0) {
                if (y > hepm) y = h;
                t = y / h;
                double x = w * rootOf(1 - t * t);
                t = rootOf(rs - (K - y) * (K - y));
                if (flip == 1)
                    inx = x - t;
                else
                    outx = x + t;
            }
        }
        row->lx = arcCeil(xorg - outx);
        if (inx <= 0.0) {
            spans->count1++;
            row->lw = arcCeil(xorg + outx) - row->lx;
            row->rx = arcCeil(xorg + inx);
            row->rw = -arcCeil(xorg - inx);
        } else {
            spans->count2++;
            row->lw = arcCeil(xorg - inx) - row->lx;
            row->rx = arcCeil(xorg + inx);
            row->rw = arcCeil(xorg + outx) - row->rx;
        }
        row++;
    }
    if (spans->bottom) {
        outx = w + r;
        if (r >= h && r <= w) {
            inx = 0.0;
        } else if (Nk < 0.0 && -Nk < Hs) {
            inx = w * std::sqrt(1 + Nk / Hs) - rootOf(rs + Nk);
            if (inx > w - r) inx = w - r;
        } else {
            inx = w - r;
        }
        row->lx = arcCeil(xorg - outx);
        if (inx <= 0.0) {
            row->lw = arcCeil(xorg + outx) - row->lx;
            row->rx = arcCeil(xorg + inx);
            row->rw = -arcCeil(xorg - inx);
        } else {
            row->lw = arcCeil(xorg - inx) - row->lx;
            row->rx = arcCeil(xorg + inx);
            row->rw = arcCeil(xorg + outx) - row->rx;
        }
    }
    if (spans->hole) {
        WideEllipseRow* first = &spans->rows[spans->count1];
        first->lw = -first->lx;
        first->rx = 1;
        first->rw = first->lw;
        spans->count1--;
        spans->count2++;
    }
}

void registerCacheType() {
    // Without the server client's table (drawing before the first
    // generation is set up) there is nowhere to keep the resource.
    if (cacheType || clientTable[0].bucketCount == 0) return;
    cacheType = CreateNewResourceType(miFreeArcCache);
    // Without the resource the cache still works; its tables are then only
    // freed when replaced.
    if (cacheType && !AddResource(FakeClientID(0), cacheType, nullptr)) cacheType = 0;
}

}  // namespace

WideEllipseSpans* miComputeWideEllipse(int lw, const ProtocolArc& arc, bool* mustFree) {
    if (!lw) lw = 1;
    if (lw < 0 || lw > 65535) return nullptr;
    EllipseCacheEntry* victim;
    *mustFree = false;
    if (arc.height <= kCacheMaxHeight) {
        if (lastCacheHit->lineWidth == lw && lastCacheHit->height == arc.height && lastCacheHit->width == arc.width &&
            lastCacheHit->spans) {
            lastCacheHit->lrustamp = ++lrustamp;
            return lastCacheHit->spans;
        }
        victim = &arcCache[0];
        uint32_t lrutime = victim->lrustamp;
        for (EllipseCacheEntry& entry : arcCache) {
            if (entry.lineWidth == lw && entry.height == arc.height && entry.width == arc.width && entry.spans) {
                entry.lrustamp = ++lrustamp;
                lastCacheHit = &entry;
                return entry.spans;
            }
            if (entry.lrustamp < lrutime) {
                lrutime = entry.lrustamp;
                victim = &entry;
            }
        }
        registerCacheType();
    } else {
        // The last bypassed table serves again when the key is the same:
        // the dash pieces of one tall arc all share its size.
        victim = &bypassEntry;
        if (victim->spans && victim->lineWidth == lw && victim->width == arc.width && victim->height == arc.height)
            return victim->spans;
    }
    int32_t kk = ((lw - 1) >> 1) + (arc.height >> 1);
    if (!victim->spans || victim->spans->k != kk) {
        Xfree(victim->spans);
        victim->spans = nullptr;
        size_t bytes = sizeof(WideEllipseSpans) + (static_cast<size_t>(kk) + 2) * sizeof(WideEllipseRow);
        auto* block = static_cast<WideEllipseSpans*>(Xalloc(static_cast<unsigned long>(bytes)));
        if (!block) {
            victim->lrustamp = 0;
            victim->lineWidth = 0;
            return nullptr;
        }
        block->rows = reinterpret_cast<WideEllipseRow*>(block + 1);
        block->k = kk;
        victim->spans = block;
    }
    WideEllipseSpans* spans = victim->spans;
    spans->top = !(lw & 1) && !(arc.width & 1);
    spans->bottom = !(arc.height & 1);
    spans->hole = 0;
    victim->lrustamp = ++lrustamp;
    victim->lineWidth = static_cast<uint16_t>(lw);
    victim->width = arc.width;
    victim->height = arc.height;
    if (victim != &bypassEntry) lastCacheHit = victim;
    if (arc.width == arc.height)
        miComputeCircleSpans(lw, arc, spans);
    else
        miComputeEllipseSpans(lw, arc, spans);
    return spans;
}

void miFillWideEllipse(DrawablePtr drawable, GCPtr gc, const ProtocolArc& arc) {
    // Only the rows of the area the drawing can change get spans: each
    // such row holds at most two runs of the upper or of the lower half.
    ArcClipBox clip = miArcClipBox(drawable, gc);
    if (clip.x2 <= clip.x1 || clip.y2 <= clip.y1) return;
    size_t room = std::min<size_t>(2 * (static_cast<size_t>(arc.height) + gc->lineWidth + 2) + 4,
                                   2 * static_cast<size_t>(int64_t{clip.y2} - clip.y1) + 8);
    MiSpanScratch<256> out;
    if (!out.Reserve(room)) return;
    bool mustFree = false;
    WideEllipseSpans* spans = miComputeWideEllipse(gc->lineWidth, arc, &mustFree);
    if (!spans) return;
    int64_t xorg = int64_t{arc.x} + (arc.width >> 1);
    int64_t yorgu = int64_t{arc.y} + (arc.height >> 1);
    int64_t yorgl = yorgu + (arc.height & 1);
    if (gc->translateToDrawable) {
        xorg += drawable->x;
        yorgu += drawable->y;
        yorgl += drawable->y;
    }
    yorgu -= spans->k;
    yorgl += spans->k;
    size_t n = 0;
    auto add = [&](int64_t x, int64_t y, int64_t width) {
        if (y < clip.y1 || y >= clip.y2) return;
        int64_t x0 = std::max<int64_t>(x, clip.x1), x1 = std::min<int64_t>(x + width, clip.x2);
        if (x1 <= x0) return;
        if (n < room && miNarrowSpan(x0, y, x1 - x0, &out.points[n], &out.widths[n])) ++n;
    };
    // The entries i of count rows whose row first + i (down, step 1) or
    // first - i (up, step -1) lies in the area.
    auto visible = [&](int64_t first, int step, int count, int64_t* lo, int64_t* hi) {
        if (step > 0) {
            *lo = std::max<int64_t>(0, clip.y1 - first);
            *hi = std::min<int64_t>(count, clip.y2 - first);
        } else {
            *lo = std::max<int64_t>(0, first - clip.y2 + 1);
            *hi = std::min<int64_t>(count, first - clip.y1 + 1);
        }
    };
    const WideEllipseRow* row = spans->rows;
    if (spans->top) {
        add(xorg, yorgu - 1, 1);
        row++;
    }
    int64_t lo, hi;
    visible(yorgu, 1, spans->count1, &lo, &hi);
    for (int64_t i = lo; i < hi; ++i) add(xorg + row[i].lx, yorgu + i, row[i].lw);
    visible(yorgl, -1, spans->count1, &lo, &hi);
    for (int64_t i = lo; i < hi; ++i) add(xorg + row[i].lx, yorgl - i, row[i].lw);
    row += spans->count1;
    yorgu += spans->count1;
    yorgl -= spans->count1;
    if (spans->hole) add(xorg, yorgl, 1);
    visible(yorgu, 1, spans->count2, &lo, &hi);
    for (int64_t i = lo; i < hi; ++i) {
        add(xorg + row[i].lx, yorgu + i, row[i].lw);
        add(xorg + row[i].rx, yorgu + i, row[i].rw);
    }
    visible(yorgl, -1, spans->count2, &lo, &hi);
    for (int64_t i = lo; i < hi; ++i) {
        add(xorg + row[i].lx, yorgl - i, row[i].lw);
        add(xorg + row[i].rx, yorgl - i, row[i].rw);
    }
    row += spans->count2;
    yorgu += spans->count2;
    if (spans->bottom) {
        add(xorg + row->lx, yorgu, row->lw);
        if (row->rw > 0) add(xorg + row->rx, yorgu, row->rw);
    }
    // Spans stay valid when the table is a kept bypass table; it is freed
    // on the next bypass of another size or at reset.
    (void)mustFree;
    if (n) gc->ops->FillSpans(drawable, gc, static_cast<int>(n), out.points.data(), out.widths.data(), 0);
}

int miFreeArcCache(pointer, XID id) {
    if (id) cacheType = 0;
    for (EllipseCacheEntry& entry : arcCache) {
        if (entry.spans) {
            entry.lrustamp = 0;
            entry.lineWidth = 0;
            Xfree(entry.spans);
            entry.spans = nullptr;
        }
    }
    Xfree(bypassEntry.spans);
    bypassEntry = {};
    lrustamp = 0;
    return 0;
}

RESTYPE miArcCacheType() {
    return cacheType;
}

bool miArcCacheHolds(int lw, int width, int height) {
    if (!lw) lw = 1;
    for (const EllipseCacheEntry& entry : arcCache)
        if (entry.spans && entry.lineWidth == lw && entry.width == width && entry.height == height) return true;
    return false;
}

int miArcCacheEntries() {
    int n = 0;
    for (const EllipseCacheEntry& entry : arcCache) n += entry.spans != nullptr;
    return n;
}

// ---- Arcs ----------------------------------------------------------------------

namespace {

constexpr int kFullTurn = 23040;
constexpr int kHalfTurn = 11520;
constexpr int kQuarter = 5760;
constexpr int kThreeQuarters = 17280;
constexpr double kCubeRoot2 = 1.2599210498948732;
constexpr double kCubeRoot4 = 1.5874010519681994;

int clampExtent(int e) {
    return e > kFullTurn ? kFullTurn : (e < -kFullTurn ? -kFullTurn : e);
}

// An angle brought into [0, 23039].
int normaliseAngle(int v) {
    if (v < 0) v = kFullTurn - (-v % kFullTurn);
    if (v >= kFullTurn) v %= kFullTurn;
    return v;
}

// Floor of a coordinate, limited to the 32-bit range.
int32_t arcFloor(double v) {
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
    if (ymin != ymax) {
        xmin = -l;
        xmax = l;
    } else {
        ymin = -l;
        ymax = l;
    }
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
    gc->ops->PolyFillRect(drawable, gc, 1, &rect);
}

// ---- Quadrant sweeps -------------------------------------------------------------

struct ArcGeometry {
    double w, h, l;
    double a0, a1;  // the current sweep, degrees
};

struct EdgeLine {
    double m, b;
    bool valid;
};

struct ArcRasterTerms {
    double tailY;
    double h2, w2, h4, w4, h2mw2, h2l, w2l;
    double fromIntX, fromIntY;
    EdgeLine left, right;
    int64_t yorgu, yorgl, xorg;
};

struct DoubleRange {
    double min, max;
};
struct IntRange {
    int32_t min, max;
};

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
    acc->xorg = x + (arc.width >> 1);
    acc->yorgu = y + (arc.height >> 1);
    acc->yorgl = acc->yorgu + (arc.height & 1);
    acc->left = acc->right = EdgeLine{0, 0, false};
    tailEllipseY(*def, acc);
}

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

double hookEllipseY(double scanY, const ArcRasterTerms& acc) {
    return std::cbrt(acc.h4 * scanY / acc.h2mw2);
}

double hookX(double s, const ArcGeometry& def, const QuadrantBounds& b, const ArcRasterTerms& acc, bool left) {
    if (def.w != def.h) {
        double e = hookEllipseY(s, acc);
        if (within(e, b.ellipse) && e != 0) {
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

double tailX(double K, const ArcGeometry& def, const QuadrantBounds& b, const ArcRasterTerms& acc) {
    double w = def.w, h = def.h, r = def.l;
    double rs = r * r, Hs = acc.h2, WH = -acc.h2mw2;
    double Nk = w * r;
    double Vk = (Nk * Hs) / (WH + WH);
    Nk = (acc.h4 - Nk * Nk) / WH;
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
    if (c1 <= c0) return;
    int32_t x0 = limit32(acc.xorg + c0), x1 = limit32(acc.xorg + c1);
    if (upper) newFinalSpan(limit32(acc.yorgu - y), x0, x1);
    if (lower) newFinalSpan(limit32(acc.yorgl + y), x0, x1);
}

void arcSpan(int y, int lx, int lw, int rx, int rw, const ArcGeometry& def, const QuadrantBounds& b,
             const ArcRasterTerms& acc, int mask) {
    double yy = y + acc.fromIntY;
    int64_t linx, rinx, loutx, routx;
    if (within(static_cast<int32_t>(y), b.innerRows)) {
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

void arcSpan0(int lx, int lw, int rx, int rw, const ArcGeometry& def, const QuadrantBounds& b,
              const ArcRasterTerms& acc, int mask) {
    if (within(int32_t{0}, b.innerRows) && acc.left.valid && within(0.0, b.left) && acc.left.b > 0.0) {
        double x = def.w - def.l;
        if (acc.left.b < x) x = acc.left.b;
        lw = arcCeil(acc.fromIntX - x) - lx;
        rw += rx;
        rx = arcCeil(acc.fromIntX + x);
        rw -= rx;
    }
    arcSpan(0, lx, lw, rx, rw, def, b, acc, mask);
}

void tailSpan(int y, int lw, int rw, const ArcGeometry& def, const QuadrantBounds& b, const ArcRasterTerms& acc,
              int mask) {
    if (within(static_cast<int32_t>(y), b.outerRows)) {
        arcSpan(y, 0, lw, -rw, rw, def, b, acc, mask);
        return;
    }
    if (def.w == def.h) return;
    double yy = y + acc.fromIntY;
    double x = tailX(yy, def, b, acc);
    if (yy == 0.0 && x == -rw - acc.fromIntX) return;
    if (acc.right.valid && within(yy, b.right)) {
        double rx = x;
        double n = lineX(yy, acc.right);
        if (n >= -rw - acc.fromIntX && n <= x) rx = n;
        int64_t c = arcCeil(acc.fromIntX - x);
        if (lw > c) addQuadrantSpan(acc, y, c, lw, mask & 2, mask & 4);
        c = arcCeil(acc.fromIntX + rx);
        if (c > -rw) addQuadrantSpan(acc, y, -rw, c, mask & 1, mask & 8);
    }
    arcSpan(y, arcCeil(acc.fromIntX - x), 0, arcCeil(acc.fromIntX + x), 0, def, b, acc, mask);
}

double sinExact(double d) {
    return d == 0 ? 0.0 : (d == 90 ? 1.0 : std::sin(d * kPi / 180.0));
}
double cosExact(double d) {
    return d == 0 ? 1.0 : (d == 90 ? 0.0 : std::cos(d * kPi / 180.0));
}

void computeBound(const ArcGeometry& def, QuadrantBounds* b, ArcRasterTerms* acc, ArcEnd* right, ArcEnd* left) {
    b->ellipse.min = sinExact(def.a0) * def.h;
    b->ellipse.max = sinExact(def.a1) * def.h;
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
    b->left = {b->inner.max, b->outer.max};
    b->right = {b->inner.min, b->outer.min};
    computeLine(innerXmin, b->inner.min, outerXmin, b->outer.min, &acc->right);
    computeLine(innerXmax, b->inner.max, outerXmax, b->outer.max, &acc->left);
    if (b->inner.min > b->inner.max) std::swap(b->inner.min, b->inner.max);
    double ty = acc->tailY;
    if (ty > b->ellipse.max)
        ty = b->ellipse.max;
    else if (ty < b->ellipse.min)
        ty = b->ellipse.min;
    double it = innerYfromY(ty, def, *acc);
    if (it < b->inner.min) b->inner.min = it;
    if (it > b->inner.max) b->inner.max = it;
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
    if (spdata->top) {
        if (a1 == kQuarter && (mask & 1))
            newFinalSpan(limit32(acc->yorgu - y - 1), limit32(acc->xorg), limit32(acc->xorg + 1));
        span++;
    }
    // Rows y whose upper image (yorgu - y) or lower image (yorgl + y) lies
    // in the segment's area; every other row is passed over without being
    // computed. The two ranges meet or one is empty, so the walk below only
    // jumps from one to the other.
    const ArcClipBox& clip = segmentClip;
    int64_t upperLo = acc->yorgu - (int64_t{clip.y2} - 1), upperHi = acc->yorgu - clip.y1;
    int64_t lowerLo = int64_t{clip.y1} - acc->yorgl, lowerHi = int64_t{clip.y2} - 1 - acc->yorgl;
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
    if (!walk(spdata->count1, [&] {
            arcSpan(y, span->lx, -span->lx, 0, span->lx + span->lw, *def, b, *acc, mask);
            if (span->rw + span->rx) tailSpan(y, -span->rw, -span->rx, *def, b, *acc, mask);
        }))
        return;
    if (y < miny) return;
    if (spdata->hole && y <= maxy) arcSpan(y, 0, 0, 0, 1, *def, b, *acc, mask & 0xc);
    if (!walk(spdata->count2, [&] { arcSpan(y, span->lx, span->lw, span->rx, span->rw, *def, b, *acc, mask); })) return;
    if (spdata->bottom && miny <= y && y <= maxy) {
        int n = mask;
        if (y == miny) n &= 0xc;
        if (span->rw <= 0) {
            arcSpan0(span->lx, -span->lx, 0, span->lx + span->lw, *def, b, *acc, n);
            if (span->rw + span->rx) tailSpan(y, -span->rw, -span->rx, *def, b, *acc, n);
        } else {
            arcSpan0(span->lx, span->lw, span->rx, span->rw, *def, b, *acc, n);
        }
        y--;
    }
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
    if (a1 < a0) a1 += kFullTurn;
    int startq = a0 / kQuarter;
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
    SegmentArea area(miArcClipBox(drawable, gc));
    int l = gc->lineWidth ? gc->lineWidth : 1;
    if (arc.width == 0 || arc.height == 0) {
        drawZeroArc(drawable, gc, arc, l, end1, end0);
        return;
    }
    int64_t x = arc.x, y = arc.y;
    if (gc->translateToDrawable) {
        x += drawable->x;
        y += drawable->y;
    }
    int e = clampExtent(arc.angle2);
    int a0, a1;
    ArcEnd* atStart = end0;
    ArcEnd* atEnd = end1;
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
    if (a1 > kFullTurn) a1 = (a1 - 1) % kFullTurn + 1;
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

// ---- Dash lengths along the ellipse ---------------------------------------------

void computeDashMap(const xArc& arc, DashLengthMap* map) {
    double prevx = 0, prevy = 0;
    for (int i = 0; i <= kDashMapSize - 1; ++i) {
        double angle = i * 90 / 90.0;
        double px = arc.width / 2.0 * miDcos(angle), py = arc.height / 2.0 * miDsin(angle);
        map->map[i] = i == 0 ? 0.0 : map->map[i - 1] + std::hypot(px - prevx, py - prevy);
        prevx = px;
        prevy = py;
    }
}

double angleToLength(int angle, const DashLengthMap* map) {
    double side = map->map[kDashMapSize - 1];
    double total = 0;
    bool odd = false;
    if (angle >= 0) {
        while (angle >= kQuarter) {
            angle -= kQuarter;
            total += side;
            odd = !odd;
        }
    } else {
        while (angle < 0) {
            angle += kQuarter;
            total -= side;
            odd = !odd;
        }
    }
    if (odd) angle = kQuarter - angle;
    int di = angle * 90 / kQuarter;
    int excess = angle - di * kQuarter / 90;
    double len = map->map[di];
    if (excess > 0 && di < kDashMapSize - 1) len += (map->map[di + 1] - map->map[di]) * excess / 64.0;
    return odd ? total + (side - len) : total + len;
}

int lengthToAngle(double len, const DashLengthMap* map) {
    double side = map->map[kDashMapSize - 1];
    int angle = 0;
    bool odd = false;
    if (len >= 0) {
        if (side == 0) return 2 * kFullTurn;
        while (len >= side) {
            angle += kQuarter;
            len -= side;
            odd = !odd;
        }
    } else {
        if (side == 0) return -2 * kFullTurn;
        while (len < 0) {
            angle -= kQuarter;
            len += side;
            odd = !odd;
        }
    }
    if (odd) len = side - len;
    int a0 = 0, a1 = 90;
    while (a1 - a0 > 1) {
        int a = (a0 + a1) / 2;
        if (len > map->map[a])
            a0 = a;
        else
            a1 = a;
    }
    double step = map->map[a0 + 1] - map->map[a0];
    double fraction = step > 0 ? (len - map->map[a0]) / step * 64.0 : 0.0;
    int excess = static_cast<int>(a0 * kQuarter / 90 + fraction);
    return odd ? angle + (kQuarter - excess) : angle + excess;
}

int computeAngleFromPath(int startAngle, int endAngle, const DashLengthMap* map, int* lenp, bool backwards) {
    int a0 = startAngle, a1 = endAngle;
    if (backwards) {
        a0 = kFullTurn - a0;
        a1 = kFullTurn - a1;
    }
    if (a1 < a0) a1 += kFullTurn;
    double len0 = angleToLength(a0, map);
    int a = lengthToAngle(len0 + *lenp, map);
    if (a > a1) {
        a = a1;
        *lenp = static_cast<int>(*lenp - (angleToLength(a1, map) - len0));
    } else {
        *lenp = 0;
    }
    if (backwards) a = kFullTurn - a;
    return a;
}

// ---- Arc lists ----------------------------------------------------------------------

namespace {

constexpr int kListGrowth = 20;

// Grows a list array by 20 entries, or by half its size once that is more
// (so thousands of visible pieces are not copied over and over); false
// when the size cannot be had.
template <typename T>
bool growArray(T** array, int* capacity) {
    int step = std::max(kListGrowth, *capacity / 2);
    if (*capacity > INT32_MAX - step) return false;
    size_t count = static_cast<size_t>(*capacity) + step;
    if (count > SIZE_MAX / sizeof(T)) return false;
    auto* grown = static_cast<T*>(Xrealloc(*array, static_cast<unsigned long>(count * sizeof(T))));
    if (!grown) return false;
    *array = grown;
    *capacity = static_cast<int>(count);
    return true;
}

struct ArcEndpoints {
    double x0, y0, x1, y1;
    bool selfJoin;
};

int dashLength(const GCRecord* gc, int index) {
    return gc->dashes[index] ? gc->dashes[index] : 1;
}

// The length of one period of the GC's dash pattern and its longest dash,
// worked out once per request (the list may hold 65535 dashes).
struct DashTotals {
    int64_t period = 0;
    int longest = 0;
};
DashTotals dashTotals(const GCRecord* gc) {
    DashTotals t;
    for (int i = 0; i < gc->dashCount; ++i) {
        t.period += dashLength(gc, i);
        t.longest = std::max(t.longest, dashLength(gc, i));
    }
    return t;
}

// The box (arc coordinates, closed) within which a piece's path must pass
// for anything of it to be seen: the visible area widened by `margin`.
struct ReachBox {
    double x1, y1, x2, y2;
    bool Holds(double x, double y) const { return x >= x1 && x <= x2 && y >= y1 && y <= y2; }
    bool Meets(double ax, double ay, double bx, double by) const {
        return std::max(ax, bx) >= x1 && std::min(ax, bx) <= x2 && std::max(ay, by) >= y1 && std::min(ay, by) <= y2;
    }
};

ReachBox Widen(const ArcClipBox& area, double margin) {
    return {area.x1 - margin, area.y1 - margin, area.x2 - 1 + margin, area.y2 - 1 + margin};
}

// Every pixel of a piece, and of its caps, lies within the line width of
// its path; a miter join reaches at most about 5.2 line widths from the
// point where its arcs meet.
double penWidth(const GCRecord* gc) {
    return gc->lineWidth ? gc->lineWidth : 1;
}
ReachBox CapReach(const ArcClipBox& area, const GCRecord* gc) {
    return Widen(area, penWidth(gc) + 3);
}
ReachBox JoinReach(const ArcClipBox& area, const GCRecord* gc) {
    return Widen(area, 6 * penWidth(gc) + 3);
}

// The parameter angles (degrees, [0, 360]) at which an ellipse's points lie
// in a box: at most nine closed ranges between the crossings of the box's
// edges.
struct AngleRanges {
    int count = 0;
    double lo[10], hi[10];

    // Whether any point of the path from d0 to d1 degrees (d0 <= d1, any
    // turn) lies in one of the ranges, give or take the rounding of the
    // crossings (far below a pixel at any radius the protocol allows).
    bool Meets(double d0, double d1) const {
        constexpr double kSlack = 1e-6;
        if (d1 - d0 >= 360) return count > 0;
        double shift = std::floor(d0 / 360) * 360;
        d0 -= shift;
        d1 -= shift;
        for (int i = 0; i < count; ++i)
            for (double turn : {0.0, 360.0})
                if (d0 <= hi[i] + turn + kSlack && d1 >= lo[i] + turn - kSlack) return true;
        return false;
    }
    // The same for the path from angle1 over extent (1/64 degree).
    bool MeetsSweep(int angle1, int extent) const {
        double d0 = angle1 / 64.0, d1 = (angle1 + extent) / 64.0;
        return Meets(std::min(d0, d1), std::max(d0, d1));
    }
};

void VisibleAngles(const xArc& arc, const ReachBox& box, AngleRanges* out) {
    double a = arc.width / 2.0, b = arc.height / 2.0;
    double cx = arc.x + a, cy = arc.y + b;
    auto point = [&](double deg, double* x, double* y) {
        *x = cx + a * miDcos(deg);
        *y = cy - b * miDsin(deg);
    };
    double cuts[12];
    int n = 0;
    cuts[n++] = 0;
    auto add = [&](double deg) {
        deg = std::fmod(deg, 360.0);
        if (deg < 0) deg += 360;
        cuts[n++] = deg;
    };
    for (double x : {box.x1, box.x2}) {
        if (a <= 0) break;
        double u = (x - cx) / a;
        if (u < -1 || u > 1) continue;
        double t = std::acos(u) * (180 / kPi);
        add(t);
        add(360 - t);
    }
    for (double y : {box.y1, box.y2}) {
        if (b <= 0) break;
        double v = (cy - y) / b;
        if (v < -1 || v > 1) continue;
        double t = std::asin(v) * (180 / kPi);
        add(t);
        add(180 - t);
    }
    for (int i = 1; i < n; ++i)  // at most nine cuts
        for (int k = i; k > 0 && cuts[k - 1] > cuts[k]; --k) std::swap(cuts[k - 1], cuts[k]);
    out->count = 0;
    for (int i = 0; i < n; ++i) {
        double lo = cuts[i], hi = i + 1 < n ? cuts[i + 1] : 360;
        double x, y;
        point((lo + hi) / 2, &x, &y);
        bool in = box.Holds(x, y);
        if (!in) {
            // A range of no width (a tangent) counts by its point.
            point(lo, &x, &y);
            in = hi - lo < 1e-9 && box.Holds(x, y);
        }
        if (!in) continue;
        if (out->count > 0 && out->hi[out->count - 1] >= lo) {
            out->hi[out->count - 1] = hi;
        } else {
            out->lo[out->count] = lo;
            out->hi[out->count] = hi;
            out->count++;
        }
    }
}

// Whether any point of the arc's path lies in the box.
bool PathMeets(const xArc& arc, const ReachBox& box) {
    AngleRanges ranges;
    VisibleAngles(arc, box, &ranges);
    return ranges.MeetsSweep(arc.angle1, clampExtent(arc.angle2));
}

// How many one-unit dash pieces from `at` towards `end` (downwards when
// backwards) can be passed over unseen: up to the first piece that can
// meet the ranges, leaving the last two of the arc to be stepped.
int64_t TinyDashSkip(const AngleRanges& ranges, int64_t at, int64_t end, bool backwards) {
    int64_t left = (backwards ? at - end : end - at) - 2;
    if (left <= 0) return 0;
    int64_t best = left;
    int64_t base = (at >= 0 ? at / kFullTurn : (at - kFullTurn + 1) / kFullTurn) * kFullTurn;
    for (int r = 0; r < ranges.count; ++r)
        for (int64_t turn : {base - kFullTurn, base, base + kFullTurn}) {
            double lo = ranges.lo[r] * 64 + turn, hi = ranges.hi[r] * 64 + turn;
            int64_t steps;
            if (!backwards) {
                if (hi < at) continue;
                steps = std::max<int64_t>(0, static_cast<int64_t>(std::floor(lo)) - 2 - at);
            } else {
                if (lo > at) continue;
                steps = std::max<int64_t>(0, at - (static_cast<int64_t>(std::ceil(hi)) + 2));
            }
            best = std::min(best, steps);
        }
    return best;
}

// Moves a dash position (index, what is left of the current dash, phase)
// on by whole dashes, to the last dash boundary at or before pos + dist;
// returns how far it moved. The pattern's full periods (each of length
// total) are counted at once.
int64_t SkipDashes(const GCRecord* gc, int64_t total, int64_t dist, int* index, int* remaining, int* phase,
                   int64_t* pieces) {
    *pieces = 0;
    if (dist < *remaining) return 0;
    int64_t moved = *remaining;
    dist -= *remaining;
    auto next = [&] {
        if (++*index == gc->dashCount) *index = 0;
        *phase = 1 - *phase;
        *remaining = dashLength(gc, *index);
        ++*pieces;
    };
    next();
    if (dist >= total) {
        int64_t periods = dist / total;
        moved += periods * total;
        dist -= periods * total;
        *pieces += periods * gc->dashCount;
        if ((periods * gc->dashCount) & 1) *phase = 1 - *phase;
    }
    while (dist >= *remaining) {
        moved += *remaining;
        dist -= *remaining;
        next();
    }
    return moved;
}

// Moves a dash position on by dist pixels (what is left of the current
// dash is used first; full periods of the pattern are counted at once).
void StepDashes(const GCRecord* gc, int64_t total, int64_t dist, int* index, int* remaining, int* phase) {
    int64_t pieces = 0;
    int64_t moved = SkipDashes(gc, total, dist, index, remaining, phase, &pieces);
    *remaining -= static_cast<int>(dist - moved);
}

}  // namespace

ArcPiece* addArc(PhaseArcList* list, const xArc* arc) {
    if (list->narcs == list->arcCapacity && !growArray(&list->arcs, &list->arcCapacity)) return nullptr;
    ArcPiece* piece = &list->arcs[list->narcs++];
    *piece = ArcPiece{};
    piece->arc = *arc;
    return piece;
}

void addCap(PhaseArcList* list, int end, int arcIndex) {
    if (list->ncaps == list->capCapacity && !growArray(&list->caps, &list->capCapacity)) return;
    list->caps[list->ncaps++] = ArcCapEntry{arcIndex, end, 0};
}

void addJoin(PhaseArcList* list, int end0, int index0, int phase0, int end1, int index1, int phase1) {
    if (list->njoins == list->joinCapacity && !growArray(&list->joins, &list->joinCapacity)) return;
    list->joins[list->njoins++] = ArcJoinEntry{index0, index1, phase0, phase1, end0, end1};
}

void miFreeArcs(PhaseArcList* lists, GCPtr gc) {
    if (!lists) return;
    int n = gc->lineStyle == LineDoubleDash ? 2 : 1;
    for (int i = 0; i < n; ++i) {
        Xfree(lists[i].arcs);
        Xfree(lists[i].caps);
        Xfree(lists[i].joins);
    }
    Xfree(lists);
}

PhaseArcList* miComputeArcs(const xArc* parcs, int narcs, GCPtr gc) {
    return miComputeVisibleArcs(parcs, narcs, gc, nullptr);
}

PhaseArcList* miComputeVisibleArcs(const xArc* parcs, int narcs, GCPtr gc, const ArcClipBox* visible) {
    if (narcs <= 0) return nullptr;
    bool isDashed = gc->lineStyle != LineSolid && gc->dashes && gc->dashCount > 0;
    bool isDoubleDash = gc->lineStyle == LineDoubleDash;
    int nlists = isDoubleDash ? 2 : 1;
    if (static_cast<size_t>(narcs) > SIZE_MAX / sizeof(ArcEndpoints)) return nullptr;
    auto* data = static_cast<ArcEndpoints*>(Xalloc(static_cast<unsigned long>(narcs * sizeof(ArcEndpoints))));
    auto* arcs = static_cast<PhaseArcList*>(Xalloc(static_cast<unsigned long>(nlists * sizeof(PhaseArcList))));
    if (!data || !arcs) {
        Xfree(data);
        Xfree(arcs);
        return nullptr;
    }
    for (int i = 0; i < narcs; ++i) {
        double a0 = parcs[i].angle1 / 64.0;
        int e = clampExtent(parcs[i].angle2);
        data[i].selfJoin = e == kFullTurn || e == -kFullTurn;
        double a1 = (parcs[i].angle1 + e) / 64.0;
        double hw = parcs[i].width / 2.0, hh = parcs[i].height / 2.0;
        data[i].x0 = parcs[i].x + hw * (1 + miDcos(a0));
        data[i].y0 = parcs[i].y + hh * (1 - miDsin(a0));
        data[i].x1 = parcs[i].x + hw * (1 + miDcos(a1));
        data[i].y1 = parcs[i].y + hh * (1 - miDsin(a1));
    }
    for (int i = 0; i < nlists; ++i) arcs[i] = PhaseArcList{};

    // What can be seen: the paths and join points within reach of the area.
    ReachBox reach{}, joinReach{};
    if (visible) {
        reach = CapReach(*visible, gc);
        joinReach = JoinReach(*visible, gc);
    }

    // Walk the dash offset into the pattern.
    int iphase = 0, dashIndex = 0, dashRemaining = 0;
    DashTotals pattern;
    if (isDashed) {
        pattern = dashTotals(gc);
        dashRemaining = dashLength(gc, 0);
        int offset = gc->dashOffset;
        while (offset > 0) {
            if (offset >= dashRemaining) {
                offset -= dashRemaining;
                iphase = 1 - iphase;
                if (++dashIndex == gc->dashCount) dashIndex = 0;
                dashRemaining = dashLength(gc, dashIndex);
            } else {
                dashRemaining -= offset;
                offset = 0;
            }
        }
    }
    const int iDashIndex = dashIndex, iDashRemaining = dashRemaining, iphaseStart = iphase;
    auto restartDashes = [&] {
        dashIndex = iDashIndex;
        dashRemaining = iDashRemaining;
        iphase = iphaseStart;
    };
    auto on = [&](int phase) { return phase == 0 || isDoubleDash; };
    auto meets = [&](int i, int j) {
        return std::fabs(data[i].x1 - data[j].x0) <= kEpsilon && std::fabs(data[i].y1 - data[j].y0) <= kEpsilon;
    };
    auto joinedTo = [&](int i, int next) {
        return narcs > 1 && i != next && meets(i, next) && !data[i].selfJoin && !data[next].selfJoin;
    };

    // The cap and join that wait for the first piece of the next arc: they
    // are listed with it, or dropped when that piece is not kept (then
    // nothing of them can be seen).
    struct Pending {
        bool cap = false;
        bool join = false;
        int64_t capOrder = 0;
        int joinList = 0, joinIndex = 0, joinPhase = 0;
    } pending;
    // Caps are numbered in the order they would be listed with nothing
    // culled. A closed arc passes over, undrawn, the first cap of its list
    // not yet drawn when its last piece is rendered: that cap is found by
    // its number, so the same one is passed over whatever was culled.
    int64_t capOrder[2] = {0, 0};                  // caps that would be listed so far
    int64_t capOrderDrawn[2] = {0, 0};             // of those, drawn by the last flush
    int64_t* listedOrder[2] = {nullptr, nullptr};  // number of each listed cap
    int listedCapacity[2] = {0, 0};
    // Whether a piece was kept in a list since its last flush.
    bool keptSinceFlush[2] = {false, false};
    // On-off dashes of a stretch passed over unseen: its on pieces would
    // list cut caps, which take their numbers.
    auto passCaps = [&](int64_t pieces, int firstPhase) {
        if (isDoubleDash) return;
        int64_t onPieces = (pieces + (firstPhase == 0 ? 1 : 0)) / 2;
        capOrder[0] += 2 * onPieces;
    };
    bool failed = false;
    auto listCap = [&](int phase, int end, int index, int64_t order) {
        PhaseArcList* list = &arcs[phase];
        int before = list->ncaps;
        addCap(list, end, index);
        if (list->ncaps == before) return;
        if (list->ncaps > listedCapacity[phase]) {
            int capacity = std::max(32, 2 * listedCapacity[phase]);
            auto* grown = static_cast<int64_t*>(
                Xrealloc(listedOrder[phase], static_cast<unsigned long>(capacity) * sizeof(int64_t)));
            if (!grown) {
                list->ncaps = before;  // keep the numbers beside every listed cap
                failed = true;
                return;
            }
            listedOrder[phase] = grown;
            listedCapacity[phase] = capacity;
        }
        listedOrder[phase][list->ncaps - 1] = order;
    };
    int chainFirst = -1;  // index of the chain's first piece in list[iphaseStart], when kept

    // The first arc of a chain: after the last arc whose end is free.
    int i;
    for (i = narcs - 1; i >= 0; i--) {
        int j = i + 1 == narcs ? 0 : i + 1;
        if (data[i].selfJoin || i == j || !meets(i, j)) {
            if (on(iphase)) {
                pending.cap = true;
                pending.capOrder = capOrder[iphase]++;
            }
            break;
        }
    }
    int start = i + 1 == narcs ? 0 : i + 1;
    if (i < 0) start = 0;

    DashLengthMap map;
    int prevphase = 0;
    // Dash pieces of general arcs are stepped one by one, exactly as they
    // fall, for this many steps of a request (far more than any drawing a
    // client can see needs); after that unseen stretches are counted off
    // by length, so a request of many huge joined arcs stays bounded.
    int64_t exactSteps = int64_t{1} << 20;
    i = start;
    for (;;) {
        int j = i + 1 == narcs ? 0 : i + 1;
        int nexti = j;
        int prev = i == 0 ? narcs - 1 : i - 1;
        int pieceList = -1, pieceIndex = -1;  // the last piece kept of this arc
        int lastIndex = -1;                   // this arc's last piece, when kept
        // The list of the last piece this arc makes (kept or not), and
        // whether it was kept: the run's flush belongs there.
        int wouldList = -1;
        bool wouldKept = false, wouldSelfJoin = false;
        bool unseenArc = false;  // passed over whole, without stepping its dashes
        auto piece = [&]() -> ArcPiece* { return &arcs[pieceList].arcs[pieceIndex]; };
        // Whether this arc's first and last pieces must be kept for a join
        // that can be seen.
        bool needFirst = visible && joinedTo(prev, i) && joinReach.Holds(data[i].x0, data[i].y0);
        bool needLast = visible && joinedTo(i, nexti) && joinReach.Holds(data[i].x1, data[i].y1);
        // Lists a piece in list[phase]; the first piece of the arc takes
        // the pending cap and join along. Null: out of memory.
        auto store = [&](int phase, const xArc& shape, bool first) -> ArcPiece* {
            PhaseArcList* list = &arcs[phase];
            if (first) {
                if (pending.join)
                    addJoin(&arcs[pending.joinList], 1, pending.joinIndex, pending.joinPhase, 0, list->narcs, phase);
                if (pending.cap) listCap(phase, 0, list->narcs, pending.capOrder);
                if (i == start && phase == iphaseStart) chainFirst = list->narcs;
            }
            ArcPiece* p = addArc(list, &shape);
            if (!p) failed = true;
            keptSinceFlush[phase] = true;
            return p;
        };
        auto firstDecided = [&] { pending = Pending{}; };
        // Lists the arc as one piece, its first and last, in list[phase]
        // when kept. false: out of memory.
        auto listWhole = [&](int phase, const xArc& whole, bool keep) {
            wouldList = phase;
            wouldKept = keep;
            wouldSelfJoin = data[i].selfJoin;
            if (keep) {
                ArcPiece* p = store(phase, whole, true);
                if (!p) return false;
                p->join = arcs[phase].njoins;
                p->cap = arcs[phase].ncaps;
                p->selfJoin = data[i].selfJoin;
                pieceList = phase;
                pieceIndex = lastIndex = arcs[phase].narcs - 1;
            }
            firstDecided();
            return true;
        };
        if (!isDashed) {
            bool keep = !visible || needFirst || needLast;
            if (!keep) keep = PathMeets(parcs[i], reach);
            if (!listWhole(iphase, parcs[i], keep)) goto fail;
            prevphase = iphase;
        } else {
            const xArc& src = parcs[i];
            enum { kGeneral, kHorizontal, kVertical } kind = kGeneral;
            if (src.height == 0 && src.angle1 >= 0 && src.angle1 % kFullTurn == kHalfTurn && src.angle2 == kHalfTurn)
                kind = kHorizontal;
            else if (src.width == 0 && src.angle1 >= 0 && src.angle1 % kFullTurn == kQuarter && src.angle2 == kHalfTurn)
                kind = kVertical;
            xArc xarc = src;
            int startAngle, endAngle;
            bool backwards = false;
            AngleRanges ranges;
            // Nothing of an arc that cannot be seen is stepped when the
            // pattern starts afresh after it: not even its length map.
            bool unseen = false;
            if (kind == kGeneral) {
                startAngle = normaliseAngle(src.angle1);
                int e = clampExtent(src.angle2);
                endAngle = startAngle + e;
                backwards = e < 0;
                if (visible) {
                    VisibleAngles(src, reach, &ranges);
                    // Only for on-off dashes between free ends with nothing
                    // kept waiting for a flush: then neither where its run
                    // is flushed nor which cap a closed arc passes over (no
                    // cap listed since the flush) depends on how its dashes
                    // fall.
                    unseen = ranges.count == 0 && !needFirst && !needLast && !joinedTo(i, nexti) && !isDoubleDash &&
                             !joinedTo(prev, i) && !keptSinceFlush[0] &&
                             (iphase == 0 || capOrder[0] == capOrderDrawn[0]);
                }
                if (!unseen) computeDashMap(src, &map);
            } else if (kind == kHorizontal) {
                xarc.angle1 = kHalfTurn;
                startAngle = src.x;
                endAngle = src.x + src.width;
            } else {
                xarc.angle1 = kQuarter;
                startAngle = src.y;
                endAngle = src.y + src.height;
            }
            // The positions a flat arc's pieces must reach to be seen: none
            // when the line passes beside the visible area.
            int64_t flatLo = INT64_MIN, flatHi = INT64_MAX;
            if (visible && kind != kGeneral) {
                bool beside = kind == kHorizontal ? (src.y < reach.y1 || src.y > reach.y2)
                                                  : (src.x < reach.x1 || src.x > reach.x2);
                flatLo = static_cast<int64_t>(std::floor(kind == kHorizontal ? reach.x1 : reach.y1));
                flatHi = static_cast<int64_t>(std::ceil(kind == kHorizontal ? reach.x2 : reach.y2));
                if (beside) flatLo = INT64_MAX;
            }
            bool pieceSelfJoin = data[i].selfJoin && on(iphase);
            int dashAngle = startAngle;
            if (unseen) {
                dashAngle = endAngle;
                unseenArc = true;
                firstDecided();
            }
            // Dashes shorter than the path of one protocol unit anywhere on
            // the ellipse each take exactly one unit (a dash never ends
            // before the next unit), so a stretch of them that cannot be
            // seen is counted off at once.
            bool tiny = false;
            if (visible && kind == kGeneral && !unseen) {
                double unit = map.map[1] - map.map[0];
                for (int d = 1; d < kDashMapSize - 1; ++d) unit = std::min(unit, map.map[d + 1] - map.map[d]);
                tiny = pattern.longest < unit / 64 * (1 - 1e-9) - 1e-6;
            }
            while (dashAngle != endAngle) {
                // Past the exact-stepping budget of the request, an unseen
                // stretch of longer dashes is passed by its path length:
                // the pattern moves on by that many pixels at once.
                if (kind == kGeneral && visible && !tiny && exactSteps <= 0 &&
                    (dashAngle != startAngle || !needFirst)) {
                    int64_t skip = TinyDashSkip(ranges, dashAngle, endAngle, backwards);
                    if (skip > 0) {
                        passCaps(2, iphase);
                        int to = dashAngle + static_cast<int>(backwards ? -skip : skip);
                        double len =
                            backwards ? angleToLength(kFullTurn - to, &map) - angleToLength(kFullTurn - dashAngle, &map)
                                      : angleToLength(to, &map) - angleToLength(dashAngle, &map);
                        StepDashes(gc, pattern.period, len > 0 ? static_cast<int64_t>(len) : 0, &dashIndex,
                                   &dashRemaining, &iphase);
                        dashAngle = to;
                        prevphase = iphase;
                        firstDecided();
                    }
                }
                if (kind == kGeneral) exactSteps--;
                if (tiny && (dashAngle != startAngle || !needFirst)) {
                    int64_t skip = TinyDashSkip(ranges, dashAngle, endAngle, backwards);
                    if (skip > 0) {
                        passCaps(skip, iphase);
                        dashAngle += static_cast<int>(backwards ? -skip : skip);
                        dashIndex = static_cast<int>((dashIndex + skip) % gc->dashCount);
                        if (skip & 1) iphase = 1 - iphase;
                        dashRemaining = dashLength(gc, dashIndex);
                        prevphase = 1 - iphase;
                        firstDecided();
                    }
                }
                // A flat arc's dashes are steps of whole pixels: a stretch
                // that cannot be seen is stepped over at once, to the last
                // dash boundary before the part that can (or before the
                // arc's end, whose piece is always stepped).
                if (kind != kGeneral && (dashAngle != startAngle || !needFirst)) {
                    int64_t to = dashAngle < flatLo ? std::min<int64_t>(flatLo, endAngle - 1)
                                                    : (dashAngle > flatHi ? int64_t{endAngle} - 1 : dashAngle);
                    if (to > dashAngle) {
                        int firstPhase = iphase;
                        int64_t pieces = 0;
                        int64_t moved = SkipDashes(gc, pattern.period, to - dashAngle, &dashIndex, &dashRemaining,
                                                   &iphase, &pieces);
                        passCaps(pieces, firstPhase);
                        if (moved > 0) {
                            prevphase = 1 - iphase;
                            dashAngle += static_cast<int>(moved);
                            firstDecided();
                        }
                    }
                }
                int prevDashAngle = dashAngle;
                int64_t flatStart = dashAngle;
                if (kind == kGeneral) {
                    dashAngle = computeAngleFromPath(prevDashAngle, endAngle, &map, &dashRemaining, backwards);
                    // Tiny dashes on huge arcs still advance (and never go back).
                    if (!backwards && dashAngle <= prevDashAngle) dashAngle = prevDashAngle + 1;
                    if (backwards && dashAngle >= prevDashAngle) dashAngle = prevDashAngle - 1;
                } else {
                    // 32-bit positions: a line ending past 32767 must not wrap.
                    int length = dashAngle + dashRemaining <= endAngle ? dashRemaining : endAngle - dashAngle;
                    // A piece that starts beyond the coordinate range is kept
                    // (for the dash pattern and the chain) but has no extent.
                    int pos = dashAngle, extent = length;
                    if (pos > 32767) {
                        pos = 32767;
                        extent = 0;
                    }
                    if (kind == kHorizontal) {
                        xarc.x = static_cast<INT16>(pos);
                        xarc.width = static_cast<CARD16>(extent);
                    } else {
                        xarc.y = static_cast<INT16>(pos);
                        xarc.height = static_cast<CARD16>(extent);
                    }
                    dashAngle += length;
                    dashRemaining -= length;
                }
                bool first = prevDashAngle == startAngle, last = dashAngle == endAngle;
                if (on(iphase)) {
                    if (kind == kGeneral) {
                        xarc = src;
                        xarc.angle1 = static_cast<INT16>(normaliseAngle(prevDashAngle));
                        int extent = dashAngle - prevDashAngle;
                        if (!backwards && dashAngle < prevDashAngle) extent += kFullTurn;
                        if (backwards && dashAngle > prevDashAngle) extent -= kFullTurn;
                        xarc.angle2 = static_cast<INT16>(clampExtent(extent));
                    }
                    bool keep = !visible || (first && needFirst) || (last && needLast);
                    if (!keep) {
                        if (kind == kGeneral) {
                            keep = ranges.MeetsSweep(xarc.angle1, xarc.angle2);
                        } else {
                            keep = static_cast<int64_t>(dashAngle) >= flatLo && flatStart <= flatHi;
                        }
                    }
                    wouldList = iphase;
                    wouldKept = keep;
                    wouldSelfJoin = last && pieceSelfJoin;
                    // On-off dashes are capped at their cut ends.
                    bool cap0 = !isDoubleDash && prevDashAngle != startAngle;
                    bool cap1 = !isDoubleDash && dashAngle != endAngle;
                    int64_t order0 = cap0 ? capOrder[iphase]++ : 0;
                    int64_t order1 = cap1 ? capOrder[iphase]++ : 0;
                    if (keep) {
                        ArcPiece* p = store(iphase, xarc, first);
                        if (!p) goto fail;
                        int index = arcs[iphase].narcs - 1;
                        if (cap0) listCap(iphase, 0, index, order0);
                        if (cap1) listCap(iphase, 1, index, order1);
                        p = &arcs[iphase].arcs[index];
                        p->cap = arcs[iphase].ncaps;
                        p->join = arcs[iphase].njoins;
                        p->render = 0;
                        p->selfJoin = last ? pieceSelfJoin : 0;
                        pieceList = iphase;
                        pieceIndex = index;
                        if (last) lastIndex = index;
                    }
                }
                if (first) firstDecided();
                prevphase = iphase;
                if (dashRemaining <= 0) {
                    if (++dashIndex == gc->dashCount) dashIndex = 0;
                    iphase = 1 - iphase;
                    dashRemaining = dashLength(gc, dashIndex);
                }
            }
            // An arc of zero extent is still listed, in the on phase for
            // on-off dashes, when its point can be seen.
            if (startAngle == endAngle) {
                prevphase = iphase;
                if (!isDoubleDash && iphase == 1) prevphase = 0;
                bool keep = !visible || needFirst || needLast || reach.Holds(data[i].x0, data[i].y0);
                if (!listWhole(prevphase, src, keep)) goto fail;
            }
        }
        if (failed) goto fail;
        firstDecided();
        {
            int k = on(prevphase) ? lastIndex : -1;
            int nextk = on(iphase) ? 0 : -1;  // 0: the next arc's first piece, when kept
            if (nexti == start) {
                nextk = on(iphase) ? chainFirst : -1;
                if (isDashed) restartDashes();
            }
            bool joined = joinedTo(i, nexti);
            // A run of joined arcs is flushed once, after the last piece of
            // its last arc. When that piece is culled the flush moves to the
            // last piece kept in its list: what lies between cannot be seen.
            ArcPiece* flush = nullptr;
            if (!joined && wouldList >= 0) {
                PhaseArcList& list = arcs[wouldList];
                flush = wouldKept ? piece() : (list.narcs > 0 ? &list.arcs[list.narcs - 1] : nullptr);
                if (flush) flush->render = 1;
            }
            if (joined && on(prevphase) && on(iphase)) {
                int joinphase = iphase;
                if (isDoubleDash) {
                    if (nexti == start) joinphase = iphaseStart;
                    if (joinphase != prevphase) joinphase = 0;
                }
                if (k >= 0) {
                    if (nexti == start) {
                        if (nextk >= 0) addJoin(&arcs[joinphase], 1, k, prevphase, 0, nextk, iphase);
                    } else {
                        pending.join = true;
                        pending.joinList = joinphase;
                        pending.joinIndex = k;
                        pending.joinPhase = prevphase;
                    }
                }
                if (pieceList >= 0) piece()->join = arcs[prevphase].njoins;
            } else {
                if (on(prevphase) && wouldList >= 0 && !wouldSelfJoin) {
                    int64_t order = capOrder[prevphase]++;
                    if (k >= 0) listCap(prevphase, 1, k, order);
                }
                // An unseen arc that is passed over whole ends with every
                // cap numbered so far behind a flush (see its conditions).
                if (unseenArc) capOrderDrawn[0] = capOrder[0];
                if (!joined && wouldList >= 0) {
                    int L = wouldList;
                    // The closed arc's pass over its list's first undrawn cap.
                    if (wouldSelfJoin && capOrderDrawn[L] < capOrder[L]) {
                        for (int c = arcs[L].ncaps - 1; c >= 0 && listedOrder[L][c] >= capOrderDrawn[L]; --c)
                            if (listedOrder[L][c] == capOrderDrawn[L]) arcs[L].caps[c].skip = 1;
                    }
                    capOrderDrawn[L] = capOrder[L];
                }
                if (flush) {
                    flush->cap = arcs[wouldList].ncaps;
                    flush->join = arcs[wouldList].njoins;
                }
                if (!joined && wouldList >= 0) keptSinceFlush[wouldList] = false;
                if (isDashed && !joined) restartDashes();
                nextk = on(iphase) ? 0 : -1;
                if (nexti == start) {
                    nextk = on(iphase) ? chainFirst : -1;
                    if (isDashed) restartDashes();
                }
                if (on(iphase) && (nexti != start || (joined && isDashed))) {
                    int64_t order = capOrder[iphase]++;
                    if (nexti != start) {
                        pending.cap = true;
                        pending.capOrder = order;
                    } else if (nextk >= 0) {
                        listCap(iphase, 0, nextk, order);
                    }
                }
            }
        }
        i = nexti;
        if (i == start) break;
    }
    for (int n = 0; n < nlists; ++n) {
        if (arcs[n].narcs > 0) {
            ArcPiece* last = &arcs[n].arcs[arcs[n].narcs - 1];
            last->render = 1;
            last->join = arcs[n].njoins;
            last->cap = arcs[n].ncaps;
        }
    }
    Xfree(data);
    Xfree(listedOrder[0]);
    Xfree(listedOrder[1]);
    if (failed) {
        miFreeArcs(arcs, gc);
        return nullptr;
    }
    return arcs;
fail:
    Xfree(data);
    Xfree(listedOrder[0]);
    Xfree(listedOrder[1]);
    miFreeArcs(arcs, gc);
    return nullptr;
}

// ---- The driver ----------------------------------------------------------------------

namespace {

// Restores the GC's foreground when a double-dashed request drew its odd
// dashes in the background.
void setForeground(DrawablePtr drawable, GCPtr gc, CARD32 pixel) {
    CARD32 value = pixel;
    (void)dixChangeGC(nullptr, gc, GCForeground, &value, nullptr);
    ValidateGC(drawable, gc);
}

}  // namespace

void miPolyArc(DrawablePtr drawable, GCPtr gc, int narcs, xArc* parcs) {
    if (narcs <= 0 || !parcs) return;
    // An arc whose pen cannot reach the area the GC can change costs no
    // span table (O(height) to compute) and no rasterisation.
    const ArcClipBox area = drawableClipBox(drawable, gc);
    const ReachBox reach = CapReach(area, gc);
    auto canReach = [&](const xArc& arc) { return PathMeets(arc, reach); };
    if (gc->lineWidth == 0 && gc->lineStyle == LineSolid) {
        for (int i = 0; i < narcs; ++i)
            if (canReach(parcs[i])) miArcSegment(drawable, gc, parcs[i], nullptr, nullptr);
        fillSpans(drawable, gc);
        return;
    }
    if (gc->lineStyle == LineSolid) {
        while (parcs->width && parcs->height && (parcs->angle2 >= kFullTurn || parcs->angle2 <= -kFullTurn)) {
            if (canReach(*parcs)) miFillWideEllipse(drawable, gc, *parcs);
            if (--narcs == 0) return;
            parcs++;
        }
    }

    DrawablePtr target = drawable;
    GCPtr targetGC = gc;
    PixmapPtr pixmap = nullptr;
    GCPtr scratch = nullptr;
    int xorg = 0, yorg = 0, width = 0, height = 0;
    switch (gc->alu) {
    case GXclear:
    case GXcopy:
    case GXcopyInverted:
    case GXset: break;
    default: {
        // Drawing twice would change a pixel twice: each joined run goes
        // into a bitmap first and is pushed through the GC once.
        int xmin = 32767, ymin = 32767, xmax = -32767, ymax = -32767;
        for (int i = 0; i < narcs; ++i) {
            xmin = std::min<int>(xmin, parcs[i].x);
            ymin = std::min<int>(ymin, parcs[i].y);
            xmax = std::max(xmax, parcs[i].x + parcs[i].width);
            ymax = std::max(ymax, parcs[i].y + parcs[i].height);
        }
        int half = (gc->lineWidth + 1) >> 1;
        xmin -= half;
        ymin -= half;
        xmax += half;
        ymax += half;
        // The bitmap covers no more than the area the GC can change
        // (drawable coordinates), but starts no farther right or down
        // than the arcs' 16-bit positions can be moved.
        int lowestX = 32767, lowestY = 32767;
        for (int i = 0; i < narcs; ++i) {
            lowestX = std::min<int>(lowestX, parcs[i].x);
            lowestY = std::min<int>(lowestY, parcs[i].y);
        }
        xorg = std::min(std::max({xmin, 0, area.x1}), lowestX + 32768);
        yorg = std::min(std::max({ymin, 0, area.y1}), lowestY + 32768);
        width = std::min({xmax, static_cast<int>(drawable->width), area.x2}) - xorg;
        height = std::min({ymax, static_cast<int>(drawable->height), area.y2}) - yorg;
        if (width <= 0 || height <= 0) return;
        for (int i = 0; i < narcs; ++i) {
            parcs[i].x = static_cast<INT16>(parcs[i].x - xorg);
            parcs[i].y = static_cast<INT16>(parcs[i].y - yorg);
        }
        if (gc->translateToDrawable) {
            xorg += drawable->x;
            yorg += drawable->y;
        }
        ScreenPtr screen = drawable->screen;
        scratch = GetScratchGC(1, screen);
        if (!scratch) return;
        CARD32 gcvals[6] = {GXcopy, 1, 0, gc->lineWidth, gc->capStyle, gc->joinStyle};
        (void)dixChangeGC(nullptr, scratch,
                          GCFunction | GCForeground | GCBackground | GCLineWidth | GCCapStyle | GCJoinStyle, gcvals,
                          nullptr);
        pixmap = screen->CreatePixmap ? screen->CreatePixmap(screen, width, height, 1) : nullptr;
        if (!pixmap) {
            FreeScratchGC(scratch);
            return;
        }
        ValidateGC(&pixmap->header, scratch);
        miClearDrawable(&pixmap->header, scratch);
        target = &pixmap->header;
        targetGC = scratch;
        break;
    }
    }

    CARD32 fg = gc->foreground, bg = gc->background;
    if (gc->fillStyle == FillTiled || gc->fillStyle == FillOpaqueStippled) bg = fg;
    bool isDoubleDash = gc->lineStyle == LineDoubleDash;
    // The pieces kept are those that can reach the target's area, in the
    // arcs' own (drawable) coordinates.
    const ArcClipBox visible = drawableClipBox(target, targetGC);
    if (visible.x2 <= visible.x1 || visible.y2 <= visible.y1) {
        if (pixmap) {
            scratch->screen->DestroyPixmap(pixmap);
            FreeScratchGC(scratch);
        }
        return;
    }
    // Whether an end (relative to its arc's centre) lies within reach of
    // the area, that of a cap or of a join.
    const ReachBox capReach = CapReach(visible, gc), joinReach = JoinReach(visible, gc);
    auto near = [](const ArcPiece* p, const ArcEnd& end, const ReachBox& within) {
        return within.Holds(p->arc.x + p->arc.width / 2.0 + end.center.x,
                            p->arc.y + p->arc.height / 2.0 + end.center.y);
    };
    PhaseArcList* lists = miComputeVisibleArcs(parcs, narcs, gc, &visible);
    if (lists) {
        for (int iphase = isDoubleDash ? 1 : 0; iphase >= 0; iphase--) {
            if (iphase == 1)
                setForeground(drawable, gc, bg);
            else if (isDoubleDash)
                setForeground(drawable, gc, fg);
            PhaseArcList& list = lists[iphase];
            int capsDrawn = 0, joinsDrawn = 0;
            for (int i = 0; i < list.narcs; ++i) {
                ArcPiece* piece = &list.arcs[i];
                miArcSegment(target, targetGC, piece->arc, &piece->bounds[0], &piece->bounds[1]);
                if (!piece->render) continue;
                fillSpans(target, targetGC);
                for (; capsDrawn < piece->cap && capsDrawn < list.ncaps; capsDrawn++) {
                    const ArcCapEntry& c = list.caps[capsDrawn];
                    // Passed over for a closed arc, which has no cap at its start.
                    if (c.skip) continue;
                    if (c.arcIndex < 0 || c.arcIndex >= list.narcs) continue;
                    const ArcPiece* p = &list.arcs[c.arcIndex];
                    if (!near(p, p->bounds[c.end], capReach)) continue;
                    miArcCap(target, targetGC, &p->bounds[c.end], c.end, p->arc.x, p->arc.y, p->arc.width / 2.0,
                             p->arc.height / 2.0);
                }
                for (; joinsDrawn < piece->join && joinsDrawn < list.njoins; joinsDrawn++) {
                    const ArcJoinEntry& jn = list.joins[joinsDrawn];
                    if (jn.arcIndex0 < 0 || jn.arcIndex0 >= lists[jn.phase0].narcs || jn.arcIndex1 < 0 ||
                        jn.arcIndex1 >= lists[jn.phase1].narcs)
                        continue;
                    const ArcPiece* p0 = &lists[jn.phase0].arcs[jn.arcIndex0];
                    const ArcPiece* p1 = &lists[jn.phase1].arcs[jn.arcIndex1];
                    if (!near(p0, p0->bounds[jn.end0], joinReach)) continue;
                    miArcJoin(target, targetGC, &p0->bounds[jn.end0], &p1->bounds[jn.end1], p0->arc.x, p0->arc.y,
                              p0->arc.width / 2.0, p0->arc.height / 2.0, p1->arc.x, p1->arc.y, p1->arc.width / 2.0,
                              p1->arc.height / 2.0);
                }
                if (pixmap) {
                    if (gc->serialNumber != drawable->serialNumber) ValidateGC(drawable, gc);
                    gc->ops->PushPixels(gc, pixmap, drawable, width, height, xorg, yorg);
                    miClearDrawable(&pixmap->header, scratch);
                }
            }
        }
        miFreeArcs(lists, gc);
    }
    if (pixmap) {
        scratch->screen->DestroyPixmap(pixmap);
        FreeScratchGC(scratch);
    }
}
