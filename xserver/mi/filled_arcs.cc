/*
 * Turns filled arcs into horizontal spans with an incremental ellipse walk and hands each arc's
 * spans to the GC's FillSpans in one call. A setup routine loads an error record, in integers or
 * doubles; each step moves one row toward the centre and serves the matching rows above and below
 * it. Pie slices and chords add two edge records, which must advance in lockstep with the ellipse
 * record, and row ranges for each half. Rows outside the clip box are jumped over in closed form,
 * leaving the records as single steps would.
 */
#include "mi/filled_arcs.h"

#include <X11/Xprotostr.h>

#include <algorithm>
#include <cmath>

#include "graphics_context_records.h"
#include "mi/arcs.h"
#include "mi/drawing_helpers.h"

namespace {

constexpr double kPi = 3.141592653589793;

}  // namespace

// Rows count down to the centre, and for an even width error starts so that the first row term
// brings it to xTerm. Circles use the ellipse terms divided by the squared size, which keeps them
// small: a 4x4 arc gets rows 3, yTerm 16 + 4 = 20, xTerm -4 and error -24, and -24 + 20 is -4.
void miFillArcSetup(const xArc& arc, FillArcRecord* info) {
    info->rows = arc.height >> 1;
    info->oddHeight = arc.height & 1;
    info->yOrigin = arc.y + info->rows;
    info->xOrigin = arc.x + (arc.width >> 1) + (arc.width & 1);
    info->evenWidth = 1 - (arc.width & 1);
    if (arc.width == arc.height) {
        info->yDelta = info->xDelta = 8;
        info->yTerm = 8 * info->rows;
        if (arc.width & 1) {
            info->xTerm = 0;
            info->error = -1;
        } else {
            info->rows++;
            info->yTerm += 4;
            info->xTerm = -4;
            info->error = -8 * info->rows;
        }
    } else {
        // Both sizes are at most 800 here: 8 * 800 * 800 * 401 stays far
        // inside 32 bits.
        info->yDelta = 8 * arc.width * arc.width;
        info->xDelta = 8 * arc.height * arc.height;
        info->yTerm = info->rows * info->yDelta;
        if (!(arc.height & 1)) info->yTerm -= info->yDelta >> 1;
        if (arc.width & 1) {
            info->xTerm = 0;
            info->error = -(info->xDelta >> 3);
        } else {
            info->rows++;
            info->yTerm += info->yDelta;
            info->xTerm = -(info->xDelta >> 1);
            info->error = info->xTerm - info->yTerm;
        }
    }
}

// The ellipse terms of miFillArcSetup in doubles. They stay whole numbers, since only multiples of
// 8 are divided by 2 or 8, and 16-bit sizes keep them within about 2^50, so doubles hold them
// exactly. miFillArcJump depends on that.
void miFillArcDSetup(const xArc& arc, FillArcDRecord* info) {
    info->rows = arc.height >> 1;
    info->oddHeight = arc.height & 1;
    info->yOrigin = arc.y + info->rows;
    info->xOrigin = arc.x + (arc.width >> 1) + (arc.width & 1);
    info->evenWidth = 1 - (arc.width & 1);
    info->yDelta = static_cast<double>(arc.width) * (arc.width * 8.0);
    info->xDelta = static_cast<double>(arc.height) * (arc.height * 8.0);
    info->yTerm = info->rows * info->yDelta;
    if (!(arc.height & 1)) info->yTerm -= info->yDelta / 2.0;
    if (arc.width & 1) {
        info->xTerm = 0;
        info->error = -info->xDelta / 8.0;
    } else {
        info->rows++;
        info->yTerm += info->yDelta;
        info->xTerm = -info->xDelta / 2.0;
        info->error = info->xTerm - info->yTerm;
    }
}

