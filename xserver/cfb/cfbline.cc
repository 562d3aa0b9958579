#include "cfb/cfbline.h"

#include "mi/mipolyseg.h"
#include "mi/mizerline.h"

// FIXME: the framebuffer's own thin lines. Until they exist lines go
// through the generic zero-width line code and the GC's spans.
void cfbLineSS(DrawablePtr drawable, GCPtr gc, int mode, int count, DDXPointPtr points) {
    miZeroLine(drawable, gc, mode, count, points);
}

void cfbSegmentSS(DrawablePtr drawable, GCPtr gc, int count, xSegment* segments) {
    miPolySegment(drawable, gc, count, segments);
}

void cfbLineSD(DrawablePtr drawable, GCPtr gc, int mode, int count, DDXPointPtr points) {
    miZeroDashLine(drawable, gc, mode, count, points);
}

void cfbSegmentSD(DrawablePtr drawable, GCPtr gc, int count, xSegment* segments) {
    miPolySegment(drawable, gc, count, segments);
}
