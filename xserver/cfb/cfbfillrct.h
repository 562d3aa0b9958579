// Rectangle fills of eight-bit GCs.
#ifndef QZ_XSERVER_CFB_CFBFILLRCT_H
#define QZ_XSERVER_CFB_CFBFILLRCT_H

#include "gcstruct.h"
#include "misc.h"

// The PolyFillRect of eight-bit GCs: rectangles relative to the drawable,
// filled with the GC's fill and cut by its composite clip.
void cfbPolyFillRect(DrawablePtr drawable, GCPtr gc, int count, xRectangle* rects);

#endif
