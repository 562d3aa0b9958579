// Points as one-pixel spans through the GC's FillSpans.
#ifndef QZ_XSERVER_MI_POINTS_H
#define QZ_XSERVER_MI_POINTS_H

#include "graphics_context_records.h"

// The GCOps PolyPoint slot. mode CoordModePrevious makes the points
// absolute first. The points are rewritten in place; sums are taken in 32
// bits and a point that leaves the 16-bit range is dropped, never wrapped.
// The fill is drawn solid.
void miPolyPoint(DrawablePtr drawable, GCPtr gc, int mode, int count, DDXPointPtr points);

#endif
