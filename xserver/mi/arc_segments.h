// One wide arc, or one dash piece of it, into the arc span store: split
// into sweeps over the quadrants of its ellipse, each cut from the cached
// span table of the whole wide ellipse at its end faces, with the geometry
// of its two ends for the caps and joins.
#ifndef QZ_XSERVER_MI_ARC_SEGMENTS_H
#define QZ_XSERVER_MI_ARC_SEGMENTS_H

#include <cstdint>

#include "mi/arc_joins_and_caps.h"
#include "basic_types.h"
#include "pixmap_records.h"

struct _xArc;

// ---- One wide arc segment -------------------------------------------------------
// Draws one arc (or dash piece) with the GC's line width into the span
// store (zero-size arcs as one filled rectangle straight away); end0
// receives the end at angle1, end1 the end at angle1 + angle2 (either may
// be null). The ends are always written, as points of no width when the
// arc's span table cannot be had. Only the rows and columns of
// miArcClipBox(drawable, gc) are computed.
void miArcSegment(DrawablePtr drawable, GCPtr gc, _xArc arc, ArcEnd* end0, ArcEnd* end1);
// How many rows of quadrant sweeps have been evaluated so far (each a row
// of the visible area inside a piece's rows), for benchmarks and tests.
int64_t miArcRowsSwept();

#endif
