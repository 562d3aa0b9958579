// Filled rectangles on depth-1 drawables: clipped to boxes and handed to
// the GC's fill-area procedure.
#ifndef QZ_XSERVER_MFB_FILLED_RECTANGLES_H
#define QZ_XSERVER_MFB_FILLED_RECTANGLES_H

#include "graphics_context_records.h"
#include "basic_types.h"
#include "pixmap_records.h"

// The PolyFillRect slot of most depth-1 GCs. Rectangles are
// drawable-relative; the caller's array is not changed. Draws nothing when
// bit 0 of the plane mask is clear.
void mfbPolyFillRect(DrawablePtr drawable, GCPtr gc, int count, xRectangle* rects);

#endif
