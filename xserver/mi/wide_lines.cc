/*
 * Draws the pieces of wide lines as rectangles, or as polygons between a left and a right chain of
 * edges. Corners and line constants are computed in floating point, miPolyBuildEdge turns each
 * side into an integer walk, and miFillPolyHelper steps both chains down, giving at most one span
 * per row. With a SpanGroupPair those spans are handed to a group; without one they are drawn at
 * once in the piece's pixel. miWideSegment fills in the faces that miLineJoin and
 * miLineProjectingCap read, so it has to run first. A right edge ends on the column before the one
 * where a left edge on the same side starts, so pieces sharing a side neither overlap nor leave a
 * gap.
 */
#include "mi/wide_lines.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "graphics_context_records.h"
#include "mi/drawing_helpers.h"
#include "mi/wide_line_helpers.h"
#include "operating_system.h"

namespace {

// A NaN fails the first comparison and comes out as the lower limit. Both limits have the same
// magnitude, so the result can be negated without overflow.
int TruncateToInt(double v) {
    if (!(v > -2147483647.0)) return -2147483647;
    if (v > 2147483647.0) return 2147483647;
    return static_cast<int>(v);
}

// When nothing is visible, end may lie before first; RowRange::count reads that as 0.
RowRange VisibleRows(const SpanBounds& bounds, int64_t top, int64_t height) {
    return RowRange{std::max(top, bounds.y1), std::min(top + height, bounds.y2)};
}

// Moves one place round a ring of count entries: with count 4, a step of -1 from 0 gives 3 and a
// step of 1 from 3 gives 0.
int StepAround(int i, int step, int count) {
    i += step;
    if (i < 0) return count - 1;
    if (i >= count) return 0;
    return i;
}

// Rows up to which a polygon is walked without first testing whether it
// misses the clip's columns.
constexpr size_t kWalkWithoutColumnTest = 32;

}  // namespace

// ---- Polygons ------------------------------------------------------------------

void miFillPolyHelper(DrawablePtr drawable, GCPtr gc, CARD32 pixel, SpanGroupPair* spanData, int y, int height,
                      WideEdge* left, WideEdge* right, int leftCount, int rightCount) {
    // Both chains must be ordered from top to bottom and begin on row y. If the span arrays cannot
    // be reserved, the piece is left out.
    if (height <= 0 || miCovered(drawable, gc)) return;
    int64_t xoff = 0, yoff = 0;
    if (gc->translateToDrawable) {
        xoff = drawable->x;
        yoff = drawable->y;
    }
    // row and the bounds include the drawable's offset when the GC translates. The edges' columns
    // do not, so xoff is added to each span.
    int64_t row = int64_t{y} + yoff;
    const SpanBounds bounds = DrawingBounds(drawable, gc);
    RowRange rows = VisibleRows(bounds, row, height);
    size_t room = rows.count();
    if (room == 0) return;
    // A piece of a few rows is walked without the test: its spans are cut
    // to the extents one by one for about what the test itself would cost.
    if (room > kWalkWithoutColumnTest && MissesColumns(bounds, rows, row, xoff, left, leftCount, right, rightCount))
        return;

    PieceArrays arrays;
    if (!arrays.Reserve(spanData, room)) return;
    DDXPointPtr points = arrays.points;
    int* widths = arrays.widths;

    size_t n = 0;
    WideEdge l{}, r{};
    int64_t leftHeight = 0, rightHeight = 0;
    // Each pass covers the rows down to the nearer end of the two current edges. An edge of height
    // 0 makes a pass without rows and is replaced on the next one, and the walk ends when either
    // chain runs out.
    while ((leftCount || leftHeight) && (rightCount || rightHeight)) {
        if (!leftHeight && leftCount) {
            l = *left++;
            --leftCount;
            leftHeight = std::max(l.height, 0);
        }
        if (!rightHeight && rightCount) {
            r = *right++;
            --rightCount;
            rightHeight = std::max(r.height, 0);
        }
        int64_t h = std::min(leftHeight, rightHeight);
        leftHeight -= h;
        rightHeight -= h;
        // Rows above the bounds are jumped in one go. With row = -100, h = 130 and rows.first = 0,
        // both edges advance by 100 rows and 30 remain to be walked.
        if (row < rows.first) {
            int64_t skip = std::min(h, rows.first - row);
            AdvanceEdge(&l, skip);
            AdvanceEdge(&r, skip);
            row += skip;
            h -= skip;
        }
        int64_t visible = std::min(h, rows.end - row);
        for (int64_t i = 0; i < visible; ++i) {
            // Both columns are inclusive: equal ones give a span of one pixel, and r.x below l.x
            // means that no column lies between the sides. The edges must step on in either case
            // to stay in line with row.
            if (r.x >= l.x && n < room &&
                ClippedSpan(bounds, int64_t{l.x} + xoff, row, int64_t{r.x} - l.x + 1, &points[n], &widths[n]))
                ++n;
            ++row;
            StepEdge(&l);
            StepEdge(&r);
        }
        if (visible < h) break;  // below the last row that can change
    }

    if (n == 0) return;  // nothing of the piece is inside the clip
    arrays.Finish(drawable, gc, pixel, spanData, static_cast<int>(n));
}

