/*
 * Paints arcs as filled shapes: miPolyArc sends arcs without width or height to a single
 * rectangle, and full ellipses to per-row span tables that are computed once per pen width and
 * size and then cached. Those rows go straight to FillSpans or into a span store, which merges
 * overlaps until fillSpans paints and empties it. The join and cap routines work apart from this,
 * building polygons out of points from miGetArcPts. The cache and the span store are file-wide
 * state, so spans added to the store stay pending until fillSpans runs, and a returned table stays
 * owned by the cache.
 */
#include "mi/miarc.h"

#include <X11/Xprotostr.h>

#include <cmath>
#include <initializer_list>
#include <cstring>

#include "gcstruct.h"
#include "mi/midrawutil.h"
#include "mi/mifpolycon.h"
#include "os.h"
#include "dix/dx_resrc.h"

namespace {

constexpr double kPi = 3.141592653589793;
// Tolerance for treating two points as the same, and for snapping a root to the ellipse's half
// height.
constexpr double kEpsilon = 0.000001;

}  // namespace

// ---- Degree trigonometry ------------------------------------------------------

double miDcos(double a) {
    // Multiples of 90 are answered exactly, where std::cos would leave a tiny residue instead of
    // 0. The double modulo brings negative quadrants into 0..3: -90 gives n = -1, then 3, so the
    // answer is 0.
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
    // Exact at multiples of 90 for the same reason as miDcos; -90 maps to case 3 and gives -1.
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

// Takes a sine within -1..1 and answers degrees; a value outside gives NaN. miGetArcPts keeps
// within this by raising its radius to at least 1.
double miDasin(double v) {
    if (v == 0) return 0;
    if (v == 1.0) return 90.0;
    if (v == -1.0) return -90.0;
    return std::asin(v) * (180.0 / kPi);
}

// Answers degrees, exact on the axes and diagonals, and 0 for the zero vector. The range is not
// uniform: the lower diagonals give 225 and 315 while their neighbours come out negative, so
// callers must fold differences themselves.
double miDatan2(double dy, double dx) {
    if (dy == 0) return dx < 0 ? 180.0 : 0.0;
    if (dx == 0) return dy > 0 ? 90.0 : -90.0;
    if (std::fabs(dy) == std::fabs(dx)) {
        if (dy > 0) return dx > 0 ? 45.0 : 135.0;
        return dx > 0 ? 315.0 : 225.0;
    }
    return std::atan2(dy, dx) * (180.0 / kPi);
}

// The signed turn at c from p1 to p2, in (-180, 180]. The y differences are negated because y
// grows downwards: from (1, 0) to (0, 1) about the origin is -90. The two angles differ by less
// than 540, so one correction by 360 is enough.
double angleBetween(PrecisePoint c, PrecisePoint p1, PrecisePoint p2) {
    double a1 = miDatan2(-(p1.y - c.y), p1.x - c.x);
    double a2 = miDatan2(-(p2.y - c.y), p2.x - c.x);
    double a = a2 - a1;
    if (a <= -180.0) a += 360.0;
    else if (a > 180.0) a -= 360.0;
    return a;
}

// ---- Arc points, joins and caps ----------------------------------------------

int miGetArcPts(const PreciseArc& arc, int first, PrecisePoint** list) {
    // Appends the arc's points at index first of *list, growing the list, and answers how many
    // were added. On 0 the list is unchanged and still the caller's to free. Angles are negated
    // because y grows downwards.
    double st = -arc.angle1, et = -arc.angle2;
    double r = (arc.width > arc.height ? arc.width : arc.height) / 2.0;
    if (!(r > 0)) return 0;
    if (r < 1) r = 1;
    // The step turns the radius by about one pixel. Radius 10 gives 5.74 degrees, so a 90 degree
    // arc needs 15.7 steps, is cut into 16 equal ones and yields 17 points.
    double dt = miDasin(1.0 / r);
    double steps = std::fabs(et / dt);
    // A round join never needs more points than one per 1/64 degree of a
    // huge pen; refuse anything the list arithmetic cannot hold.
    if (!(steps < 1.0e7) || first < 0) return 0;
    // n is at least 1, so count is at least 2 and the first two points written below always have
    // room.
    int n = static_cast<int>(steps) + 1;
    dt = et / n;
    int count = n + 1;
    // Each further point follows from the two before it, by cos(a + dt) = 2 cos(dt) cos(a) - cos(a
    // - dt), and likewise for the sine, so the loop needs no trigonometry.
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
    // The last point is computed directly, so rounding gathered along the recurrence cannot shift
    // the arc's end.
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

void miArcJoin(DrawablePtr drawable, GCPtr gc, const ArcEnd* first, const ArcEnd* second, int x1, int y1,
               double fx1, double fy1, int x2, int y2, double fx2, double fy2) {
    // Each end is stored relative to its own origin. Both are moved to the midpoint of the two
    // origins so they can be compared: with origins 10 and 20 the midpoint is 15, and a point 3
    // right of the first becomes -2. The 64-bit sum cannot overflow.
    int xorg = static_cast<int>((int64_t{x1} + x2) / 2), yorg = static_cast<int>((int64_t{y1} + y2) / 2);
    double fx = (fx1 + fx2) / 2, fy = (fy1 + fy2) / 2;
    ArcEnd left = *first, right = *second;
    translateBounds(&right, xorg - x2, yorg - y2, fx - fx2, fy - fy2);
    translateBounds(&left, xorg - x1, yorg - y1, fx - fx1, fy - fy1);
    // The edges already meet, so there is no wedge to fill.
    if (right.clock.x == left.counterClock.x && right.clock.y == left.counterClock.y) return;
    PrecisePoint center = right.center;
    PrecisePoint corner, other;
    // The wedge lies on the side where the turn is 0 to 180 degrees; otherwise the opposite pair
    // of corners bounds it.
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
            PreciseArc arc{center.x - w / 2, center.y - w / 2, w, w,
                           -miDatan2(corner.y - center.y, corner.x - center.x), a};
            auto* points = static_cast<PrecisePoint*>(Xalloc(3 * sizeof(PrecisePoint)));
            if (!points) return;
            // The first three points are kept for the wedge's sides, and the arc is appended from
            // index 3, running from corner to other. miGetArcPts may move the block, so points is
            // passed by address and freed whatever the result.
            points[0] = other;
            points[1] = center;
            points[2] = corner;
            int n = miGetArcPts(arc, 3, &points);
            if (n > 0) miFillSppPoly(drawable, gc, n + 3, points, xorg, yorg, fx, fy);
            Xfree(points);
            return;
        }
        case JoinMiter:
            // A turn of 169 degrees leaves 11 between the lines, the X protocol's miter limit;
            // sharper joins fall through to the bevel.
            if (a < 169.0) {
                double bcx = corner.x - other.x, bcy = corner.y - other.y;
                // ec2 is the square of half the chord between the corners, and ae is the distance
                // from the centre to the chord's midpoint e. The tip lies ec2 / ae beyond e. With
                // centre (0, 0) and corners (1, 0) and (0, 1), ae and de are both 0.707, e is
                // (0.5, 0.5) and the tip is (1, 1).
                double ec2 = (bcx * bcx + bcy * bcy) / 4;
                double acx = corner.x - center.x, acy = corner.y - center.y;
                double ac2 = acx * acx + acy * acy;
                double radicand = ac2 - ec2;
                double ae = std::sqrt(radicand > 0 ? radicand : 0);
                // When the centre lies on the chord there is no direction for a tip, and the bevel
                // is drawn.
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

// A projecting cap is a box reaching half the pen's width past the end: with centre (0, 0), corner
// (0, -2) and other (0, 2), the added points are (-2, -2) and (-2, 2). Styles other than
// projecting and round add nothing.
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
            // A point 100 away is never taken for the centre, so miRoundCap works its sweep out
            // from the two corners. The origin is passed negated because miRoundCap negates it
            // again.
            PrecisePoint endPoint{center.x + 100, center.y};
            miRoundCap(drawable, gc, center, endPoint, corner, other, 0, -x, -y, fx, fy);
            break;
        }
        default:
            break;
    }
}

