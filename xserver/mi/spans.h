// Span groups: the pieces of one wide line gathered so that the union of
// their spans is drawn with each pixel touched once, for raster operations
// where drawing a pixel twice differs from drawing it once.
#ifndef QZ_MI_MISPANS_H
#define QZ_MI_MISPANS_H

#include "basic_types.h"
#include "pixmap_records.h"

// Spans sorted by ascending y (several may share a row). The point and
// width arrays are Xalloc blocks of at least count entries.
struct SpanList {
    int count;
    DDXPointPtr points;
    int* widths;
};

// The lists appended since the group was last emptied. ymin and ymax are
// the lowest first-row y and the highest last-row y of those lists.
struct SpanGroup {
    int capacity;  // SpanLists the array holds
    int count;
    SpanList* lists;  // Xalloc block, or none
    int ymin, ymax;
};

// A wide line's groups: the foreground pieces and, for LineDoubleDash, the
// background pieces.
struct SpanGroupPair {
    SpanGroup foreground;
    SpanGroup background;
};

// An empty group with no storage: capacity 0, count 0, ymin 32767, ymax -32767.
void miInitSpanGroup(SpanGroup* group);
// The group takes the list and its arrays. A list of no spans is freed and
// nothing else changes; so is a list the group has no room for. When other
// is given and its rows overlap the list's (sharing one row is enough), the
// list's pixels are removed from other, so the piece appended last owns them.
void miAppendSpans(SpanGroup* group, SpanGroup* other, SpanList* list);
// Removes the pixels of sub from every list of the group. A span that must
// be split but cannot grow its list stays whole.
void miSubtractSpans(SpanGroup* group, const SpanList* sub);
// Draws the union of the group's spans with one FillSpans call, each pixel
// once, frees the lists and empties the group (its array is kept). A group
// of one list is drawn unchanged. When memory is short nothing is drawn and
// the group is emptied all the same.
void miFillUniqueSpanGroup(DrawablePtr drawable, GCPtr gc, SpanGroup* group);
// Draws every list with its own FillSpans call, then frees and empties.
void miFillSpanGroup(DrawablePtr drawable, GCPtr gc, SpanGroup* group);
// Frees the point and width arrays of every list (the group is not emptied).
void miDisposeSpanGroup(SpanGroup* group);
// Frees the array of lists.
void miFreeSpanGroup(SpanGroup* group);

// Orders the n spans of one row by x: insertion below 9 spans (equal x keep
// their order), a median-of-three quicksort above that.
void QuickSortSpansX(DDXPointPtr points, int* widths, int n);
// Merges the x-sorted spans of one row, overlapping or touching, into
// outPoints and outWidths (room for list->count entries) and returns how
// many were written. The output may overlap the list if it starts at or
// before the list's first span.
int UniquifySpansX(const SpanList* list, DDXPointPtr outPoints, int* outWidths);

#endif
