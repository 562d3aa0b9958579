// Convex polygons whose vertices fall between pixels: the joins and caps of
// wide arcs.
#ifndef QZ_MI_MIFPOLYCON_H
#define QZ_MI_MIFPOLYCON_H

#include <cstdint>

#include "basic_types.h"
#include "mi/wide_lines.h"
#include "pixmap_records.h"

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
// For pens up to kMiSppStepPen pixels wide (the GC's line width) the sides
// are stepped row by row from the top vertex, rows above the clip
// included; for wider pens each row's side crossings come from the side's
// own formula, so only the rows of the area the GC can change are
// computed and what is drawn does not depend on the clip.
void miFillSppPoly(DrawablePtr drawable, GCPtr gc, int count, const PrecisePoint* points, int xTrans, int yTrans,
                   double xF, double yF);

// The widest pen whose caps and joins follow the stepped polygons (and,
// for round ones, the point recurrence of miGetArcPts) exactly.
constexpr int kMiSppStepPen = 1024;

// Fills, in the placement and by the pixel rule of miFillSppPoly, the part
// of the circle of the given radius around center that the arc from angle
// start through extent (degrees, y downwards: the point at angle a is
// center + radius (cos a, sin a)) cuts off: closed by the chord between the
// arc's ends, or through the centre when sector is set (a sector of at
// most a half turn). The boundary is the true circle, not points along it,
// and each row is worked out on its own from closed forms: only the rows
// and columns of the area the GC can change are computed.
void miFillSppArc(DrawablePtr drawable, GCPtr gc, PrecisePoint center, double radius, double start, double extent,
                  bool sector, int xTrans, int yTrans, double xF, double yF);

// Rows the two fillers above have walked so far (a row of a side stepped,
// or a row worked out), for benchmarks and tests.
int64_t miSppRowsWalked();

#endif
