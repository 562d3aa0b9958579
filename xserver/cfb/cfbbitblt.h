// Area and plane copies of the colour framebuffer.
#ifndef QZ_XSERVER_CFB_CFBBITBLT_H
#define QZ_XSERVER_CFB_CFBBITBLT_H

#include "gcstruct.h"
#include "misc.h"
#include "regionstr.h"

// The CopyPlane of eight-bit GCs, also registered with the one-bit
// framebuffer for depth-1 destinations with deeper sources. Answers the
// exposure region for the caller to destroy, or none.
RegionPtr cfbCopyPlane(DrawablePtr source, DrawablePtr destination, GCPtr gc, int srcx, int srcy, int width,
                       int height, int dstx, int dsty, CARD32 bitPlane);

#endif