void miFillRectPolyHelper(DrawablePtr drawable, GCPtr gc, CARD32 pixel, SpanGroupPair* spanData, int x, int y,
                          int width, int height) {
    if (width <= 0 || height <= 0 || miCovered(drawable, gc)) return;
    int64_t xoff = 0, yoff = 0;
    if (gc->translateToDrawable) {
        xoff = drawable->x;
        yoff = drawable->y;
    }
    const SpanBounds bounds = DrawingBounds(drawable, gc);
    if (!spanData) {
        // Cut to what both the rectangle's 16-bit fields and the screen
        // coordinates the framebuffer forms from them can hold, and to the
        // clip's extents (in drawable coordinates here).
        int64_t x0 = std::max<int64_t>({x, kMiMinSpanCoordinate, kMiMinSpanCoordinate - xoff, bounds.x1 - xoff});
        int64_t x1 = std::min<int64_t>(
            {int64_t{x} + width, kMiMaxSpanCoordinate, kMiMaxSpanCoordinate - xoff, bounds.x2 - xoff});
        int64_t y0 = std::max<int64_t>({y, kMiMinSpanCoordinate, kMiMinSpanCoordinate - yoff, bounds.y1 - yoff});
        int64_t y1 = std::min<int64_t>(
            {int64_t{y} + height, kMiMaxSpanCoordinate, kMiMaxSpanCoordinate - yoff, bounds.y2 - yoff});
        if (x1 <= x0 || y1 <= y0) return;
        xRectangle rect{static_cast<short>(x0), static_cast<short>(y0), static_cast<unsigned short>(x1 - x0),
                        static_cast<unsigned short>(y1 - y0)};
        miOfferCoverBox(drawable, gc, x0, y0, x1, y1);
        ForegroundScope foreground(drawable, gc, pixel);
        gc->ops->PolyFillRect(drawable, gc, 1, &rect);
        return;
    }
    // A group takes spans only, so the rectangle becomes one span per visible row, all with the
    // same columns.
    RowRange rows = VisibleRows(bounds, int64_t{y} + yoff, height);
    size_t room = rows.count();
    if (room == 0 || bounds.MissesColumns(int64_t{x} + xoff, int64_t{x} + xoff + width - 1)) return;
    PieceSpans gathered;
    if (!gathered.Allocate(room)) return;
    int n = 0;
    for (int64_t row = rows.first; row < rows.end; ++row)
        if (ClippedSpan(bounds, int64_t{x} + xoff, row, width, &gathered.points[n], &gathered.widths[n])) ++n;
    if (n == 0) return;
    // The arrays belong to the group from here on. On the earlier returns PieceSpans still owns
    // them and frees them.
    AppendPiece(gc, pixel, spanData, &gathered, n);
}

