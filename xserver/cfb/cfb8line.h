// Zero-width solid lines and segments of eight-bit GCs clipped to a single
// box.
#ifndef QZ_XSERVER_CFB_CFB8LINE_H
#define QZ_XSERVER_CFB_CFB8LINE_H

#include "gcstruct.h"
#include "misc.h"

void cfb8LineSS1Rect(DrawablePtr drawable, GCPtr gc, int mode, int count, DDXPointPtr points);
void cfb8SegmentSS1Rect(DrawablePtr drawable, GCPtr gc, int count, xSegment* segments);

#endif
