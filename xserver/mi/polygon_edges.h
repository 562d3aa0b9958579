// The edge walker both polygon scan converters share, and the edge table
// and active edge list of the general converter.
//
// Pixel rule of both converters: the pixel whose centre is (x, y) is filled
// when y lies in [ymin, ymax) of the polygon and X_left(y) <= x < X_right(y),
// X being the exact crossing of a side with row y. On the side from (x1, y1)
// to (x2, y2), y2 > y1, the crossing of row y1 + j is x1 + ceil(j (x2 - x1) /
// (y2 - y1)).
#ifndef QZ_MI_MIPOLYUTIL_H
#define QZ_MI_MIPOLYUTIL_H

#include <cstdint>

#include "basic_types.h"

// A polygon vertex in absolute coordinates, within ±2^29 (see mi/drawing_helpers.h).
struct MiPolyPoint {
    int64_t x, y;
};

// Walks one side down the rows with an exact remainder, so that it can also
// be placed on any row directly (rows above what can be seen are skipped
// without being walked). On row top + j, x = x1 + ceil(j dx / dy) and
// remainder = ceil(j dx / dy) dy - j dx, which lies in [0, dy).
// Coordinates lie within ±2^29, so every stepped value, sum and difference
// fits 32 bits; placing forms its product in 64. Small, so that an active
// edge is one cache line: a row's walk over many edges is bound by memory.
struct PolygonEdgeWalker {
    // Stepped on every row.
    int32_t x;
    int32_t remainder;
    int32_t step;           // floor(dx / dy)
    int32_t stepRemainder;  // dx - step * dy, in [0, dy)
    int32_t dy;
    // The side itself, for placing the walker on a row.
    int32_t x1, dx, top;

    // A side from (x1, top) to (x1 + dx, top + dy), dy > 0, on its top row.
    void Start(int64_t sideX, int64_t sideTop, int64_t sideDx, int64_t sideDy) {
        x1 = static_cast<int32_t>(sideX);
        top = static_cast<int32_t>(sideTop);
        dx = static_cast<int32_t>(sideDx);
        dy = static_cast<int32_t>(sideDy);
        const int64_t q = FloorDiv(sideDx, sideDy);
        step = static_cast<int32_t>(q);
        stepRemainder = static_cast<int32_t>(sideDx - q * sideDy);
        x = x1;
        remainder = 0;
    }
    // Places the walker on row y (at or below the side's top).
    void Seek(int64_t y) {
        const int64_t j = y - top;
        const int64_t q = -FloorDiv(-j * dx, dy);  // ceil(j dx / dy)
        x = static_cast<int32_t>(x1 + q);
        remainder = static_cast<int32_t>(q * dy - j * dx);
    }
    // One row down. Without a branch: the carry is as often taken as not.
    void Step() {
        x += step;
        remainder -= stepRemainder;
        const int32_t carry = remainder >> 31;  // -1 when the remainder went negative
        x -= carry;
        remainder += dy & carry;
    }

    static constexpr int64_t FloorDiv(int64_t a, int64_t b) {
        int64_t q = a / b;
        return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
    }
};

// One non-horizontal side of a general polygon: 64 bytes, the links and
// the walker first, as every row touches them.
struct PolygonEdge {
    PolygonEdge* next;  // in a bucket list or in the active edge list
    PolygonEdge* back;  // in the active edge list
    PolygonEdgeWalker walker;
    PolygonEdge* nextWinding;  // in the winding list
    int32_t ymax;              // last scanline: the bottom y - 1
    int32_t clockwise;         // 1 when the side runs downwards in point order
};
static_assert(sizeof(PolygonEdge) == 64, "an active edge is one cache line");

// The edges whose top is on one scanline, sorted by x.
struct ScanlineBucket {
    int64_t scanline;
    PolygonEdge* edges;
    ScanlineBucket* next;
};

// Buckets come in blocks of 25: the first lives on the caller's stack, the
// others from Xalloc.
constexpr int kScanlineBucketsPerBlock = 25;
struct ScanlineBucketBlock {
    ScanlineBucket buckets[kScanlineBucketsPerBlock];
    ScanlineBucketBlock* next;
};

// The edge table: the rows that hold edges and the buckets, by ascending
// scanline.
struct ScanlineTable {
    int64_t ymax;              // the largest bottom (exclusive) of an edge
    int64_t ymin;              // the first bucket's scanline
    ScanlineBucket scanlines;  // header; the first bucket is scanlines.next
    ScanlineBucket* last;      // the bucket found last, where the next search starts
    size_t kept;               // the edges filed
};

// Builds the edge table of the polygon's sides for the rows firstRow to
// endRow - 1 (the rows that can be seen) and an empty active edge list.
// Only sides that cross those rows are kept, packed at the front of edges;
// a side that starts above firstRow is placed on firstRow and filed there,
// so rows above and below are never walked. The kept sides are sorted by
// scanline and x, so that filing each costs the same however many there
// are. false after an allocation failure, with every block released.
[[nodiscard]] bool miCreateETandAET(int count, const MiPolyPoint* points, ScanlineTable* table,
                                    PolygonEdge* activeHeader, PolygonEdge* edges, ScanlineBucketBlock* firstBlock,
                                    int64_t firstRow, int64_t endRow);
// Links the edge into the table at the scanline, before the first edge of
// that bucket whose x is not less than its own; false when a new bucket
// block cannot be allocated. The search starts at the bucket found last
// when that one is not below the scanline, so edges given by ascending
// scanline are filed at once.
[[nodiscard]] bool miInsertEdgeInET(ScanlineTable* table, PolygonEdge* edge, int64_t scanline,
                                    ScanlineBucketBlock** block, int* usedSlots);
// Merges a bucket's x-sorted edges into the active edge list.
void miloadAET(PolygonEdge* activeHeader, PolygonEdge* edges);
// Rebuilds the winding list: the active edges where the winding number
// leaves zero and where it comes back to zero, in x order.
void micomputeWAET(PolygonEdge* activeHeader);
// Re-sorts the active edge list by x (equal x keep their order); true when
// an edge moved. Linear when the order barely changed (each edge moves
// back past the few it crossed); when the edges crossed more than a few
// times their number, the list is merge sorted instead, so no row costs
// more than n log n.
bool miInsertionSort(PolygonEdge* activeHeader);
// Frees a chain of heap bucket blocks (none does nothing).
void miFreeStorage(ScanlineBucketBlock* block);

#endif
