#include "cfb/cfb8line.h"

#include "mi/mipolyseg.h"
#include "mi/mizerline.h"

// FIXME: the one-box line fast paths. Until they exist lines go through the
// generic zero-width line code and the GC's spans.
void cfb8LineSS1Rect(DrawablePtr drawable, GCPtr gc, int mode, int count, DDXPointPtr points) {
    miZeroLine(drawable, gc, mode, count, points);
}

void cfb8SegmentSS1Rect(DrawablePtr drawable, GCPtr gc, int count, xSegment* segments) {
    miPolySegment(drawable, gc, count, segments);
}
