// Round caps and joins of wide lines: discs of the line width, whole or
// cut back along the face lines of the segments they meet.
#include "mi/wide_lines.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "graphics_context_records.h"
#include "mi/drawing_helpers.h"
#include "mi/wide_line_helpers.h"
#include "operating_system.h"

// ---- Round caps and joins --------------------------------------------------------

namespace {

// A clip edge's first row when it never applies, and a limit on rows.
constexpr int kNoRow = 65536;
// Rows a clip edge lasts when it runs through the whole disc.
constexpr int kWholeDisc = 32767;

// Room the span arrays of one disc need: a row per line-width pixel, and
// the partial rows at the top and bottom of a fractional centre.
size_t ArcRoom(int lineWidth) {
    return static_cast<size_t>(lineWidth) + 2;
}

// The rows of a disc of the line width centred on (cx, cy) (span
// coordinates) that can change: those the clip's extents hold on which the
// disc reaches the extents' columns, with a pixel to spare all round.
RowRange DiscRows(const SpanBounds& bounds, int64_t cx, int64_t cy, int lineWidth) {
    int64_t half = lineWidth / 2 + 2;
    int64_t apart = std::max<int64_t>({0, bounds.x1 - cx, cx - (bounds.x2 - 1)}) - 2;
    if (apart > 0) {
        double reach = lineWidth / 2.0 + 2.0;
        double rows = reach * reach - static_cast<double>(apart) * static_cast<double>(apart);
        half = rows <= 0 ? -1 : std::min<int64_t>(half, static_cast<int64_t>(std::sqrt(rows)) + 2);
    }
    return RowRange{std::max(cy - half, bounds.y1), std::min(cy + half + 1, bounds.y2)};
}

// Entries the span arrays of a disc need: no more than its rows that can
// change (`window`, from DiscRows). miLineArc sizes the arrays with it and
// miLineArcI and miLineArcD fill no more than it allows.
size_t DiscRoom(RowRange window, int lineWidth) {
    return std::min(ArcRoom(lineWidth), window.count());
}

// Rows a disc walk skips one by one at most; further rows outside the
// clip are jumped over with the walk's state computed in closed form.
constexpr int64_t kDiscWalkSkip = 64;

// A round cap beside other joins, or a round join beside butt caps, is
// cut back along the face lines on dashed lines and on solid lines wider
// than 2, so a disc at a dash end or a free end adds only what lies beyond
// the face and never paints over a neighbouring piece of the other colour.
// A round join of a solid line keeps its whole disc: the cut assumes that
// both segments are at least half the line width long, and after a
// shorter one it would leave pixels of the join's own disc unpainted. The
// whole disc only overlaps pixels of the same colour (span groups merge
// those for careful raster functions).
bool ArcIsClipped(GCPtr gc, bool join) {
    if (join && gc->lineStyle == LineSolid) return false;
    return (gc->lineStyle != LineSolid || gc->lineWidth > 2) &&
           ((gc->capStyle == CapRound && gc->joinStyle != JoinRound) ||
            (gc->joinStyle == JoinRound && gc->capStyle == CapButt));
}

// A clip edge on the disc's row: a left edge raises the span's start, a
// right edge lowers its end; then the edge moves to the next row. The
// edge's x is in drawable columns, xoff moves it to the span's.
void ClipStep(int64_t row, int64_t* edgeY, WideEdge* edge, bool edgeLeft, int64_t xoff, int64_t* xcl, int64_t* xcr) {
    if (row != *edgeY) return;
    int64_t x = int64_t{edge->x} + xoff;
    if (edgeLeft) {
        if (x > *xcl) *xcl = x;
    } else {
        if (x < *xcr) *xcr = x;
    }
    ++*edgeY;
    StepEdge(edge);
}

// The horizontal clip line of a face along a row: it limits the disc's rows.
void HorizontalClipEdge(WideEdge* edge) {
    *edge = WideEdge{0, -32767, 0, 0, -1, 0, 0};
}

double Square(double v) {
    return v * v;
}

}  // namespace

