#include "mfb/mfbline.h"

#include "mi/mipolyseg.h"
#include "mi/mizerline.h"

// FIXME: the one-bit Bresenham fast paths; until they exist the lines go
// through the generic zero-width line code, which draws the same pixels
// through the GC's FillSpans.
void mfbLineSS(DrawablePtr drawable, GCPtr gc, int mode, int count, DDXPointPtr points) {
    miZeroLine(drawable, gc, mode, count, points);
}

void mfbSegmentSS(DrawablePtr drawable, GCPtr gc, int count, xSegment* segments) {
    miPolySegment(drawable, gc, count, segments);
}

void mfbLineSD(DrawablePtr drawable, GCPtr gc, int mode, int count, DDXPointPtr points) {
    miZeroDashLine(drawable, gc, mode, count, points);
}

void mfbSegmentSD(DrawablePtr drawable, GCPtr gc, int count, xSegment* segments) {
    miPolySegment(drawable, gc, count, segments);
}