void miRoundCap(DrawablePtr drawable, GCPtr gc, PrecisePoint center, PrecisePoint end, PrecisePoint corner,
                PrecisePoint otherCorner, int, int x, int y, double fx, double fy) {
    double w = gc->lineWidth ? gc->lineWidth : 1;
    PreciseArc arc{center.x - w / 2, center.y - w / 2, w, w, -miDatan2(corner.y - center.y, corner.x - center.x), 0};
    // When end coincides with the centre the cap is a fixed half turn. Otherwise it sweeps from
    // corner to otherCorner, made positive: a corner straight below gives angle1 -90, the other
    // straight above gives 90, and the sweep is 180.
    if (std::fabs(center.x - end.x) <= kEpsilon && std::fabs(center.y - end.y) <= kEpsilon) {
        arc.angle2 = -180.0;
    } else {
        arc.angle2 = -miDatan2(otherCorner.y - center.y, otherCorner.x - center.x) - arc.angle1;
        if (arc.angle2 < 0) arc.angle2 += 360.0;
    }
    // Starting from null with first 0, miGetArcPts allocates the list itself.
    PrecisePoint* points = nullptr;
    int n = miGetArcPts(arc, 0, &points);
    if (n > 0) miFillSppPoly(drawable, gc, n, points, -x, -y, fx, fy);
    Xfree(points);
}

