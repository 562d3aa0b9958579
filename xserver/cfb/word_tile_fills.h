// Box and span fills with a tile one word wide: the GC's rotated tile,
// whose row y mod height holds in byte k the pixel of every column x with
// x mod 4 = k, so each row is filled like a solid row.
#ifndef QZ_XSERVER_CFB_WORD_TILE_FILLS_H
#define QZ_XSERVER_CFB_WORD_TILE_FILLS_H

#include "graphics_context_records.h"
#include "basic_types.h"
#include "region_records.h"

// FillTiled boxes (clipped, non-empty, pixel-memory coordinates) with the
// GC's rotated tile: plain stores for GXcopy with all eight planes, the
// raster function under the plane mask otherwise. Nothing without a
// rotated tile.
void cfbFillRectTile32Copy(DrawablePtr drawable, GCPtr gc, int count, BoxPtr boxes);
void cfbFillRectTile32General(DrawablePtr drawable, GCPtr gc, int count, BoxPtr boxes);

// FillTiled spans with the GC's rotated tile, cut by the composite clip;
// the same two members. Nothing is drawn when the clipped spans cannot be
// stored.
void cfbTile32FSCopy(DrawablePtr drawable, GCPtr gc, int count, DDXPointPtr points, int* widths, int sorted);
void cfbTile32FSGeneral(DrawablePtr drawable, GCPtr gc, int count, DDXPointPtr points, int* widths, int sorted);

#endif