// Gives an angle's direction on the ellipse as an integer slope whose longer side is scaled to
// 32768; the four axis angles skip the trigonometry. For 45 degrees on a 200 by 100 arc, rx is
// 141.4 and ry 70.7, giving dx 32768 and dy 16384. The optional real results have y pointing down.
void miEllipseAngleToSlope(int angle, int width, int height, int* dx, int* dy, double* realDx, double* realDy) {
    double rdx = 0, rdy = 0;
    switch (angle) {
    case 0:
        *dx = -1;
        *dy = 0;
        rdx = width / 2.0;
        break;
    case kQuarterCircle:
        *dx = 0;
        *dy = 1;
        rdy = -height / 2.0;
        break;
    case kHalfCircle:
        *dx = 1;
        *dy = 0;
        rdx = -width / 2.0;
        break;
    case kHalfCircle + kQuarterCircle:
        *dx = 0;
        *dy = -1;
        rdy = height / 2.0;
        break;
    default: {
        double theta = angle * kPi / kHalfCircle;
        double rx = std::cos(theta) * width, ry = std::sin(theta) * height;
        rdx = rx / 2;
        rdy = -ry / 2;
        double ax = std::fabs(rx), ay = std::fabs(ry);
        double scale = ax > ay ? ax : ay;
        if (scale == 0) {
            *dx = *dy = 0;
            break;
        }
        auto ix = static_cast<int>(std::floor(ax * 32768 / scale + 0.5));
        auto iy = static_cast<int>(std::floor(ay * 32768 / scale + 0.5));
        *dx = rx < 0 ? -ix : ix;
        *dy = ry < 0 ? -iy : iy;
    }
    }
    if (realDx) *realDx = rdx;
    if (realDy) *realDy = rdy;
}

namespace {

// Edge of a slice from its slope (edge dx, dy, dy > 0) and line offset k.
void miGetArcEdge(const xArc& arc, SliceEdgeRecord* edge, int k, bool top, bool left) {
    // Starts at the same count as the ellipse record's rows, one step outside the first drawn row,
    // so that the first miStepSliceEdge lands on that row.
    int64_t y = (arc.width & 1) ? (arc.height >> 1) : (arc.height >> 1) + 1;
    if (!top) {
        y = -y;
        if (arc.height & 1) y--;
    }
    int64_t xady = int64_t{k} + y * edge->dx;
    int64_t x;
    // Picks x so that error ends in 1..dy, which plain division toward zero would not give for
    // negative values. With dy 4, xady 5 gives x 1 and error 1, while xady 0 gives x -1 and error
    // 4.
    if (xady <= 0)
        x = -((-xady) / edge->dy + 1);
    else
        x = (xady - 1) / edge->dy;
    int64_t error = xady - x * edge->dy;
    if ((top && edge->dx < 0) || (!top && edge->dx > 0)) error = edge->dy - error + 1;
    if (left) x++;
    x += arc.x + (arc.width >> 1);
    edge->x = static_cast<int32_t>(x);
    edge->error = static_cast<int32_t>(error);
    // Splits the slope into whole columns per row and a remainder below dy, so a row carries at
    // most one extra column. A dx of 7 with dy 4 gives rowStep 1 and dx 3.
    if (edge->dx > 0) {
        edge->deltaX = 1;
        edge->rowStep = edge->dx / edge->dy;
        edge->dx = edge->dx % edge->dy;
    } else {
        edge->deltaX = -1;
        edge->rowStep = -((-edge->dx) / edge->dy);
        edge->dx = (-edge->dx) % edge->dy;
    }
    // Lower rows approach the centre from below, so the same line drifts the opposite way there.
    if (!top) {
        edge->deltaX = -edge->deltaX;
        edge->rowStep = -edge->rowStep;
    }
}

// Builds the edge along the line through the centre at this angle. With left set, x is the first
// column kept, otherwise the last.
void miGetPieEdge(const xArc& arc, int angle, SliceEdgeRecord* edge, bool top, bool left) {
    int dx = 0, dy = 0;
    miEllipseAngleToSlope(angle, arc.width, arc.height, &dx, &dy, nullptr, nullptr);
    if (dy == 0) {
        // A horizontal edge cuts no columns: x is put far to the side, and the row ranges from
        // miFillArcSliceSetup do the cutting.
        edge->x = left ? -65536 : 65536;
        edge->rowStep = 0;
        edge->error = 0;
        edge->dx = -1;
        return;
    }
    if (dx == 0) {
        edge->x = arc.x + (arc.width >> 1);
        // Left and right bounds on the same vertical line share no column: with arc.x 0, width 5
        // gives 3 and 2, width 4 gives 2 and 1.
        if (left && (arc.width & 1))
            edge->x++;
        else if (!left && !(arc.width & 1))
            edge->x--;
        edge->rowStep = 0;
        edge->error = 0;
        edge->dx = -1;
        return;
    }
    if (dy < 0) {
        dx = -dx;
        dy = -dy;
    }
    // For an odd size the centre falls on half a pixel; doubling dx and dy keeps that half offset
    // whole.
    int k = ((arc.height & 1) ? dx : 0) + ((arc.width & 1) ? dy : 0);
    edge->dx = dx << 1;
    edge->dy = dy << 1;
    miGetArcEdge(arc, edge, k, top, left);
}

int normaliseAngle(int a) {
    while (a < 0) a += kFullCircle;
    while (a >= kFullCircle) a -= kFullCircle;
    return a;
}

}  // namespace

