#include "cfb/cfbply1rct.h"

#include "mi/mipoly.h"

// FIXME: the one-box polygon fast paths. Until they exist polygons go
// through the generic polygon fill and the GC's spans.
void cfbFillPoly1RectCopy(DrawablePtr drawable, GCPtr gc, int shape, int mode, int count, DDXPointPtr points) {
    miFillPolygon(drawable, gc, shape, mode, count, points);
}

void cfbFillPoly1RectGeneral(DrawablePtr drawable, GCPtr gc, int shape, int mode, int count, DDXPointPtr points) {
    miFillPolygon(drawable, gc, shape, mode, count, points);
}
