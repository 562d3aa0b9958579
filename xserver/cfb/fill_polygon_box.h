// Solid polygon fills of eight-bit GCs whose clip is a single box: a
// polygon wholly inside the box, in absolute coordinates and monotone in y
// (Convex shapes are taken as such), is filled by walking its left and
// right edges from the top vertex down; every other polygon goes to
// miFillPolygon unchanged.
#ifndef QZ_XSERVER_CFB_FILL_POLYGON_BOX_H
#define QZ_XSERVER_CFB_FILL_POLYGON_BOX_H

#include "graphics_context_records.h"
#include "basic_types.h"

// Reduced rop GXcopy.
void cfbFillPoly1RectCopy(DrawablePtr drawable, GCPtr gc, int shape, int mode, int count, DDXPointPtr points);
// Every other reduced rop.
void cfbFillPoly1RectGeneral(DrawablePtr drawable, GCPtr gc, int shape, int mode, int count, DDXPointPtr points);

#endif