// Reduces the slice to row ranges and two edges. Ranges count the rows left to the centre after a
// step; a minimum of H shuts a half off, since no such count is reached. In the top half edge1 is
// a right bound and edge2 a left bound, in the bottom half the reverse, and each edge applies only
// in the half its Top flag names.
void miFillArcSliceSetup(const xArc& arc, ArcSliceRecord* slice, GCPtr gc) {
    int angle1 = arc.angle1, angle2 = arc.angle2;
    // A negative extent runs clockwise; swapping the ends makes the slice run counterclockwise
    // from angle1 to angle2.
    if (angle2 < 0) {
        angle1 += angle2;
        angle2 = arc.angle1;
    } else {
        angle2 = angle1 + angle2;
    }
    angle1 = normaliseAngle(angle1);
    angle2 = normaliseAngle(angle2);
    int H = arc.height;
    // With an even height, count 0 is the same row in both halves, so the bottom starts at 1: H 4
    // gives top 0 to 2 and bottom 1, four rows in all.
    slice->minTopY = 0;
    slice->maxTopY = H >> 1;
    slice->minBottomY = 1 - (H & 1);
    slice->maxBottomY = slice->maxTopY - 1;
    slice->flipTop = false;
    slice->flipBottom = false;
    if (gc->arcMode == ArcPieSlice) {
        slice->edge1Top = angle1 < kHalfCircle;
        slice->edge2Top = angle2 <= kHalfCircle;
        // An edge on the horizontal hands the centre row of an even height to the bottom half, so
        // adjoining halves do not overlap. With H 4, 180 to 360 degrees gets bottom rows from 0,
        // while 0 to 180 gets top rows from 1.
        if (angle2 == 0 || angle1 == kHalfCircle) {
            if (angle2 ? slice->edge2Top : slice->edge1Top)
                slice->minTopY = slice->minBottomY;
            else
                slice->minTopY = H;
            slice->minBottomY = 0;
        } else if (angle1 == 0 || angle2 == kHalfCircle) {
            slice->minTopY = slice->minBottomY;
            if (angle1 ? slice->edge1Top : slice->edge2Top)
                slice->minBottomY = H;
            else
                slice->minBottomY = 0;
        } else if (slice->edge1Top == slice->edge2Top) {
            // Both edges in one half with the end before the start means the long way round: that
            // half shows two pieces. From 60 degrees by 330 the end is 30, so flipTop is set and
            // only the wedge from 30 to 60 is left out.
            if (angle2 < angle1) {
                slice->flipTop = slice->edge1Top;
                slice->flipBottom = !slice->edge1Top;
            } else if (slice->edge1Top) {
                slice->minTopY = 1;
                slice->minBottomY = H;
            } else {
                slice->minBottomY = 0;
                slice->minTopY = H;
            }
        }
        miGetPieEdge(arc, angle1, &slice->edge1, slice->edge1Top, !slice->edge1Top);
        miGetPieEdge(arc, angle2, &slice->edge2, slice->edge2Top, slice->edge2Top);
        return;
    }
    // Chord.
    double w2 = arc.width / 2.0, h2 = arc.height / 2.0;
    auto endPoint = [&](int angle, double* x, double* y) {
        switch (angle) {
        case 0:
            *x = w2;
            *y = 0;
            return true;
        case kHalfCircle:
            *x = -w2;
            *y = 0;
            return true;
        case kQuarterCircle:
            *x = 0;
            *y = h2;
            return true;
        case kHalfCircle + kQuarterCircle:
            *x = 0;
            *y = -h2;
            return true;
        default: {
            double theta = angle * kPi / kHalfCircle;
            *x = std::cos(theta) * w2;
            *y = std::sin(theta) * h2;
            return false;
        }
        }
    };
    double x1, y1, x2, y2;
    bool exact1 = endPoint(angle1, &x1, &y1);
    bool exact2 = endPoint(angle2, &x2, &y2);
    double dx = x2 - x1, dy = y2 - y1;
    if (arc.height & 1) {
        y1 -= 0.5;
        y2 -= 0.5;
    }
    if (arc.width & 1) {
        x1 += 0.5;
        x2 += 0.5;
    }
    bool negDx = dx < 0, negDy = dy < 0;
    double adx = std::fabs(dx), ady = std::fabs(dy);
    SliceEdgeRecord& e1 = slice->edge1;
    if (exact1 && exact2) {
        e1.dx = static_cast<int32_t>(adx * 2);
        e1.dy = static_cast<int32_t>(ady * 2);
    } else {
        double scale = adx > ady ? adx : ady;
        e1.dx = static_cast<int32_t>(std::floor(adx * 32768 / scale + 0.5));
        e1.dy = static_cast<int32_t>(std::floor(ady * 32768 / scale + 0.5));
    }
    if (!e1.dy) {
        // Ends running right to left keep the part above the chord, left to right the part below.
        // With H 10 and y1 2.3 the first keeps top rows 3 to 5, the second top rows 0 to 2 and the
        // whole bottom.
        if (negDx) {
            double r = std::floor(y1 + 1.0);
            if (r >= 0) {
                slice->minTopY = static_cast<int32_t>(r);
                slice->minBottomY = H;
            } else {
                slice->maxBottomY = static_cast<int32_t>(-r) - (H & 1);
            }
        } else {
            double r = std::floor(y1);
            if (r >= 0) {
                slice->maxTopY = static_cast<int32_t>(r);
            } else {
                slice->minTopY = H;
                slice->minBottomY = static_cast<int32_t>(-r) - (H & 1);
            }
        }
        slice->edge1Top = true;
        e1.x = 65536;
        e1.rowStep = 0;
        e1.error = 0;
        e1.dx = -1;
        slice->edge2 = e1;
        slice->edge2Top = false;
    } else if (!e1.dx) {
        // Ends running downward keep the left part, so both edges are right bounds and sit one
        // column before the line; upward, they are left bounds.
        if (negDy) x1 -= 1.0;
        e1.x = static_cast<int32_t>(std::ceil(x1)) + arc.x + (arc.width >> 1);
        slice->edge1Top = negDy;
        e1.rowStep = 0;
        e1.error = 0;
        e1.dx = -1;
        slice->edge2 = e1;
        slice->edge2Top = !slice->edge1Top;
    } else {
        if (negDx) e1.dx = -e1.dx;
        if (negDy) e1.dx = -e1.dx;
        auto k = static_cast<int>(std::ceil(((x1 + x2) * e1.dy - (y1 + y2) * e1.dx) / 2.0));
        // Copied before miGetArcEdge, which replaces dx in its record by a remainder. One line
        // serves both halves, each edge following it in its own.
        slice->edge2.dx = e1.dx;
        slice->edge2.dy = e1.dy;
        slice->edge1Top = negDy;
        slice->edge2Top = !slice->edge1Top;
        miGetArcEdge(arc, &slice->edge1, k, slice->edge1Top, !slice->edge1Top);
        miGetArcEdge(arc, &slice->edge2, k, slice->edge2Top, slice->edge2Top);
    }
}

