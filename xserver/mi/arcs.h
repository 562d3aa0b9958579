// Wide and dashed arcs: the PolyArc operation of every GC whose arcs the
// framebuffer does not draw, the arc lists of a request with their dash
// pieces, caps and joins, and the dash lengths along an ellipse. This
// header also brings the interfaces of the units that draw them: joins,
// caps and degree trigonometry, the span store, the wide-ellipse span
// tables and their cache, and the rasterising of one arc segment.
#ifndef QZ_XSERVER_MI_ARCS_H
#define QZ_XSERVER_MI_ARCS_H

#include <cstdint>

#include "mi/arc_joins_and_caps.h"
#include "mi/arc_segments.h"
#include "mi/arc_span_store.h"
#include "mi/wide_ellipse_spans.h"
#include "basic_types.h"
#include "pixmap_records.h"

struct _xArc;

// ---- Wide and dashed arcs ------------------------------------------------------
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

#endif
