// Y-x banded regions: a bounding box and an optional box list.
#ifndef QZ_INCLUDES_REGION_RECORDS_H
#define QZ_INCLUDES_REGION_RECORDS_H

#include "basic_types.h"

// A rectangle with exclusive right and bottom edges.
struct BoxRecord {
    short x1, y1, x2, y2;
};

// Capacity and count of a region's boxes; the boxes follow the header in
// the same allocation, sorted in y-x bands. A block of capacity 0 is the
// shared empty marker and is never freed.
struct RegionData {
    long size;
    long numRects;
    BoxRecord* rects() { return reinterpret_cast<BoxRecord*>(this + 1); }
    const BoxRecord* rects() const { return reinterpret_cast<const BoxRecord*>(this + 1); }
};
static_assert(sizeof(RegionData) % alignof(BoxRecord) == 0, "boxes follow the header");

// A region: its extents and its data. No data means the single box of the
// extents; the shared miEmptyData marker means empty.
struct RegionRecord {
    BoxRecord extents;
    RegionData* data;
};

extern RegionData miEmptyData;
extern const BoxRecord miEmptyBox;

// Number of boxes: the block's count, or 1 for the single-rectangle form.
inline long RegionNumRects(const RegionRecord* region) {
    return region->data ? region->data->numRects : 1;
}
// The box list: the block's boxes, or the extents box alone.
inline BoxRecord* RegionRects(RegionRecord* region) {
    return region->data ? region->data->rects() : &region->extents;
}
inline const BoxRecord* RegionRects(const RegionRecord* region) {
    return region->data ? region->data->rects() : &region->extents;
}
// True for an empty region (a block holding no box).
inline bool RegionNil(const RegionRecord* region) {
    return region->data && region->data->numRects == 0;
}

#endif