void miLineArc(DrawablePtr drawable, GCPtr gc, CARD32 pixel, SpanGroupPair* spanData, SegmentFace* leftFace,
               SegmentFace* rightFace, double xorg, double yorg, bool isInt) {
    int lw = gc->lineWidth;
    if (lw <= 0 || miCovered(drawable, gc)) return;
    const SegmentFace* centreFace = leftFace ? leftFace : rightFace;
    if (isInt && !centreFace) return;
    WideEdge edge1{}, edge2{};
    edge1.dy = -1;
    edge2.dy = -1;
    int edgeY1 = kNoRow, edgeY2 = kNoRow;
    bool edgeLeft1 = false, edgeLeft2 = false;
    if (ArcIsClipped(gc, leftFace && rightFace)) {
        if (isInt) {
            xorg = centreFace->x;
            yorg = centreFace->y;
        }
        if (leftFace && rightFace)
            miRoundJoinClip(leftFace, rightFace, &edge1, &edge2, &edgeY1, &edgeY2, &edgeLeft1, &edgeLeft2);
        else if (leftFace)
            edgeY1 = miRoundCapClip(leftFace, isInt, &edge1, &edgeLeft1);
        else if (rightFace)
            edgeY2 = miRoundCapClip(rightFace, isInt, &edge2, &edgeLeft2);
        isInt = false;
    }

    // A disc wholly outside the clip's extents is not computed at all.
    int64_t xoff = 0, yoff = 0;
    if (gc->translateToDrawable) {
        xoff = drawable->x;
        yoff = drawable->y;
    }
    int64_t cx = (isInt ? int64_t{centreFace->x} : Floor(xorg)) + xoff;
    int64_t cy = (isInt ? int64_t{centreFace->y} : Ceiling(yorg)) + yoff;
    const SpanBounds bounds = DrawingBounds(drawable, gc);
    int64_t reach = lw / 2 + 2;
    if (bounds.MissesColumns(cx - reach, cx + reach)) return;
    size_t room = DiscRoom(DiscRows(bounds, cx, cy, lw), lw);
    if (room == 0) return;

    PieceArrays arrays;
    if (!arrays.Reserve(spanData, room)) return;
    DDXPointPtr points = arrays.points;
    int* widths = arrays.widths;
    int n;
    if (isInt)
        n = miLineArcI(drawable, gc, centreFace->x, centreFace->y, points, widths);
    else
        n = miLineArcD(drawable, gc, xorg, yorg, points, widths, &edge1, edgeY1, edgeLeft1, &edge2, edgeY2, edgeLeft2);
    if (n == 0) return;
    arrays.Finish(drawable, gc, pixel, spanData, n);
}

