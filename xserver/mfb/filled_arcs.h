// Solid filled arcs on depth-1 drawables.
#ifndef QZ_XSERVER_MFB_FILLED_ARCS_H
#define QZ_XSERVER_MFB_FILLED_ARCS_H

#include "graphics_context_records.h"
#include "basic_types.h"
#include "pixmap_records.h"

// The PolyFillArc slot of solid-filled GCs. Arcs within the integer limit
// (circles, or both sizes at most 800) whose box (width + 1 by height + 1)
// lies wholly inside the composite clip, with far edges not beyond 32767,
// are filled straight into the words with the generic fill's rows: whole
// ellipses by mfbFillEllipseSolid, pie slices and chords by
// mfbFillArcSliceSolidCopy. Every other arc goes to the generic
// filled-arc code. Nothing is drawn when bit 0 of the plane mask is clear
// or the reduced function changes nothing.
void mfbPolyFillArcSolid(DrawablePtr drawable, GCPtr gc, int count, xArc* arcs);

// The workers, under reduced rop 0 (clear), 15 (set) or 10 (invert). The
// caller has checked that the arc is within the integer limit and that
// its box lies inside the drawable; every run is cut to that box, so a
// stepping fault can never write outside it.
// The whole ellipse of the arc (its angles are not looked at).
void mfbFillEllipseSolid(DrawablePtr drawable, const xArc& arc, int rop);
// The arc's pie slice or chord, by the GC's arc mode.
void mfbFillArcSliceSolidCopy(DrawablePtr drawable, GCPtr gc, const xArc& arc, int rop);

#endif
