#include "mfb/mfbfillarc.h"

#include "mi/mifillarc.h"

// FIXME: the direct one-bit fill for arcs inside the clip; until it exists
// every arc goes through the generic filled-arc code.
void mfbPolyFillArcSolid(DrawablePtr drawable, GCPtr gc, int count, xArc* arcs) {
    miPolyFillArc(drawable, gc, count, arcs);
}
