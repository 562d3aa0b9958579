// Solid box and span fills of eight-bit drawables, one member per reduced
// rop: Copy (GXcopy), Xor (GXxor) and General (any other and/xor pair).
#ifndef QZ_XSERVER_CFB_SOLID_FILLS_H
#define QZ_XSERVER_CFB_SOLID_FILLS_H

#include "graphics_context_records.h"
#include "basic_types.h"
#include "region_records.h"

// FillSolid boxes: already clipped, non-empty and in pixel-memory
// coordinates. Each pixel d becomes (d AND and word) XOR xor word of the
// GC private; the Copy member stores the xor word, the Xor member needs
// no and word.
void cfbFillRectSolidCopy(DrawablePtr drawable, GCPtr gc, int count, BoxPtr boxes);
void cfbFillRectSolidXor(DrawablePtr drawable, GCPtr gc, int count, BoxPtr boxes);
void cfbFillRectSolidGeneral(DrawablePtr drawable, GCPtr gc, int count, BoxPtr boxes);

// FillSolid spans (pixel-memory coordinates) cut by the composite clip,
// with the same pixel operations. Nothing is drawn when the clipped spans
// cannot be stored.
void cfbSolidSpansCopy(DrawablePtr drawable, GCPtr gc, int count, DDXPointPtr points, int* widths, int sorted);
void cfbSolidSpansXor(DrawablePtr drawable, GCPtr gc, int count, DDXPointPtr points, int* widths, int sorted);
void cfbSolidSpansGeneral(DrawablePtr drawable, GCPtr gc, int count, DDXPointPtr points, int* widths, int sorted);

#endif