// ---- Span store ---------------------------------------------------------------

namespace {

// One run of a row, covering the columns from min up to but not including max. A row's runs are
// linked in no particular order.
struct PendingSpan {
    PendingSpan* next;
    int min, max;
};

constexpr int kSpansPerChunk = 128;

// Spans are carved from chunks and released only with them, so a span merged away keeps its place
// until disposeFinalSpans.
struct PendingSpanChunk {
    PendingSpan data[kSpansPerChunk];
    PendingSpanChunk* next;
};

// Row y hangs at finalSpans[y - finalMiny], and finalSize counts the rows. When empty, finalMaxy
// is below finalMiny, so the range test in newFinalSpan fails for every y and the table is built
// on first use.
PendingSpan** finalSpans = nullptr;
int finalMiny = 0;
int finalMaxy = -1;
int finalSize = 0;
// Spans currently linked in the rows; fillSpans sizes its arrays by it.
int nspans = 0;
PendingSpanChunk* chunks = nullptr;
PendingSpan* freeFinalSpans = nullptr;

// Grows the table to take in row y and answers its slot, or null with the old rows kept. At least
// 100 rows are added each time, so neighbouring rows do not each reallocate: a first y of 50 gives
// rows 50 to 149, and a later 400 adds 251 + 100 rows, up to 500.
PendingSpan** realFindSpan(int y) {
    if (finalSize == 0) {
        finalMiny = y;
        finalMaxy = y - 1;
    }
    int64_t change = y < finalMiny ? int64_t{finalMiny} - y : int64_t{y} - finalMaxy;
    change = change >= 100 ? change + 100 : 100;
    int64_t newSize = finalSize + change;
    if (newSize > INT32_MAX / 2) return nullptr;
    auto* table = static_cast<PendingSpan**>(Xalloc(static_cast<unsigned long>(newSize * sizeof(PendingSpan*))));
    if (!table) return nullptr;
    int64_t newMiny = finalMiny, newMaxy = finalMaxy;
    int64_t copyAt;
    // Growing downwards moves the old rows up by change slots; growing upwards leaves them at the
    // start.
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
    for (int64_t i = 0; i < newSize; ++i) table[i] = nullptr;
    if (finalSize) std::memcpy(table + copyAt, finalSpans, static_cast<size_t>(finalSize) * sizeof(PendingSpan*));
    Xfree(finalSpans);
    finalSpans = table;
    finalMiny = static_cast<int>(newMiny);
    finalMaxy = static_cast<int>(newMaxy);
    finalSize = static_cast<int>(newSize);
    return &finalSpans[y - finalMiny];
}

// Called only when the free list is empty, because it overwrites the list's head. It hands out the
// chunk's first span and strings the rest into the free list.
PendingSpan* realAllocSpan() {
    auto* chunk = static_cast<PendingSpanChunk*>(Xalloc(sizeof(PendingSpanChunk)));
    if (!chunk) return nullptr;
    chunk->next = chunks;
    chunks = chunk;
    for (int i = 1; i < kSpansPerChunk - 1; ++i) chunk->data[i].next = &chunk->data[i + 1];
    chunk->data[kSpansPerChunk - 1].next = nullptr;
    freeFinalSpans = &chunk->data[1];
    chunk->data[0].next = nullptr;
    return &chunk->data[0];
}

// Leaves the row range and the span count alone: the caller must reset them before another span is
// added, or rows would be looked up in a null table.
void disposeFinalSpans() {
    while (chunks) {
        PendingSpanChunk* next = chunks->next;
        Xfree(chunks);
        chunks = next;
    }
    freeFinalSpans = nullptr;
    Xfree(finalSpans);
    finalSpans = nullptr;
}

}  // namespace