int miLineArcI(DrawablePtr drawable, GCPtr gc, int xorg, int yorg, DDXPointPtr points, int* widths) {
    int lw = gc->lineWidth;
    if (lw <= 0) return 0;
    int64_t xc = xorg, yc = yorg;
    if (gc->translateToDrawable) {
        xc += drawable->x;
        yc += drawable->y;
    }
    const SpanBounds bounds = DrawingBounds(drawable, gc);
    const RowRange window = DiscRows(bounds, xc, yc, lw);
    const auto room = static_cast<int64_t>(DiscRoom(window, lw));
    if (room == 0) return 0;
    if (lw == 1) return ClippedSpan(bounds, xc, yc, 1, &points[0], &widths[0]) ? 1 : 0;

    // Row yc - y of the upper half and row yc + y of the lower half come
    // from the same step of y. Only the steps whose row in either half can
    // change are walked: from yHigh down to yLow.
    const int64_t top = (lw >> 1) + 1;
    const int64_t yHigh = std::min(top - 1, std::max(yc - window.first, window.end - 1 - yc));
    const int64_t yLow = std::max<int64_t>(0, std::min(yc - (window.end - 1), window.first - yc));
    if (yHigh < yLow) return 0;

    // The walk's error term for (x, y) is lw² − 4 − 4y² − 4x² − 8x, and x
    // is the smallest x ≥ 0 that makes it negative: so the walk can start
    // at any y with its state computed exactly.
    int64_t y = top;
    int64_t e = (lw & 1) ? -(4 * y + 3) : -(8 * y);
    int64_t ex = -4;
    int64_t x = 0;
    if (yHigh + 1 < top) {
        y = yHigh + 1;
        const int64_t limit = int64_t{lw} * lw - 4 - 4 * y * y;
        auto grows = [limit](int64_t t) { return 4 * t * t + 8 * t > limit; };
        if (limit >= 0) {
            x = std::max<int64_t>(0, static_cast<int64_t>(std::sqrt((static_cast<double>(limit) + 4.0) / 4.0)) - 1);
            while (!grows(x)) ++x;
            while (x > 0 && grows(x - 1)) --x;
        }
        e = limit - 4 * x * x - 8 * x;
        ex = -(8 * x + 4);
    }

    // The upper half from the front of the arrays downwards, the lower half
    // from the back upwards, so the arrays end up in ascending y.
    int64_t front = 0, back = room;
    while (y != 0) {
        e += 8 * y - 4;
        while (e >= 0) {
            ++x;
            ex = -(8 * x + 4);
            e += ex;
        }
        --y;
        int64_t s = 2 * x + 1;
        if (e == ex && s > 1) --s;
        if (front < back && ClippedSpan(bounds, xc - x, yc - y, s, &points[front], &widths[front])) ++front;
        if (y != 0 && (s > 1 || e != ex) && front < back) {
            PointRecord point;
            int width;
            if (ClippedSpan(bounds, xc - x, yc + y, s, &point, &width)) {
                points[--back] = point;
                widths[back] = width;
            }
        }
        if (y <= yLow) break;
    }
    int64_t n = front;
    for (int64_t i = back; i < room; ++i, ++n) {
        points[n] = points[i];
        widths[n] = widths[i];
    }
    return static_cast<int>(n);
}

