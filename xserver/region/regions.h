// Region arithmetic on y-x banded box lists, regions built from rectangle
// lists, and span clipping.
//
// Every operation leaves its result in canonical form: boxes grouped in
// bands of equal y1 and y2, bands in increasing y and never overlapping,
// boxes of a band sorted by x and never touching, vertically touching bands
// with equal boxes coalesced, extents the exact bounding box, an empty
// region holding the shared miEmptyData marker and a single box held
// without a block. Canonical form follows from the pixel set, so two
// regions cover the same pixels exactly when their box lists are equal.
//
// Failure: an operation that cannot get memory leaves its destination a
// valid empty region and returns FALSE; the other operands are untouched.
// Request handlers answer BadAlloc when they see FALSE.
#ifndef QZ_MI_MIREGION_H
#define QZ_MI_MIREGION_H

#include <cstddef>
#include "basic_types.h"
#include "region_records.h"
#include "pixmap_records.h"

// Results of miRectIn.
enum { RectOutside = 0, RectInside = 1, RectPartial = 2 };

// Rectangle orderings of miRectsToRegion (the clip kinds of rectangle lists).
enum { CT_UNSORTED = 6, CT_YSORTED = 10, CT_YXSORTED = 14, CT_YXBANDED = 18 };

// A new region: the box when it is non-degenerate, else empty. With no box
// and a size hint above 1, an empty region with room for that many boxes
// (the shared marker when the room cannot be had). Null when the record
// cannot be allocated.
[[nodiscard]] RegionPtr miRegionCreate(BoxPtr box, int size);
// The same on a caller's record; nothing is released first.
void miRegionInit(RegionPtr region, BoxPtr box, int size);
// Releases the box block and the record; null does nothing.
void miRegionDestroy(RegionPtr region);
// Releases the box block; the record stays with the caller.
void miRegionUninit(RegionPtr region);

[[nodiscard]] Bool miRegionCopy(RegionPtr dst, RegionPtr src);
// dst = reg1 ∩ reg2; any operand may be the destination.
[[nodiscard]] Bool miIntersect(RegionPtr dst, RegionPtr reg1, RegionPtr reg2);
// dst = reg1 ∪ reg2.
[[nodiscard]] Bool miUnion(RegionPtr dst, RegionPtr reg1, RegionPtr reg2);
// dst = minuend − subtrahend.
[[nodiscard]] Bool miSubtract(RegionPtr dst, RegionPtr minuend, RegionPtr subtrahend);
// dst = box − region.
[[nodiscard]] Bool miInverse(RegionPtr dst, RegionPtr region, BoxPtr box);
// The region becomes the box (empty for a degenerate box).
void miRegionReset(RegionPtr region, BoxPtr box);
// Moves the region by (dx, dy); what leaves -32767..32767 is cut off.
void miTranslateRegion(RegionPtr region, int dx, int dy);
// RectOutside, RectInside or RectPartial; a degenerate box is outside.
int miRectIn(RegionPtr region, BoxPtr box);
// TRUE, with the containing box written to *box when box is not null, when
// (x, y) lies in the region.
Bool miPointInRegion(RegionPtr region, int x, int y, BoxPtr box);
Bool miRegionNotEmpty(RegionPtr region);
// Releases the block and leaves the region empty at its old top-left corner.
void miRegionEmpty(RegionPtr region);
BoxPtr miRegionExtents(RegionPtr region);
// Makes room for n more boxes in the region's block (a single-rectangle
// region gets a block holding its box). FALSE, with the region emptied,
// when memory is short.
[[nodiscard]] Bool miRectAlloc(RegionPtr region, int n);

// Adds src's boxes to dst. dst stays banded when the boxes fall wholly
// below or above its own and no band needs merging; otherwise it is left
// unsorted until miRegionValidate.
[[nodiscard]] Bool miRegionAppend(RegionPtr dst, RegionPtr src);
// Puts an unsorted region into canonical form; *overlap tells whether two
// of its boxes shared a pixel. The cost is O((n + result) log n) for any
// order of the n boxes.
[[nodiscard]] Bool miRegionValidate(RegionPtr region, Bool* overlap);
// A new region of the protocol rectangles; rectangles of zero width or
// height are dropped and right and bottom edges limited to 32767. The
// result does not depend on the claimed ordering: a list that does not keep
// it is sorted like an unsorted one. Null when memory is short.
[[nodiscard]] RegionPtr miRectsToRegion(int nrects, xRectangle* rects, int ordering);

// Room the output arrays of miClipSpans need for nspans spans against the
// region: nspans times its largest band. false when that exceeds INT_MAX,
// the largest count miClipSpans can answer.
[[nodiscard]] bool miClipSpansRoom(RegionPtr region, size_t nspans, size_t* room);
// Clips the spans against the region into the output arrays and returns the
// number written. Against a region of several boxes, unsorted spans
// (sorted FALSE) are first sorted by y in the caller's arrays.
int miClipSpans(RegionPtr region, DDXPointPtr points, int* widths, int nspans, DDXPointPtr newPoints, int* newWidths,
                int sorted);
// The largest number of boxes in one band (0 when empty).
int miFindMaxBand(RegionPtr region);

#endif