// Adds a run while keeping each row's runs apart, so a pixel covered twice is painted once. The
// first run that overlaps or touches is widened, and the scan repeats with the wider range to
// absorb others: with [0, 10) and [20, 30) stored, adding [8, 20) leaves just [0, 30). A run that
// cannot be allocated is dropped.
void newFinalSpan(int y, int xmin, int xmax) {
    PendingSpan** head = (y >= finalMiny && y <= finalMaxy) ? &finalSpans[y - finalMiny] : realFindSpan(y);
    if (!head) return;
    PendingSpan* merged = nullptr;
    for (;;) {
        PendingSpan** link = head;
        PendingSpan* s = *head;
        // The run being widened is passed over, or it would match itself for ever.
        while (s && (s == merged || !(s->min <= xmax && xmin <= s->max))) {
            link = &s->next;
            s = s->next;
        }
        if (!s) break;
        if (!merged) {
            s->min = s->min < xmin ? s->min : xmin;
            s->max = s->max > xmax ? s->max : xmax;
            merged = s;
        } else {
            merged->min = s->min < xmin ? s->min : xmin;
            merged->max = s->max > xmax ? s->max : xmax;
            *link = s->next;
            --nspans;
        }
        xmin = merged->min;
        xmax = merged->max;
    }
    if (merged) return;
    PendingSpan* span = freeFinalSpans;
    if (span) {
        freeFinalSpans = span->next;
        span->next = nullptr;
    } else {
        span = realAllocSpan();
        if (!span) return;
    }
    span->min = xmin;
    span->max = xmax;
    span->next = *head;
    *head = span;
    ++nspans;
}

