// Wide solid and dashed polylines: the walk along the points that draws
// each segment, or each of its dash pieces, with its joins and caps.
#include "mi/wide_lines.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "graphics_context_records.h"
#include "mi/dashes.h"
#include "mi/drawing_helpers.h"
#include "mi/wide_line_helpers.h"
#include "mi/zero_width_lines.h"
#include "operating_system.h"

// ---- Polylines -----------------------------------------------------------------

SpanGroupPair* miSetupSpanData(GCPtr gc, SpanGroupPair* storage, int npt) {
    // Without careful raster functions, or for a single segment without round caps, this returns
    // nullptr and leaves storage uninitialised, so callers must test and use the returned pointer,
    // not the storage.
    if ((npt < 3 && gc->capStyle != CapRound) || !miCarefulRop(gc->alu)) return nullptr;
    // The background group exists only for LineDoubleDash. miCleanupSpanData makes the same test,
    // so the GC's line style must not change between the two calls.
    if (gc->lineStyle == LineDoubleDash) miInitSpanGroup(&storage->background);
    miInitSpanGroup(&storage->foreground);
    return storage;
}

// Needs the non-null result of miSetupSpanData. It frees the groups but not the SpanGroupPair
// itself, which lives on the drawing function's stack.
void miCleanupSpanData(DrawablePtr drawable, GCPtr gc, SpanGroupPair* spanData) {
    if (gc->lineStyle == LineDoubleDash) {
        // The scope ends with this block, so the background pixel applies to the background group
        // only and not to the foreground fill below.
        ForegroundScope background(drawable, gc, gc->background);
        miFillUniqueSpanGroup(drawable, gc, &spanData->background);
        miFreeSpanGroup(&spanData->background);
    }
    miFillUniqueSpanGroup(drawable, gc, &spanData->foreground);
    miFreeSpanGroup(&spanData->foreground);
}

namespace {

// The absolute points of a polyline one after another: relative points
// are accumulated in wide arithmetic and held within ±2^29.
struct PointWalk {
    // Borrowed, not copied; under CoordModePrevious the entries after the first are offsets from
    // the point before.
    const PointRecord* points;
    int mode;
    int64_t x, y;

    // Must run before Next and needs at least one point. The first point is absolute in either
    // mode.
    void Start() {
        x = points[0].x;
        y = points[0].y;
    }
    // Must be called with i = 1, 2, 3 and so on without gaps, since a relative point builds on the
    // sum so far.
    void Next(int i) {
        const MiWidePoint next = miNextAbsolutePoint(mode, {x, y}, points[i], {0, 0});
        x = next.x;
        y = next.y;
    }
};

// A polyline is closed when its last point, made absolute, is its first.
bool IsClosed(const PointRecord* points, int npt, int mode) {
    // The whole walk is needed because closure depends on the sums: the relative points (10,10),
    // (5,0), (-5,0) end at (10,10) and are closed. A single point also counts as closed.
    PointWalk walk{points, mode, 0, 0};
    walk.Start();
    for (int i = 1; i < npt; ++i) walk.Next(i);
    return walk.x == points[0].x && walk.y == points[0].y;
}

// Calls segment(x1, y1, x2, y2, last) for each pair of consecutive points
// of a polyline, made absolute, in order; returns the last point.
template <typename Segment>
std::pair<int, int> ForEachSegment(const PointRecord* points, int npt, int mode, Segment segment) {
    // Makes npt - 1 calls, zero-length pairs included, so the callback sees last exactly once when
    // npt is 2 or more. With one point there is no call and that point is returned.
    PointWalk walk{points, mode, 0, 0};
    walk.Start();
    // The narrowing loses nothing, as the walk holds its coordinates within ±2^29; the difference
    // of two such values also fits an int.
    int x2 = static_cast<int>(walk.x), y2 = static_cast<int>(walk.y);
    for (int i = 1; i < npt; ++i) {
        int x1 = x2, y1 = y2;
        walk.Next(i);
        x2 = static_cast<int>(walk.x);
        y2 = static_cast<int>(walk.y);
        segment(x1, y1, x2, y2, i == npt - 1);
    }
    return {x2, y2};
}

}  // namespace

