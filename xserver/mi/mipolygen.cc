/*
 * Fills a polygon by scan conversion: an edge table holds the edges by top row, and an active list
 * ordered by x holds those crossing the current row. Each row merges in its new edges, turns pairs
 * of edges into spans, steps or drops the edges, and sorts the list again for the next row. Spans
 * collect in a batch that goes to FillSpans when full and once more at the end.
 */
#include "mi/mipolygen.h"

#include <algorithm>

#include "gcstruct.h"
#include "mi/midrawutil.h"

namespace {

constexpr int kSpanBatch = 200;

struct SpanBatch {
    DrawablePtr drawable;
    GCPtr gc;
    PointRecord points[kSpanBatch];
    int widths[kSpanBatch];
    int count = 0;

    void Add(int64_t x, int64_t y, int64_t width) {
        // A dropped span leaves count alone, so the next one overwrites its slot.
        if (!miNarrowSpan(x, y, width, &points[count], &widths[count])) return;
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
        // miInsertionSort follows the back links, so they must be mended here too.
        if (edge->next) edge->next->back = *previous;
        *removed = true;
        return edge->next;
    }
    edge->walker.Step();
    *previous = edge;
    return edge->next;
}

// Puts an edge into the active list at its place by x.
void InsertByX(PolygonEdge* header, PolygonEdge* edge) {
    PolygonEdge* previous = header;
    while (previous->next && previous->next->walker.x < edge->walker.x) previous = previous->next;
    edge->next = previous->next;
    edge->back = previous;
    if (previous->next) previous->next->back = edge;
    previous->next = edge;
}

}  // namespace

bool miFillGeneralPoly(DrawablePtr drawable, GCPtr gc, int count, const MiPolyPoint* points) {
    if (count < 3) return true;
    MiScratch<PolygonEdge, 64> edges;
    if (!edges.Reserve(static_cast<size_t>(count))) return false;
    ScanlineTable table;
    PolygonEdge active;
    ScanlineBucketBlock firstBlock;
    if (!miCreateETandAET(count, points, &table, &active, edges.data(), &firstBlock)) return false;

    SpanBatch batch{drawable, gc, {}, {}};
    bool winding = gc->fillRule == WindingRule;
    int64_t firstRow = std::max(table.ymin, kMiMinSpanCoordinate);
    // The end is exclusive: a polygon from row 0 to 10 fills rows 0 to 9. With level edges only,
    // ymin stays above ymax and no row runs.
    int64_t endRow = std::min(table.ymax, kMiMaxSpanCoordinate + 1);
    ScanlineBucket* bucket = table.scanlines.next;

    // Edges that start above the span range join the active list already
    // placed on its first row.
    while (bucket && bucket->scanline < firstRow) {
        for (PolygonEdge* edge = bucket->edges; edge;) {
            // InsertByX overwrites next, so the rest of the bucket is remembered first.
            PolygonEdge* following = edge->next;
            // With firstRow at -32768, an edge from -40000 to -35000 has ymax -35001 and is left
            // out.
            if (edge->ymax >= firstRow) {
                edge->walker.Seek(firstRow);
                InsertByX(&active, edge);
            }
            edge = following;
        }
        bucket = bucket->next;
    }
    if (winding) micomputeWAET(&active);

    for (int64_t y = firstRow; y < endRow; ++y) {
        if (bucket && bucket->scanline == y) {
            miloadAET(&active, bucket->edges);
            if (winding) micomputeWAET(&active);
            bucket = bucket->next;
        }
        bool removed = false;
        if (!winding) {
            PolygonEdge* previous = &active;
            PolygonEdge* edge = active.next;
            // Even-odd rule: edges 1 and 2 bound one span, 3 and 4 the next, and a pair is stepped
            // only after its span is made.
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
                    // Read before closing itself is stepped below; edges between the pair were
                    // stepped by the inner loop without making spans.
                    opening = closing->nextWinding;
                    if (!edge) break;
                }
                edge = Evaluate(edge, &previous, y, &removed);
            }
            // An edge that moved or left makes the winding list stale.
            if (miInsertionSort(&active) || removed) micomputeWAET(&active);
        }
    }
    batch.Flush();
    // The first block lives on the stack; only the blocks chained behind it came from the heap.
    miFreeStorage(firstBlock.next);
    return true;
}
