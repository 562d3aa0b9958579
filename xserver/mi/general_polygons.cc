#include "mi/general_polygons.h"

#include <algorithm>

#include "gcstruct.h"
#include "mi/drawing_helpers.h"

namespace {

constexpr int kSpanBatch = 200;
// Tables of more edges than a core's first cache holds (512 edges, 32 KiB)
// have their active edges laid out again in list order every few rows.
constexpr size_t kRelayoutEdges = 512;
constexpr int64_t kRelayoutRows = 8;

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

// Moves the active edges, in list order, into the other of two arrays and
// relinks them there (each array holds as many edges as the table, so all
// fit). The walks of a row chase the list; as sides cross, list order
// drifts from the order in memory and every step becomes a cache miss.
// Laid out again in list order, the next rows' walks run through memory
// in order. The winding links are not kept: the caller recomputes them.
void LayOutInListOrder(PolygonEdge* header, PolygonEdge* into) {
    PolygonEdge* previous = header;
    for (PolygonEdge* edge = header->next; edge; edge = edge->next) {
        *into = *edge;
        into->back = previous;
        previous->next = into;
        previous = into++;
    }
    previous->next = nullptr;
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
    // Two arrays the active edges are laid out in by turns; none when they
    // cannot be had (the rows are then walked where the edges lie).
    MiScratch<PolygonEdge, 1> layout;
    const size_t kept = table.kept;
    const bool relayout = kept > kRelayoutEdges && layout.Reserve(2 * kept);
    int turn = 0;
    const int64_t firstRow = table.ymin;
    const int64_t endRow = std::min(table.ymax, clipEnd);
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
        if (relayout && (y - firstRow) % kRelayoutRows == 0) {
            LayOutInListOrder(&active, layout.data() + kept * (turn ^= 1));
            stale = true;  // the winding links name the old places
        }
        if (winding && stale) micomputeWAET(&active);
    }
    batch.Flush();
    miFreeStorage(firstBlock.next);
    return true;
}
