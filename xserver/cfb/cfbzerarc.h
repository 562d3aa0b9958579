// Zero-width solid arcs of eight-bit GCs, one member per reduced rop.
#ifndef QZ_XSERVER_CFB_CFBZERARC_H
#define QZ_XSERVER_CFB_CFBZERARC_H

#include "gcstruct.h"
#include "misc.h"

void cfbZeroPolyArcSS8Copy(DrawablePtr drawable, GCPtr gc, int count, xArc* arcs);
void cfbZeroPolyArcSS8Xor(DrawablePtr drawable, GCPtr gc, int count, xArc* arcs);
void cfbZeroPolyArcSS8General(DrawablePtr drawable, GCPtr gc, int count, xArc* arcs);

#endif