namespace {

// The edge's walk from the row y on, in T arithmetic (the divisions are
// the cost of building an edge, and 32-bit ones are much cheaper).
template <typename T>
void FillEdge(T xady, T ddx, T ddy, int left, int xi, WideEdge* edge) {
    // The largest x with x dy < xady.
    T x = xady <= 0 ? -((-xady) / ddy) - 1 : (xady - 1) / ddy;
    // e tells how far the side lies past column x, in units of 1 / ddy, and ranges from 1 to ddy.
    // With ddy = 3, xady = 7 gives x = 2 and e = 1, while xady = 0 gives x = -1 and e = 3.
    T e = xady - x * ddy;
    // The movement per row is split into whole columns and a remainder. For ddx = 5, ddy = 3 and
    // xady = 7 the walk visits columns 2, 3 and 5, the same as solving for xady = 7, 12 and 17 one
    // by one.
    if (ddx >= 0) {
        edge->signdx = 1;
        edge->stepx = static_cast<int>(ddx / ddy);
        edge->dx = static_cast<int>(ddx % ddy);
    } else {
        edge->signdx = -1;
        edge->stepx = static_cast<int>(-((-ddx) / ddy));
        edge->dx = static_cast<int>((-ddx) % ddy);
        // Going left, the distance is counted from the other side of the column, so that the same
        // test in StepEdge works. With ddx = -5, ddy = 3 and xady = 7, e changes from 1 to 3 and
        // the columns are 2, 0 and -2.
        e = ddy - e + 1;
    }
    edge->dy = static_cast<int>(ddy);
    // x is the last column before the side, which is where a right edge ends. left adds 1 to give
    // the first column of a left edge.
    edge->x = SaturatedX(int64_t{x} + left + xi);
    // Kept at 0 or less between rows, because StepEdge takes its extra step when e rises above 0.
    edge->e = static_cast<int>(e - ddy);
    edge->height = 0;
}

// Leaves out the lowest 32-bit value, so that FillEdge can negate xady and ddx in 32 bits.
constexpr bool FitsInt32(int64_t v) {
    return v >= -2147483647 && v <= 2147483647;
}

}  // namespace

// Describes the side x * dy - y * dx = k, relative to (xi, yi), from the first row at or below y0,
// and returns that row. left is 1 for a left edge and 0 for a right one. The caller sets the
// height afterwards, since it depends on where the next side starts.
int miPolyBuildEdge(double /*x0*/, double y0, double k, int dx, int dy, int xi, int yi, int left, WideEdge* edge) {
    int64_t ddx = dx, ddy = dy;
    // Changing all three signs keeps the same line and makes the edge run downwards.
    if (ddy < 0) {
        ddy = -ddy;
        ddx = -ddx;
        k = -k;
    }
    int64_t y = Ceiling(y0);
    if (ddy == 0) {
        // A horizontal side crosses no row; callers never build one.
        *edge = WideEdge{0, xi, 0, 1, -1, 1, 0};
        return static_cast<int>(y + yi);
    }
    // Columns are whole numbers, so rounding k up does not change which x satisfy x * dy < k + y *
    // dx. With k = 2.5, dx = 1, dy = 2 and y0 = 0.3, y is 1 and xady is 4. The side crosses that
    // row at 1.75, so a right edge ends at column 1 and a left edge starts at column 2.
    int64_t xady = Ceiling(k) + y * ddx;
    // The walk's first step forms x * ddy, which lies up to ddy beyond
    // xady: the 32-bit path needs that room too.
    if (FitsInt32(xady - ddy) && FitsInt32(xady + ddy) && FitsInt32(ddx) && FitsInt32(ddy))
        FillEdge<int32_t>(static_cast<int32_t>(xady), static_cast<int32_t>(ddx), static_cast<int32_t>(ddy), left, xi,
                          edge);
    else
        FillEdge<int64_t>(xady, ddx, ddy, left, xi, edge);
    return static_cast<int>(y + yi);
}