// Row terms raise the error while rows remain and column steps lower it, so the total column count
// is the least c that makes it negative, whatever the interleaving. For the 4x4 circle, two steps
// from error -24 give 8 before columns; one column gives 8 - 4 - 8 = -4, leaving xTerm -12, yTerm
// 4 and rows 1.
template <typename Record>
void miFillArcJump(Record* info, int* column, int64_t steps) {
    if (steps <= 0) return;
    if (!(info->xDelta > 0)) {
        // No ellipse has this; step rather than divide by it.
        for (int64_t i = 0; i < steps; ++i) miFillArcStep(info, column);
        return;
    }
    using Wide = __int128;
    // The products can outgrow 64 bits: yTerm can approach 2^50 and steps 2^15.
    const auto j = static_cast<Wide>(steps);
    const auto yTerm = static_cast<Wide>(info->yTerm), xTerm = static_cast<Wide>(info->xTerm);
    const auto yDelta = static_cast<Wide>(info->yDelta), xDelta = static_cast<Wide>(info->xDelta);
    // The error after the row terms alone, then after c column steps.
    const Wide rowsOnly = static_cast<Wide>(info->error) + j * yTerm - yDelta * (j * (j - 1) / 2);
    auto after = [&](Wide c) { return rowsOnly + c * xTerm - xDelta * (c * (c + 1) / 2); };
    Wide c = 0;
    if (rowsOnly >= 0) {
        // The root of xDelta/2 c^2 + (xDelta/2 - xTerm) c = rowsOnly,
        // then the exact least count.
        const long double b = static_cast<long double>(xDelta) / 2 - static_cast<long double>(xTerm);
        const long double root =
            (std::sqrt(b * b + 2 * static_cast<long double>(xDelta) * static_cast<long double>(rowsOnly)) - b) /
            static_cast<long double>(xDelta);
        // The floating root is only a first guess; the two loops settle c exactly. In the 4x4 case
        // it is 0.73, cut to 0, and the second loop raises it to 1.
        c = root > 0 ? static_cast<Wide>(root) : 0;
        while (c > 0 && after(c - 1) < 0) --c;
        while (after(c) >= 0) ++c;
    }
    using Term = decltype(info->error);
    info->error = static_cast<Term>(after(c));
    info->xTerm = static_cast<Term>(xTerm - c * xDelta);
    info->yTerm = static_cast<Term>(yTerm - j * yDelta);
    info->rows -= static_cast<int32_t>(steps);
    *column += static_cast<int>(c);
}

