// Helpers the wide-line units share: the ceiling and floor of a
// coordinate, the foreground of one piece drawn at once, the span arrays
// of a gathered piece and its hand-over to a span group, the rows and
// columns that drawing can change, and the stepping of integer edges.
// Only the wide-line units include it.
#ifndef QZ_XSERVER_MI_WIDE_LINE_HELPERS_H
#define QZ_XSERVER_MI_WIDE_LINE_HELPERS_H

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "dix/graphics_contexts.h"
#include "graphics_context_records.h"
#include "mi/clip_cover.h"
#include "mi/drawing_helpers.h"
#include "mi/spans.h"
#include "mi/wide_lines.h"
#include "operating_system.h"

// The smallest integer not below v: the truncated value when that equals v
// or v is negative, else one more. Values are kept far inside the 64-bit
// range first, so the conversion is always defined.
inline int64_t Ceiling(double v) {
    constexpr double kLimit = 4.0e18;
    if (!(v > -kLimit)) v = -kLimit;  // also catches NaN
    if (v > kLimit) v = kLimit;
    auto t = static_cast<int64_t>(v);
    if (static_cast<double>(t) == v || v < 0) return t;
    return t + 1;
}

inline int64_t Floor(double v) {
    constexpr double kLimit = 4.0e18;
    if (!(v > -kLimit)) v = -kLimit;
    if (v > kLimit) v = kLimit;
    return static_cast<int64_t>(std::floor(v));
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
inline void AppendPiece(GCPtr gc, CARD32 pixel, SpanGroupPair* spanData, PieceSpans* spans, int count) {
    SpanList list{count, spans->points, spans->widths};
    spans->points = nullptr;
    spans->widths = nullptr;
    if (pixel == gc->foreground)
        miAppendSpans(&spanData->foreground, gc->lineStyle == LineDoubleDash ? &spanData->background : nullptr, &list);
    else
        miAppendSpans(&spanData->background, &spanData->foreground, &list);
}

// The span arrays of one piece: blocks a span group will own when the
// piece is gathered (a SpanGroupPair given), else scratch room for drawing
// it at once. Finish draws or gathers the first n spans.
class PieceArrays {
public:
    [[nodiscard]] bool Reserve(const SpanGroupPair* spanData, size_t room) {
        if (spanData) {
            if (!gathered_.Allocate(room)) return false;
            points = gathered_.points;
            widths = gathered_.widths;
        } else {
            if (!scratch_.Reserve(room)) return false;
            points = scratch_.points.data();
            widths = scratch_.widths.data();
        }
        return true;
    }
    void Finish(DrawablePtr drawable, GCPtr gc, CARD32 pixel, SpanGroupPair* spanData, int n) {
        if (spanData) {
            AppendPiece(gc, pixel, spanData, &gathered_, n);
        } else {
            miOfferCoverSpans(drawable, gc, n, points, widths);
            ForegroundScope foreground(drawable, gc, pixel);
            gc->ops->FillSpans(drawable, gc, n, points, widths, TRUE);
        }
    }

    DDXPointPtr points = nullptr;
    int* widths = nullptr;

private:
    MiSpanScratch<256> scratch_;
    PieceSpans gathered_;
};

// The rows a piece covers, limited to those a span list can name.
struct RowRange {
    int64_t first;
    int64_t end;
    size_t count() const { return end > first ? static_cast<size_t>(end - first) : 0; }
};

// The box outside which drawing changes nothing (mi/drawing_helpers.h).
using SpanBounds = MiSpanBounds;
inline SpanBounds DrawingBounds(DrawablePtr drawable, GCPtr gc) {
    return miSpanBounds(drawable, gc);
}

// Writes the part of the span [x, x + width) of row y inside the bounds;
// false when nothing of it is inside.
inline bool ClippedSpan(const SpanBounds& bounds, int64_t x, int64_t y, int64_t width, PointRecord* point,
                        int* outWidth) {
    if (y < bounds.y1 || y >= bounds.y2 || width <= 0) return false;
    int64_t end = std::min(x + width, bounds.x2);
    x = std::max(x, bounds.x1);
    if (end <= x) return false;
    return miNarrowSpan(x, y, end - x, point, outWidth);
}

// An edge position in int range: one that far out lies off every drawable
// on the same side, so saturating keeps its spans' clipping unchanged.
inline int SaturatedX(int64_t x) {
    return static_cast<int>(std::clamp<int64_t>(x, INT32_MIN, INT32_MAX));
}

// One row down. Without a branch: the extra step is as often due as not.
inline void StepEdge(WideEdge* edge) {
    edge->e += edge->dx;
    int due = -(edge->e > 0);  // all bits set when the extra step is due
    edge->x = SaturatedX(int64_t{edge->x} + edge->stepx + (edge->signdx & due));
    edge->e -= edge->dy & due;
}

// The edge after `rows` steps, without walking them.
inline void AdvanceEdge(WideEdge* edge, int64_t rows) {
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

// Whether a polygon whose edges start on row `top` lies, on the rows that
// can change, wholly left or right of the clip's extents. An edge is
// straight, so its extreme columns over a run of rows are those of the
// run's first and last rows.
inline bool MissesColumns(const SpanBounds& bounds, RowRange rows, int64_t top, int64_t xoff, const WideEdge* left,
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

#endif
