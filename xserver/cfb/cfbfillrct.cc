#include "cfb/cfbfillrct.h"

#include "mi/mifillrct.h"

// FIXME: the clipped box fills (solid, tiled and stippled). Until they
// exist rectangles are filled through the GC's spans.
void cfbPolyFillRect(DrawablePtr drawable, GCPtr gc, int count, xRectangle* rects) {
    miPolyFillRect(drawable, gc, count, rects);
}
