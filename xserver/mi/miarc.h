// Wide arcs: degree trigonometry exact on the axes, the process-wide store
// that merges the spans of overlapping arc pieces so each pixel is drawn
// once, the joins and caps between arc ends (polygons with fractional
// corners), and the per-generation cache of wide-ellipse span tables, kept
// as a resource of the server's own client so it is emptied at reset.
#ifndef QZ_XSERVER_MI_MIARC_H
#define QZ_XSERVER_MI_MIARC_H

#include <cstdint>

#include "misc.h"
#include "mi/miwideline.h"
#include "pixmapstr.h"
#include "resource.h"

struct _xArc;
using ProtocolArc = _xArc;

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
void miArcJoin(DrawablePtr drawable, GCPtr gc, const ArcEnd* first, const ArcEnd* second, int x1, int y1,
               double fx1, double fy1, int x2, int y2, double fx2, double fy2);
// Fills the cap of the GC's cap style at one end; CapNotLast and CapButt
// add nothing.
void miArcCap(DrawablePtr drawable, GCPtr gc, const ArcEnd* end, int endNumber, int x, int y, double fx, double fy);
// Fills the part of the pen disc from corner to other around centre
// (a half disc when they lie opposite); placed at (-x + fx, -y + fy).
void miRoundCap(DrawablePtr drawable, GCPtr gc, PrecisePoint center, PrecisePoint end, PrecisePoint corner,
                PrecisePoint otherCorner, int lineEnd, int x, int y, double fx, double fy);

// ---- Span store ---------------------------------------------------------------
// Adds columns [xmin, xmax) of row y, merged with every span of the row it
// overlaps or touches. A span that cannot be stored is dropped.
void newFinalSpan(int y, int xmin, int xmax);
// Sends every stored span through the GC's FillSpans in one sorted call and
// empties the store; an empty store calls nothing.
void fillSpans(DrawablePtr drawable, GCPtr gc);
// What the store holds, for tests: span count and row range.
struct ArcSpanStoreState {
    int spans;
    int minY, maxY;
};
ArcSpanStoreState miArcSpanStoreState();

// ---- Wide-ellipse span tables and their cache --------------------------------
// One row of a wide ellipse's upper half: the left run [lx, lx + lw) and
// the right run [rx, rx + rw), columns relative to the centre column.
// Held in 32 bits so wide rings of large ellipses cannot overflow.
struct WideEllipseRow {
    int32_t lx, lw, rx, rw;
};

struct WideEllipseSpans {
    WideEllipseRow* rows;
    int32_t count1;     // solid rows (one run)
    int32_t count2;     // split rows (two runs)
    int32_t k;          // rows from the first solid row to the upper centre row
    uint8_t top;        // a lone pixel above the first row (first entry skipped)
    uint8_t bottom;     // an even height: a centre row drawn once follows
    uint8_t hole;       // a one-pixel gap at the centre column of the first split row
};

// The span table of (max(lw, 1), width, height): from the cache for
// heights up to 1500. Taller ellipses bypass the cache; the last bypassed
// table is kept for the next call of the same size (the pieces of one
// dashed arc), so *mustFree is always cleared and no caller frees a table.
// A table stays valid until the next call or miFreeArcCache. None when
// memory runs out.
WideEllipseSpans* miComputeWideEllipse(int lw, const ProtocolArc& arc, bool* mustFree);
// Draws the whole ellipse of the arc with the GC's line width (at least 1)
// in one unsorted FillSpans call.
void miFillWideEllipse(DrawablePtr drawable, GCPtr gc, const ProtocolArc& arc);

// ---- Wide and thin arcs ------------------------------------------------------
// The PolyArc operation of GCs whose arcs the framebuffer does not draw:
// arcs of zero width or height become one filled rectangle each (with the
// pen's thickness), whole ellipses are drawn from their span table (thin
// solid ones merged through the span store so overlaps are drawn once).
// FIXME: partial and dashed wide arcs (quadrant sweeps, dash pieces, caps,
// joins and the scratch bitmap for non-idempotent functions) are not drawn
// yet.
void miPolyArc(DrawablePtr drawable, GCPtr gc, int narcs, _xArc* arcs);

// Delete procedure of the arc-cache resource type: releases every cached
// table and resets the use stamp; with an id (the reset of the server's own
// client) the type is also forgotten, so the next generation registers it
// again.
int miFreeArcCache(pointer value, XID id);

// The cache's registered type (0 until the first miss of a generation) and
// entry count in use, for tests.
RESTYPE miArcCacheType();
int miArcCacheEntries();
bool miArcCacheHolds(int lw, int width, int height);

#endif
