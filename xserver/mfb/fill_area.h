// Filling lists of boxes in depth-1 drawables: solid, with a 32-pixel-wide
// stipple, or with a 32-pixel-wide tile. These are the fill-area
// procedures GC validation stores in the depth-1 GC private, and the
// painters of window backgrounds and borders.
//
// Every procedure takes (drawable, box count, boxes, raster function,
// pattern). The boxes are non-empty and lie inside the drawable, in its
// pixel coordinates (absolute screen coordinates for a window, whose
// pixels are the screen pixmap's). The pattern is a depth-1 pixmap exactly
// 32 pixels wide, padded and rotated so that pixel (x, y) of the
// drawable uses bit x & 31 of pattern row y mod height; the solid
// procedures do not read it. Only mfbTileAreaPPWGeneral and the selector
// read the raster function. No procedure reads a plane mask.
#ifndef QZ_XSERVER_MFB_FILL_AREA_H
#define QZ_XSERVER_MFB_FILL_AREA_H

#include "basic_types.h"
#include "pixmap_records.h"
#include "region_records.h"

void mfbSolidWhiteArea(DrawablePtr drawable, int count, BoxPtr boxes, int alu, PixmapPtr pattern);
void mfbSolidBlackArea(DrawablePtr drawable, int count, BoxPtr boxes, int alu, PixmapPtr pattern);
void mfbSolidInvertArea(DrawablePtr drawable, int count, BoxPtr boxes, int alu, PixmapPtr pattern);
// Set, clear or invert the pixels under a stipple one.
void mfbStippleWhiteArea(DrawablePtr drawable, int count, BoxPtr boxes, int alu, PixmapPtr pattern);
void mfbStippleBlackArea(DrawablePtr drawable, int count, BoxPtr boxes, int alu, PixmapPtr pattern);
void mfbStippleInvertArea(DrawablePtr drawable, int count, BoxPtr boxes, int alu, PixmapPtr pattern);
// Copy the tile into the boxes.
void mfbTileAreaPPWCopy(DrawablePtr drawable, int count, BoxPtr boxes, int alu, PixmapPtr pattern);
// Combine tile and destination under alu.
void mfbTileAreaPPWGeneral(DrawablePtr drawable, int count, BoxPtr boxes, int alu, PixmapPtr pattern);
// mfbTileAreaPPWCopy for GXcopy, mfbTileAreaPPWGeneral otherwise.
void mfbTileAreaPPW(DrawablePtr drawable, int count, BoxPtr boxes, int alu, PixmapPtr pattern);

#endif
