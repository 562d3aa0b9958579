#include "mi/wide_lines.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "dix/graphics_contexts.h"
#include "gcstruct.h"
#include "mi/dashes.h"
#include "mi/drawing_helpers.h"
#include "mi/gc_procedures.h"
#include "mi/zero_width_lines.h"
#include "os.h"
#include "regionstr.h"

namespace {

// A clip edge's first row when it never applies, and a limit on rows.
constexpr int kNoRow = 65536;
// Rows a clip edge lasts when it runs through the whole disc.
constexpr int kWholeDisc = 32767;

// The smallest integer not below v: the truncated value when that equals v
// or v is negative, else one more. Values are kept far inside the 64-bit
// range first, so the conversion is always defined.
int64_t Ceiling(double v) {
    constexpr double kLimit = 4.0e18;
    if (!(v > -kLimit)) v = -kLimit;  // also catches NaN
    if (v > kLimit) v = kLimit;
    auto t = static_cast<int64_t>(v);
    if (static_cast<double>(t) == v || v < 0) return t;
    return t + 1;
}

int64_t Floor(double v) {
    constexpr double kLimit = 4.0e18;
    if (!(v > -kLimit)) v = -kLimit;
    if (v > kLimit) v = kLimit;
    return static_cast<int64_t>(std::floor(v));
}

int TruncateToInt(double v) {
    if (!(v > -2147483647.0)) return -2147483647;
    if (v > 2147483647.0) return 2147483647;
    return static_cast<int>(v);
}

// Sets the GC's foreground for one piece drawn at once and puts the old
// one back afterwards, validating the GC both times.
class ForegroundScope {
public:
    ForegroundScope(DrawablePtr drawable, GCPtr gc, CARD32 pixel)
        : drawable_(drawable), gc_(gc), old_(gc->foreground), changed_(pixel != gc->foreground) {
        if (changed_) Set(pixel);
    }
    ~ForegroundScope() {
        if (changed_) Set(old_);
    }
    ForegroundScope(const ForegroundScope&) = delete;
    ForegroundScope& operator=(const ForegroundScope&) = delete;

private:
    void Set(CARD32 pixel) {
        XID value = pixel;
        (void)DoChangeGC(gc_, GCForeground, &value, 0);
        ValidateGC(drawable_, gc_);
    }
    DrawablePtr drawable_;
    GCPtr gc_;
    CARD32 old_;
    bool changed_;
};

// Span arrays of one gathered piece: Xalloc blocks the group will own.
// Blocks not handed to a group are freed when the piece is done.
struct PieceSpans {
    DDXPointPtr points = nullptr;
    int* widths = nullptr;
    PieceSpans() = default;
    PieceSpans(const PieceSpans&) = delete;
    PieceSpans& operator=(const PieceSpans&) = delete;
    ~PieceSpans() { Release(); }
    [[nodiscard]] bool Allocate(size_t count) {
        if (count == 0) count = 1;
        points = static_cast<DDXPointPtr>(Xalloc(sizeof(PointRecord) * count));
        widths = static_cast<int*>(Xalloc(sizeof(int) * count));
        if (points && widths) return true;
        Release();
        return false;
    }
    void Release() {
        Xfree(points);
        Xfree(widths);
        points = nullptr;
        widths = nullptr;
    }
};

// Hands a gathered piece to its group: the foreground group when the pixel
// is the GC's foreground (taking the pixels from the background group of a
// double-dashed line), else the background group.
void AppendPiece(GCPtr gc, CARD32 pixel, SpanGroupPair* spanData, PieceSpans* spans, int count) {
    SpanList list{count, spans->points, spans->widths};
    spans->points = nullptr;
    spans->widths = nullptr;
    if (pixel == gc->foreground)
        miAppendSpans(&spanData->foreground, gc->lineStyle == LineDoubleDash ? &spanData->background : nullptr, &list);
    else
        miAppendSpans(&spanData->background, &spanData->foreground, &list);
}

// The rows a piece covers, limited to those a span list can name.
struct RowRange {
    int64_t first;
    int64_t end;
    size_t count() const { return end > first ? static_cast<size_t>(end - first) : 0; }
};

// The box outside which drawing changes nothing (mi/drawing_helpers.h).
using SpanBounds = MiSpanBounds;
SpanBounds DrawingBounds(DrawablePtr drawable, GCPtr gc) {
    return miSpanBounds(drawable, gc);
}

RowRange VisibleRows(const SpanBounds& bounds, int64_t top, int64_t height) {
    return RowRange{std::max(top, bounds.y1), std::min(top + height, bounds.y2)};
}

// Writes the part of the span [x, x + width) of row y inside the bounds;
// false when nothing of it is inside.
bool ClippedSpan(const SpanBounds& bounds, int64_t x, int64_t y, int64_t width, PointRecord* point, int* outWidth) {
    if (y < bounds.y1 || y >= bounds.y2 || width <= 0) return false;
    int64_t end = std::min(x + width, bounds.x2);
    x = std::max(x, bounds.x1);
    if (end <= x) return false;
    return miNarrowSpan(x, y, end - x, point, outWidth);
}

// An edge position in int range: one that far out lies off every drawable
// on the same side, so saturating keeps its spans' clipping unchanged.
int SaturatedX(int64_t x) {
    return static_cast<int>(std::clamp<int64_t>(x, INT32_MIN, INT32_MAX));
}

// One row down. Without a branch: the extra step is as often due as not.
void StepEdge(WideEdge* edge) {
    edge->e += edge->dx;
    int due = -(edge->e > 0);  // all bits set when the extra step is due
    edge->x = SaturatedX(int64_t{edge->x} + edge->stepx + (edge->signdx & due));
    edge->e -= edge->dy & due;
}

// The edge after `rows` steps, without walking them.
void AdvanceEdge(WideEdge* edge, int64_t rows) {
    if (rows <= 0) return;
    int64_t x = edge->x + rows * edge->stepx;
    int64_t e = edge->e + rows * edge->dx;
    if (edge->dy > 0 && e > 0) {
        int64_t extra = (e + edge->dy - 1) / edge->dy;
        x += extra * edge->signdx;
        e -= extra * edge->dy;
    }
    edge->x = SaturatedX(x);
    edge->e = static_cast<int>(e);
}

int StepAround(int i, int step, int count) {
    i += step;
    if (i < 0) return count - 1;
    if (i >= count) return 0;
    return i;
}

// Rows up to which a polygon is walked without first testing whether it
// misses the clip's columns.
constexpr size_t kWalkWithoutColumnTest = 32;

// Whether a polygon whose edges start on row `top` lies, on the rows that
// can change, wholly left or right of the clip's extents. An edge is
// straight, so its extreme columns over a run of rows are those of the
// run's first and last rows.
bool MissesColumns(const SpanBounds& bounds, RowRange rows, int64_t top, int64_t xoff, const WideEdge* left,
                   int leftCount, const WideEdge* right, int rightCount) {
    auto extreme = [&](const WideEdge* edges, int count, bool wantMax) {
        int64_t best = wantMax ? INT64_MIN : INT64_MAX;
        int64_t row = top;
        for (int i = 0; i < count; ++i) {
            int64_t height = std::max(edges[i].height, 0);
            int64_t from = std::max(row, rows.first), to = std::min(row + height, rows.end);
            if (from < to) {
                WideEdge e = edges[i];
                AdvanceEdge(&e, from - row);
                int64_t a = e.x;
                AdvanceEdge(&e, to - 1 - from);
                int64_t b = e.x;
                best = wantMax ? std::max({best, a, b}) : std::min({best, a, b});
            }
            row += height;
        }
        return best;
    };
    int64_t rightmost = extreme(right, rightCount, true);
    int64_t leftmost = extreme(left, leftCount, false);
    if (rightmost == INT64_MIN || leftmost == INT64_MAX) return false;
    return rightmost + xoff < bounds.x1 || leftmost + xoff >= bounds.x2;
}

}  // namespace

