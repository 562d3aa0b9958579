// Solid filled arcs on depth-1 drawables.
#ifndef QZ_XSERVER_MFB_MFBFILLARC_H
#define QZ_XSERVER_MFB_MFBFILLARC_H

#include "gcstruct.h"
#include "misc.h"
#include "pixmapstr.h"

// The PolyFillArc slot of solid-filled GCs. Whole ellipses whose box
// (width + 1 by height + 1) lies wholly inside the composite clip, with
// far edges not beyond 32767, are filled straight into the words with the
// generic fill's rows; every other arc goes to the generic filled-arc
// code. Nothing is drawn when bit 0 of the plane mask is clear or the
// reduced function changes nothing.
void mfbPolyFillArcSolid(DrawablePtr drawable, GCPtr gc, int count, xArc* arcs);

#endif
