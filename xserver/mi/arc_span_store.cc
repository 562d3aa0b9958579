// The span store of wide arcs, which merges overlapping pieces so each pixel
// is drawn once, and the area a drawing can change.
#include "mi/arc_span_store.h"

#include <algorithm>
#include <cstring>

#include "graphics_context_records.h"
#include "mi/clip_cover.h"
#include "mi/drawing_helpers.h"
#include "mi/gc_procedures.h"
#include "operating_system.h"
#include "region_records.h"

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

// ---- Span store ---------------------------------------------------------------

namespace {

constexpr ArcClipBox kEverywhere{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};

// The area of the segment being rasterised: spans outside it are dropped
// as they arrive, so the store holds only what can be seen.
ArcClipBox segmentClip = kEverywhere;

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

SegmentArea::SegmentArea(const ArcClipBox& box) : saved_(segmentClip) {
    segmentClip = box;
}

SegmentArea::~SegmentArea() {
    segmentClip = saved_;
}

const ArcClipBox& currentSegmentArea() {
    return segmentClip;
}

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
        // Once the request covered the clip, the store is emptied unseen.
        if (n && !miCovered(drawable, gc)) {
            miOfferCoverSpans(drawable, gc, n, points, widths);
            gc->ops->FillSpans(drawable, gc, n, points, widths, 1);
        }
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
