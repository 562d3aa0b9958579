// Rectangle outlines through the GC's own line and fill operations.
#ifndef QZ_MI_MIPOLYRECT_H
#define QZ_MI_MIPOLYRECT_H

#include "basic_types.h"
#include "pixmap_records.h"

// Draws each rectangle's outline. Solid mitered wide lines become filled
// rectangles, all sent in one PolyFillRect call after the rectangles of
// width and height 0, which are drawn at once as two-point polylines (so
// they get the line's caps). Every other line draws each outline as a
// closed five-point polyline whose far corner is limited to 32767.
// Coordinates are clamped, never wrapped. When the rectangle array cannot
// be had nothing is drawn.
void miPolyRectangle(DrawablePtr drawable, GCPtr gc, int nrects, xRectangle* rects);

#endif