// Walks from the top vertex to the bottom one both ways round and builds one chain from each walk.
// slopes[i] must describe the side from vertices[i] to the next vertex, and left and right each
// need room for count edges.
int miPolyBuildPoly(const PrecisePoint* vertices, const EdgeSlope* slopes, int count, int xi, int yi, WideEdge* left,
                    WideEdge* right, int* leftCount, int* rightCount, int* height) {
    int top = 0, bottom = 0;
    double miny = vertices[0].y, maxy = vertices[0].y;
    for (int i = 1; i < count; ++i) {
        // The first of equal tops and the last of equal bottoms are taken, so with two or more
        // vertices top and bottom differ even if all lie at one height.
        if (vertices[i].y < miny) {
            miny = vertices[i].y;
            top = i;
        }
        if (vertices[i].y >= maxy) {
            maxy = vertices[i].y;
            bottom = i;
        }
    }
    int clockwise = 1;
    int slopeOffset = 0;
    // The turn at the top vertex tells which way round the vertices run. The products need 64
    // bits, since bevel slopes reach 65536. When walking backwards, the side that leaves vertex i
    // is slopes[i - 1], hence the offset of -1.
    int before = StepAround(top, -1, count);
    if (int64_t{slopes[before].dy} * slopes[top].dx > int64_t{slopes[top].dy} * slopes[before].dx) {
        clockwise = -1;
        slopeOffset = -1;
    }
    int64_t bottomRow = Ceiling(maxy) + yi;
    int64_t topRow = bottomRow;

    // The right side, from the top vertex down to the bottom one.
    int nRight = 0;
    int64_t lastRow = 0;
    int s = StepAround(top, slopeOffset, count);
    for (int i = top, guard = 0; i != bottom && guard < count; ++guard) {
        // A horizontal side adds no edge, but the walk still moves on to the next vertex.
        if (slopes[s].dy != 0) {
            int64_t row = miPolyBuildEdge(vertices[i].x, vertices[i].y, slopes[s].k, slopes[s].dx, slopes[s].dy, xi, yi,
                                          0, &right[nRight]);
            // An edge ends where the next one starts, so its height is known only now. The last
            // edge is closed against bottomRow after the loop.
            if (nRight != 0)
                right[nRight - 1].height = static_cast<int>(row - lastRow);
            else
                topRow = row;
            lastRow = row;
            ++nRight;
        }
        i = StepAround(i, clockwise, count);
        s = StepAround(s, clockwise, count);
    }
    if (nRight != 0) right[nRight - 1].height = static_cast<int>(bottomRow - lastRow);

    // The left side, the other way round.
    int nLeft = 0;
    // The left chain walks the other way round and so needs the other offset.
    slopeOffset = slopeOffset == 0 ? -1 : 0;
    s = StepAround(top, slopeOffset, count);
    for (int i = top, guard = 0; i != bottom && guard < count; ++guard) {
        if (slopes[s].dy != 0) {
            int64_t row = miPolyBuildEdge(vertices[i].x, vertices[i].y, slopes[s].k, slopes[s].dx, slopes[s].dy, xi, yi,
                                          1, &left[nLeft]);
            if (nLeft != 0) left[nLeft - 1].height = static_cast<int>(row - lastRow);
            lastRow = row;
            ++nLeft;
        }
        i = StepAround(i, -clockwise, count);
        s = StepAround(s, -clockwise, count);
    }
    if (nLeft != 0) left[nLeft - 1].height = static_cast<int>(bottomRow - lastRow);

    *leftCount = nLeft;
    *rightCount = nRight;
    *height = nRight != 0 ? static_cast<int>(bottomRow - topRow) : 0;
    return static_cast<int>(topRow);
}

// ---- Segments, joins and caps ----------------------------------------------------

