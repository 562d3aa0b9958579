/*
 * Builds and maintains the edge lists of the polygon scan converter. miCreateETandAET turns the
 * vertices into edges bucketed by top row and empties the active list. The caller then merges each
 * row's bucket with miloadAET, restores x order with miInsertionSort once the edges have moved,
 * and for the winding rule relinks the span boundaries with micomputeWAET. Bucket blocks added on
 * the way are released with miFreeStorage.
 */
#include "mi/mipolyutil.h"

#include <limits>

#include "os.h"

bool miInsertEdgeInET(ScanlineTable* table, PolygonEdge* edge, int64_t scanline, ScanlineBucketBlock** block,
                      int* usedSlots) {
    // The first bucket whose scanline is not above the edge's top.
    ScanlineBucket* previous = &table->scanlines;
    ScanlineBucket* bucket = previous->next;
    while (bucket && bucket->scanline < scanline) {
        previous = bucket;
        bucket = bucket->next;
    }
    if (!bucket || bucket->scanline > scanline) {
        // usedSlots counts within the current block only. When the allocation fails, the table is
        // unchanged and the edge is not entered.
        if (*usedSlots >= kScanlineBucketsPerBlock) {
            auto* fresh = static_cast<ScanlineBucketBlock*>(Xalloc(sizeof(ScanlineBucketBlock)));
            if (!fresh) return false;
            fresh->next = nullptr;
            (*block)->next = fresh;
            *block = fresh;
            *usedSlots = 0;
        }
        ScanlineBucket* added = &(*block)->buckets[(*usedSlots)++];
        added->scanline = scanline;
        added->edges = nullptr;
        added->next = bucket;
        previous->next = added;
        bucket = added;
    }
    // Before the first edge whose x is not less: the newest of equal x first.
    PolygonEdge* before = nullptr;
    PolygonEdge* at = bucket->edges;
    while (at && at->walker.x < edge->walker.x) {
        before = at;
        at = at->next;
    }
    edge->next = at;
    if (before)
        before->next = edge;
    else
        bucket->edges = edge;
    return true;
}

bool miCreateETandAET(int count, const MiPolyPoint* points, ScanlineTable* table, PolygonEdge* activeHeader,
                      PolygonEdge* edges, ScanlineBucketBlock* firstBlock) {
    table->ymax = std::numeric_limits<int64_t>::min();
    table->ymin = std::numeric_limits<int64_t>::max();
    table->scanlines.next = nullptr;
    activeHeader->next = nullptr;
    activeHeader->back = nullptr;
    activeHeader->nextWinding = nullptr;
    // No edge sorts before the header.
    activeHeader->walker.x = std::numeric_limits<int64_t>::min();
    firstBlock->next = nullptr;
    if (count < 2) return true;

    ScanlineBucketBlock* block = firstBlock;
    int usedSlots = 0;
    const MiPolyPoint* previous = &points[count - 1];
    PolygonEdge* edge = edges;
    for (int i = 0; i < count; ++i) {
        const MiPolyPoint* current = &points[i];
        const MiPolyPoint* top;
        const MiPolyPoint* bottom;
        if (previous->y > current->y) {
            bottom = previous;
            top = current;
            edge->clockwise = 0;
        } else {
            bottom = current;
            top = previous;
            edge->clockwise = 1;
        }
        // Level edges bound no row and take no slot, so the next edge reuses this one.
        if (bottom->y != top->y) {
            // The bottom row is left out: from y 0 to 10 the edge covers rows 0 to 9, so an edge
            // continuing from that vertex does not overlap it.
            edge->ymax = bottom->y - 1;
            edge->walker.Start(top->x, top->y, bottom->x - top->x, bottom->y - top->y);
            edge->nextWinding = nullptr;
            edge->back = nullptr;
            if (!miInsertEdgeInET(table, edge, top->y, &block, &usedSlots)) {
                miFreeStorage(firstBlock->next);
                firstBlock->next = nullptr;
                return false;
            }
            // Testing previous alone is enough: the outline is closed, so a height where one edge
            // ends is also where a later one starts, level edges between them aside.
            if (previous->y > table->ymax) table->ymax = previous->y;
            if (previous->y < table->ymin) table->ymin = previous->y;
            ++edge;
        }
        previous = current;
    }
    return true;
}

// Both lists are sorted by x, so one pass merges them without going back. The edges' next links
// are overwritten, which uses the bucket's list up.
void miloadAET(PolygonEdge* activeHeader, PolygonEdge* edges) {
    PolygonEdge* previous = activeHeader;
    PolygonEdge* active = activeHeader->next;
    while (edges) {
        while (active && active->walker.x < edges->walker.x) {
            previous = active;
            active = active->next;
        }
        PolygonEdge* following = edges->next;
        edges->next = active;
        if (active) active->back = edges;
        edges->back = previous;
        previous->next = edges;
        previous = edges;
        edges = following;
    }
}

void micomputeWAET(PolygonEdge* activeHeader) {
    PolygonEdge* last = activeHeader;
    activeHeader->nextWinding = nullptr;
    bool inside = true;
    int winding = 0;
    for (PolygonEdge* edge = activeHeader->next; edge; edge = edge->next) {
        winding += edge->clockwise ? 1 : -1;
        // Only edges where the count leaves or returns to zero are linked: directions +1, +1, -1,
        // -1 count 1, 2, 1, 0, so the first and fourth bound one span.
        if ((inside && winding != 0) || (!inside && winding == 0)) {
            last->nextWinding = edge;
            last = edge;
            inside = !inside;
        }
    }
    last->nextWinding = nullptr;
}

// Equal x keeps its order, and the header's lowest possible x ends the backward search without a
// null test. For x 3, 7, 5 the 5 moves behind the 3 and the answer is true, so the winding links
// need rebuilding.
bool miInsertionSort(PolygonEdge* activeHeader) {
    bool changed = false;
    PolygonEdge* edge = activeHeader->next;
    while (edge) {
        PolygonEdge* following = edge->next;
        PolygonEdge* after = edge->back;
        while (after->walker.x > edge->walker.x) after = after->back;
        if (after != edge->back) {
            edge->back->next = edge->next;
            if (edge->next) edge->next->back = edge->back;
            edge->next = after->next;
            edge->back = after;
            after->next->back = edge;
            after->next = edge;
            changed = true;
        }
        edge = following;
    }
    return changed;
}

// Takes heap blocks only, so callers pass the first block's next link, not the block itself.
void miFreeStorage(ScanlineBucketBlock* block) {
    while (block) {
        ScanlineBucketBlock* following = block->next;
        Xfree(block);
        block = following;
    }
}
