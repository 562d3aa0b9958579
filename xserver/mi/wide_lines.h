// Wide lines: each segment body, join and cap is a small convex polygon (or
// a disc for round caps and joins) with fractional corners and exact side
// lines, turned into integer edges that walk down the rows and then into
// spans. The pieces are drawn at once, or gathered in a SpanGroupPair so
// the whole line is drawn with each pixel touched once.
//
// Pixel rule: on each row the pixels from the left edge's x to the right
// edge's x inclusive are filled; a left edge's x is the first pixel whose
// centre is on or right of the side, a right edge's x the last pixel whose
// centre is strictly left of it. Rows begin at the first row at or below
// the topmost corner.
//
// Every piece carries its own pixel value. Drawn at once, a piece whose
// pixel is not the GC's foreground sets the foreground to it (DoChangeGC
// and ValidateGC) around the drawing. Gathered, a foreground piece goes to
// the foreground group (taking its pixels from the background group of a
// double-dashed line) and any other piece to the background group.
//
// One interface, three units behind one private header
// (mi/wide_line_helpers.h): the polygons, segment bodies, miter and bevel
// joins and projecting caps (wide_lines.cc), the round caps and joins
// (round_caps_and_joins.cc) and the polylines (wide_polylines.cc), which
// call each other both ways.
#ifndef QZ_MI_MIWIDELINE_H
#define QZ_MI_MIWIDELINE_H

#include "basic_types.h"
#include "mi/spans.h"
#include "pixmap_records.h"

struct PrecisePoint {
    double x, y;
};

// A polygon side: direction (dx, dy) and line constant k; the side is the
// line of points (X, Y), relative to the polygon's origin, with
// X dy - Y dx = k.
struct EdgeSlope {
    int dx, dy;
    double k;
};

// One end of a segment.
struct SegmentFace {
    double xa, ya;  // offset from the centre to the line's corner on this face
    int dx, dy;     // direction of the segment seen from this end, towards the other
    int x, y;       // the centre: an end point, in drawable coordinates
    double k;       // line constant of the segment's side through the corner
};

// An integer edge walking down the rows: x += stepx, e += dx per row, and
// one more signdx step (with e -= dy) when e exceeds 0.
struct WideEdge {
    int height;
    int x;
    int stepx;
    int signdx;
    int e;
    int dy;
    int dx;
};

// 1 / sin²(5.5°): the 11-degree miter limit of the protocol.
constexpr double kMiMiterLimit = 108.856472512142;

// Raster functions for which drawing a pixel twice differs from drawing it
// once: GXandReverse, GXxor, GXnor, GXequiv, GXinvert, GXorReverse, GXnand.
constexpr bool miCarefulRop(int alu) {
    return (alu & 12) == 8 || (alu & 3) == 2;
}

// ---- Polygons ----------------------------------------------------------------

// Fills the rows y .. y + height - 1 between the left and the right edges,
// each list ordered from top to bottom. Rows outside the clip's extents
// (and the 16-bit span range) are skipped without being walked, spans are
// cut to the extents' columns, and a piece that brings no span is neither
// drawn nor gathered.
void miFillPolyHelper(DrawablePtr drawable, GCPtr gc, CARD32 pixel, SpanGroupPair* spanData, int y, int height,
                      WideEdge* left, WideEdge* right, int leftCount, int rightCount);
// Fills the rectangle (drawable coordinates), cut to the clip's extents.
void miFillRectPolyHelper(DrawablePtr drawable, GCPtr gc, CARD32 pixel, SpanGroupPair* spanData, int x, int y,
                          int width, int height);
// The edge of the side X dy - Y dx = k (relative to (xi, yi)) from the row
// at or below y0; left is 1 for a left edge. Returns the edge's first row.
int miPolyBuildEdge(double x0, double y0, double k, int dx, int dy, int xi, int yi, int left, WideEdge* edge);
// The edges of a convex polygon whose side i runs from vertex i to vertex
// i + 1 along slope i, placed at (xi, yi). Returns the top row; *height is
// the number of rows (0 for an empty polygon).
int miPolyBuildPoly(const PrecisePoint* vertices, const EdgeSlope* slopes, int count, int xi, int yi, WideEdge* left,
                    WideEdge* right, int* leftCount, int* rightCount, int* height);

// ---- Segments, joins and caps ------------------------------------------------

// Fills the body of the segment, projected by half the line width at the
// ends whose flag is set, and fills in its faces: the left face at (x1, y1),
// the right face at (x2, y2), whichever way the segment is drawn.
void miWideSegment(DrawablePtr drawable, GCPtr gc, CARD32 pixel, SpanGroupPair* spanData, int x1, int y1, int x2,
                   int y2, bool projectLeft, bool projectRight, SegmentFace* leftFace, SegmentFace* rightFace);