template void miFillArcJump(FillArcRecord*, int*, int64_t);
template void miFillArcJump(FillArcDRecord*, int*, int64_t);

// Leaves the edge as that many single steps would. With dy 10, dx 3 and error 2, four steps give
// drop 10 and so 2 carries, and error becomes 2 - 12 + 20 = 10.
void miStepSliceEdgeBy(SliceEdgeRecord* edge, int64_t steps) {
    if (steps <= 0) return;
    // An edge whose error stays in (0, dy] and moves by less than dy a row
    // carries at most once a row: the carries are counted, not stepped.
    if (edge->dy > 0 && edge->dx >= 0 && edge->dx <= edge->dy && edge->error > 0 && edge->error <= edge->dy) {
        const int64_t drop = steps * edge->dx - edge->error;
        const int64_t carries = (drop >= 0 ? drop / edge->dy : -((-drop + edge->dy - 1) / edge->dy)) + 1;
        edge->x = static_cast<int32_t>(edge->x - steps * edge->rowStep - carries * edge->deltaX);
        edge->error = static_cast<int32_t>(edge->error - steps * edge->dx + carries * edge->dy);
        return;
    }
    for (int64_t i = 0; i < steps; ++i) miStepSliceEdge(edge);
}

namespace {

// Counts rows walked one at a time, summed over arcs and calls; jumped rows are left out.
int64_t rowsStepped = 0;

// The spans of one filled arc, cut to the area the GC can change as they
// come: rows outside it are never stepped through (see VisibleRows), and
// each span is cut to its columns before it is stored.
struct SpanOut {
    MiSpanScratch<512> scratch;
    size_t n = 0, room = 0;
    ArcClipBox clip{};
    [[nodiscard]] bool Reserve(size_t count) {
        room = count;
        return scratch.Reserve(count);
    }
    void Add(int64_t x, int64_t y, int64_t width) {
        if (y < clip.y1 || y >= clip.y2) return;
        const int64_t from = std::max<int64_t>(x, clip.x1), to = std::min<int64_t>(x + width, clip.x2);
        if (to > from && n < room && miNarrowSpan(from, y, to - from, &scratch.points[n], &scratch.widths[n])) ++n;
    }
    void Flush(DrawablePtr drawable, GCPtr gc) {
        // The last argument says the spans are not sorted by y, as upper and lower rows alternate.
        if (n) gc->ops->FillSpans(drawable, gc, static_cast<int>(n), scratch.points.data(), scratch.widths.data(), 0);
    }
};

// The steps of an ellipse whose rows can be seen. The step that leaves r
// rows to go draws rows yorg - r (upper half) and yorg + r + oddHeight
// (lower half); each half sees an interval of r.
class VisibleRows {
public:
    // Solves both row formulas for r. With clip rows 0 to 99, yorg 150 and an even height, the
    // upper half is seen for r 51 to 150 and the lower for none, its interval being negative.
    VisibleRows(const ArcClipBox& clip, int64_t yorg, int oddHeight)
        : upperLo_(yorg - clip.y2 + 1),
          upperHi_(yorg - clip.y1),
          lowerLo_(clip.y1 - yorg - oddHeight),
          lowerHi_(clip.y2 - 1 - yorg - oddHeight) {}
    // The largest r at most `r` whose rows can be seen; -1 when none.
    int64_t AtMost(int64_t r) const {
        int64_t best = -1;
        if (upperLo_ <= upperHi_ && r >= upperLo_) best = std::max(best, std::min(r, upperHi_));
        if (lowerLo_ <= lowerHi_ && r >= lowerLo_) best = std::max(best, std::min(r, lowerHi_));
        return best;
    }
    // How many spans the visible rows can hold: each visible row meets
    // both halves at most once, with two spans each.
    size_t Room(int64_t rows) const {
        auto count = [&](int64_t lo, int64_t hi) {
            return std::max<int64_t>(0, std::min(hi, rows - 1) - std::max<int64_t>(lo, 0) + 1);
        };
        return static_cast<size_t>(2 * (count(upperLo_, upperHi_) + count(lowerLo_, lowerHi_)));
    }

private:
    int64_t upperLo_, upperHi_, lowerLo_, lowerHi_;
};

// Steps the record (and the edges, when given) over the rows that cannot
// be seen, up to the next step whose rows can; false when no such step is
// left.
template <typename Record>
bool skipUnseen(const VisibleRows& visible, Record* info, int* column, SliceEdgeRecord* e1 = nullptr,
                SliceEdgeRecord* e2 = nullptr) {
    // The next step leaves rows - 1, so jumping next - seen steps makes it leave exactly seen:
    // with 201 rows and r visible up to 150, 50 are jumped.
    const int64_t next = int64_t{info->rows} - 1, seen = visible.AtMost(next);
    if (seen < 0) return false;
    if (seen < next) {
        miFillArcJump(info, column, next - seen);
        if (e1) miStepSliceEdgeBy(e1, next - seen);
        if (e2) miStepSliceEdgeBy(e2, next - seen);
    }
    return true;
}

template <typename Record>
void fillEllipse(DrawablePtr drawable, GCPtr gc, const xArc& arc, Record& info) {
    int64_t xorg = info.xOrigin, yorg = info.yOrigin;
    if (gc->translateToDrawable) {
        xorg += drawable->x;
        yorg += drawable->y;
    }
    SpanOut out;
    out.clip = miArcClipBox(drawable, gc);
    const VisibleRows visible(out.clip, yorg, info.oddHeight);
    if (!out.Reserve(std::min<size_t>(static_cast<size_t>(arc.height) + 2, visible.Room(info.rows)))) return;
    int column = 0;
    while (info.rows > 0 && skipUnseen(visible, &info, &column)) {
        ++rowsStepped;
        int width = miFillArcStep(&info, &column);
        out.Add(xorg - column, yorg - info.rows, width);
        // Offset 0 is the centre row, already drawn by the upper half. The second test drops the
        // lower twin of a one-pixel row whose error equals xTerm: for a 4x4 arc the first step's
        // would be yOrigin + 2 = y + 4, just below the arc's box.
        if (info.rows + info.oddHeight != 0 && !(width <= 1 && info.error == info.xTerm))
            out.Add(xorg - column, yorg + info.rows + info.oddHeight, width);
    }
    out.Flush(drawable, gc);
}

// Walks the same rows as fillEllipse, but draws a half only within its row range and cuts its span
// by the edges active there.
template <typename Record>
void fillSlice(DrawablePtr drawable, GCPtr gc, const xArc& arc, Record& info) {
    ArcSliceRecord slice;
    miFillArcSliceSetup(arc, &slice, gc);
    size_t room = static_cast<size_t>(arc.height) + 2;
    if (slice.flipTop || slice.flipBottom) room += (static_cast<size_t>(arc.height) >> 1) + 1;
    int64_t xorg = info.xOrigin, yorg = info.yOrigin;
    if (gc->translateToDrawable) {
        xorg += drawable->x;
        yorg += drawable->y;
        slice.edge1.x += drawable->x;
        slice.edge2.x += drawable->x;
    }
    SpanOut out;
    out.clip = miArcClipBox(drawable, gc);
    const VisibleRows visible(out.clip, yorg, info.oddHeight);
    if (!out.Reserve(std::min(room, visible.Room(info.rows)))) return;
    auto addSpan = [&](int64_t row, int64_t l, int64_t r) {
        if (r >= l) out.Add(l, row, r - l + 1);
    };
    int column = 0;
    while (info.rows > 0 && skipUnseen(visible, &info, &column, &slice.edge1, &slice.edge2)) {
        ++rowsStepped;
        int width = miFillArcStep(&info, &column);
        miStepSliceEdge(&slice.edge1);
        miStepSliceEdge(&slice.edge2);
        int rows = info.rows;
        if (slice.minTopY <= rows && rows <= slice.maxTopY) {
            int64_t row = yorg - rows;
            int64_t xl = xorg - column, xr = xl + width - 1;
            if (slice.edge1Top && slice.edge1.x < xr) xr = slice.edge1.x;
            if (slice.edge2Top && slice.edge2.x > xl) xl = slice.edge2.x;
            // The kept pieces lie outside the gap between the edges: from the ellipse's left end
            // to edge1, and from edge2 to its right end.
            if (slice.flipTop) {
                addSpan(row, xorg - column, xr);
                addSpan(row, xl, xorg - column + width - 1);
            } else {
                addSpan(row, xl, xr);
            }
        }
        if (slice.minBottomY <= rows && rows <= slice.maxBottomY) {
            // An odd height adds one, as the centre row then belongs to the upper half alone.
            int64_t row = yorg + rows + info.oddHeight;
            int64_t xl = xorg - column, xr = xl + width - 1;
            if (!slice.edge1Top && slice.edge1.x > xl) xl = slice.edge1.x;
            if (!slice.edge2Top && slice.edge2.x < xr) xr = slice.edge2.x;
            if (slice.flipBottom) {
                addSpan(row, xorg - column, xr);
                addSpan(row, xl, xorg - column + width - 1);
            } else {
                addSpan(row, xl, xr);
            }
        }
    }
    out.Flush(drawable, gc);
}

}  // namespace

