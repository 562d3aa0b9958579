// Convex polygons whose vertices fall between pixels: the joins and caps of
// wide arcs.
#ifndef QZ_MI_MIFPOLYCON_H
#define QZ_MI_MIFPOLYCON_H

#include "misc.h"
#include "mi/miwideline.h"
#include "pixmapstr.h"

// The index of the first vertex of smallest y; *ymin is the first row whose
// centre lies at or below the smallest y + yF, *ymax the last row whose
// centre lies above the largest y + yF.
int GetFPolyYBounds(const PrecisePoint* points, int count, double yF, int* ymin, int* ymax);

// Fills the convex polygon whose vertices are points + (xTrans + xF,
// yTrans + yF) with one sorted FillSpans call, by the pixel rule of the
// integer polygon fillers: a pixel centre is inside when it lies on or
// right of the left side and left of the right side, on a row from the top
// vertex (inclusive) to the bottom one (exclusive). The drawable's position
// is added when the GC translates. Fewer than 3 vertices, a polygon with no
// row centre inside, or span arrays that cannot be had draw nothing.
void miFillSppPoly(DrawablePtr drawable, GCPtr gc, int count, const PrecisePoint* points, int xTrans, int yTrans,
                   double xF, double yF);

#endif
