// Painting window backgrounds and borders on the eight-bit screen, and the
// two box fills it uses: a solid pixel and a tile one word per row.
#ifndef QZ_XSERVER_CFB_PAINT_WINDOW_H
#define QZ_XSERVER_CFB_PAINT_WINDOW_H

#include "basic_types.h"
#include "pixmap_records.h"
#include "region_records.h"
#include "window_records.h"

// Fills region (screen coordinates) with the window's background (what 0)
// or border (what 1). Any other what does nothing.
void cfbPaintWindow(WindowPtr window, RegionPtr region, int what);

// GXcopy with all planes: every box (pixel-memory coordinates, inside the
// drawable's pixel memory) gets the pixel's low byte.
void cfbFillBoxSolid(DrawablePtr drawable, int count, BoxPtr boxes, unsigned long pixel);
// GXcopy with all planes: row y of every box gets the tile's row
// y mod height (one 32-bit word per row, a tile 4 pixels wide) in every
// word. The tile is rotated by its maker, so its columns line up with x
// mod 4.
void cfbFillBoxTile32(DrawablePtr drawable, int count, BoxPtr boxes, PixmapPtr tile);

#endif
