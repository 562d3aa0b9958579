#include "mfb/mfbpushpxl.h"

#include "mi/mipushpxl.h"

// FIXME: the copy-engine form of solid pushes and the batched span form;
// until they exist both go through the generic pushed-pixel code.
void mfbSolidPP(GCPtr gc, PixmapPtr bitmap, DrawablePtr drawable, int width, int height, int x, int y) {
    miPushPixels(gc, bitmap, drawable, width, height, x, y);
}

void mfbPushPixels(GCPtr gc, PixmapPtr bitmap, DrawablePtr drawable, int width, int height, int x, int y) {
    miPushPixels(gc, bitmap, drawable, width, height, x, y);
}
