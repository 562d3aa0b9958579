// Segments through the GC's own Polylines.
#ifndef QZ_MI_MIPOLYSEG_H
#define QZ_MI_MIPOLYSEG_H

#include "basic_types.h"
#include "pixmap_records.h"

// Draws each segment as a two-point polyline, so it has exactly the look of
// the GC's lines, caps and dashes included.
void miPolySegment(DrawablePtr drawable, GCPtr gc, int nsegs, xSegment* segs);

#endif
