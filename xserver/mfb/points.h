// Points on depth-1 drawables.
#ifndef QZ_XSERVER_MFB_POINTS_H
#define QZ_XSERVER_MFB_POINTS_H

#include "graphics_context_records.h"
#include "basic_types.h"
#include "pixmap_records.h"

// The PolyPoint slot of depth-1 GCs: changes each point's pixel inside the
// composite clip by the GC's reduced function. mode CoordModePrevious makes
// each point after the first relative to the one before. The caller's
// points are not changed; sums are kept in full integers, so a point
// beyond the 16-bit range is outside every clip rather than wrapped.
void mfbPolyPoint(DrawablePtr drawable, GCPtr gc, int mode, int count, DDXPointPtr points);

#endif
