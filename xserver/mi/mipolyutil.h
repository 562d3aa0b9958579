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

#include "misc.h"

// A polygon vertex in absolute coordinates, within ±2^29 (see midrawutil.h).
struct MiPolyPoint {
    int64_t x, y;
};

// Walks one side down the rows with an exact remainder, so that it can also
// be placed on any row directly (rows above the drawable's reach are skipped
// without being walked). On row top + j, x = x1 + ceil(j dx / dy) and
// remainder = ceil(j dx / dy) dy - j dx, which lies in [0, dy).
struct PolygonEdgeWalker {
    // Stepped on every row.
    int64_t x;
    int64_t remainder;
    int64_t step;           // floor(dx / dy)
    int64_t stepRemainder;  // dx - step * dy, in [0, dy)
    int64_t dy;
    // The side itself, for placing the walker on a row.
    int64_t x1, dx, top;

    // A side from (x1, top) to (x1 + dx, top + dy), dy > 0, on its top row.
    void Start(int64_t sideX, int64_t sideTop, int64_t sideDx, int64_t sideDy) {
        x1 = sideX;
        top = sideTop;
        dx = sideDx;
        dy = sideDy;
        step = FloorDiv(dx, dy);
        stepRemainder = dx - step * dy;
        x = x1;
        remainder = 0;
    }
    // Places the walker on row y (at or below the side's top).
    void Seek(int64_t y) {
        int64_t j = y - top;
        int64_t q = -FloorDiv(-j * dx, dy);     // ceil(j dx / dy)
        x = x1 + q;
        remainder = q * dy - j * dx;
    }
    // One row down. Without a branch: the carry is as often taken as not.
    void Step() {
        x += step;
        remainder -= stepRemainder;
        int64_t carry = remainder >> 63;    // -1 when the remainder went negative
        x -= carry;
        remainder += dy & carry;
    }

    static constexpr int64_t FloorDiv(int64_t a, int64_t b) {
        int64_t q = a / b;
        return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
    }
};

// One non-horizontal side of a general polygon.
// The links and the walker's stepped fields come first: they are what every
// row touches.
struct PolygonEdge {
    PolygonEdge* next;          // in a bucket list or in the active edge list
    PolygonEdge* back;          // in the active edge list
    PolygonEdgeWalker walker;
    int64_t ymax;               // last scanline: the bottom y - 1
    PolygonEdge* nextWinding;   // in the winding list
    int clockwise;              // 1 when the side runs downwards in point order
};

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

// The edge table: the polygon's rows and the buckets, by ascending scanline.
struct ScanlineTable {
    int64_t ymax;
    int64_t ymin;
    ScanlineBucket scanlines;   // header; the first bucket is scanlines.next
};

// Builds the edge table of the polygon's sides and an empty active edge
// list. false after an allocation failure, with every block released.
[[nodiscard]] bool miCreateETandAET(int count, const MiPolyPoint* points, ScanlineTable* table,
                                    PolygonEdge* activeHeader, PolygonEdge* edges, ScanlineBucketBlock* firstBlock);
// Links the edge into the table at its top scanline; false when a new
// bucket block cannot be allocated.
[[nodiscard]] bool miInsertEdgeInET(ScanlineTable* table, PolygonEdge* edge, int64_t scanline,
                                    ScanlineBucketBlock** block, int* usedSlots);
// Merges a bucket's x-sorted edges into the active edge list.
void miloadAET(PolygonEdge* activeHeader, PolygonEdge* edges);
// Rebuilds the winding list: the active edges where the winding number
// leaves zero and where it comes back to zero, in x order.
void micomputeWAET(PolygonEdge* activeHeader);
// Re-sorts the active edge list by x (equal x keep their order); true when
// an edge moved.
bool miInsertionSort(PolygonEdge* activeHeader);
// Frees a chain of heap bucket blocks (none does nothing).
void miFreeStorage(ScanlineBucketBlock* block);

#endif
