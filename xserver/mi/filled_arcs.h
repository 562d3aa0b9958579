// Filled arcs: ellipses, chords and pie slices filled row by row from an
// incremental ellipse equation, in integers for circles and for ellipses
// up to 800 pixels both ways, in doubles otherwise. The records and the
// stepping are shared with the framebuffers' own filled-arc code.
#ifndef QZ_MI_MIFILLARC_H
#define QZ_MI_MIFILLARC_H

#include <cstdint>

#include "basic_types.h"
#include "pixmap_records.h"

struct _xArc;

constexpr int kFullCircle = 23040;
constexpr int kQuarterCircle = 5760;
constexpr int kHalfCircle = 11520;
// Ellipses up to this size both ways step in integers.
constexpr int kMaxIntegerArc = 800;

struct FillArcRecord {
    int32_t xOrigin, yOrigin, rows, evenWidth, oddHeight;
    int32_t error, yDelta, yTerm, xDelta, xTerm;
};

struct FillArcDRecord {
    int32_t xOrigin, yOrigin, rows, evenWidth, oddHeight;
    double error, yDelta, yTerm, xDelta, xTerm;
};

struct SliceEdgeRecord {
    int32_t x, rowStep, deltaX, error, dy, dx;
};

struct ArcSliceRecord {
    SliceEdgeRecord edge1, edge2;
    int32_t minTopY, maxTopY, minBottomY, maxBottomY;
    bool edge1Top, edge2Top, flipTop, flipBottom;
};

void miFillArcSetup(const _xArc& arc, FillArcRecord* info);
void miFillArcDSetup(const _xArc& arc, FillArcDRecord* info);
// The two bounding edges of the arc's pie slice or chord (by the GC's arc
// mode).
void miFillArcSliceSetup(const _xArc& arc, ArcSliceRecord* slice, GCPtr gc);
// The direction from the centre to the ellipse point at angle, scaled so
// its larger component is 32768; the real outputs only when given.
void miEllipseAngleToSlope(int angle, int width, int height, int* dx, int* dy, double* realDx, double* realDy);

// One ellipse row step: error and terms advance, *column grows to the
// row's half width, and the row's width is returned.
template <typename Record>
inline int miFillArcStep(Record* info, int* column) {
    info->error += info->yTerm;
    while (info->error >= 0) {
        ++*column;
        info->xTerm -= info->xDelta;
        info->error += info->xTerm;
    }
    info->rows--;
    info->yTerm -= info->yDelta;
    int width = 2 * *column + info->evenWidth;
    if (info->error == info->xTerm && width > 1) width--;
    return width;
}

inline void miStepSliceEdge(SliceEdgeRecord* edge) {
    edge->x -= edge->rowStep;
    edge->error -= edge->dx;
    if (edge->error <= 0) {
        edge->x -= edge->deltaX;
        edge->error += edge->dy;
    }
}

// The state that `steps` more row steps would leave (the record and the
// column), worked out in closed form: after a row step the column is the
// least count of column steps that leaves the error negative, and the
// error and terms are sums of arithmetic series (exact in 128 bits for
// both records, whose terms are whole numbers).
template <typename Record>
void miFillArcJump(Record* info, int* column, int64_t steps);

// The edge that `steps` more miStepSliceEdge calls would leave.
void miStepSliceEdgeBy(SliceEdgeRecord* edge, int64_t steps);

// Integer stepping serves circles of any size and ellipses up to 800
// pixels both ways; other arcs step in doubles.
inline bool miFillArcIsInteger(int width, int height) {
    return width == height || (width <= kMaxIntegerArc && height <= kMaxIntegerArc);
}

// Which arithmetic a fill uses; kAuto follows the size rule above, the
// others force a path (tests compare the two).
enum class MiFillArcPrecision { kAuto, kInteger, kDouble };
void miPolyFillArcWith(DrawablePtr drawable, GCPtr gc, int narcs, const _xArc* arcs, MiFillArcPrecision precision);

// The PolyFillArc operation for fills a framebuffer does not do itself.
// Only the steps whose rows fall in the area the GC can change are taken
// (the others are passed over in closed form), and spans are cut to its
// columns before they are handed on.
void miPolyFillArc(DrawablePtr drawable, GCPtr gc, int narcs, _xArc* arcs);
// Row steps the generic fillers have taken so far, for benchmarks and
// tests.
int64_t miFillArcRowsStepped();

#endif
