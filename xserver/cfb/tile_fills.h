// Tile fills of eight-bit drawables with tiles of any width: the
// whole-word walk for tiles whose width is a multiple of 4 pixels and the
// odd-width walk for the others, each for boxes and spans, in a copy
// member (GXcopy, all eight planes) and a general member (any raster
// function under the plane mask); and the dispatchers that choose them.
//
// The pixel at (x, y) of the pixel memory receives tile pixel
// ((x - xrot) mod W, (y - yrot) mod H), both remainders non-negative.
#ifndef QZ_XSERVER_CFB_TILE_FILLS_H
#define QZ_XSERVER_CFB_TILE_FILLS_H

#include "graphics_context_records.h"
#include "basic_types.h"
#include "pixmap_records.h"
#include "region_records.h"

// The walks. Boxes and spans are clipped, non-empty and in pixel-memory
// coordinates; the tile is an eight-bit pixmap of non-zero size. The copy
// members do not read alu and planeMask.
void cfbFillBoxTile32sCopy(DrawablePtr drawable, int count, BoxPtr boxes, PixmapPtr tile, int xrot, int yrot, int alu,
                           unsigned long planeMask);
void cfbFillBoxTile32sGeneral(DrawablePtr drawable, int count, BoxPtr boxes, PixmapPtr tile, int xrot, int yrot,
                              int alu, unsigned long planeMask);
void cfbFillSpanTile32sCopy(DrawablePtr drawable, int count, DDXPointPtr points, int* widths, PixmapPtr tile, int xrot,
                            int yrot, int alu, unsigned long planeMask);
void cfbFillSpanTile32sGeneral(DrawablePtr drawable, int count, DDXPointPtr points, int* widths, PixmapPtr tile,
                               int xrot, int yrot, int alu, unsigned long planeMask);
void cfbFillBoxTileOddCopy(DrawablePtr drawable, int count, BoxPtr boxes, PixmapPtr tile, int xrot, int yrot, int alu,
                           unsigned long planeMask);
void cfbFillBoxTileOddGeneral(DrawablePtr drawable, int count, BoxPtr boxes, PixmapPtr tile, int xrot, int yrot,
                              int alu, unsigned long planeMask);
void cfbFillSpanTileOddCopy(DrawablePtr drawable, int count, DDXPointPtr points, int* widths, PixmapPtr tile, int xrot,
                            int yrot, int alu, unsigned long planeMask);
void cfbFillSpanTileOddGeneral(DrawablePtr drawable, int count, DDXPointPtr points, int* widths, PixmapPtr tile,
                               int xrot, int yrot, int alu, unsigned long planeMask);

// The box filler of a tiled GC without a rotated tile: the GC's tile
// placed at the drawable's position plus the pattern origin, under the
// GC's raster function and plane mask.
void cfbFillRectTileOdd(DrawablePtr drawable, GCPtr gc, int count, BoxPtr boxes);
// Window painting with a tile that has no rotated copy: GXcopy, all
// planes, the tile's column 0 and row 0 at (xrot, yrot).
void cfbFillBoxTileOdd(DrawablePtr drawable, int count, BoxPtr boxes, PixmapPtr tile, int xrot, int yrot);
// The FillSpans of a tiled GC without a rotated tile: the spans cut by
// the composite clip and laid as cfbFillRectTileOdd lays boxes. Nothing
// for a plane mask of 0, or when the clipped spans cannot be stored.
void cfbUnnaturalTileSpans(DrawablePtr drawable, GCPtr gc, int count, DDXPointPtr points, int* widths, int sorted);

#endif
