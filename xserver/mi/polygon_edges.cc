#include "mi/polygon_edges.h"

#include <algorithm>
#include <limits>

#include "operating_system.h"

bool miInsertEdgeInET(ScanlineTable* table, PolygonEdge* edge, int64_t scanline, ScanlineBucketBlock** block,
                      int* usedSlots) {
    // The first bucket whose scanline is not above the edge's top, searched
    // from the one found last when that is not below it.
    ScanlineBucket* previous = &table->scanlines;
    ScanlineBucket* bucket;
    if (table->last && table->last->scanline == scanline) {
        bucket = table->last;
    } else {
        if (table->last && table->last->scanline < scanline) previous = table->last;
        bucket = previous->next;
        while (bucket && bucket->scanline < scanline) {
            previous = bucket;
            bucket = bucket->next;
        }
    }
    if (!bucket || bucket->scanline > scanline) {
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
    table->last = bucket;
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
                      PolygonEdge* edges, ScanlineBucketBlock* firstBlock, int64_t firstRow, int64_t endRow) {
    table->ymax = std::numeric_limits<int64_t>::min();
    table->ymin = std::numeric_limits<int64_t>::max();
    table->scanlines.next = nullptr;
    table->last = nullptr;
    table->kept = 0;
    activeHeader->next = nullptr;
    activeHeader->back = nullptr;
    activeHeader->nextWinding = nullptr;
    // No edge sorts before the header.
    activeHeader->walker.x = std::numeric_limits<int32_t>::min();
    firstBlock->next = nullptr;
    if (count < 2) return true;

    // The sides that cross the rows, each placed on its first row there.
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
        if (bottom->y != top->y && bottom->y > firstRow && top->y < endRow) {
            edge->ymax = static_cast<int32_t>(bottom->y - 1);
            edge->walker.Start(top->x, top->y, bottom->x - top->x, bottom->y - top->y);
            if (top->y < firstRow) edge->walker.Seek(firstRow);
            edge->nextWinding = nullptr;
            edge->back = nullptr;
            if (bottom->y > table->ymax) table->ymax = bottom->y;
            ++edge;
        }
        previous = current;
    }

    // By the scanline each is filed at, then by x; each scanline's edges are
    // filed from the largest x down, so every one goes to the front of its
    // bucket and the bucket list is only ever extended at its end.
    const size_t kept = static_cast<size_t>(edge - edges);
    table->kept = kept;
    auto fileRow = [firstRow](const PolygonEdge& e) { return std::max<int64_t>(e.walker.top, firstRow); };
    std::sort(edges, edges + kept, [&fileRow](const PolygonEdge& a, const PolygonEdge& b) {
        const int64_t ra = fileRow(a), rb = fileRow(b);
        return ra != rb ? ra < rb : a.walker.x < b.walker.x;
    });
    ScanlineBucketBlock* block = firstBlock;
    int usedSlots = 0;
    for (size_t i = 0; i < kept;) {
        const int64_t scanline = fileRow(edges[i]);
        size_t end = i;
        while (end < kept && fileRow(edges[end]) == scanline) ++end;
        for (size_t k = end; k-- > i;) {
            if (!miInsertEdgeInET(table, &edges[k], scanline, &block, &usedSlots)) {
                miFreeStorage(firstBlock->next);
                firstBlock->next = nullptr;
                return false;
            }
        }
        if (scanline < table->ymin) table->ymin = scanline;
        i = end;
    }
    return true;
}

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
        if ((inside && winding != 0) || (!inside && winding == 0)) {
            last->nextWinding = edge;
            last = edge;
            inside = !inside;
        }
    }
    last->nextWinding = nullptr;
}

namespace {

// Merges two lists sorted by x (linked by next); of equal x, first's edges
// come first.
PolygonEdge* MergeByX(PolygonEdge* first, PolygonEdge* second) {
    PolygonEdge* merged = nullptr;
    PolygonEdge** link = &merged;
    while (first && second) {
        if (second->walker.x < first->walker.x) {
            *link = second;
            link = &second->next;
            second = second->next;
        } else {
            *link = first;
            link = &first->next;
            first = first->next;
        }
    }
    *link = first ? first : second;
    return merged;
}

// A stable bottom-up merge sort of the active list, for rows where the
// edges crossed too often for insertion: slot i holds a sorted run of 2^i
// edges taken earlier than those of the slots below it.
void MergeSortByX(PolygonEdge* activeHeader) {
    PolygonEdge* runs[64] = {};
    for (PolygonEdge* edge = activeHeader->next; edge;) {
        PolygonEdge* following = edge->next;
        edge->next = nullptr;
        PolygonEdge* carry = edge;
        int i = 0;
        for (; runs[i]; ++i) {
            carry = MergeByX(runs[i], carry);
            runs[i] = nullptr;
        }
        runs[i] = carry;
        edge = following;
    }
    PolygonEdge* sorted = nullptr;
    for (PolygonEdge* run : runs)
        if (run) sorted = sorted ? MergeByX(run, sorted) : run;
    activeHeader->next = sorted;
    PolygonEdge* previous = activeHeader;
    for (PolygonEdge* edge = sorted; edge; edge = edge->next) {
        edge->back = previous;
        previous = edge;
    }
}

}  // namespace

bool miInsertionSort(PolygonEdge* activeHeader) {
    bool changed = false;
    // Steps back past other edges allowed so far: a few per edge.
    int64_t budget = 64;
    PolygonEdge* edge = activeHeader->next;
    while (edge) {
        PolygonEdge* following = edge->next;
        PolygonEdge* after = edge->back;
        budget += 4;
        while (after->walker.x > edge->walker.x) {
            after = after->back;
            --budget;
        }
        if (after != edge->back) {
            edge->back->next = edge->next;
            if (edge->next) edge->next->back = edge->back;
            edge->next = after->next;
            edge->back = after;
            after->next->back = edge;
            after->next = edge;
            changed = true;
            if (budget < 0) {
                // The order changed wholesale: the sorted front and the rest
                // are sorted at once, equal x still in their order.
                MergeSortByX(activeHeader);
                return true;
            }
        }
        edge = following;
    }
    return changed;
}

void miFreeStorage(ScanlineBucketBlock* block) {
    while (block) {
        ScanlineBucketBlock* following = block->next;
        Xfree(block);
        block = following;
    }
}
