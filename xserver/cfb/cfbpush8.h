// PushPixels of eight-bit GCs with a solid GXcopy fill.
#ifndef QZ_XSERVER_CFB_CFBPUSH8_H
#define QZ_XSERVER_CFB_CFBPUSH8_H

#include "gcstruct.h"
#include "misc.h"

void cfbPushPixels8(GCPtr gc, PixmapPtr bitmap, DrawablePtr drawable, int width, int height, int x, int y);

#endif