namespace {

// The state of the fractional disc's walk at the start of a step: the
// error terms of the right and left ends and the ends themselves,
// relative to the centre column.
struct DiscWalk {
    double er, el;
    int64_t xr, xl;
};

// The walk's state in the upper half after the row of offset y, in closed
// form: with R = r² − (y + y0)², xr is the smallest x ≥ 0 with
// (x + 1 − x0)² ≥ R and xl the largest x ≤ its start with (x − 1 − x0)² > R;
// er and el are R less those squares.
DiscWalk UpperDiscAt(double radius, double x0, double y0, int64_t y, int64_t xlStart) {
    const double big = radius * radius - Square(static_cast<double>(y) + y0);
    const double s = big > 0 ? std::sqrt(big) : 0.0;
    DiscWalk w{};
    int64_t t = 0;
    if (big > 0) {
        t = std::max<int64_t>(0, Floor(s + x0 - 1.0));
        while (t > 0 && Square(static_cast<double>(t) - x0) >= big) --t;
        while (Square(static_cast<double>(t) + 1.0 - x0) < big) ++t;
    }
    w.xr = t;
    w.er = big - Square(static_cast<double>(t) + 1.0 - x0);
    t = xlStart;
    if (Square(static_cast<double>(t) - 1.0 - x0) <= big) {
        t = std::min(xlStart, Floor(1.0 + x0 - s));
        while (t < xlStart && Square(static_cast<double>(t) - x0) > big) ++t;
        while (Square(static_cast<double>(t) - 1.0 - x0) <= big) --t;
    }
    w.xl = t;
    w.el = big - Square(static_cast<double>(t) - 1.0 - x0);
    return w;
}

// The same in the lower half, whose ends start from the upper half's last
// ones (xrTop, xlTop): xr is the first x from xrTop down with
// (x − x0)² < R, or −1; xl the first x from xlTop up with (x − x0)² ≤ R,
// or 1; er and el are those squares less R.
DiscWalk LowerDiscAt(double radius, double x0, double y0, int64_t y, int64_t xrTop, int64_t xlTop) {
    const double big = radius * radius - Square(static_cast<double>(y) + y0);
    const double s = big > 0 ? std::sqrt(big) : 0.0;
    auto inside = [&](int64_t t) { return Square(static_cast<double>(t) - x0) < big; };
    auto insideOrOn = [&](int64_t t) { return Square(static_cast<double>(t) - x0) <= big; };
    DiscWalk w{};
    int64_t t = xrTop;
    if (!inside(t)) {
        t = big > 0 ? std::clamp<int64_t>(Ceiling(x0 + s) - 1, -1, xrTop) : -1;
        while (t + 1 <= xrTop && inside(t + 1)) ++t;
        while (t >= 0 && !inside(t)) --t;
    }
    w.xr = t;
    w.er = Square(static_cast<double>(t) - x0) - big;
    t = xlTop;
    if (t <= 0 && !insideOrOn(t)) {
        t = big > 0 ? std::clamp<int64_t>(Ceiling(x0 - s), xlTop, 1) : 1;
        while (t - 1 >= xlTop && insideOrOn(t - 1)) --t;
        while (t <= 0 && !insideOrOn(t)) ++t;
    }
    w.xl = t;
    w.el = Square(static_cast<double>(t) - x0) - big;
    return w;
}

// Rows [*ymin, *ymax] of a disc less those at either end on which the
// clip edge that applies from `row` on leaves no column of the clip's
// extents: they emit nothing. The edge's column moves one way only, so
// those rows lie at one end of its rows; a binary search over its closed
// form finds where they start. Rows before `row` are not bounded by the
// edge, nor are any rows when the walk never applies it (it starts before
// `rowsFrom`).
void NarrowToEdge(const SpanBounds& bounds, int64_t xoff, int64_t rowsFrom, int64_t row, const WideEdge* edge,
                  bool edgeLeft, int64_t* ymin, int64_t* ymax) {
    const int64_t from = std::max(*ymin, row);
    if (edge->dy <= 0 || row < rowsFrom || from > *ymax) return;
    auto shut = [&](int64_t r) {
        WideEdge at = *edge;
        AdvanceEdge(&at, r - row);
        const int64_t x = int64_t{at.x} + xoff;
        return edgeLeft ? x >= bounds.x2 : x < bounds.x1;
    };
    // The first row of [lo, hi) on which `shut` gives `want`, or hi.
    auto first = [&](int64_t lo, int64_t hi, bool want) {
        while (lo < hi) {
            const int64_t mid = lo + (hi - lo) / 2;
            if (shut(mid) == want)
                hi = mid;
            else
                lo = mid + 1;
        }
        return lo;
    };
    const bool top = shut(from), bottom = shut(*ymax);
    if (!top && bottom)
        *ymax = first(from, *ymax, true) - 1;
    else if (top && *ymin >= row)
        *ymin = first(from, *ymax + 1, false);
    else if (top && bottom)
        *ymax = row - 1;
}

}  // namespace