void miWideSegment(DrawablePtr drawable, GCPtr gc, CARD32 pixel, SpanGroupPair* spanData, int x1, int y1, int x2,
                   int y2, bool projectLeft, bool projectRight, SegmentFace* leftFace, SegmentFace* rightFace) {
    // Both faces are written before anything is drawn, so joins and caps have them even if the
    // body is clipped away. The project flags lengthen the body by half the line width at their
    // end.
    int lw = gc->lineWidth;
    // Draw from top to bottom (left to right on one row).
    if (y2 < y1 || (y2 == y1 && x2 < x1)) {
        // The face pointers are swapped along with the ends, so each of the caller's faces still
        // describes its own end.
        std::swap(x1, x2);
        std::swap(y1, y2);
        std::swap(projectLeft, projectRight);
        std::swap(leftFace, rightFace);
    }
    int dx = x2 - x1;
    int dy = y2 - y1;
    leftFace->x = x1;
    leftFace->y = y1;
    // A face's dx and dy point from its own end towards the other one; miLineProjectingCap relies
    // on this to find the side away from the segment.
    leftFace->dx = dx;
    leftFace->dy = dy;
    rightFace->x = x2;
    rightFace->y = y2;
    rightFace->dx = -dx;
    rightFace->dy = -dy;

    if (dy == 0) {
        rightFace->xa = 0;
        rightFace->ya = lw / 2.0;
        rightFace->k = -static_cast<double>(int64_t{lw} * dx) / 2.0;
        leftFace->xa = 0;
        leftFace->ya = -rightFace->ya;
        leftFace->k = rightFace->k;
        // Half of an odd width rounds down before the centre and up after it: at line width 5 the
        // rows are y1 - 2 to y1 + 2, and projecting ends add 2 columns on the left and 3 on the
        // right. A zero-length segment also comes here. It covers nothing unless it projects, and
        // with both flags set it becomes a 5 by 5 square.
        int64_t x = x1;
        if (projectLeft) x -= lw >> 1;
        int64_t y = int64_t{y1} - (lw >> 1);
        int64_t width = x2 - x;
        if (projectRight) width += (lw + 1) >> 1;
        miFillRectPolyHelper(drawable, gc, pixel, spanData, static_cast<int>(x), static_cast<int>(y),
                             static_cast<int>(width), lw);
        return;
    }
    if (dx == 0) {
        leftFace->xa = lw / 2.0;
        leftFace->ya = 0;
        leftFace->k = static_cast<double>(int64_t{lw} * dy) / 2.0;
        rightFace->xa = -leftFace->xa;
        rightFace->ya = 0;
        rightFace->k = leftFace->k;
        int64_t y = y1;
        if (projectLeft) y -= lw >> 1;
        int64_t x = int64_t{x1} - (lw >> 1);
        int64_t height = y2 - y;
        if (projectRight) height += (lw + 1) >> 1;
        miFillRectPolyHelper(drawable, gc, pixel, spanData, static_cast<int>(x), static_cast<int>(y), lw,
                             static_cast<int>(height));
        return;
    }

    double l = lw / 2.0;
    // (xa, ya) is the corner half a line width from the end, at right angles to the segment. Line
    // width 10 with dx = 30 and dy = 40 gives length 50, r = 0.1, the corner (4, -3) and k = 250,
    // which equals xa * dy - ya * dx.
    double length = std::hypot(static_cast<double>(dx), static_cast<double>(dy));
    double r = l / length;
    double ya = -r * dx;
    double xa = r * dy;
    double projectX = 0, projectY = 0;
    if (projectLeft || projectRight) {
        // The same half width turned to lie along the segment, (3, 4) for those numbers.
        projectX = -ya;
        projectY = xa;
    }
    double k = l * length;
    leftFace->xa = xa;
    leftFace->ya = ya;
    leftFace->k = k;
    rightFace->xa = -xa;
    rightFace->ya = -ya;
    rightFace->k = k;

    WideEdge lefts[2], rights[2];
    WideEdge *top, *left, *right, *bottom;
    // Each chain lists its edges from top to bottom. A segment running down to the left has its
    // upper end side in the right chain and its lower one in the left chain; running to the right
    // it is the reverse.
    if (dx < 0) {
        top = &rights[0];
        right = &rights[1];
        left = &lefts[0];
        bottom = &lefts[1];
    } else {
        top = &lefts[0];
        left = &lefts[1];
        right = &rights[0];
        bottom = &rights[1];
    }
    int rightRow, leftRow;
    // Moving the start along the segment's direction stays on the same line, so k is unchanged and
    // only the first row differs.
    if (projectLeft)
        rightRow = miPolyBuildEdge(xa - projectX, ya - projectY, k, dx, dy, x1, y1, 0, right);
    else
        rightRow = miPolyBuildEdge(xa, ya, k, dx, dy, x1, y1, 0, right);
    xa = -xa;
    ya = -ya;
    k = -k;
    if (projectLeft)
        leftRow = miPolyBuildEdge(xa - projectX, ya - projectY, k, dx, dy, x1, y1, 1, left);
    else
        leftRow = miPolyBuildEdge(xa, ya, k, dx, dy, x1, y1, 1, left);
    // After this (xa, ya) is the higher corner for both directions, with ya below 0, and both end
    // sides start from it.
    if (dx > 0) {
        xa = -xa;
        ya = -ya;
    }
    int topRow, bottomRow;
    if (projectLeft) {
        double xap = xa - projectX, yap = ya - projectY;
        // The end side is at right angles to the segment, so its constant is xap * dx + yap * dy.
        // Without a projection it passes through the end point itself and the constant is 0.
        topRow = miPolyBuildEdge(xap, yap, xap * dx + yap * dy, -dy, dx, x1, y1, dx > 0, top);
    } else {
        topRow = miPolyBuildEdge(xa, ya, 0.0, -dy, dx, x1, y1, dx > 0, top);
    }
    double maxy;
    if (projectRight) {
        double xap = xa + projectX, yap = ya + projectY;
        bottomRow = miPolyBuildEdge(xap, yap, xap * dx + yap * dy, -dy, dx, x2, y2, dx < 0, bottom);
        maxy = -ya + projectY;
    } else {
        bottomRow = miPolyBuildEdge(xa, ya, 0.0, -dy, dx, x2, y2, dx < 0, bottom);
        maxy = -ya;
    }
    int finalRow = static_cast<int>(Ceiling(maxy) + y2);
    // Each edge ends where the next in its chain starts. For the segment from (0, 0) to (30, 40)
    // at line width 10, the top and right edges start on row -3, the left on 3 and the bottom on
    // 37, and finalRow is 43. The left chain has 6 + 40 rows and the right 40 + 6, matching the
    // height of 46 passed on.
    if (dx < 0) {
        left->height = bottomRow - leftRow;
        right->height = finalRow - rightRow;
        top->height = rightRow - topRow;
    } else {
        right->height = bottomRow - rightRow;
        left->height = finalRow - leftRow;
        top->height = leftRow - topRow;
    }
    bottom->height = finalRow - bottomRow;
    miFillPolyHelper(drawable, gc, pixel, spanData, topRow, bottom->height + bottomRow - topRow, lefts, rights, 2, 2);
}

