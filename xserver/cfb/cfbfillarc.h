// Solid filled arcs of eight-bit GCs.
#ifndef QZ_XSERVER_CFB_CFBFILLARC_H
#define QZ_XSERVER_CFB_CFBFILLARC_H

#include "gcstruct.h"
#include "misc.h"

void cfbPolyFillArcSolidCopy(DrawablePtr drawable, GCPtr gc, int count, xArc* arcs);
void cfbPolyFillArcSolidGeneral(DrawablePtr drawable, GCPtr gc, int count, xArc* arcs);

#endif