// Paints the stored runs and resets the store. When the arrays cannot be had nothing is painted,
// but the store is still emptied, so old spans do not turn up in the next request.
void fillSpans(DrawablePtr drawable, GCPtr gc) {
    if (nspans == 0) return;
    auto* points = static_cast<PointRecord*>(Xalloc(static_cast<unsigned long>(nspans) * sizeof(PointRecord)));
    auto* widths = static_cast<int*>(Xalloc(static_cast<unsigned long>(nspans) * sizeof(int)));
    if (points && widths) {
        int n = 0;
        for (int row = 0; row < finalSize; ++row) {
            for (PendingSpan* s = finalSpans[row]; s; s = s->next) {
                // Cutting to the coordinate limits in storeWideEllipse can leave a run of no
                // width.
                if (s->max <= s->min) continue;
                if (miNarrowSpan(s->min, int64_t{finalMiny} + row, int64_t{s->max} - s->min, &points[n], &widths[n]))
                    ++n;
            }
        }
        // Rows go out from top to bottom, which lets the last argument declare the spans sorted.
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

// One cached table with its key. A lineWidth of 0 marks no key, as lookups raise a width of 0 to
// 1.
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
    // Truncation already rounds negatives up, so -2.7 gives -2 and 2.1 gives 3. The negated
    // comparison also sends NaN to INT32_MIN, where the cast would be undefined.
    if (!(v > -2147483648.0)) return INT32_MIN;
    if (!(v < 2147483647.0)) return INT32_MAX;
    auto t = static_cast<int32_t>(v);
    return (v > 0 && static_cast<double>(t) != v) ? t + 1 : t;
}

// Rounding can push a radicand just below 0, which would otherwise turn into NaN.
double rootOf(double v) { return std::sqrt(v > 0 ? v : 0); }

void miComputeCircleSpans(int lw, const ProtocolArc& arc, WideEllipseSpans* spans) {
    // Walks from the outermost row to the middle in integers only, with e and ine as running
    // errors that say when the outer and inner edges move a column. Diameter 2 with pen 1 gives
    // one row of 3 pixels and a middle row with pixels at -1 and 1: a 3 x 3 square without its
    // centre.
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
        // The pen covers the centre, so inner is set to keep each row a single run and count2
        // comes out 0.
        spans->hole = 0;
        inner = -y;
        inyk = 0;
    }
    // count1 counts the rows of one run and count2 the rows of two. The separate top row is not
    // counted in either.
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
        // inner reaches 1 on the first row that the inner edge cuts, and from there on the row is
        // stored as two runs.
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
    // With an even height the last row is the middle one, shared by both halves. It is taken out
    // of its count because the fills draw it once on its own. Where it is a single run, rw is made
    // 0 or less so that no right part is drawn.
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
    // WH is a divisor below, so width and height must differ; circles take the integer routine
    // instead. h must be above 0 as well.
    double rs = r * r, Hs = h * h, WH = w * w - Hs;
    double Nk = w * r;
    double Vk = (Nk * Hs) / (WH + WH);
    double Hf = Hs * Hs;
    Nk = (Hf - Nk * Nk) / WH;
    double Fk = Hf / WH;
    double hepp = h + kEpsilon, hepm = h - kEpsilon;
    double xorg = (arc.width & 1) ? 0.5 : 0;
    double outx = w + r, inx = 0;
    // The extreme row is a single pixel at column 0, which the fills draw above the ellipse only.
    if (spans->top) {
        row->lx = 0;
        row->lw = 1;
        row++;
    }
    spans->count1 = 0;
    spans->count2 = 0;
    spans->hole = (spans->top && int64_t{arc.height} * lw <= int64_t{arc.width} * arc.width && lw < arc.height);
    // K is the row's distance from the centre. Height 10 with pen 4 gives K = 6 down to 1, with
    // the middle row handled after the loop; height 11 gives 6.5 down to 0.5 and has no middle
    // row.
    for (double K = h + ((lw - 1) >> 1); K > 0; K -= 1.0) {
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
            // Rounding may carry the ratio past 1 in size, where acos gives NaN.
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
        // A and T split the quartic into two quadratics, one with root sum K - A and product Z +
        // T, the other with K + A and Z - T.
        double A = rootOf(Z + Z - Nk);
        double T = A != 0 ? (Fk - Z) * K / A : 0;
        // inx starts every row at 0, meaning no gap, while outx keeps the previous row's value
        // when no root sets it.
        inx = 0.0;
        bool solution = false;
        double b = -A + K;
        d = b * b - 4 * (Z + T);
        if (d >= 0) {
            d = std::sqrt(d);
            double y = (b + d) / 2;
            if (y >= 0.0 && y < hepp) {
                solution = true;
                // A height within kEpsilon of the top is taken as the top itself, so the ellipse's
                // x there is 0.
                if (y > hepm) y = h;
                t = y / h;
                double x = w * rootOf(1 - t * t);
                // At pen centre height y, the pen circle crosses row K at x - t and x + t, the
                // first an inner edge and the second an outer one. flip tells which of the two
                // this root supplies.
                t = rootOf(rs - (K - y) * (K - y));
                if (flip == 2) inx = x - t;
                else outx = x + t;
            }
        }
        b = A + K;
        d = b * b - 4 * (Z - T);
        // With no root found so far, a negative discriminant is treated as a double root, so the
        // row still gets an edge.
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
                if (flip == 1) inx = x - t;
                else outx = x + t;
            }
        }
        // Columns are relative to the centre that the fills compute with a halving shift, and xorg
        // returns the half lost for an odd width: width 5 is centred at 2 + 0.5.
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
    // The middle row, K = 0, is solved directly. Its inner edge is 0 when the pen closes the hole,
    // and otherwise at most w - r.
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
        // With no gap, rw comes out 0 or negative, and the fills take that as no right part.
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
    // The last single-run row is split so that column 0 stays open, and it moves from count1 to
    // count2. The fills then paint that one pixel back in the lower half only.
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
    // The resource ties the tables to the server client: when it is deleted, miFreeArcCache runs
    // with its id and zeroes cacheType, so a later call registers again.
    cacheType = CreateNewResourceType(miFreeArcCache);
    // Without the resource the cache still works; its tables are then only
    // freed when replaced.
    if (cacheType && !AddResource(FakeClientID(0), cacheType, nullptr)) cacheType = 0;
}

}  // namespace