// Fills the wedge on the outer side of the turn where two segments meet. Past the early returns it
// negates one of the faces in place, so the caller cannot use that face again as miWideSegment
// left it.
void miLineJoin(DrawablePtr drawable, GCPtr gc, CARD32 pixel, SpanGroupPair* spanData, SegmentFace* pLeft,
                SegmentFace* pRight) {
    int lw = gc->lineWidth;
    int joinStyle = gc->joinStyle;
    double denom = 0.0;
    if (lw == 1 && !spanData) {
        // One of the two thin segments draws the joint pixel already.
        if ((pLeft->dx >= 0) == (pRight->dx <= 0)) return;
        if (joinStyle != JoinRound) {
            denom = -pLeft->dx * static_cast<double>(pRight->dy) + pRight->dx * static_cast<double>(pLeft->dy);
            if (denom == 0.0) return;  // parallel: no join
        }
        if (joinStyle != JoinMiter) {
            miLineOnePoint(drawable, gc, pixel, spanData, pLeft->x, pLeft->y);
            return;
        }
    } else {
        if (joinStyle == JoinRound) {
            miLineArc(drawable, gc, pixel, spanData, pLeft, pRight, 0.0, 0.0, true);
            return;
        }
        // The cross product of the two directions, 0 when they are parallel. It is formed in
        // doubles because an int product could overflow.
        denom = -pLeft->dx * static_cast<double>(pRight->dy) + pRight->dx * static_cast<double>(pLeft->dy);
        if (denom == 0.0) return;
    }

    bool swapSlopes = false;
    // The sign tells which face has its corner on the inner side of the turn, and negating that
    // face moves the corner outside. At line width 4, let pRight have dx = -10 and corner (0, 2),
    // and pLeft dy = 10 and corner (2, 0). denom is -100, pRight's corner becomes (0, -2), and the
    // wedge is (0, -2), (0, 0), (2, 0).
    if (denom > 0) {
        pLeft->xa = -pLeft->xa;
        pLeft->ya = -pLeft->ya;
        pLeft->dx = -pLeft->dx;
        pLeft->dy = -pLeft->dy;
    } else {
        pRight->xa = -pRight->xa;
        pRight->ya = -pRight->ya;
        pRight->dx = -pRight->dx;
        pRight->dy = -pRight->dy;
        swapSlopes = true;
    }

    PrecisePoint vertices[4];
    EdgeSlope slopes[4];
    vertices[0] = PrecisePoint{pRight->xa, pRight->ya};
    slopes[0] = EdgeSlope{-pRight->dy, pRight->dx, 0.0};
    vertices[1] = PrecisePoint{0.0, 0.0};
    slopes[1] = EdgeSlope{pLeft->dy, -pLeft->dx, 0.0};
    vertices[2] = PrecisePoint{pLeft->xa, pLeft->ya};

    double mx = 0.0, my = 0.0;
    if (joinStyle == JoinMiter) {
        // The tip is where the two outer sides cross, (2, -2) in the example above. denom is not
        // 0, so at least one of the faces has a dy to divide by.
        my = (pLeft->dy * (pRight->xa * pRight->dy - pRight->ya * pRight->dx) -
              pRight->dy * (pLeft->xa * pLeft->dy - pLeft->ya * pLeft->dx)) /
             denom;
        if (pLeft->dy != 0)
            mx = pLeft->xa + (my - pLeft->ya) * pLeft->dx / pLeft->dy;
        else
            mx = pRight->xa + (my - pRight->ya) * pRight->dx / pRight->dy;
        // The miter is twice as long as the distance from the joint to the tip, hence the factor 4
        // on the squares. The example compares (4 + 4) * 4 = 32 with kMiMiterLimit * 16.
        if ((mx * mx + my * my) * 4.0 > kMiMiterLimit * lw * lw) joinStyle = JoinBevel;
    }

    int edgeCount;
    if (joinStyle == JoinMiter) {
        // Negating dx, dy and k together leaves a line in place and turns its direction round, so
        // that all four sides follow the order of the vertices.
        double sign = swapSlopes ? -1.0 : 1.0;
        slopes[2] =
            EdgeSlope{swapSlopes ? -pLeft->dx : pLeft->dx, swapSlopes ? -pLeft->dy : pLeft->dy, sign * pLeft->k};
        vertices[3] = PrecisePoint{mx, my};
        slopes[3] =
            EdgeSlope{swapSlopes ? -pRight->dx : pRight->dx, swapSlopes ? -pRight->dy : pRight->dy, sign * pRight->k};
        edgeCount = 4;
    } else {
        // The third side joins the two outer corners. The longer component is scaled to 65536,
        // because slopes are whole numbers and small offsets would lose their direction. From (2,
        // 0) to (0, -2) the slope is (-65536, -65536), and k, taken at the midpoint, is -131072.
        double dx = pRight->xa - pLeft->xa;
        double dy = pRight->ya - pLeft->ya;
        double scale = std::max(std::fabs(dx), std::fabs(dy));
        if (!(scale > 0.0)) return;
        slopes[2].dx = TruncateToInt(dx * 65536.0 / scale);
        slopes[2].dy = TruncateToInt(dy * 65536.0 / scale);
        slopes[2].k = ((pLeft->xa + pRight->xa) * slopes[2].dy - (pLeft->ya + pRight->ya) * slopes[2].dx) / 2.0;
        edgeCount = 3;
    }

    WideEdge left[4], right[4];
    int nLeft, nRight, height;
    int y = miPolyBuildPoly(vertices, slopes, edgeCount, pLeft->x, pLeft->y, left, right, &nLeft, &nRight, &height);
    miFillPolyHelper(drawable, gc, pixel, spanData, y, height, left, right, nLeft, nRight);
}

