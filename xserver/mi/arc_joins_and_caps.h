// Joins and caps of wide arc ends, drawn as polygons with fractional
// corners, the polygon approximation of a circular arc they are made of,
// and the degree trigonometry of the arc code, exact on the axes.
#ifndef QZ_XSERVER_MI_ARC_JOINS_AND_CAPS_H
#define QZ_XSERVER_MI_ARC_JOINS_AND_CAPS_H

#include "basic_types.h"
#include "mi/wide_lines.h"
#include "pixmap_records.h"

// ---- Degree trigonometry ------------------------------------------------------
// Cosine and sine of a degrees; whole multiples of 90 give exact 0, 1, -1.
double miDcos(double a);
double miDsin(double a);
// Arc sine in degrees; exact for 0, 1 and -1.
double miDasin(double v);
// The direction of (dx, dy) in degrees; exact on the axes and diagonals,
// the lower diagonals given as 225 and 315.
double miDatan2(double dy, double dx);
// The angle in (-180, 180] from the direction of p1 to that of p2 seen
// from c, counter-clockwise on the screen (y downwards).
double angleBetween(PrecisePoint c, PrecisePoint p1, PrecisePoint p2);

// ---- Arc ends, joins and caps ------------------------------------------------
// The end of a wide arc, relative to its ellipse centre, y downwards.
struct ArcEnd {
    PrecisePoint clock;         // clockwise corner of the cross-section
    PrecisePoint center;        // point on the ellipse
    PrecisePoint counterClock;  // counter-clockwise corner
};

// An arc in doubles, angles in degrees.
struct PreciseArc {
    double x, y, width, height, angle1, angle2;
};

// Grows *list (held with Xrealloc, *list null at first) to first + count
// points and writes the count points of the arc behind the first ones;
// returns count, or 0 when the arc is empty or the list cannot grow (then
// the list is unchanged).
int miGetArcPts(const PreciseArc& arc, int first, PrecisePoint** list);

// Subtracts (x + fx, y + fy) from the three points of the end.
void translateBounds(ArcEnd* end, int x, int y, double fx, double fy);

// Fills the join of the GC's join style where the first end (of the
// earlier arc, placed at (x1 + fx1, y1 + fy1)) meets the second.
void miArcJoin(DrawablePtr drawable, GCPtr gc, const ArcEnd* first, const ArcEnd* second, int x1, int y1, double fx1,
               double fy1, int x2, int y2, double fx2, double fy2);
// Fills the cap of the GC's cap style at one end; CapNotLast and CapButt
// add nothing.
void miArcCap(DrawablePtr drawable, GCPtr gc, const ArcEnd* end, int endNumber, int x, int y, double fx, double fy);
// Fills the part of the pen disc from corner to other around centre
// (a half disc when they lie opposite); placed at (-x + fx, -y + fy).
void miRoundCap(DrawablePtr drawable, GCPtr gc, PrecisePoint center, PrecisePoint end, PrecisePoint corner,
                PrecisePoint otherCorner, int lineEnd, int x, int y, double fx, double fy);

#endif
