// Solid filled arcs of eight-bit GCs: whole ellipses, pie slices and
// chords wholly inside the clip, circles of any size and other ellipses up
// to 800 pixels both ways, written row by row into the pixel memory; every
// other arc goes to miPolyFillArc, one at a time.
#ifndef QZ_XSERVER_CFB_FILLED_ARCS_H
#define QZ_XSERVER_CFB_FILLED_ARCS_H

#include "graphics_context_records.h"
#include "basic_types.h"

// FillSolid with reduced rop GXcopy.
void cfbPolyFillArcSolidCopy(DrawablePtr drawable, GCPtr gc, int count, xArc* arcs);
// FillSolid with any other reduced rop.
void cfbPolyFillArcSolidGeneral(DrawablePtr drawable, GCPtr gc, int count, xArc* arcs);

#endif