// Each segment of non-zero length is drawn first and then joined to the previous one, or capped if
// it is the first on an open line. The closing join or the end cap follows the last pair. With
// span data, nothing reaches the drawable until the cleanup at the end.
void miWideLine(DrawablePtr drawable, GCPtr gc, int mode, int npt, DDXPointPtr points) {
    if (npt <= 0 || miCovered(drawable, gc)) return;
    SpanGroupPair storage;
    SpanGroupPair* spanData = miSetupSpanData(gc, &storage, npt);
    MiCoverScope cover(drawable, gc, !spanData && miCoverEligible(gc));
    CARD32 pixel = gc->foreground;
    int lw = gc->lineWidth;
    bool closed = npt > 1 && IsClosed(points, npt, mode);
    // Applies to the first drawn segment only and is cleared after it. A closed line has no free
    // start, so its ends meet in a join instead.
    bool projectLeft = gc->capStyle == CapProjecting && !closed;
    bool projectRight = false;
    bool first = true;
    bool somethingDrawn = false;
    SegmentFace leftFace{}, rightFace{}, prevRightFace{}, firstFace{};

    auto [lastX, lastY] = ForEachSegment(points, npt, mode, [&](int x1, int y1, int x2, int y2, bool last) {
        // A repeated point has no direction and so no usable faces. Skipping it keeps
        // prevRightFace from the last real segment, and the next join still connects to that.
        if (x1 != x2 || y1 != y2) {
            somethingDrawn = true;
            if (last && gc->capStyle == CapProjecting && !closed) projectRight = true;
            miWideSegment(drawable, gc, pixel, spanData, x1, y1, x2, y2, projectLeft, projectRight, &leftFace,
                          &rightFace);
            if (first) {
                if (closed) {
                    // leftFace is overwritten by each later segment, so the start face is kept for
                    // the closing join.
                    firstFace = leftFace;
                } else if (gc->capStyle == CapRound) {
                    if (lw == 1 && !spanData)
                        miLineOnePoint(drawable, gc, pixel, spanData, x1, y1);
                    else
                        miLineArc(drawable, gc, pixel, spanData, &leftFace, nullptr, 0.0, 0.0, true);
                }
            } else {
                // Both faces are centred on (x1, y1): one is the start of this segment, the other
                // the end of the previous one.
                miLineJoin(drawable, gc, pixel, spanData, &leftFace, &prevRightFace);
            }
            // Copied after the join, which may change the faces passed to it and has finished with
            // the old one.
            prevRightFace = rightFace;
            first = false;
            projectLeft = false;
        }
        // Also reached when the last pair is a repeated point: (x2, y2) is then still the end of
        // the last drawn segment, so the face and the point agree.
        if (last && somethingDrawn) {
            if (closed) {
                miLineJoin(drawable, gc, pixel, spanData, &firstFace, &prevRightFace);
            } else if (gc->capStyle == CapRound) {
                if (lw == 1 && !spanData)
                    miLineOnePoint(drawable, gc, pixel, spanData, x2, y2);
                else
                    miLineArc(drawable, gc, pixel, spanData, nullptr, &prevRightFace, 0.0, 0.0, true);
            }
        }
    });
    if (!somethingDrawn) {
        // All points equal, or a single point: a square with projecting
        // caps, a disc with round ones.
        bool project = gc->capStyle == CapProjecting;
        miWideSegment(drawable, gc, pixel, spanData, lastX, lastY, lastX, lastY, project, project, &leftFace,
                      &rightFace);
        if (gc->capStyle == CapRound) {
            // Two discs fall on the same point here. Under a careful raster function round caps
            // make miSetupSpanData gather the spans, so the overlap is still drawn once.
            miLineArc(drawable, gc, pixel, spanData, &leftFace, nullptr, 0.0, 0.0, true);
            // Points the face to the left, as the right face of a segment drawn left to right
            // does.
            rightFace.dx = -1;
            miLineArc(drawable, gc, pixel, spanData, nullptr, &rightFace, 0.0, 0.0, true);
        }
    }
    if (spanData) miCleanupSpanData(drawable, gc, spanData);
}