int64_t miFillArcRowsStepped() {
    return rowsStepped;
}

void miPolyFillArcWith(DrawablePtr drawable, GCPtr gc, int narcs, const xArc* arcs, MiFillArcPrecision precision) {
    for (int i = 0; i < narcs; ++i) {
        const xArc& arc = arcs[i];
        if (arc.angle2 == 0 || arc.width == 0 || arc.height == 0 || (arc.width == 1 && (arc.height & 1))) continue;
        bool integer = precision == MiFillArcPrecision::kInteger ||
                       (precision == MiFillArcPrecision::kAuto && miFillArcIsInteger(arc.width, arc.height));
        // The integer terms of a non-circle need both sizes within the
        // integer limit; a forced integer fill of a larger ellipse would
        // overflow, so it takes the doubles.
        if (integer && arc.width != arc.height && (arc.width > kMaxIntegerArc || arc.height > kMaxIntegerArc))
            integer = false;
        // A full turn or more in either direction makes the start angle irrelevant, so no edges
        // are needed.
        bool whole = arc.angle2 >= kFullCircle || arc.angle2 <= -kFullCircle;
        if (integer) {
            FillArcRecord info;
            miFillArcSetup(arc, &info);
            if (whole)
                fillEllipse(drawable, gc, arc, info);
            else
                fillSlice(drawable, gc, arc, info);
        } else {
            FillArcDRecord info;
            miFillArcDSetup(arc, &info);
            if (whole)
                fillEllipse(drawable, gc, arc, info);
            else
                fillSlice(drawable, gc, arc, info);
        }
    }
}

void miPolyFillArc(DrawablePtr drawable, GCPtr gc, int narcs, xArc* arcs) {
    miPolyFillArcWith(drawable, gc, narcs, arcs, MiFillArcPrecision::kAuto);
}
