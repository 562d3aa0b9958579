// Wide arcs: degree trigonometry exact on the axes, the process-wide store
// that merges the spans of overlapping arc pieces so each pixel is drawn
// once, the joins and caps between arc ends (polygons with fractional
// corners), and the per-generation cache of wide-ellipse span tables, kept
// as a resource of the server's own client so it is emptied at reset.
#ifndef QZ_XSERVER_MI_ARCS_H
#define QZ_XSERVER_MI_ARCS_H

#include <cstdint>

#include "misc.h"
#include "mi/wide_lines.h"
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
void miArcJoin(DrawablePtr drawable, GCPtr gc, const ArcEnd* first, const ArcEnd* second, int x1, int y1, double fx1,
               double fy1, int x2, int y2, double fx2, double fy2);
// Fills the cap of the GC's cap style at one end; CapNotLast and CapButt
// add nothing.
void miArcCap(DrawablePtr drawable, GCPtr gc, const ArcEnd* end, int endNumber, int x, int y, double fx, double fy);
// Fills the part of the pen disc from corner to other around centre
// (a half disc when they lie opposite); placed at (-x + fx, -y + fy).
void miRoundCap(DrawablePtr drawable, GCPtr gc, PrecisePoint center, PrecisePoint end, PrecisePoint corner,
                PrecisePoint otherCorner, int lineEnd, int x, int y, double fx, double fy);

// ---- The area a drawing can change ----------------------------------------------
// The rows and columns (span coordinates: screen coordinates when the GC
// translates to the drawable) that drawing through the GC on the drawable
// can change: the drawable's own rectangle, cut to the extents of the GC's
// composite clip when the GC has one. x2 and y2 are exclusive. Arc work
// outside it is neither computed nor stored.
struct ArcClipBox {
    int32_t x1, y1, x2, y2;
};
ArcClipBox miArcClipBox(DrawablePtr drawable, GCPtr gc);

// ---- Span store ---------------------------------------------------------------
// Adds columns [xmin, xmax) of row y, merged with every span of the row it
// overlaps or touches. A span that cannot be stored is dropped, and so is
// the part of a span outside the area of the segment being drawn (see
// miArcSegment; other callers store everything).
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
    int32_t count1;  // solid rows (one run)
    int32_t count2;  // split rows (two runs)
    int32_t k;       // rows from the first solid row to the upper centre row
    uint8_t top;     // a lone pixel above the first row (first entry skipped)
    uint8_t bottom;  // an even height: a centre row drawn once follows
    uint8_t hole;    // a one-pixel gap at the centre column of the first split row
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

// ---- Wide and dashed arcs ------------------------------------------------------
// Draws one arc (or dash piece) with the GC's line width into the span
// store (zero-size arcs as one filled rectangle straight away); end0
// receives the end at angle1, end1 the end at angle1 + angle2 (either may
// be null). The ends are always written, as points of no width when the
// arc's span table cannot be had. Only the rows and columns of
// miArcClipBox(drawable, gc) are computed.
void miArcSegment(DrawablePtr drawable, GCPtr gc, _xArc arc, ArcEnd* end0, ArcEnd* end1);
// How many rows of quadrant sweeps have been evaluated so far (each a row
// of the visible area inside a piece's rows), for benchmarks and tests.
int64_t miArcRowsSwept();

// One entry of an arc list: the arc (or dash piece) to draw, whether to
// flush the span store and draw the due caps and joins after it, how many
// caps and joins of its list are due by then, whether it meets its own
// start, and its two ends once drawn ([0] at angle1, [1] at the far end).
struct ArcPiece {
    _xArc arc;
    int32_t render;
    int32_t join;
    int32_t cap;
    int32_t selfJoin;
    ArcEnd bounds[2];
};
// A cap of a piece's end; skip: counted as drawn without drawing it (the
// cap a closed arc passes over when its last piece is rendered).
struct ArcCapEntry {
    int32_t arcIndex;
    int32_t end;
    int32_t skip;
};
// End end0 of piece arcIndex0 (in the list of phase0) meets end end1 of
// piece arcIndex1 (in the list of phase1).
struct ArcJoinEntry {
    int32_t arcIndex0, arcIndex1;
    int32_t phase0, phase1;
    int32_t end0, end1;
};
struct PhaseArcList {
    int32_t narcs;
    ArcPiece* arcs;
    int32_t ncaps;
    ArcCapEntry* caps;
    int32_t njoins;
    ArcJoinEntry* joins;
    int32_t arcCapacity, capCapacity, joinCapacity;  // each grows by 20, or by half once larger
};

// Entry i: the length of the polygon through the ellipse's points at
// 0, 1, ..., i degrees of the first quadrant.
constexpr int kDashMapSize = 91;
struct DashLengthMap {
    double map[kDashMapSize];
};
void computeDashMap(const _xArc& arc, DashLengthMap* map);
// Path length from angle 0 to angle (1/64 degree, any sign).
double angleToLength(int angle, const DashLengthMap* map);
// The angle (1/64 degree) at a path length from angle 0.
int lengthToAngle(double len, const DashLengthMap* map);
// The angle where the current dash (*lenp long) ends, not beyond endAngle;
// *lenp keeps what is left of the dash.
int computeAngleFromPath(int startAngle, int endAngle, const DashLengthMap* map, int* lenp, bool backwards);

// Appends a piece holding a copy of the arc (other fields cleared); null
// when the array cannot grow. addCap and addJoin add nothing then.
ArcPiece* addArc(PhaseArcList* list, const _xArc* arc);
void addCap(PhaseArcList* list, int end, int arcIndex);
void addJoin(PhaseArcList* list, int end0, int index0, int phase0, int end1, int index1, int phase1);
// The arc lists of a request: one (solid, or the on dashes of on-off
// dashes) or two (double dashes: even dashes in list 0, odd in list 1),
// with their caps and joins; null when memory runs out.
PhaseArcList* miComputeArcs(const _xArc* arcs, int narcs, GCPtr gc);
// The same, keeping only the pieces (with their caps and joins) that can
// reach the box (arc coordinates, x2 and y2 exclusive): a piece whose path
// lies farther than the line width from it is stepped over, its dash
// length counted, but neither rasterised nor stored. Null: keep all.
PhaseArcList* miComputeVisibleArcs(const _xArc* arcs, int narcs, GCPtr gc, const ArcClipBox* visible);
// Frees the lists miComputeArcs made for this GC's line style.
void miFreeArcs(PhaseArcList* lists, GCPtr gc);

// The PolyArc operation of GCs whose arcs the framebuffer does not draw:
// solid, on-off and double-dashed arcs of any width, joined where the end
// of one meets the start of the next and capped elsewhere. For raster
// functions other than clear, copy, copyInverted and set, each joined run
// is drawn into a depth-1 scratch bitmap and pushed through the GC once
// (the caller's arcs are then moved by the bitmap's origin).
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
