// Filled rectangles as spans through the GC's FillSpans.
#ifndef QZ_MI_MIFILLRCT_H
#define QZ_MI_MIFILLRCT_H

#include "basic_types.h"
#include "pixmap_records.h"

// Fills each rectangle with its own FillSpans call (one span per row, also
// for rectangles of height or width 0). With the GC's translate flag the
// drawable's origin is added: the sums are 32-bit, rows and columns beyond
// the 16-bit span range are dropped or cut, and the caller's rectangles are
// left holding the translated corners (saturated to 16 bits). When the
// span arrays cannot be had nothing is drawn.
void miPolyFillRect(DrawablePtr drawable, GCPtr gc, int nrects, xRectangle* rects);

#endif
