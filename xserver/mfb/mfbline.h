// Zero-width solid and dashed lines and segments on depth-1 drawables.
#ifndef QZ_XSERVER_MFB_MFBLINE_H
#define QZ_XSERVER_MFB_MFBLINE_H

#include "gcstruct.h"
#include "misc.h"
#include "pixmapstr.h"

// The Polylines and PolySegment slots of zero-width solid-filled GCs:
// solid (SS) and dashed (SD) lines, drawn by the GC's reduced function
// through the composite clip. Nothing is drawn when bit 0 of the plane
// mask is clear.
void mfbLineSS(DrawablePtr drawable, GCPtr gc, int mode, int count, DDXPointPtr points);
void mfbSegmentSS(DrawablePtr drawable, GCPtr gc, int count, xSegment* segments);
void mfbLineSD(DrawablePtr drawable, GCPtr gc, int mode, int count, DDXPointPtr points);
void mfbSegmentSD(DrawablePtr drawable, GCPtr gc, int count, xSegment* segments);

#endif