// The cap is the box of half the line width beyond the face, on the side
// away from the segment, which the face's direction (towards the other
// end) tells: a horizontal or vertical face gets the box of rows or
// columns at once, any other the square through the face's corners and
// the same corners moved back by half the line width.
void miLineProjectingCap(DrawablePtr drawable, GCPtr gc, CARD32 pixel, SpanGroupPair* spanData, const SegmentFace* face,
                         bool /*isLeft*/, double /*xorg*/, double /*yorg*/, bool /*isInt*/) {
    // Reads only the face's point and direction; the corners are worked out here and not taken
    // from xa, ya and k.
    const int lw = gc->lineWidth;
    const int dx = face->dx, dy = face->dy;
    const int fx = face->x, fy = face->y;
    if (dx == 0 && dy == 0) return;
    if (dy == 0) {
        // Columns from the face out by half the line width: to the left of
        // a segment running right, to the right of one running left.
        WideEdge left{lw, fx, 0, 1, -lw, lw, 0};
        WideEdge right{lw, fx, 0, 1, -lw, lw, 0};
        // Both columns are inclusive, so the face's own column is part of the cap. At line width 5
        // a segment running right gets fx - 2 to fx, and one running left gets fx to fx + 3.
        if (dx > 0)
            left.x -= lw >> 1;
        else
            right.x += (lw + 1) >> 1;
        miFillPolyHelper(drawable, gc, pixel, spanData, fy - (lw >> 1), lw, &left, &right, 1, 1);
        return;
    }
    if (dx == 0) {
        // Rows from the face out by half the line width, above a segment
        // running down, below one running up.
        int64_t top = fy, bottom = int64_t{fy} + 1;
        // bottom is exclusive and starts one past fy, so the face's own row is included. At line
        // width 5 the cap takes rows fy - 2 to fy, or fy to fy + 3.
        if (dy > 0)
            top -= lw >> 1;
        else
            bottom += (lw + 1) >> 1;
        const int height = static_cast<int>(bottom - top);
        const int lx = fx - (lw >> 1);
        WideEdge left{height, lx, 0, 1, -height, height, 0};
        WideEdge right{height, lx + lw - 1, 0, 1, -height, height, 0};
        miFillPolyHelper(drawable, gc, pixel, spanData, static_cast<int>(top), height, &left, &right, 1, 1);
        return;
    }
    // Corners: c on the face line, perpendicular to the segment; the others
    // moved back by half the line width, away from the segment. The sides
    // follow the vertex order.
    const double l = lw / 2.0;
    const double length = std::hypot(static_cast<double>(dx), static_cast<double>(dy));
    // Line width 10 with dx = 30 and dy = 40 gives (rdx, rdy) = (3, 4) and the corners (4, -3),
    // (1, -7), (-7, -1) and (-4, 3).
    const double rdx = l * dx / length, rdy = l * dy / length;
    const double cx = rdy, cy = -rdx;
    const PrecisePoint vertices[4] = {{cx, cy}, {cx - rdx, cy - rdy}, {-cx - rdx, -cy - rdy}, {-cx, -cy}};
    const int directions[4][2] = {{-dx, -dy}, {-dy, dx}, {dx, dy}, {dy, -dx}};
    EdgeSlope slopes[4];
    for (int i = 0; i < 4; ++i) {
        const int sdx = directions[i][0], sdy = directions[i][1];
        // Vertex i lies on side i, so it yields the constant: for the first side above, 4 * -40 -
        // (-3) * -30 = -250.
        slopes[i] = EdgeSlope{sdx, sdy, vertices[i].x * sdy - vertices[i].y * sdx};
    }
    WideEdge left[4], right[4];
    int nLeft, nRight, height;
    const int y = miPolyBuildPoly(vertices, slopes, 4, fx, fy, left, right, &nLeft, &nRight, &height);
    miFillPolyHelper(drawable, gc, pixel, spanData, y, height, left, right, nLeft, nRight);
}