// ---- Polygons ------------------------------------------------------------------

void miFillPolyHelper(DrawablePtr drawable, GCPtr gc, CARD32 pixel, SpanGroupPair* spanData, int y, int height,
                      WideEdge* left, WideEdge* right, int leftCount, int rightCount) {
    if (height <= 0) return;
    int64_t xoff = 0, yoff = 0;
    if (gc->translateToDrawable) {
        xoff = drawable->x;
        yoff = drawable->y;
    }
    int64_t row = int64_t{y} + yoff;
    const SpanBounds bounds = DrawingBounds(drawable, gc);
    RowRange rows = VisibleRows(bounds, row, height);
    size_t room = rows.count();
    if (room == 0) return;
    // A piece of a few rows is walked without the test: its spans are cut
    // to the extents one by one for about what the test itself would cost.
    if (room > kWalkWithoutColumnTest && MissesColumns(bounds, rows, row, xoff, left, leftCount, right, rightCount))
        return;

    MiSpanScratch<256> scratch;
    PieceSpans gathered;
    DDXPointPtr points;
    int* widths;
    if (spanData) {
        if (!gathered.Allocate(room)) return;
        points = gathered.points;
        widths = gathered.widths;
    } else {
        if (!scratch.Reserve(room)) return;
        points = scratch.points.data();
        widths = scratch.widths.data();
    }

    size_t n = 0;
    WideEdge l{}, r{};
    int64_t leftHeight = 0, rightHeight = 0;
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
        if (row < rows.first) {
            int64_t skip = std::min(h, rows.first - row);
            AdvanceEdge(&l, skip);
            AdvanceEdge(&r, skip);
            row += skip;
            h -= skip;
        }
        int64_t visible = std::min(h, rows.end - row);
        for (int64_t i = 0; i < visible; ++i) {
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
    if (spanData) {
        AppendPiece(gc, pixel, spanData, &gathered, static_cast<int>(n));
    } else {
        ForegroundScope foreground(drawable, gc, pixel);
        gc->ops->FillSpans(drawable, gc, static_cast<int>(n), points, widths, TRUE);
    }
}

void miFillRectPolyHelper(DrawablePtr drawable, GCPtr gc, CARD32 pixel, SpanGroupPair* spanData, int x, int y,
                          int width, int height) {
    if (width <= 0 || height <= 0) return;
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
        ForegroundScope foreground(drawable, gc, pixel);
        gc->ops->PolyFillRect(drawable, gc, 1, &rect);
        return;
    }
    RowRange rows = VisibleRows(bounds, int64_t{y} + yoff, height);
    size_t room = rows.count();
    if (room == 0 || bounds.MissesColumns(int64_t{x} + xoff, int64_t{x} + xoff + width - 1)) return;
    PieceSpans gathered;
    if (!gathered.Allocate(room)) return;
    int n = 0;
    for (int64_t row = rows.first; row < rows.end; ++row)
        if (ClippedSpan(bounds, int64_t{x} + xoff, row, width, &gathered.points[n], &gathered.widths[n])) ++n;
    if (n == 0) return;
    AppendPiece(gc, pixel, spanData, &gathered, n);
}

