// Span fills with a tile one word wide.
#ifndef QZ_XSERVER_CFB_CFBTILE32_H
#define QZ_XSERVER_CFB_CFBTILE32_H

#include "gcstruct.h"
#include "misc.h"

// FillTiled spans with the GC's rotated tile: plain stores for GXcopy with
// a full plane mask, the raster function and plane mask otherwise.
void cfbTile32FSCopy(DrawablePtr drawable, GCPtr gc, int count, DDXPointPtr points, int* widths, int sorted);
void cfbTile32FSGeneral(DrawablePtr drawable, GCPtr gc, int count, DDXPointPtr points, int* widths, int sorted);

#endif
