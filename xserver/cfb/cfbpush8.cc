#include "cfb/cfbpush8.h"

#include "mi/mipushpxl.h"

// FIXME: the eight-bit pushed-pixels loop. Until it exists the generic
// procedure draws the same pixels.
void cfbPushPixels8(GCPtr gc, PixmapPtr bitmap, DrawablePtr drawable, int dx, int dy, int xOrg, int yOrg) {
    miPushPixels(gc, bitmap, drawable, dx, dy, xOrg, yOrg);
}
