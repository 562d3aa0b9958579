// Points of eight-bit GCs.
#ifndef QZ_XSERVER_CFB_POINTS_H
#define QZ_XSERVER_CFB_POINTS_H

#include "graphics_context_records.h"
#include "basic_types.h"

// The PolyPoint operation of every eight-bit GC: each point inside a box
// of the composite clip takes the GC's reduced rop. In CoordModePrevious
// the caller's points are rewritten in place into absolute points (16-bit
// sums), so the same list must not be handed over twice.
void cfbPolyPoint(DrawablePtr drawable, GCPtr gc, int mode, int count, DDXPointPtr points);

#endif
