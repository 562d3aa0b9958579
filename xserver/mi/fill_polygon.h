// The generic FillPolygon operation.
#ifndef QZ_MI_MIPOLY_H
#define QZ_MI_MIPOLY_H

#include "basic_types.h"
#include "pixmap_records.h"

// Fills the polygon through the GC's FillSpans by the X11 fill rules:
// Convex shapes through the convex converter, every other shape through the
// general one with the GC's fill rule. The points are made absolute first
// (the drawable's origin added when the GC translates, relative points
// accumulated for CoordModePrevious); the sums are wide, so nothing wraps,
// and the caller's points are left holding them saturated to 16 bits.
// count 0 draws nothing; so does a polygon whose temporaries cannot be had.
void miFillPolygon(DrawablePtr drawable, GCPtr gc, int shape, int mode, int count, DDXPointPtr points);

#endif
