// Solid span fills of eight-bit GCs, one member per reduced rop.
#ifndef QZ_XSERVER_CFB_CFBSOLID_H
#define QZ_XSERVER_CFB_CFBSOLID_H

#include "gcstruct.h"
#include "misc.h"

// FillSolid spans (pixel-memory coordinates) cut by the composite clip,
// each pixel d becoming (d AND and word) XOR xor word of the GC private.
void cfbSolidSpansCopy(DrawablePtr drawable, GCPtr gc, int count, DDXPointPtr points, int* widths, int sorted);
void cfbSolidSpansXor(DrawablePtr drawable, GCPtr gc, int count, DDXPointPtr points, int* widths, int sorted);
void cfbSolidSpansGeneral(DrawablePtr drawable, GCPtr gc, int count, DDXPointPtr points, int* widths,
                          int sorted);

#endif
