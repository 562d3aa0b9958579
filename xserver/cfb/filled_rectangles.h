// Rectangle fills of eight-bit GCs.
#ifndef QZ_XSERVER_CFB_FILLED_RECTANGLES_H
#define QZ_XSERVER_CFB_FILLED_RECTANGLES_H

#include "graphics_context_records.h"
#include "basic_types.h"
#include "region_records.h"

// A box filler: count boxes, clipped, non-empty and in pixel-memory
// coordinates, filled with the GC's fill. Every filler cfbPolyFillRect
// chooses has this form.
using CfbBoxFillProcPtr = void (*)(DrawablePtr drawable, GCPtr gc, int count, BoxPtr boxes);

// The PolyFillRect of eight-bit GCs: rectangles relative to the drawable,
// cut by the GC's composite clip into one box list that one box filler
// (chosen by fill style, reduced rop and rotated pattern) fills. The
// caller's rectangles are left translated by the drawable's position, in
// place, in their 16-bit fields; the clipping works from full integers,
// so a rectangle running past the coordinate limit is clipped, not
// wrapped. Up to 1024 boxes need no allocation; when more cannot be had,
// nothing is drawn.
void cfbPolyFillRect(DrawablePtr drawable, GCPtr gc, int count, xRectangle* rects);

#endif