// Answers the span table for a pen and size, or null when the pen is out of range or memory is
// short. The table stays with the cache and may be overwritten by a later call, so use it before
// asking for another.
WideEllipseSpans* miComputeWideEllipse(int lw, const ProtocolArc& arc, bool* mustFree) {
    if (!lw) lw = 1;
    if (lw < 0 || lw > 65535) return nullptr;
    EllipseCacheEntry* victim;
    *mustFree = false;
    if (arc.height <= kCacheMaxHeight) {
        if (lastCacheHit->lineWidth == lw && lastCacheHit->height == arc.height &&
            lastCacheHit->width == arc.width && lastCacheHit->spans) {
            lastCacheHit->lrustamp = ++lrustamp;
            return lastCacheHit->spans;
        }
        // The entry with the oldest stamp is replaced. Slots never used have stamp 0 and so are
        // taken first.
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
        if (victim->spans && victim->lineWidth == lw && victim->width == arc.width &&
            victim->height == arc.height)
            return victim->spans;
    }
    // k is the distance in rows from the centre to the outermost paired row. Pen 4 and height 10
    // give 1 + 5 = 6, and the two extra rows allocated hold the top and middle ones. The block's
    // size depends on k alone, so a table with the same k is reused.
    int32_t kk = ((lw - 1) >> 1) + (arc.height >> 1);
    if (!victim->spans || victim->spans->k != kk) {
        Xfree(victim->spans);
        victim->spans = nullptr;
        size_t bytes = sizeof(WideEllipseSpans) + (static_cast<size_t>(kk) + 2) * sizeof(WideEllipseRow);
        auto* block = static_cast<WideEllipseSpans*>(Xalloc(static_cast<unsigned long>(bytes)));
        if (!block) {
            // The slot loses its key and becomes the first choice for replacement.
            victim->lrustamp = 0;
            victim->lineWidth = 0;
            return nullptr;
        }
        // The rows follow the header in the same allocation, so one Xfree releases both.
        block->rows = reinterpret_cast<WideEllipseRow*>(block + 1);
        block->k = kk;
        victim->spans = block;
    }
    WideEllipseSpans* spans = victim->spans;
    // Both builders read top and bottom, so these must be set before either runs.
    spans->top = !(lw & 1) && !(arc.width & 1);
    spans->bottom = !(arc.height & 1);
    spans->hole = 0;
    victim->lrustamp = ++lrustamp;
    victim->lineWidth = static_cast<uint16_t>(lw);
    victim->width = arc.width;
    victim->height = arc.height;
    if (victim != &bypassEntry) lastCacheHit = victim;
    if (arc.width == arc.height) miComputeCircleSpans(lw, arc, spans);
    else miComputeEllipseSpans(lw, arc, spans);
    return spans;
}

void miFillWideEllipse(DrawablePtr drawable, GCPtr gc, const ProtocolArc& arc) {
    MiSpanScratch<256> out;
    // Enough for the worst row layout: each table row yields at most two runs in each half.
    size_t room = 2 * (static_cast<size_t>(arc.height) + gc->lineWidth + 2) + 4;
    if (!out.Reserve(room)) return;
    bool mustFree = false;
    WideEllipseSpans* spans = miComputeWideEllipse(gc->lineWidth, arc, &mustFree);
    if (!spans) return;
    int64_t xorg = int64_t{arc.x} + (arc.width >> 1);
    // An even height has one middle row; an odd one has two, so height 11 puts the halves at y + 5
    // and y + 6.
    int64_t yorgu = int64_t{arc.y} + (arc.height >> 1);
    int64_t yorgl = yorgu + (arc.height & 1);
    if (gc->translateToDrawable) {
        xorg += drawable->x;
        yorgu += drawable->y;
        yorgl += drawable->y;
    }
    // Both halves start at the outermost row and move towards the middle as the table is read.
    yorgu -= spans->k;
    yorgl += spans->k;
    size_t n = 0;
    auto add = [&](int64_t x, int64_t y, int64_t width) {
        if (n < room && miNarrowSpan(x, y, width, &out.points[n], &out.widths[n])) ++n;
    };
    const WideEllipseRow* row = spans->rows;
    if (spans->top) {
        add(xorg, yorgu - 1, 1);
        row++;
    }
    for (int i = spans->count1; --i >= 0; row++) {
        add(xorg + row->lx, yorgu, row->lw);
        add(xorg + row->lx, yorgl, row->lw);
        yorgu++;
        yorgl--;
    }
    // Painted before the two-run rows, so it lands in the lower copy of the first of them.
    if (spans->hole) add(xorg, yorgl, 1);
    for (int i = spans->count2; --i >= 0; row++) {
        add(xorg + row->lx, yorgu, row->lw);
        add(xorg + row->rx, yorgu, row->rw);
        add(xorg + row->lx, yorgl, row->lw);
        add(xorg + row->rx, yorgl, row->rw);
        yorgu++;
        yorgl--;
    }
    if (spans->bottom) {
        add(xorg + row->lx, yorgu, row->lw);
        if (row->rw > 0) add(xorg + row->rx, yorgu, row->rw);
    }
    // Spans stay valid when the table is a kept bypass table; it is freed
    // on the next bypass of another size or at reset.
    (void)mustFree;
    // Upper and lower rows alternate, so the spans are declared unsorted.
    if (n) gc->ops->FillSpans(drawable, gc, static_cast<int>(n), out.points.data(), out.widths.data(), 0);
}

