// Zero-width solid arcs of eight-bit GCs, one member per reduced rop: an
// arc whose box lies wholly inside the composite clip is walked straight
// into the pixmap; every other goes to the generic arc code, which clips.
#ifndef QZ_XSERVER_CFB_ZERO_WIDTH_ARCS_H
#define QZ_XSERVER_CFB_ZERO_WIDTH_ARCS_H

#include "graphics_context_records.h"
#include "basic_types.h"

void cfbZeroPolyArcSS8Copy(DrawablePtr drawable, GCPtr gc, int count, xArc* arcs);
void cfbZeroPolyArcSS8Xor(DrawablePtr drawable, GCPtr gc, int count, xArc* arcs);
void cfbZeroPolyArcSS8General(DrawablePtr drawable, GCPtr gc, int count, xArc* arcs);

// One arc without clipping; the caller has made sure that its box lies
// inside the composite clip.
void cfbZeroArcSS8Copy(DrawablePtr drawable, GCPtr gc, const xArc& arc);
void cfbZeroArcSS8Xor(DrawablePtr drawable, GCPtr gc, const xArc& arc);
void cfbZeroArcSS8General(DrawablePtr drawable, GCPtr gc, const xArc& arc);

#endif
