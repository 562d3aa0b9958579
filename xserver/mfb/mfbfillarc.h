// Solid filled arcs on depth-1 drawables.
#ifndef QZ_XSERVER_MFB_MFBFILLARC_H
#define QZ_XSERVER_MFB_MFBFILLARC_H

#include "gcstruct.h"
#include "misc.h"
#include "pixmapstr.h"

// The PolyFillArc slot of solid-filled GCs. Nothing is drawn when bit 0 of
// the plane mask is clear.
void mfbPolyFillArcSolid(DrawablePtr drawable, GCPtr gc, int count, xArc* arcs);

#endif