int miFreeArcCache(pointer, XID id) {
    // An id means the resource itself is going away; with 0 only the tables are dropped.
    // lastCacheHit may stay as it is, because lookups also test for a table.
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

RESTYPE miArcCacheType() { return cacheType; }

bool miArcCacheHolds(int lw, int width, int height) {
    // Pen width 0 is looked up as 1, the key miComputeWideEllipse stores it under.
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

// 360 degrees in the protocol's units of 1/64 degree.
constexpr int kFullTurn = 23040;

int clampExtent(int e) { return e > kFullTurn ? kFullTurn : (e < -kFullTurn ? -kFullTurn : e); }

// An arc of zero width or height is a straight line: one rectangle around
// the part of the line the arc sweeps, with the pen's thickness across it.
void drawZeroArc(DrawablePtr drawable, GCPtr gc, const xArc& arc, int lw) {
    double l = lw / 2.0;
    int e = clampExtent(arc.angle2);
    double w = arc.width / 2.0, h = arc.height / 2.0;
    double as = -arc.angle1 / 64.0, ae = -(arc.angle1 + e) / 64.0;
    // The box starts inside out, so the points visited set its edges.
    double xmin = w, xmax = -w, ymin = h, ymax = -h;
    double a = as;
    // Visits the ends and every axis crossing between them, so the box
    // holds the extremes of the curve.
    for (int guard = 0; guard < 16; ++guard) {
        double x = w * miDcos(a), y = h * miDsin(a);
        xmin = x < xmin ? x : xmin;
        xmax = x > xmax ? x : xmax;
        ymin = y < ymin ? y : ymin;
        ymax = y > ymax ? y : ymax;
        // ae is assigned rather than summed up to, so the exact comparison is certain to stop the
        // loop. Start 45 with extent 180 visits -45, -90, -180 and -225; for width 100 and height
        // 0, x then runs from -50 to 35.4.
        if (a == ae) break;
        if (e < 0) a = std::floor(a / 90) == std::floor(ae / 90) ? ae : 90 * (std::floor(a / 90) + 1);
        else a = std::ceil(a / 90) == std::ceil(ae / 90) ? ae : 90 * (std::ceil(a / 90) - 1);
    }
    // The direction with extent keeps it and the other gets the pen's thickness. In the example
    // above with pen 3, the rectangle is 86 wide and covers rows -1 to 1.
    if (ymin != ymax) {
        xmin = -l;
        xmax = l;
    } else {
        ymin = -l;
        ymax = l;
    }
    // Without any sweep, or with both width and height 0, nothing is drawn.
    if (xmax == xmin || ymax == ymin) return;
    int64_t minx = int64_t{arcCeil(xmin + w)} + arc.x, maxx = int64_t{arcCeil(xmax + w)} + arc.x;
    int64_t miny = int64_t{arcCeil(ymin + h)} + arc.y, maxy = int64_t{arcCeil(ymax + h)} + arc.y;
    // The rectangle is cut to what a protocol rectangle can hold.
    auto cut = [](int64_t v) { return v < -32768 ? -32768 : (v > 32767 ? 32767 : v); };
    minx = cut(minx);
    maxx = cut(maxx);
    miny = cut(miny);
    maxy = cut(maxy);
    if (maxx <= minx || maxy <= miny) return;
    xRectangle rect{static_cast<INT16>(minx), static_cast<INT16>(miny), static_cast<CARD16>(maxx - minx),
                    static_cast<CARD16>(maxy - miny)};
    // The rectangle stays relative to the drawable, unlike the spans, which are translated first.
    gc->ops->PolyFillRect(drawable, gc, 1, &rect);
}

// Adds the whole wide ellipse of the arc to the span store.
void storeWideEllipse(DrawablePtr drawable, GCPtr gc, const xArc& arc, int lw) {
    // Lays out rows as miFillWideEllipse does, but into the span store, so pixels shared by
    // several ellipses are painted once.
    bool mustFree = false;
    WideEllipseSpans* spans = miComputeWideEllipse(lw, arc, &mustFree);
    if (!spans) return;
    int64_t xorg = int64_t{arc.x} + (arc.width >> 1);
    int64_t yu = int64_t{arc.y} + (arc.height >> 1);
    int64_t yl = yu + (arc.height & 1);
    if (gc->translateToDrawable) {
        xorg += drawable->x;
        yu += drawable->y;
        yl += drawable->y;
    }
    yu -= spans->k;
    yl += spans->k;
    // Cuts runs to the coordinates a span can carry. The end is exclusive, hence the limit plus 1.
    auto add = [](int64_t x, int64_t y, int64_t width) {
        if (width <= 0 || y < kMiMinSpanCoordinate || y > kMiMaxSpanCoordinate) return;
        int64_t end = x + width;
        if (end < kMiMinSpanCoordinate || x > kMiMaxSpanCoordinate) return;
        if (x < kMiMinSpanCoordinate) x = kMiMinSpanCoordinate;
        if (end > kMiMaxSpanCoordinate + 1) end = kMiMaxSpanCoordinate + 1;
        newFinalSpan(static_cast<int>(y), static_cast<int>(x), static_cast<int>(end));
    };
    const WideEllipseRow* row = spans->rows;
    if (spans->top) {
        add(xorg, yu - 1, 1);
        row++;
    }
    for (int i = spans->count1; --i >= 0; row++, yu++, yl--) {
        add(xorg + row->lx, yu, row->lw);
        add(xorg + row->lx, yl, row->lw);
    }
    if (spans->hole) add(xorg, yl, 1);
    for (int i = spans->count2; --i >= 0; row++, yu++, yl--) {
        add(xorg + row->lx, yu, row->lw);
        add(xorg + row->rx, yu, row->rw);
        add(xorg + row->lx, yl, row->lw);
        add(xorg + row->rx, yl, row->rw);
    }
    if (spans->bottom) {
        add(xorg + row->lx, yu, row->lw);
        if (row->rw > 0) add(xorg + row->rx, yu, row->rw);
    }
}

}  // namespace

void miPolyArc(DrawablePtr drawable, GCPtr gc, int narcs, xArc* arcs) {
    if (narcs <= 0 || !arcs) return;
    int lw = gc->lineWidth ? gc->lineWidth : 1;
    // FIXME: dashed arcs are not cut into dash pieces yet.
    if (gc->lineStyle != LineSolid) return;
    bool thin = gc->lineWidth == 0;
    for (int i = 0; i < narcs; ++i) {
        const xArc& arc = arcs[i];
        if (arc.width == 0 || arc.height == 0) {
            drawZeroArc(drawable, gc, arc, lw);
        } else if (arc.angle2 >= kFullTurn || arc.angle2 <= -kFullTurn) {
            // Ellipses of line width 0 wait in the store until after the loop, while wider ones
            // are painted at once, each by itself.
            if (thin) storeWideEllipse(drawable, gc, arc, lw);
            else miFillWideEllipse(drawable, gc, arc);
        }
        // FIXME: partial wide arcs (quadrant sweeps) are not drawn yet.
    }
    // Needed even after a single arc, since spans left in the store would be painted by the next
    // request.
    fillSpans(drawable, gc);
}
