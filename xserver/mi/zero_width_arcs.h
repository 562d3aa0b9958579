// Zero-width arcs: an integer midpoint stepping over one quarter of the
// ellipse, reflected into the four quadrants, with per-quadrant masks that
// switch where the stepping passes the start and end angles. The record
// and the stepping rules are shared with the framebuffers' own zero-width
// arc code.
#ifndef QZ_MI_MIZERARC_H
#define QZ_MI_MIZERARC_H

#include <cstdint>

#include "basic_types.h"
#include "pixmap_records.h"

struct _xArc;

// Arcs that are not circles step in integers up to this size both ways.
constexpr int kMaxZeroArcSize = 800;

// A limit where the quadrant mask changes: keyed on x (y = -1) or on y
// (x = 65536).
struct ZeroArcPoint {
    int32_t x, y, mask;
};

struct ZeroArcRecord {
    int32_t x, y;          // curX, curY
    int32_t k1, k3;        // incAxial, incDiagonal
    int32_t a, b;          // termA, termB
    int32_t d;             // decision
    int32_t dx, dy;        // stepX, stepY
    int32_t alpha, beta;   // widthSq4, heightSq4
    int32_t xorg, yorg;    // rightX, topY
    int32_t xorgo, yorgo;  // leftX, bottomY
    int32_t w, h;          // halfWidth, halfHeight
    int32_t initialMask;   // quadrantMask
    ZeroArcPoint start, altstart, end, altend;
    int32_t firstx, firsty;
    int32_t startAngle, endAngle;
};

// Sets up the stepping of the arc; true only when allowFull is set and the
// arc is a whole non-empty ellipse (every quadrant, no limits).
bool miZeroArcSetup(const _xArc& arc, ZeroArcRecord* info, bool allowFull);

// The walk's steps, shared by every writer of zero-width arc pixels.
// Leaving the first octant: from here on the axial steps move in y.
inline void miZeroArcOctantChange(ZeroArcRecord* a) {
    if (a->y == a->h) {
        a->d = -1;
        a->a = a->b = a->k1 = 0;
        return;
    }
    const int32_t t = 2 * a->k1 - a->k3;
    a->k1 = t - a->k1;
    a->k3 = -a->k3;
    a->b = a->b + a->a - (a->k1 >> 1);
    a->d = a->b + ((-a->a) >> 1) - a->d + (a->k3 >> 3);
    a->a = t >= 0 ? (t >> 1) - a->a : -((-t) >> 1) - a->a;
    a->dx = 0;
    a->dy = 1;
}

// One step: axial (by dx, dy) or diagonal.
inline void miZeroArcStep(ZeroArcRecord* a) {
    a->b -= a->k1;
    if (a->d < 0) {
        a->x += a->dx;
        a->y += a->dy;
        a->a += a->k1;
        a->d += a->b;
    } else {
        a->x++;
        a->y++;
        a->a += a->k3;
        a->d -= a->a;
    }
}

// One step of a whole circle's first octant: x moves every time.
inline void miZeroCircleStep(ZeroArcRecord* a) {
    a->b -= a->k1;
    a->x++;
    if (a->d < 0) {
        a->a += a->k1;
        a->d += a->b;
    } else {
        a->y++;
        a->a += a->k3;
        a->d -= a->a;
    }
}

// The walk has reached the limit where the quadrant mask changes.
inline bool miZeroArcLimitHit(const ZeroArcRecord& a, const ZeroArcPoint& p) {
    return a.x == p.x || a.y == p.y;
}

// Writes the arc's pixels (drawable-relative) at points and returns the
// position after the last one. Room for 4 * (W + H/2 or H + W/2) + 4
// points is enough.
PointRecord* miZeroArcPts(const _xArc& arc, PointRecord* points);

// The PolyArc operation for zero-width arcs a framebuffer does not draw
// itself. Ellipses (not circles) above 800 pixels either way go to
// miPolyArc first.
void miZeroPolyArc(DrawablePtr drawable, GCPtr gc, int narcs, _xArc* arcs);

#endif
