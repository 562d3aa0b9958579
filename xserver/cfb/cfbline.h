// Zero-width solid and dashed lines and segments of eight-bit GCs.
#ifndef QZ_XSERVER_CFB_CFBLINE_H
#define QZ_XSERVER_CFB_CFBLINE_H

#include "gcstruct.h"
#include "misc.h"

void cfbLineSS(DrawablePtr drawable, GCPtr gc, int mode, int count, DDXPointPtr points);
void cfbSegmentSS(DrawablePtr drawable, GCPtr gc, int count, xSegment* segments);
void cfbLineSD(DrawablePtr drawable, GCPtr gc, int mode, int count, DDXPointPtr points);
void cfbSegmentSD(DrawablePtr drawable, GCPtr gc, int count, xSegment* segments);

#endif
