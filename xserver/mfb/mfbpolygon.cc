#include "mfb/mfbpolygon.h"

#include "mi/mipoly.h"

// FIXME: the one-box convex fast path; until it exists every polygon goes
// through the generic polygon fill, which draws the same pixels.
void mfbFillPolyWhite(DrawablePtr drawable, GCPtr gc, int shape, int mode, int count, DDXPointPtr points) {
    miFillPolygon(drawable, gc, shape, mode, count, points);
}

void mfbFillPolyBlack(DrawablePtr drawable, GCPtr gc, int shape, int mode, int count, DDXPointPtr points) {
    miFillPolygon(drawable, gc, shape, mode, count, points);
}

void mfbFillPolyInvert(DrawablePtr drawable, GCPtr gc, int shape, int mode, int count, DDXPointPtr points) {
    miFillPolygon(drawable, gc, shape, mode, count, points);
}
