#include "mfb/mfbzerarc.h"

#include "mi/mizerarc.h"

// FIXME: the direct one-bit arc stepping for arcs inside the clip; until
// it exists every arc goes through the generic zero-width arc code.
void mfbZeroPolyArcSS(DrawablePtr drawable, GCPtr gc, int count, xArc* arcs) {
    miZeroPolyArc(drawable, gc, count, arcs);
}