int miLineArcD(DrawablePtr drawable, GCPtr gc, double xorg, double yorg, DDXPointPtr points, int* widths,
               WideEdge* edge1, int edgeY1, bool edgeLeft1, WideEdge* edge2, int edgeY2, bool edgeLeft2) {
    int lw = gc->lineWidth;
    if (lw <= 0) return 0;
    const SpanBounds bounds = DrawingBounds(drawable, gc);
    int64_t xbase = Floor(xorg);
    double x0 = xorg - static_cast<double>(xbase);
    int64_t ybase = Ceiling(yorg);
    double y0 = yorg - static_cast<double>(ybase);
    // Rows and columns in wide arithmetic: an edge far off the drawable
    // holds a saturated x that the drawable's position must not push over.
    int64_t xoff = 0;
    int64_t row1 = edgeY1, row2 = edgeY2;
    if (gc->translateToDrawable) {
        xoff = drawable->x;
        xbase += drawable->x;
        row1 += drawable->y;
        row2 += drawable->y;
        ybase += drawable->y;
    }
    const RowRange window = DiscRows(bounds, xbase, ybase, lw);
    const auto room = static_cast<int64_t>(DiscRoom(window, lw));
    if (room == 0) return 0;
    const int64_t centre = ybase;  // ybase + y stays the centre row
    double xlk = x0 + x0 + 1.0;
    double xrk = x0 + x0 - 1.0;
    double yk = y0 + y0 - 1.0;
    double radius = lw / 2.0;
    int64_t y = Floor(radius - y0 + 1.0);
    ybase -= y;
    int64_t ymin = ybase;
    int64_t ymax = kNoRow;

    // Which clip edges bound the disc from above, and which end its rows.
    int64_t ymin1 = row1, ymin2 = row2;
    bool edge1IsMin = false, edge2IsMin = false;
    if (edge1->dy >= 0) {
        if (edge1->dy == 0) {
            if (edgeLeft1)
                edge1IsMin = true;
            else
                ymax = row1;
            row1 = kNoRow;
        } else if ((edge1->signdx < 0) == edgeLeft1) {
            edge1IsMin = true;
        }
    }
    if (edge2->dy >= 0) {
        if (edge2->dy == 0) {
            if (edgeLeft2)
                edge2IsMin = true;
            else
                ymax = row2;
            row2 = kNoRow;
        } else if ((edge2->signdx < 0) == edgeLeft2) {
            edge2IsMin = true;
        }
    }
    if (edge1IsMin) {
        ymin = ymin1;
        if (edge2IsMin && ymin2 < ymin1) ymin = ymin2;
    } else if (edge2IsMin) {
        ymin = ymin2;
    }
    // Rows outside the clip's extents are not emitted either. A clip edge
    // whose first row they pass over is carried down to the first emitted
    // row, as if it had been stepped on each of them.
    const int64_t edgeRowsFrom = ymin;
    ymin = std::max(ymin, window.first);
    ymax = std::min(ymax, window.end - 1);
    if (ymin > ymax) return 0;
    NarrowToEdge(bounds, xoff, edgeRowsFrom, row1, edge1, edgeLeft1, &ymin, &ymax);
    NarrowToEdge(bounds, xoff, edgeRowsFrom, row2, edge2, edgeLeft2, &ymin, &ymax);
    if (ymin > ymax) return 0;

    double el = radius * radius - ((y + y0) * (y + y0)) - (x0 * x0);
    double er = el + xrk;
    int64_t xl = 1, xr = 0;
    if (x0 < 0.5) {
        xl = 0;
        el -= xlk;
    }
    const int64_t xlStart = xl;
    int64_t n = 0;
    auto catchUp = [&](int64_t row, int64_t* edgeY, WideEdge* edge) {
        if (*edgeY >= edgeRowsFrom && *edgeY < row) {
            AdvanceEdge(edge, row - *edgeY);
            *edgeY = row;
        }
    };
    // One row of the disc: the inner step of both half walks below, so it
    // is always compiled into them.
    auto emitRow = [&]() __attribute__((always_inline)) {
        catchUp(ybase, &row1, edge1);
        catchUp(ybase, &row2, edge2);
        int64_t xcl = xl + xbase, xcr = xr + xbase;
        ClipStep(ybase, &row1, edge1, edgeLeft1, xoff, &xcl, &xcr);
        ClipStep(ybase, &row2, edge2, edgeLeft2, xoff, &xcl, &xcr);
        if (xcr >= xcl && n < room && ClippedSpan(bounds, xcl, ybase, xcr - xcl + 1, &points[n], &widths[n])) ++n;
    };

    // Rows of a half far above ymin are not walked: the walk jumps to the
    // step whose row is ymin (it starts from y = centre − ymin + 1), or to
    // the half's last step, with the state `stateAt` computes for it.
    int64_t boty = 0;
    auto jumpOver = [&](auto stateAt) {
        if (ymin - (ybase + 1) <= kDiscWalkSkip) return;
        const int64_t to = std::max(centre - ymin + 1, boty);
        if (to >= y) return;
        const DiscWalk w = stateAt(to);
        er = w.er;
        el = w.el;
        xr = w.xr;
        xl = w.xl;
        y = to;
        ybase = centre - y;
    };

    // The upper half, down to the centre row.
    boty = y0 < -0.5 ? 1 : 0;
    if (ybase + y - boty > ymax) boty = ybase + y - ymax;
    jumpOver([&](int64_t to) { return UpperDiscAt(radius, x0, y0, to, xlStart); });
    while (y > boty) {
        double k = static_cast<double>(2 * y) + yk;
        er += k;
        while (er > 0.0) {
            ++xr;
            er += xrk - static_cast<double>(2 * xr);
        }
        el += k;
        while (el >= 0.0) {
            --xl;
            el += static_cast<double>(2 * xl) - xlk;
        }
        --y;
        ++ybase;
        if (ybase < ymin) continue;
        emitRow();
    }
    // The lower half.
    const int64_t xrTop = xr, xlTop = xl;
    er = xrk - static_cast<double>(2 * xr) - er;
    el = static_cast<double>(2 * xl) - xlk - el;
    boty = Floor(-y0 - radius + 1.0);
    if (ybase + y - boty > ymax) boty = ybase + y - ymax;
    jumpOver([&](int64_t to) { return LowerDiscAt(radius, x0, y0, to, xrTop, xlTop); });
    while (y > boty) {
        double k = static_cast<double>(2 * y) + yk;
        er -= k;
        while (er >= 0.0 && xr >= 0) {
            --xr;
            er += xrk - static_cast<double>(2 * xr);
        }
        el -= k;
        while (el > 0.0 && xl <= 0) {
            ++xl;
            el += static_cast<double>(2 * xl) - xlk;
        }
        --y;
        ++ybase;
        if (ybase < ymin) continue;
        emitRow();
    }
    return static_cast<int>(n);
}

