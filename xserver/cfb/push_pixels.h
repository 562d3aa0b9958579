// PushPixels of eight-bit GCs with a solid GXcopy fill: the foreground
// stored into the pixels whose bitmap bit is 1, 32 bitmap bits to eight
// destination words.
#ifndef QZ_XSERVER_CFB_PUSH_PIXELS_H
#define QZ_XSERVER_CFB_PUSH_PIXELS_H

#include "graphics_context_records.h"
#include "basic_types.h"

// bitmap: depth 1; (x, y): absolute position of its top-left pixel; dx by
// dy pixels are pushed. A push that is not wholly inside the GC's clip goes
// to mfbPushPixels.
void cfbPushPixels8(GCPtr gc, PixmapPtr bitmap, DrawablePtr drawable, int width, int height, int x, int y);

#endif