namespace {

// The edge's walk from the row y on, in T arithmetic (the divisions are
// the cost of building an edge, and 32-bit ones are much cheaper).
template <typename T>
void FillEdge(T xady, T ddx, T ddy, int left, int xi, WideEdge* edge) {
    // The largest x with x dy < xady.
    T x = xady <= 0 ? -((-xady) / ddy) - 1 : (xady - 1) / ddy;
    T e = xady - x * ddy;
    if (ddx >= 0) {
        edge->signdx = 1;
        edge->stepx = static_cast<int>(ddx / ddy);
        edge->dx = static_cast<int>(ddx % ddy);
    } else {
        edge->signdx = -1;
        edge->stepx = static_cast<int>(-((-ddx) / ddy));
        edge->dx = static_cast<int>((-ddx) % ddy);
        e = ddy - e + 1;
    }
    edge->dy = static_cast<int>(ddy);
    edge->x = SaturatedX(int64_t{x} + left + xi);
    edge->e = static_cast<int>(e - ddy);
    edge->height = 0;
}

constexpr bool FitsInt32(int64_t v) {
    return v >= -2147483647 && v <= 2147483647;
}

}  // namespace

int miPolyBuildEdge(double /*x0*/, double y0, double k, int dx, int dy, int xi, int yi, int left, WideEdge* edge) {
    int64_t ddx = dx, ddy = dy;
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

int miPolyBuildPoly(const PrecisePoint* vertices, const EdgeSlope* slopes, int count, int xi, int yi, WideEdge* left,
                    WideEdge* right, int* leftCount, int* rightCount, int* height) {
    int top = 0, bottom = 0;
    double miny = vertices[0].y, maxy = vertices[0].y;
    for (int i = 1; i < count; ++i) {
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
        if (slopes[s].dy != 0) {
            int64_t row = miPolyBuildEdge(vertices[i].x, vertices[i].y, slopes[s].k, slopes[s].dx, slopes[s].dy, xi, yi,
                                          0, &right[nRight]);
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
    int lw = gc->lineWidth;
    // Draw from top to bottom (left to right on one row).
    if (y2 < y1 || (y2 == y1 && x2 < x1)) {
        std::swap(x1, x2);
        std::swap(y1, y2);
        std::swap(projectLeft, projectRight);
        std::swap(leftFace, rightFace);
    }
    int dx = x2 - x1;
    int dy = y2 - y1;
    leftFace->x = x1;
    leftFace->y = y1;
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
    double length = std::hypot(static_cast<double>(dx), static_cast<double>(dy));
    double r = l / length;
    double ya = -r * dx;
    double xa = r * dy;
    double projectX = 0, projectY = 0;
    if (projectLeft || projectRight) {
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
    if (dx > 0) {
        xa = -xa;
        ya = -ya;
    }
    int topRow, bottomRow;
    if (projectLeft) {
        double xap = xa - projectX, yap = ya - projectY;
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
        denom = -pLeft->dx * static_cast<double>(pRight->dy) + pRight->dx * static_cast<double>(pLeft->dy);
        if (denom == 0.0) return;
    }

    bool swapSlopes = false;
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
        my = (pLeft->dy * (pRight->xa * pRight->dy - pRight->ya * pRight->dx) -
              pRight->dy * (pLeft->xa * pLeft->dy - pLeft->ya * pLeft->dx)) /
             denom;
        if (pLeft->dy != 0)
            mx = pLeft->xa + (my - pLeft->ya) * pLeft->dx / pLeft->dy;
        else
            mx = pRight->xa + (my - pRight->ya) * pRight->dx / pRight->dy;
        if ((mx * mx + my * my) * 4.0 > kMiMiterLimit * lw * lw) joinStyle = JoinBevel;
    }

    int edgeCount;
    if (joinStyle == JoinMiter) {
        double sign = swapSlopes ? -1.0 : 1.0;
        slopes[2] =
            EdgeSlope{swapSlopes ? -pLeft->dx : pLeft->dx, swapSlopes ? -pLeft->dy : pLeft->dy, sign * pLeft->k};
        vertices[3] = PrecisePoint{mx, my};
        slopes[3] =
            EdgeSlope{swapSlopes ? -pRight->dx : pRight->dx, swapSlopes ? -pRight->dy : pRight->dy, sign * pRight->k};
        edgeCount = 4;
    } else {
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
    const int lw = gc->lineWidth;
    const int dx = face->dx, dy = face->dy;
    const int fx = face->x, fy = face->y;
    if (dx == 0 && dy == 0) return;
    if (dy == 0) {
        // Columns from the face out by half the line width: to the left of
        // a segment running right, to the right of one running left.
        WideEdge left{lw, fx, 0, 1, -lw, lw, 0};
        WideEdge right{lw, fx, 0, 1, -lw, lw, 0};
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
    const double rdx = l * dx / length, rdy = l * dy / length;
    const double cx = rdy, cy = -rdx;
    const PrecisePoint vertices[4] = {{cx, cy}, {cx - rdx, cy - rdy}, {-cx - rdx, -cy - rdy}, {-cx, -cy}};
    const int directions[4][2] = {{-dx, -dy}, {-dy, dx}, {dx, dy}, {dy, -dx}};
    EdgeSlope slopes[4];
    for (int i = 0; i < 4; ++i) {
        const int sdx = directions[i][0], sdy = directions[i][1];
        slopes[i] = EdgeSlope{sdx, sdy, vertices[i].x * sdy - vertices[i].y * sdx};
    }
    WideEdge left[4], right[4];
    int nLeft, nRight, height;
    const int y = miPolyBuildPoly(vertices, slopes, 4, fx, fy, left, right, &nLeft, &nRight, &height);
    miFillPolyHelper(drawable, gc, pixel, spanData, y, height, left, right, nLeft, nRight);
}

void miLineOnePoint(DrawablePtr drawable, GCPtr gc, CARD32 pixel, SpanGroupPair* /*spanData*/, int x, int y) {
    int64_t xoff = 0, yoff = 0;
    if (gc->translateToDrawable) {
        xoff = drawable->x;
        yoff = drawable->y;
    }
    const SpanBounds bounds = DrawingBounds(drawable, gc);
    PointRecord point;
    int width;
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

// ---- Round caps and joins --------------------------------------------------------

namespace {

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
    if (lw <= 0) return;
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

    MiSpanScratch<256> scratch;
    PieceSpans gathered;
    DDXPointPtr points;
    int* widths;
    if (spanData) {
        if (!gathered.Allocate(room)) return;
        points = gathered.points;
        widths = gathered.widths;
    } else {
        if (!scratch.Reserve(room)) return;
        points = scratch.points.data();
        widths = scratch.widths.data();
    }
    int n;
    if (isInt)
        n = miLineArcI(drawable, gc, centreFace->x, centreFace->y, points, widths);
    else
        n = miLineArcD(drawable, gc, xorg, yorg, points, widths, &edge1, edgeY1, edgeLeft1, &edge2, edgeY2, edgeLeft2);
    if (n == 0) return;
    if (spanData) {
        AppendPiece(gc, pixel, spanData, &gathered, n);
    } else {
        ForegroundScope foreground(drawable, gc, pixel);
        gc->ops->FillSpans(drawable, gc, n, points, widths, TRUE);
    }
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
    auto emitRow = [&]() {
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
    if (dx == 0 && dy == 0) dy = 1;
    int y;
    if (dy == 0) {
        y = static_cast<int>(Ceiling(face->ya) + face->y);
        HorizontalClipEdge(edge);
    } else {
        y = miPolyBuildEdge(xa, ya, 0.0, dx, dy, face->x, face->y, !left, edge);
        edge->height = kWholeDisc;
    }
    *leftEdge = !left;
    return y;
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

// ---- Polylines -----------------------------------------------------------------

SpanGroupPair* miSetupSpanData(GCPtr gc, SpanGroupPair* storage, int npt) {
    if ((npt < 3 && gc->capStyle != CapRound) || !miCarefulRop(gc->alu)) return nullptr;
    if (gc->lineStyle == LineDoubleDash) miInitSpanGroup(&storage->background);
    miInitSpanGroup(&storage->foreground);
    return storage;
}

void miCleanupSpanData(DrawablePtr drawable, GCPtr gc, SpanGroupPair* spanData) {
    if (gc->lineStyle == LineDoubleDash) {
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
    const PointRecord* points;
    int mode;
    int64_t x, y;

    void Start() {
        x = points[0].x;
        y = points[0].y;
    }
    void Next(int i) {
        if (mode == CoordModePrevious) {
            x = miLimitCoordinate(x + points[i].x);
            y = miLimitCoordinate(y + points[i].y);
        } else {
            x = points[i].x;
            y = points[i].y;
        }
    }
};

// A polyline is closed when its last point, made absolute, is its first.
bool IsClosed(const PointRecord* points, int npt, int mode) {
    PointWalk walk{points, mode, 0, 0};
    walk.Start();
    for (int i = 1; i < npt; ++i) walk.Next(i);
    return walk.x == points[0].x && walk.y == points[0].y;
}

}  // namespace

void miWideLine(DrawablePtr drawable, GCPtr gc, int mode, int npt, DDXPointPtr points) {
    if (npt <= 0) return;
    SpanGroupPair storage;
    SpanGroupPair* spanData = miSetupSpanData(gc, &storage, npt);
    CARD32 pixel = gc->foreground;
    int lw = gc->lineWidth;
    bool closed = npt > 1 && IsClosed(points, npt, mode);
    bool projectLeft = gc->capStyle == CapProjecting && !closed;
    bool projectRight = false;
    bool first = true;
    bool somethingDrawn = false;
    SegmentFace leftFace{}, rightFace{}, prevRightFace{}, firstFace{};

    PointWalk walk{points, mode, 0, 0};
    walk.Start();
    int x2 = static_cast<int>(walk.x), y2 = static_cast<int>(walk.y);
    for (int i = 1; i < npt; ++i) {
        int x1 = x2, y1 = y2;
        walk.Next(i);
        x2 = static_cast<int>(walk.x);
        y2 = static_cast<int>(walk.y);
        bool last = i == npt - 1;
        if (x1 != x2 || y1 != y2) {
            somethingDrawn = true;
            if (last && gc->capStyle == CapProjecting && !closed) projectRight = true;
            miWideSegment(drawable, gc, pixel, spanData, x1, y1, x2, y2, projectLeft, projectRight, &leftFace,
                          &rightFace);
            if (first) {
                if (closed) {
                    firstFace = leftFace;
                } else if (gc->capStyle == CapRound) {
                    if (lw == 1 && !spanData)
                        miLineOnePoint(drawable, gc, pixel, spanData, x1, y1);
                    else
                        miLineArc(drawable, gc, pixel, spanData, &leftFace, nullptr, 0.0, 0.0, true);
                }
            } else {
                miLineJoin(drawable, gc, pixel, spanData, &leftFace, &prevRightFace);
            }
            prevRightFace = rightFace;
            first = false;
            projectLeft = false;
        }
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
    }
    if (!somethingDrawn) {
        // All points equal, or a single point: a square with projecting
        // caps, a disc with round ones.
        bool project = gc->capStyle == CapProjecting;
        miWideSegment(drawable, gc, pixel, spanData, x2, y2, x2, y2, project, project, &leftFace, &rightFace);
        if (gc->capStyle == CapRound) {
            miLineArc(drawable, gc, pixel, spanData, &leftFace, nullptr, 0.0, 0.0, true);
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
    if (gc->lineStyle == LineDoubleDash && (gc->fillStyle == FillOpaqueStippled || gc->fillStyle == FillTiled)) {
        miWideLine(drawable, gc, mode, npt, points);
        return;
    }
    if (npt <= 0 || !gc->dashes || gc->dashCount == 0) return;
    // A zero dash would never be left; the GC layer refuses such lists.
    unsigned int patternTotal = 0;
    for (int i = 0; i < gc->dashCount; ++i) {
        if (gc->dashes[i] == 0) return;
        patternTotal += gc->dashes[i];
    }
    SpanGroupPair storage;
    SpanGroupPair* spanData = miSetupSpanData(gc, &storage, npt);
    CARD32 foreground = gc->foreground, background = gc->background;
    bool doubleDash = gc->lineStyle == LineDoubleDash;
    bool closed = IsClosed(points, npt, mode);
    bool projectLeft = gc->capStyle == CapProjecting && !closed;
    bool projectRight = false;
    int dashIndex = 0, dashOffset = 0;
    miStepDash(gc->dashOffset, &dashIndex, gc->dashes, gc->dashCount, &dashOffset);
    bool first = true, somethingDrawn = false;
    bool firstIsForeground = false, endIsForeground = false, previousEndedForeground = false;
    SegmentFace leftFace{}, rightFace{}, prevRightFace{}, firstFace{};

    PointWalk walk{points, mode, 0, 0};
    walk.Start();
    int x2 = static_cast<int>(walk.x), y2 = static_cast<int>(walk.y);
    for (int i = 1; i < npt; ++i) {
        int x1 = x2, y1 = y2;
        walk.Next(i);
        x2 = static_cast<int>(walk.x);
        y2 = static_cast<int>(walk.y);
        bool last = i == npt - 1;
        if (x1 != x2 || y1 != y2) {
            somethingDrawn = true;
            if (last && gc->capStyle == CapProjecting && (!closed || !firstIsForeground)) projectRight = true;
            int startIndex = dashIndex;
            WideDashSegment(drawable, gc, spanData, &dashOffset, &dashIndex, x1, y1, x2, y2, projectLeft, projectRight,
                            &leftFace, &rightFace, patternTotal);
            bool startIsForeground = (startIndex & 1) == 0;
            endIsForeground = ((dashIndex & 1) != 0) != (dashOffset != 0);
            if (doubleDash || startIsForeground) {
                CARD32 pixel = startIsForeground ? foreground : background;
                if (first || (!doubleDash && !previousEndedForeground)) {
                    if (first && closed) {
                        firstFace = leftFace;
                        firstIsForeground = startIsForeground;
                    } else if (gc->capStyle == CapRound) {
                        miLineArc(drawable, gc, pixel, spanData, &leftFace, nullptr, 0.0, 0.0, true);
                    }
                } else {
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
    }
    if (!somethingDrawn && (doubleDash || (dashIndex & 1) == 0)) {
        CARD32 pixel = (dashIndex & 1) ? background : foreground;
        int lw = gc->lineWidth;
        if (gc->capStyle == CapRound)
            miLineArc(drawable, gc, pixel, spanData, nullptr, nullptr, x2, y2, false);
        else if (gc->capStyle == CapProjecting)
            miFillRectPolyHelper(drawable, gc, pixel, spanData, x2 - (lw >> 1), y2 - (lw >> 1), lw, lw);
    }
    if (spanData) miCleanupSpanData(drawable, gc, spanData);
}

void miWideDashSegment(DrawablePtr drawable, GCPtr gc, SpanGroupPair* spanData, int* pDashOffset, int* pDashIndex,
                       int x1, int y1, int x2, int y2, bool projectLeft, bool projectRight, SegmentFace* leftFace,
                       SegmentFace* rightFace) {
    unsigned int patternTotal = 0;
    for (int i = 0; i < gc->dashCount; ++i) patternTotal += gc->dashes[i];
    WideDashSegment(drawable, gc, spanData, pDashOffset, pDashIndex, x1, y1, x2, y2, projectLeft, projectRight,
                    leftFace, rightFace, patternTotal);
}

namespace {

void WideDashSegment(DrawablePtr drawable, GCPtr gc, SpanGroupPair* spanData, int* pDashOffset, int* pDashIndex, int x1,
                     int y1, int x2, int y2, bool projectLeft, bool projectRight, SegmentFace* leftFace,
                     SegmentFace* rightFace, unsigned int patternTotal) {
    const unsigned char* dashes = gc->dashes;
    int dashCount = gc->dashCount;
    int dashIndex = *pDashIndex;
    if (dashIndex < 0 || dashIndex >= dashCount) dashIndex = 0;
    int dashRemain = dashes[dashIndex] - *pDashOffset;
    CARD32 foreground = gc->foreground, background = gc->background;
    bool onOff = gc->lineStyle == LineOnOffDash;
    int capStyle = gc->capStyle;
    int dx = x2 - x1, dy = y2 - y1;
    double l = gc->lineWidth / 2.0;
    double length, rdx, rdy;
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
    double k = l * length;
    double remaining = length;

    // The piece: c0 -> c1 along one side, c1 -> c2 across the far end,
    // c2 -> c3 back along the other side, c3 -> c0 across the near end;
    // corners relative to (x1, y1).
    EdgeSlope slopes[4] = {{dx, dy, k}, {-dy, dx, 0.0}, {-dx, -dy, k}, {dy, -dx, 0.0}};
    PrecisePoint c[4] = {{rdy, -rdx}, {rdy, -rdx}, {-rdy, rdx}, {-rdy, rdx}};
    if (projectLeft) {
        c[0].x -= rdx;
        c[0].y -= rdy;
        c[3].x -= rdx;
        c[3].y -= rdy;
        slopes[3].k = rdx * dx + rdy * dy;
    }
    double leftCentreX = x1, leftCentreY = y1;
    double rightCentreX = x1, rightCentreY = y1;
    SegmentFace startCap{}, endCap{};
    if (capStyle == CapRound) {
        startCap = SegmentFace{0, 0, dx, dy, x1, y1, 0};
        endCap = SegmentFace{0, 0, -dx, -dy, x1, y1, 0};
    }
    WideEdge lefts[4], rights[4];
    int nLeft, nRight, height;
    bool first = true;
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
        if (gc->translateToDrawable) {
            bounds.x1 -= drawable->x;
            bounds.x2 -= drawable->x;
            bounds.y1 -= drawable->y;
            bounds.y2 -= drawable->y;
        }
        if (bounds.Empty()) {
            visibleTo = -1.0;
        } else {
            const double ux = dx / length, uy = dy / length;
            double alongMin = 0, alongMax = 0, acrossMin = 0, acrossMax = 0;
            bool firstCorner = true;
            for (int64_t cx : {bounds.x1 - 1, bounds.x2 + 1})
                for (int64_t cy : {bounds.y1 - 1, bounds.y2 + 1}) {
                    double rx = static_cast<double>(cx - x1), ry = static_cast<double>(cy - y1);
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
            const double beyond = (onOff && capStyle != CapButt ? l : 0.0) + 2.0;
            if (acrossMax < -side || acrossMin > side) {
                visibleTo = -1.0;
            } else {
                visibleFrom = std::max(visibleFrom, alongMin - beyond);
                visibleTo = std::min(visibleTo, alongMax + beyond);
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
        while (remaining > dashRemain && invisible()) {
            skipped = true;
            remaining -= dashRemain;
            done += dashRemain;
            if (++dashIndex == dashCount) dashIndex = 0;
            dashRemain = dashes[dashIndex];
            if (patternTotal == 0) continue;
            const double total = patternTotal;
            const double allButLast = std::ceil(remaining / total) - 1.0;  // leave a step for the loop's last test
            const double patterns =
                static_cast<double>(done) > visibleTo
                    ? allButLast
                    : std::min(allButLast, std::floor((visibleFrom - static_cast<double>(done) - 1.0) / total));
            if (patterns >= 1.0) {
                remaining -= patterns * total;
                done += static_cast<int64_t>(patterns) * patternTotal;
            }
        }
        if (!skipped) return;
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
        first = false;
    };

    skipInvisible();
    while (remaining > dashRemain) {
        double stepX = static_cast<double>(int64_t{dashRemain} * dx) / length;
        double stepY = static_cast<double>(int64_t{dashRemain} * dy) / length;
        rightCentreX = leftCentreX + stepX;
        rightCentreY = leftCentreY + stepY;
        c[1].x += stepX;
        c[1].y += stepY;
        c[2].x += stepX;
        c[2].y += stepY;
        slopes[1].k = c[1].x * dx + c[1].y * dy;
        if (!onOff || (dashIndex & 1) == 0) {
            PrecisePoint saveRight = c[1], saveBottom = c[2];
            double saveK = slopes[1].k;
            if (onOff && capStyle == CapProjecting) {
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
        c[0] = c[1];
        c[3] = c[2];
        slopes[3].k = -slopes[1].k;
        first = false;
        skipInvisible();
    }

    // The last piece, its corners now relative to (x2, y2).
    if (!onOff || (dashIndex & 1) == 0) {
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
            slopes[3].k += static_cast<double>(dx) * dx + static_cast<double>(dy) * dy;
        }
        int y = miPolyBuildPoly(c, slopes, 4, x2, y2, lefts, rights, &nLeft, &nRight, &height);
        CARD32 pixel = (dashIndex & 1) ? background : foreground;
        miFillPolyHelper(drawable, gc, pixel, spanData, y, height, lefts, rights, nLeft, nRight);
        if (!first && onOff && capStyle == CapRound) {
            startCap.x = x2;
            startCap.y = y2;
            startCapFrom();
            miLineArc(drawable, gc, pixel, spanData, &startCap, nullptr, leftCentreX, leftCentreY, false);
        }
    }

    dashRemain = static_cast<int>(static_cast<double>(dashRemain) - remaining);
    if (dashRemain == 0) {
        if (++dashIndex == dashCount) dashIndex = 0;
        dashRemain = dashes[dashIndex];
    }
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
    rightFace->k = k;
    *pDashIndex = dashIndex;
    *pDashOffset = dashes[dashIndex] - dashRemain;
}

}  // namespace

void miMiter() {}
void miNotMiter() {}