namespace {

// miWideDashSegment given the length of the GC's whole dash pattern, which
// the polyline driver sums once per request rather than once per segment.
void WideDashSegment(DrawablePtr drawable, GCPtr gc, SpanGroupPair* spanData, int* pDashOffset, int* pDashIndex, int x1,
                     int y1, int x2, int y2, bool projectLeft, bool projectRight, SegmentFace* leftFace,
                     SegmentFace* rightFace, unsigned int patternTotal);

}  // namespace

void miWideDash(DrawablePtr drawable, GCPtr gc, int mode, int npt, DDXPointPtr points) {
    if (gc->lineWidth == 0) {
        miZeroDashLine(drawable, gc, mode, npt, points);
        return;
    }
    // With these fills the even and odd dashes take their pixels from the same tile or opaque
    // stipple, so the dashes cannot be told apart and the line is drawn solid.
    if (gc->lineStyle == LineDoubleDash && (gc->fillStyle == FillOpaqueStippled || gc->fillStyle == FillTiled)) {
        miWideLine(drawable, gc, mode, npt, points);
        return;
    }
    if (npt <= 0 || !gc->dashes || gc->dashCount == 0 || miCovered(drawable, gc)) return;
    // A zero dash would never be left; the GC layer refuses such lists.
    unsigned int patternTotal = 0;
    for (int i = 0; i < gc->dashCount; ++i) {
        if (gc->dashes[i] == 0) return;
        patternTotal += gc->dashes[i];
    }
    SpanGroupPair storage;
    SpanGroupPair* spanData = miSetupSpanData(gc, &storage, npt);
    MiCoverScope cover(drawable, gc, !spanData && miCoverEligible(gc));
    CARD32 foreground = gc->foreground, background = gc->background;
    bool doubleDash = gc->lineStyle == LineDoubleDash;
    // True for a single point as well, but then no segment callback runs, and the code after the
    // walk does not look at it.
    bool closed = IsClosed(points, npt, mode);
    bool projectLeft = gc->capStyle == CapProjecting && !closed;
    bool projectRight = false;
    int dashIndex = 0, dashOffset = 0;
    // Turns the GC's offset into a position inside the pattern: with dashes 4, 2 an offset of 5
    // gives index 1, offset 1. Even indices are foreground dashes, odd ones gaps or background
    // dashes. The position is carried from segment to segment.
    miStepDash(gc->dashOffset, &dashIndex, gc->dashes, gc->dashCount, &dashOffset);
    bool first = true, somethingDrawn = false;
    bool firstIsForeground = false, endIsForeground = false, previousEndedForeground = false;
    SegmentFace leftFace{}, rightFace{}, prevRightFace{}, firstFace{};

    auto [lastX, lastY] = ForEachSegment(points, npt, mode, [&](int x1, int y1, int x2, int y2, bool last) {
        if (x1 != x2 || y1 != y2) {
            somethingDrawn = true;
            // On a closed line that began in an even dash the end may be joined to that dash, so
            // it is not projected.
            if (last && gc->capStyle == CapProjecting && (!closed || !firstIsForeground)) projectRight = true;
            // Kept because the call moves dashIndex on to the position at the segment's end.
            int startIndex = dashIndex;
            WideDashSegment(drawable, gc, spanData, &dashOffset, &dashIndex, x1, y1, x2, y2, projectLeft, projectRight,
                            &leftFace, &rightFace, patternTotal);
            bool startIsForeground = (startIndex & 1) == 0;
            // A zero offset means the segment ended exactly at a dash boundary and dashIndex
            // already names the next dash, so the parity is reversed. With dashes 4, 2 from the
            // start of the pattern, length 4 gives index 1, offset 0: it ended in the foreground.
            // Length 5 gives index 1, offset 1: it ended in the gap.
            endIsForeground = ((dashIndex & 1) != 0) != (dashOffset != 0);
            if (doubleDash || startIsForeground) {
                CARD32 pixel = startIsForeground ? foreground : background;
                // On an on-off line whose previous segment ended in a gap there is nothing to
                // join, so this start is treated as a free end. A double-dashed line has no gaps
                // and joins at each later segment.
                if (first || (!doubleDash && !previousEndedForeground)) {
                    if (first && closed) {
                        // Reached only when the start is drawn. An on-off line that starts in a
                        // gap leaves firstIsForeground false, and the end then has no face to
                        // join.
                        firstFace = leftFace;
                        firstIsForeground = startIsForeground;
                    } else if (gc->capStyle == CapRound) {
                        miLineArc(drawable, gc, pixel, spanData, &leftFace, nullptr, 0.0, 0.0, true);
                    }
                } else {
                    // The join takes the pixel of the dash that begins this segment, not of the
                    // one that ended the previous segment.
                    miLineJoin(drawable, gc, pixel, spanData, &leftFace, &prevRightFace);
                }
            }
            prevRightFace = rightFace;
            previousEndedForeground = endIsForeground;
            first = false;
            projectLeft = false;
        }
        if (last && somethingDrawn) {
            if (doubleDash || endIsForeground) {
                CARD32 pixel = endIsForeground ? foreground : background;
                // The closing join takes the pixel of the ending dash. If an on-off line started
                // in a gap, the end is a free one and can get a round cap instead.
                if (closed && (doubleDash || firstIsForeground))
                    miLineJoin(drawable, gc, pixel, spanData, &firstFace, &prevRightFace);
                else if (gc->capStyle == CapRound)
                    miLineArc(drawable, gc, pixel, spanData, nullptr, &prevRightFace, 0.0, 0.0, true);
            } else if (closed && firstIsForeground) {
                // The line ends in an off dash: the start keeps its cap.
                if (gc->capStyle == CapProjecting)
                    miLineProjectingCap(drawable, gc, foreground, spanData, &firstFace, true, 0.0, 0.0, true);
                else if (gc->capStyle == CapRound)
                    miLineArc(drawable, gc, foreground, spanData, &firstFace, nullptr, 0.0, 0.0, true);
            }
        }
    });
    // The dash position has not moved since the GC's offset was applied, so it alone decides the
    // colour, or whether an on-off line draws its point at all.
    if (!somethingDrawn && (doubleDash || (dashIndex & 1) == 0)) {
        CARD32 pixel = (dashIndex & 1) ? background : foreground;
        int lw = gc->lineWidth;
        // Without faces the disc is not cut back. With butt caps neither branch applies and a
        // zero-length line draws nothing.
        if (gc->capStyle == CapRound)
            miLineArc(drawable, gc, pixel, spanData, nullptr, nullptr, lastX, lastY, false);
        else if (gc->capStyle == CapProjecting)
            miFillRectPolyHelper(drawable, gc, pixel, spanData, lastX - (lw >> 1), lastY - (lw >> 1), lw, lw);
    }
    if (spanData) miCleanupSpanData(drawable, gc, spanData);
}