namespace {

// The clip edge along the face line of direction (dx, dy) (turned so dy is
// not negative) at offset (xa, ya) with line constant k: a horizontal line
// limits the disc's rows, any other bounds it on the side that is not
// `left`. Returns its first row.
int FaceClipEdge(const SegmentFace* face, int dx, int dy, double xa, double ya, double k, bool left, WideEdge* edge,
                 bool* leftEdge) {
    if (dx == 0 && dy == 0) dy = 1;
    int y;
    if (dy == 0) {
        y = static_cast<int>(Ceiling(face->ya) + face->y);
        HorizontalClipEdge(edge);
    } else {
        y = miPolyBuildEdge(xa, ya, k, dx, dy, face->x, face->y, !left, edge);
        edge->height = kWholeDisc;
    }
    *leftEdge = !left;
    return y;
}

}  // namespace

int miRoundCapClip(const SegmentFace* face, bool isInt, WideEdge* edge, bool* leftEdge) {
    int dx = -face->dy, dy = face->dx;
    double xa = face->xa, ya = face->ya;
    double k = isInt ? 0.0 : face->k;
    bool left = true;
    if (dy < 0 || (dy == 0 && dx > 0)) {
        dx = -dx;
        dy = -dy;
        xa = -xa;
        ya = -ya;
        left = !left;
    }
    return FaceClipEdge(face, dx, dy, xa, ya, k, left, edge, leftEdge);
}

int miRoundJoinFace(const SegmentFace* face, WideEdge* edge, bool* leftEdge) {
    int dx = -face->dy, dy = face->dx;
    double xa = face->xa, ya = face->ya;
    bool left = true;
    if (ya > 0) {
        ya = 0.0;
        xa = 0.0;
    }
    if (dy < 0 || (dy == 0 && dx > 0)) {
        dx = -dx;
        dy = -dy;
        left = !left;
    }
    return FaceClipEdge(face, dx, dy, xa, ya, 0.0, left, edge, leftEdge);
}

void miRoundJoinClip(SegmentFace* pLeft, SegmentFace* pRight, WideEdge* edge1, WideEdge* edge2, int* edgeY1,
                     int* edgeY2, bool* edgeLeft1, bool* edgeLeft2) {
    double denom = -pLeft->dx * static_cast<double>(pRight->dy) + pRight->dx * static_cast<double>(pLeft->dy);
    if (denom >= 0) {
        pLeft->xa = -pLeft->xa;
        pLeft->ya = -pLeft->ya;
    } else {
        pRight->xa = -pRight->xa;
        pRight->ya = -pRight->ya;
    }
    *edgeY1 = miRoundJoinFace(pLeft, edge1, edgeLeft1);
    *edgeY2 = miRoundJoinFace(pRight, edge2, edgeLeft2);
}
