// Y-x banded regions: a bounding box and an optional box list.
#ifndef QZ_INCLUDES_REGIONSTR_H
#define QZ_INCLUDES_REGIONSTR_H

#include "misc.h"

// A rectangle with exclusive right and bottom edges.
struct BoxRecord {
    short x1, y1, x2, y2;
};

// Capacity and count of a region's boxes; the boxes follow the header in
// the same allocation, sorted in y-x bands.
struct RegionData {
    long size;
    long numRects;
    BoxRecord* rects() { return reinterpret_cast<BoxRecord*>(this + 1); }
    const BoxRecord* rects() const { return reinterpret_cast<const BoxRecord*>(this + 1); }
};

// A region: its extents and its data. No data means the single box of the
// extents; the shared miEmptyData marker means empty.
struct RegionRecord {
    BoxRecord extents;
    RegionData* data;
};

extern RegionData miEmptyData;

#endif