// Sums the pattern on each call and passes on to WideDashSegment. The segment must have non-zero
// length and the GC a non-empty dash list, because both are used without a test.
void miWideDashSegment(DrawablePtr drawable, GCPtr gc, SpanGroupPair* spanData, int* pDashOffset, int* pDashIndex,
                       int x1, int y1, int x2, int y2, bool projectLeft, bool projectRight, SegmentFace* leftFace,
                       SegmentFace* rightFace) {
    unsigned int patternTotal = 0;
    for (int i = 0; i < gc->dashCount; ++i) patternTotal += gc->dashes[i];
    WideDashSegment(drawable, gc, spanData, pDashOffset, pDashIndex, x1, y1, x2, y2, projectLeft, projectRight,
                    leftFace, rightFace, patternTotal);
}

namespace {

// Passes over pieces that cannot show, builds each dash that ends before the segment does, then
// builds the last piece, and finally stores the dash position and the faces. dx and dy must not
// both be 0, as the steps divide by the length. The caps and joins at the segment's own two ends
// are left to the caller, apart from the projections it asks for.
void WideDashSegment(DrawablePtr drawable, GCPtr gc, SpanGroupPair* spanData, int* pDashOffset, int* pDashIndex, int x1,
                     int y1, int x2, int y2, bool projectLeft, bool projectRight, SegmentFace* leftFace,
                     SegmentFace* rightFace, unsigned int patternTotal) {
    const unsigned char* dashes = gc->dashes;
    int dashCount = gc->dashCount;
    int dashIndex = *pDashIndex;
    if (dashIndex < 0 || dashIndex >= dashCount) dashIndex = 0;
    // The length left in the current dash: a dash of 4 entered at offset 1 has 3 pixels to go.
    int dashRemain = dashes[dashIndex] - *pDashOffset;
    CARD32 foreground = gc->foreground, background = gc->background;
    bool onOff = gc->lineStyle == LineOnOffDash;
    int capStyle = gc->capStyle;
    int dx = x2 - x1, dy = y2 - y1;
    double l = gc->lineWidth / 2.0;
    double length, rdx, rdy;
    // Axis-aligned segments take exact values, free of the rounding of a root and a division.
    // (rdx, rdy) is half the line width laid along the segment: for (30, 40) and width 10, length
    // is 50, r is 0.1 and the vector is (3, 4).
    if (dx == 0) {
        length = std::fabs(static_cast<double>(dy));
        rdx = 0;
        rdy = dy < 0 ? -l : l;
    } else if (dy == 0) {
        length = std::fabs(static_cast<double>(dx));
        rdx = dx < 0 ? -l : l;
        rdy = 0;
    } else {
        length = std::hypot(static_cast<double>(dx), static_cast<double>(dy));
        double r = l / length;
        rdx = r * dx;
        rdy = r * dy;
    }
    // The line constant shared by both long sides. For (30, 40) and width 10 it is 5 * 50 = 250,
    // and the corner (4, -3) agrees: 4 * 40 + 3 * 30 = 250.
    double k = l * length;
    double remaining = length;

    // The piece: c0 -> c1 along one side, c1 -> c2 across the far end,
    // c2 -> c3 back along the other side, c3 -> c0 across the near end;
    // corners relative to (x1, y1).
    EdgeSlope slopes[4] = {{dx, dy, k}, {-dy, dx, 0.0}, {-dx, -dy, k}, {dy, -dx, 0.0}};
    // Near and far corners start out equal; the far pair c[1], c[2] is moved forward by each
    // piece's length before anything is built.
    PrecisePoint c[4] = {{rdy, -rdx}, {rdy, -rdx}, {-rdy, rdx}, {-rdy, rdx}};
    if (projectLeft) {
        c[0].x -= rdx;
        c[0].y -= rdy;
        c[3].x -= rdx;
        c[3].y -= rdy;
        // The near end's constant is minus the projection of its corners on (dx, dy). Moving them
        // back by (rdx, rdy) therefore makes it positive.
        slopes[3].k = rdx * dx + rdy * dy;
    }
    double leftCentreX = x1, leftCentreY = y1;
    double rightCentreX = x1, rightCentreY = y1;
    SegmentFace startCap{}, endCap{};
    if (capStyle == CapRound) {
        // Only the directions are final here; the corner offsets and constants are filled in for
        // each piece.
        startCap = SegmentFace{0, 0, dx, dy, x1, y1, 0};
        endCap = SegmentFace{0, 0, -dx, -dy, x1, y1, 0};
    }
    WideEdge lefts[4], rights[4];
    int nLeft, nRight, height;
    bool first = true;
    // Reads the corners and slopes[3] as they stand at the call, so it must run while c[0] and
    // c[3] still hold the near end of the piece being capped.
    auto startCapFrom = [&]() {
        if (dx < 0) {
            startCap.xa = -c[3].x;
            startCap.ya = -c[3].y;
            startCap.k = slopes[3].k;
        } else {
            startCap.xa = c[0].x;
            startCap.ya = c[0].y;
            startCap.k = -slopes[3].k;
        }
    };

    // The stretch of the segment, as a distance from its start, whose
    // pieces can reach the clip. A piece covers its stretch of the line
    // and half the line width to either side; a cap reaches at most half
    // the line width beyond its ends. So a piece can reach the clip only
    // when the clip's extents, projected on the segment's normal, come
    // within half the width of the line, and projected on the segment's
    // direction, meet the piece's stretch widened by the caps' reach.
    // Pieces outside that stretch are passed over without being built.
    double visibleFrom = 0.0, visibleTo = length;
    {
        SpanBounds bounds = DrawingBounds(drawable, gc);
        // Moves the bounds into the coordinates of the segment's points, so that the two can be
        // compared.
        if (gc->translateToDrawable) {
            bounds.x1 -= drawable->x;
            bounds.x2 -= drawable->x;
            bounds.y1 -= drawable->y;
            bounds.y2 -= drawable->y;
        }
        if (bounds.Empty()) {
            // A negative end makes even the piece at distance 0 invisible, so everything but the
            // last piece is skipped while the dash position still advances.
            visibleTo = -1.0;
        } else {
            const double ux = dx / length, uy = dy / length;
            double alongMin = 0, alongMax = 0, acrossMin = 0, acrossMax = 0;
            bool firstCorner = true;
            for (int64_t cx : {bounds.x1 - 1, bounds.x2 + 1})
                for (int64_t cy : {bounds.y1 - 1, bounds.y2 + 1}) {
                    double rx = static_cast<double>(cx - x1), ry = static_cast<double>(cy - y1);
                    // Distances from (x1, y1) along the segment and at right angles to it. For the
                    // direction (0.6, 0.8), a corner at (60, 80) has along 100 and across 0.
                    double along = rx * ux + ry * uy, across = ry * ux - rx * uy;
                    if (firstCorner) {
                        alongMin = alongMax = along;
                        acrossMin = acrossMax = across;
                        firstCorner = false;
                    }
                    alongMin = std::min(alongMin, along);
                    alongMax = std::max(alongMax, along);
                    acrossMin = std::min(acrossMin, across);
                    acrossMax = std::max(acrossMax, across);
                }
            // Only the pieces of an on-off dashed line get caps of their
            // own; a projecting start reaches behind the first piece.
            const double side = l + 2.0;
            // The extra 2 pixels here and in side err towards building a piece that shows nothing
            // rather than dropping one that shows.
            const double beyond = (onOff && capStyle != CapButt ? l : 0.0) + 2.0;
            if (acrossMax < -side || acrossMin > side) {
                visibleTo = -1.0;
            } else {
                visibleFrom = std::max(visibleFrom, alongMin - beyond);
                visibleTo = std::min(visibleTo, alongMax + beyond);
                // Keeps the first piece when only its projected start can show. With l = 5 and
                // alongMax = -4 on a double-dashed line, visibleTo would be -2 and the piece would
                // be lost; it becomes 0.
                if (projectLeft && alongMax >= -side) visibleTo = std::max(visibleTo, 0.0);
            }
        }
    }
    int64_t done = 0;  // whole dashes of this segment passed, in pixels
    auto invisible = [&]() {
        return static_cast<double>(done + dashRemain) < visibleFrom || static_cast<double>(done) > visibleTo;
    };
    // Passes over pieces outside the visible stretch: the dash position
    // moves on arithmetically (whole patterns at once, which bring the
    // index back where it was), and the corners and centres are placed
    // afresh at the first piece that is built.
    auto skipInvisible = [&]() {
        bool skipped = false;
        // The last piece is never skipped, since remaining must exceed dashRemain; the code after
        // the main loop relies on it.
        while (remaining > dashRemain && invisible()) {
            skipped = true;
            remaining -= dashRemain;
            done += dashRemain;
            if (++dashIndex == dashCount) dashIndex = 0;
            dashRemain = dashes[dashIndex];
            // Without a total there is nothing to divide by, so the dashes are passed one at a
            // time.
            if (patternTotal == 0) continue;
            const double total = patternTotal;
            // Leaves remaining above 0: with a total of 6, 18 pixels allow a jump of 2 patterns,
            // not 3.
            const double allButLast = std::ceil(remaining / total) - 1.0;  // leave a step for the loop's last test
            // Beyond the clip the jump goes as far as the segment allows. Before it, the jump
            // stops short of visibleFrom: with dashes 4, 2, done = 4 and visibleFrom = 100,
            // floor(95 / 6) = 15 patterns bring done to 94, and single steps cover the rest.
            const double patterns =
                static_cast<double>(done) > visibleTo
                    ? allButLast
                    : std::min(allButLast, std::floor((visibleFrom - static_cast<double>(done) - 1.0) / total));
            if (patterns >= 1.0) {
                remaining -= patterns * total;
                done += static_cast<int64_t>(patterns) * patternTotal;
            }
        }
        // Leaving early keeps the corners as they are, including a projected start, which the code
        // below would overwrite.
        if (!skipped) return;
        // Measured from the segment's start rather than added up, so the skipped pieces bring no
        // accumulated rounding. done is 64 bits wide, which keeps the product from overflowing an
        // int.
        double stepX = static_cast<double>(done * dx) / length;
        double stepY = static_cast<double>(done * dy) / length;
        leftCentreX = x1 + stepX;
        leftCentreY = y1 + stepY;
        rightCentreX = leftCentreX;
        rightCentreY = leftCentreY;
        c[1] = PrecisePoint{rdy + stepX, -rdx + stepY};
        c[2] = PrecisePoint{-rdy + stepX, rdx + stepY};
        c[0] = c[1];
        c[3] = c[2];
        slopes[1].k = c[1].x * dx + c[1].y * dy;
        slopes[3].k = -slopes[1].k;
        // The next piece no longer begins at the segment's start, so on an on-off line it gets a
        // start cap of its own.
        first = false;
    };

    skipInvisible();
    // Once a piece covered the clip, the dash position no longer matters:
    // nothing after it is drawn.
    while (remaining > dashRemain && !miCovered(drawable, gc)) {
        // The piece's length as a vector: 10 pixels along (30, 40) give (6, 8). The product is
        // taken in 64 bits, as a dash of up to 255 times a large dx can exceed an int.
        double stepX = static_cast<double>(int64_t{dashRemain} * dx) / length;
        double stepY = static_cast<double>(int64_t{dashRemain} * dy) / length;
        rightCentreX = leftCentreX + stepX;
        rightCentreY = leftCentreY + stepY;
        c[1].x += stepX;
        c[1].y += stepY;
        c[2].x += stepX;
        c[2].y += stepY;
        // The far end's constant is its distance along the line times the length: 10 pixels along
        // (30, 40) move c[1] to (10, 5), giving 300 + 200 = 500.
        slopes[1].k = c[1].x * dx + c[1].y * dy;
        if (!onOff || (dashIndex & 1) == 0) {
            // Projecting caps push the far corners outward for this polygon only. The next piece
            // must start from the true dash end, so these are put back after the fill.
            PrecisePoint saveRight = c[1], saveBottom = c[2];
            double saveK = slopes[1].k;
            if (onOff && capStyle == CapProjecting) {
                // The first piece begins at the segment's start, where projectLeft or the caller's
                // join has the say. The near corners need no saving, as they are replaced after
                // each piece.
                if (!first) {
                    c[0].x -= rdx;
                    c[0].y -= rdy;
                    c[3].x -= rdx;
                    c[3].y -= rdy;
                    slopes[3].k = c[3].x * slopes[3].dy - c[3].y * slopes[3].dx;
                }
                c[1].x += rdx;
                c[1].y += rdy;
                c[2].x += rdx;
                c[2].y += rdy;
                slopes[1].k = c[1].x * slopes[1].dy - c[1].y * slopes[1].dx;
            }
            int y = miPolyBuildPoly(c, slopes, 4, x1, y1, lefts, rights, &nLeft, &nRight, &height);
            CARD32 pixel = (dashIndex & 1) ? background : foreground;
            miFillPolyHelper(drawable, gc, pixel, spanData, y, height, lefts, rights, nLeft, nRight);
            if (onOff) {
                if (capStyle == CapProjecting) {
                    c[1] = saveRight;
                    c[2] = saveBottom;
                    slopes[1].k = saveK;
                } else if (capStyle == CapRound) {
                    if (!first) {
                        startCapFrom();
                        miLineArc(drawable, gc, pixel, spanData, &startCap, nullptr, leftCentreX, leftCentreY, false);
                    }
                    if (dx < 0) {
                        endCap.xa = c[2].x;
                        endCap.ya = c[2].y;
                        endCap.k = slopes[1].k;
                    } else {
                        endCap.xa = -c[1].x;
                        endCap.ya = -c[1].y;
                        endCap.k = -slopes[1].k;
                    }
                    // Dash ends rarely fall on whole pixels, so the centre is passed as fractions
                    // and isInt is false.
                    miLineArc(drawable, gc, pixel, spanData, nullptr, &endCap, rightCentreX, rightCentreY, false);
                }
            }
        }
        remaining -= dashRemain;
        done += dashRemain;
        if (++dashIndex == dashCount) dashIndex = 0;
        dashRemain = dashes[dashIndex];
        leftCentreX = rightCentreX;
        leftCentreY = rightCentreY;
        // The far end of this piece, drawn or not, becomes the near end of the next. The end sides
        // run in opposite directions, hence the negated constant.
        c[0] = c[1];
        c[3] = c[2];
        slopes[3].k = -slopes[1].k;
        first = false;
        skipInvisible();
    }

    // The last piece, its corners now relative to (x2, y2).
    if (!onOff || (dashIndex & 1) == 0) {
        // Only the near corners are shifted to the new origin. The far ones are set afresh, so the
        // segment ends exactly at (x2, y2) whatever rounding the steps gathered.
        c[0].x -= dx;
        c[0].y -= dy;
        c[3].x -= dx;
        c[3].y -= dy;
        c[1] = PrecisePoint{rdy, -rdx};
        c[2] = PrecisePoint{-rdy, rdx};
        if (projectRight) {
            c[1].x += rdx;
            c[1].y += rdy;
            c[2].x += rdx;
            c[2].y += rdy;
            slopes[1].k = c[1].x * slopes[1].dy - c[1].y * slopes[1].dx;
        } else {
            slopes[1].k = 0;
        }
        if (!first && onOff && capStyle == CapProjecting) {
            c[0].x -= rdx;
            c[0].y -= rdy;
            c[3].x -= rdx;
            c[3].y -= rdy;
            slopes[3].k = c[3].x * slopes[3].dy - c[3].y * slopes[3].dx;
        } else {
            // The same line seen from (x2, y2): for (30, 40) a near end at distance 10 has k =
            // -500, and adding 2500 gives 2000, the remaining 40 pixels times the length 50.
            slopes[3].k += static_cast<double>(dx) * dx + static_cast<double>(dy) * dy;
        }
        int y = miPolyBuildPoly(c, slopes, 4, x2, y2, lefts, rights, &nLeft, &nRight, &height);
        CARD32 pixel = (dashIndex & 1) ? background : foreground;
        miFillPolyHelper(drawable, gc, pixel, spanData, y, height, lefts, rights, nLeft, nRight);
        if (!first && onOff && capStyle == CapRound) {
            // The near corners are now relative to (x2, y2), so the face must name that point as
            // its centre for its line to fit.
            startCap.x = x2;
            startCap.y = y2;
            startCapFrom();
            miLineArc(drawable, gc, pixel, spanData, &startCap, nullptr, leftCentreX, leftCentreY, false);
        }
    }

    // Drops the fraction, so the next segment starts at a whole dash offset: 4 left in the dash
    // and 2.5 used leave 1, which is offset 3 in a dash of 4.
    dashRemain = static_cast<int>(static_cast<double>(dashRemain) - remaining);
    // The segment used up the dash, so the position moves to the start of the next one, with
    // offset 0. The caller reads that zero as ending on a boundary.
    if (dashRemain == 0) {
        if (++dashIndex == dashCount) dashIndex = 0;
        dashRemain = dashes[dashIndex];
    }
    // The faces describe the whole segment without projections and are set even when no piece was
    // drawn, since the caller still needs them for joins.
    leftFace->x = x1;
    leftFace->y = y1;
    leftFace->dx = dx;
    leftFace->dy = dy;
    leftFace->xa = rdy;
    leftFace->ya = -rdx;
    leftFace->k = k;
    rightFace->x = x2;
    rightFace->y = y2;
    rightFace->dx = -dx;
    rightFace->dy = -dy;
    rightFace->xa = -rdy;
    rightFace->ya = rdx;
    // The same constant serves both faces, because the right face negates both the corner offset
    // and the direction.
    rightFace->k = k;
    *pDashIndex = dashIndex;
    *pDashOffset = dashes[dashIndex] - dashRemain;
}

}  // namespace
