// Zero-width solid arcs on depth-1 drawables.
#ifndef QZ_XSERVER_MFB_ZERO_WIDTH_ARCS_H
#define QZ_XSERVER_MFB_ZERO_WIDTH_ARCS_H

#include "graphics_context_records.h"
#include "basic_types.h"
#include "pixmap_records.h"

// The PolyArc slot of zero-width solid GCs whose reduced function sets or
// clears (15 or 0). Arcs whose box (width + 1 by height + 1) lies wholly
// inside the composite clip, with far edges not beyond 32767, are drawn by
// mfbZeroArcSS; the others go to the generic arc code. Nothing is drawn
// when bit 0 of the plane mask is clear.
void mfbZeroPolyArcSS(DrawablePtr drawable, GCPtr gc, int count, xArc* arcs);
// Writes the generic zero-width arc's pixels straight into the words, each
// as it is stepped: cleared when the GC's reduced function is 0, set
// otherwise. The arc lies inside the drawable; nothing is clipped and
// nothing is allocated.
void mfbZeroArcSS(DrawablePtr drawable, GCPtr gc, xArc* arc);

#endif
