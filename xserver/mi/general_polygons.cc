#include "mi/general_polygons.h"

#include <algorithm>

#include "graphics_context_records.h"
#include "mi/drawing_helpers.h"

namespace {

constexpr int kSpanBatch = 200;
// Polygons of more sides than this have their rows scanned by the column
// sweep below; fewer are walked in the active list's x order.
constexpr size_t kSweepSides = 512;

// Spans cut to the clip's columns; a span with nothing left is dropped.
struct SpanBatch {
    DrawablePtr drawable;
    GCPtr gc;
    MiSpanBounds bounds;
    PointRecord points[kSpanBatch];
    int widths[kSpanBatch];
    int count = 0;

    void Add(int64_t x, int64_t y, int64_t width) {
        if (!miCutSpanToColumns(bounds, x, y, width, &points[count], &widths[count])) return;
        if (++count == kSpanBatch) Flush();
    }
    void Flush() {
        gc->ops->FillSpans(drawable, gc, count, points, widths, TRUE);
        count = 0;
    }
};

// Steps an active edge to the next row, or removes it after its last
// scanline; answers the edge that follows it.
PolygonEdge* Evaluate(PolygonEdge* edge, PolygonEdge** previous, int64_t y, bool* removed) {
    if (edge->ymax == y) {
        (*previous)->next = edge->next;
        if (edge->next) edge->next->back = *previous;
        *removed = true;
        return edge->next;
    }
    edge->walker.Step();
    *previous = edge;
    return edge->next;
}

// An active side of the column sweep: its walker's stepped part, its last
// row and its winding.
struct SweepEdge {
    int32_t x, remainder, step, stepRemainder, dy;
    int32_t ymax;
    int32_t winding;  // +1 when the side runs downwards in point order, else -1

    void Step() {
        x += step;
        remainder -= stepRemainder;
        const int32_t carry = remainder >> 31;
        x -= carry;
        remainder += dy & carry;
    }
};

// Scans the rows of a polygon of many sides, each in time proportional to
// the sides crossing it plus the clip's width, with no sort: each row's
// crossings are counted by the clip column they fall in (those left of
// the clip in one count, those right of it not at all), and one sweep
// over the columns adds them up. A pixel is inside when the crossings at
// or left of its column number an odd count (EvenOddRule) or have a
// winding sum other than 0 (WindingRule): exactly the pixels the pairs of
// the x-sorted active list give. false when the room cannot be had.
bool SweepRows(const ScanlineTable& table, int64_t endRow, bool winding, SpanBatch* batch) {
    const MiSpanBounds& bounds = batch->bounds;
    const int64_t columns = bounds.x2 > bounds.x1 ? bounds.x2 - bounds.x1 : 0;
    MiScratch<SweepEdge, 1> active;
    MiScratch<int32_t, 1> counts;  // [0]: left of the clip; [1 + c]: clip column c
    if (!active.Reserve(table.kept) || !counts.Reserve(static_cast<size_t>(columns) + 1)) return false;
    int32_t* count = counts.data();
    std::fill(count, count + columns + 1, 0);
    SweepEdge* edges = active.data();
    size_t live = 0;
    const ScanlineBucket* bucket = table.scanlines.next;
    for (int64_t y = table.ymin; y < endRow; ++y) {
        if (bucket && bucket->scanline == y) {
            for (const PolygonEdge* e = bucket->edges; e; e = e->next)
                edges[live++] =
                    SweepEdge{e->walker.x, e->walker.remainder,  e->walker.step, e->walker.stepRemainder, e->walker.dy,
                              e->ymax,     e->clockwise ? 1 : -1};
            bucket = bucket->next;
        }
        for (size_t i = 0; i < live;) {
            SweepEdge& e = edges[i];
            const int64_t column = int64_t{e.x} - bounds.x1;
            if (column < columns) count[column < 0 ? 0 : column + 1] += winding ? e.winding : 1;
            if (e.ymax == y) {
                e = edges[--live];
                continue;
            }
            e.Step();
            ++i;
        }
        int32_t sum = count[0];
        count[0] = 0;
        bool inside = winding ? sum != 0 : (sum & 1) != 0;
        int64_t start = bounds.x1;
        for (int64_t c = 0; c < columns; ++c) {
            if (const int32_t here = count[c + 1]) {
                count[c + 1] = 0;
                sum += here;
                const bool now = winding ? sum != 0 : (sum & 1) != 0;
                if (now != inside) {
                    if (inside) batch->Add(start, y, bounds.x1 + c - start);
                    start = bounds.x1 + c;
                    inside = now;
                }
            }
        }
        if (inside) batch->Add(start, y, bounds.x2 - start);
    }
    return true;
}

}  // namespace

bool miFillGeneralPoly(DrawablePtr drawable, GCPtr gc, int count, const MiPolyPoint* points) {
    if (count < 3) return true;
    MiScratch<PolygonEdge, 64> edges;
    if (!edges.Reserve(static_cast<size_t>(count))) return false;
    // Only the clip's rows are scanned: sides above them enter the table
    // already placed on its first row, and rows below are never reached.
    const MiSpanBounds bounds = miSpanBounds(drawable, gc);
    const int64_t clipEnd = bounds.Empty() ? bounds.y1 : bounds.y2;
    ScanlineTable table;
    PolygonEdge active;
    ScanlineBucketBlock firstBlock;
    if (!miCreateETandAET(count, points, &table, &active, edges.data(), &firstBlock, bounds.y1, clipEnd)) return false;

    SpanBatch batch{drawable, gc, bounds, {}, {}};
    bool winding = gc->fillRule == WindingRule;
    const int64_t firstRow = table.ymin;
    const int64_t endRow = std::min(table.ymax, clipEnd);
    if (table.kept > kSweepSides) {
        const bool swept = SweepRows(table, endRow, winding, &batch);
        batch.Flush();
        miFreeStorage(firstBlock.next);
        return swept;
    }
    ScanlineBucket* bucket = table.scanlines.next;

    for (int64_t y = firstRow; y < endRow; ++y) {
        if (bucket && bucket->scanline == y) {
            miloadAET(&active, bucket->edges);
            if (winding) micomputeWAET(&active);
            bucket = bucket->next;
        }
        bool removed = false;
        bool stale = false;
        if (!winding) {
            PolygonEdge* previous = &active;
            PolygonEdge* edge = active.next;
            while (edge && edge->next) {
                batch.Add(edge->walker.x, y, edge->next->walker.x - edge->walker.x);
                edge = Evaluate(edge, &previous, y, &removed);
                edge = Evaluate(edge, &previous, y, &removed);
            }
            miInsertionSort(&active);
        } else {
            PolygonEdge* previous = &active;
            PolygonEdge* edge = active.next;
            PolygonEdge* opening = active.next;
            while (edge) {
                if (edge == opening) {
                    PolygonEdge* closing = opening->nextWinding;
                    if (!closing) break;
                    batch.Add(edge->walker.x, y, closing->walker.x - edge->walker.x);
                    while (edge && edge != closing) edge = Evaluate(edge, &previous, y, &removed);
                    opening = closing->nextWinding;
                    if (!edge) break;
                }
                edge = Evaluate(edge, &previous, y, &removed);
            }
            // An edge that moved or left makes the winding list stale.
            stale = miInsertionSort(&active) || removed;
        }
        if (winding && stale) micomputeWAET(&active);
    }
    batch.Flush();
    miFreeStorage(firstBlock.next);
    return true;
}