// Joins the left face of the next segment with the right face of the
// previous one (both centred on the joint) in the GC's join style; a miter
// beyond the miter limit becomes a bevel. The faces may be changed.
void miLineJoin(DrawablePtr drawable, GCPtr gc, CARD32 pixel, SpanGroupPair* spanData, SegmentFace* left,
                SegmentFace* right);
// The projecting cap at a free end, centred on the face's x, y: the box of
// half the line width beyond a start face (isLeft) or an end face. xorg,
// yorg are not used; isInt is always set.
void miLineProjectingCap(DrawablePtr drawable, GCPtr gc, CARD32 pixel, SpanGroupPair* spanData, const SegmentFace* face,
                         bool isLeft, double xorg, double yorg, bool isInt);
// The single pixel (x, y) of a one-pixel-wide line's cap or join.
void miLineOnePoint(DrawablePtr drawable, GCPtr gc, CARD32 pixel, SpanGroupPair* spanData, int x, int y);

// ---- Round caps and joins ----------------------------------------------------

// A disc of the line width's diameter. With isInt the centre is the face's
// x, y (the left face when given, else the right face); otherwise (xorg,
// yorg) in drawable coordinates. On dashed lines a round cap beside other
// joins (or a round join beside butt caps) is cut back along the face
// lines so it adds only what lies beyond them; solid lines get whole discs.
void miLineArc(DrawablePtr drawable, GCPtr gc, CARD32 pixel, SpanGroupPair* spanData, SegmentFace* leftFace,
               SegmentFace* rightFace, double xorg, double yorg, bool isInt);
// The integer disc centred on the pixel (xorg, yorg): at most line-width
// spans in ascending y, only those inside the clip's extents. The arrays
// hold line width + 2 entries, or as many as the rows of the disc that
// can change when that is fewer (miLineArc sizes them so). Returns the
// number of spans.
int miLineArcI(DrawablePtr drawable, GCPtr gc, int xorg, int yorg, DDXPointPtr points, int* widths);
// The disc at a fractional centre, limited by up to two clip edges (first
// row 65536: the edge does not apply), in ascending y, only the spans
// inside the clip's extents, into arrays sized as for miLineArcI. Rows
// above the clip are jumped over with the walk's state computed in closed
// form. Returns the number of spans.
int miLineArcD(DrawablePtr drawable, GCPtr gc, double xorg, double yorg, DDXPointPtr points, int* widths,
               WideEdge* edge1, int edgeY1, bool edgeLeft1, WideEdge* edge2, int edgeY2, bool edgeLeft2);
// The clip edge along a cap's face line; returns its first row.
int miRoundCapClip(const SegmentFace* face, bool isInt, WideEdge* edge, bool* leftEdge);
// The two clip edges of a round join; one of the faces is changed.
void miRoundJoinClip(SegmentFace* left, SegmentFace* right, WideEdge* edge1, WideEdge* edge2, int* edgeY1, int* edgeY2,
                     bool* edgeLeft1, bool* edgeLeft2);
// The clip edge of one face of a round join; returns its first row.
int miRoundJoinFace(const SegmentFace* face, WideEdge* edge, bool* leftEdge);

// ---- Polylines ---------------------------------------------------------------

// Span groups are used for careful raster functions with three or more
// points or round caps: returns the initialised storage, or none.
SpanGroupPair* miSetupSpanData(GCPtr gc, SpanGroupPair* storage, int npt);
// Draws the background group (in the GC's background) and then the
// foreground group, and frees both.
void miCleanupSpanData(DrawablePtr drawable, GCPtr gc, SpanGroupPair* spanData);
// Fills the dash pieces of one segment starting at the dash position
// (*dashIndex, *dashOffset), advances the position by the segment's length
// and fills in its faces. Pieces that cannot reach the clip's extents are
// not built: the dash position steps over them arithmetically.
void miWideDashSegment(DrawablePtr drawable, GCPtr gc, SpanGroupPair* spanData, int* dashOffset, int* dashIndex, int x1,
                       int y1, int x2, int y2, bool projectLeft, bool projectRight, SegmentFace* leftFace,
                       SegmentFace* rightFace);

// The Polylines operations for wide solid lines and for wide dashed lines
// (LineOnOffDash, LineDoubleDash; line width 0 goes to miZeroDashLine).
// mode CoordModeOrigin or CoordModePrevious; relative sums are wide.
void miWideLine(DrawablePtr drawable, GCPtr gc, int mode, int npt, DDXPointPtr points);
void miWideDash(DrawablePtr drawable, GCPtr gc, int mode, int npt, DDXPointPtr points);

// Empty procedures of the wide-line unit that no table or caller uses.
void miMiter();
void miNotMiter();

#endif