// spanData is not used: the point is drawn at once even when the other pieces are being gathered.
void miLineOnePoint(DrawablePtr drawable, GCPtr gc, CARD32 pixel, SpanGroupPair* /*spanData*/, int x, int y) {
    if (miCovered(drawable, gc)) return;
    int64_t xoff = 0, yoff = 0;
    if (gc->translateToDrawable) {
        xoff = drawable->x;
        yoff = drawable->y;
    }
    const SpanBounds bounds = DrawingBounds(drawable, gc);
    PointRecord point;
    int width;
    // The bounds include the drawable's offset, so the moved point is tested. PolyPoint is given
    // drawable coordinates, which is why the solid case checks x and y again and rebuilds point
    // from them, while FillSpans gets the moved and clipped one.
    if (!ClippedSpan(bounds, x + xoff, y + yoff, 1, &point, &width)) return;
    if (gc->fillStyle == FillSolid) {
        if (x < kMiMinSpanCoordinate || x > kMiMaxSpanCoordinate || y < kMiMinSpanCoordinate ||
            y > kMiMaxSpanCoordinate)
            return;
        point = PointRecord{static_cast<short>(x), static_cast<short>(y)};
        ForegroundScope foreground(drawable, gc, pixel);
        gc->ops->PolyPoint(drawable, gc, CoordModeOrigin, 1, &point);
        return;
    }
    ForegroundScope foreground(drawable, gc, pixel);
    gc->ops->FillSpans(drawable, gc, 1, &point, &width, TRUE);
}

void miMiter() {}
void miNotMiter() {}
