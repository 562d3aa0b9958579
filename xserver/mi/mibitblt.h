// Generic copies between drawables of any depths, built on a framebuffer's
// span procedures.
#ifndef QZ_XSERVER_MI_MIBITBLT_H
#define QZ_XSERVER_MI_MIBITBLT_H

#include "gcstruct.h"
#include "misc.h"
#include "regionstr.h"

// The generic plane copy: bit plane of the source rectangle becomes the
// GC's foreground (set bits) and background (clear bits) at the
// destination. Answers the exposure region for the caller to destroy, or
// none.
RegionPtr miCopyPlane(DrawablePtr source, DrawablePtr destination, GCPtr gc, int srcx, int srcy, int width,
                      int height, int dstx, int dsty, CARD32 bitPlane);

#endif
