#include "mfb/filled_arcs.h"

#include <X11/Xprotostr.h>

#include <algorithm>
#include <cstdint>

#include "mfb/bit_masks.h"
#include "mfb/lines.h"
#include "mfb/screen_init.h"
#include "mi/filled_arcs.h"
#include "region/regions.h"
#include "region_records.h"

namespace {

// The arc's box on the drawable: the pixels of its fill lie inside it.
// Far edges exclusive, computed in 64 bits.
struct ArcBox {
    int64_t x1, y1, x2, y2;
};

ArcBox BoxOf(DrawablePtr drawable, const xArc& arc) {
    const int64_t x1 = int64_t{arc.x} + drawable->x, y1 = int64_t{arc.y} + drawable->y;
    return ArcBox{x1, y1, x1 + arc.width + 1, y1 + arc.height + 1};
}

bool EmptyArc(const xArc& arc) {
    return arc.angle2 == 0 || arc.width == 0 || arc.height == 0 || (arc.width == 1 && (arc.height & 1));
}

// The direct path is taken only when the box fits 16-bit coordinates and
// lies wholly inside the composite clip.
bool InsideClip(DrawablePtr drawable, GCPtr gc, const xArc& arc) {
    RegionPtr clip = mfbGetGCPrivate(gc)->mi.compositeClip;
    if (!clip) return false;
    const ArcBox b = BoxOf(drawable, arc);
    if (b.x1 < -32768 || b.y1 < -32768 || b.x2 > 32767 || b.y2 > 32767) return false;
    BoxRecord box{static_cast<short>(b.x1), static_cast<short>(b.y1), static_cast<short>(b.x2),
                  static_cast<short>(b.y2)};
    return miRectIn(clip, &box) == RectInside;
}

// Writes runs of one arc into the drawable's words.
struct RunWriter {
    int rop;
    MfbPixels pixels;
    ArcBox box;

    // Pixels [l, r] of row y; an empty span draws nothing. The span is cut
    // to the arc's box: the stepping keeps it there, and the cut makes sure
    // no fault in it can reach memory outside the clip.
    void Span(int64_t y, int64_t l, int64_t r) const {
        if (y < box.y1 || y >= box.y2) return;
        l = std::max(l, box.x1);
        r = std::min(r, box.x2 - 1);
        if (r < l) return;
        mfbHorzS(rop, pixels.base, static_cast<long>(pixels.stride), static_cast<int>(l), static_cast<int>(y),
                 static_cast<int>(r - l + 1));
    }
};

}  // namespace

void mfbFillEllipseSolid(DrawablePtr drawable, const xArc& arc, int rop) {
    FillArcRecord info;
    miFillArcSetup(arc, &info);
    const RunWriter out{rop, mfbDrawablePixels(drawable), BoxOf(drawable, arc)};
    const int64_t xorg = int64_t{info.xOrigin} + drawable->x, yorg = int64_t{info.yOrigin} + drawable->y;
    int column = 0;
    while (info.rows > 0) {
        const int width = miFillArcStep(&info, &column);
        if (width <= 0) continue;
        const int64_t left = xorg - column;
        out.Span(yorg - info.rows, left, left + width - 1);
        // The lower row of the last step coincides with the upper one when
        // the height is even and the row is a point: drawn once, so an
        // inverting fill changes every pixel once.
        if (info.rows + info.oddHeight != 0 && !(width <= 1 && info.error == info.xTerm))
            out.Span(yorg + info.rows + info.oddHeight, left, left + width - 1);
    }
}

void mfbFillArcSliceSolidCopy(DrawablePtr drawable, GCPtr gc, const xArc& arc, int rop) {
    FillArcRecord info;
    ArcSliceRecord slice;
    miFillArcSetup(arc, &info);
    miFillArcSliceSetup(arc, &slice, gc);
    const RunWriter out{rop, mfbDrawablePixels(drawable), BoxOf(drawable, arc)};
    const int64_t xorg = int64_t{info.xOrigin} + drawable->x, yorg = int64_t{info.yOrigin} + drawable->y;
    slice.edge1.x += drawable->x;
    slice.edge2.x += drawable->x;
    int column = 0;
    while (info.rows > 0) {
        const int width = miFillArcStep(&info, &column);
        miStepSliceEdge(&slice.edge1);
        miStepSliceEdge(&slice.edge2);
        const int rows = info.rows;
        const int64_t left = xorg - column, right = left + width - 1;
        if (slice.minTopY <= rows && rows <= slice.maxTopY) {
            const int64_t y = yorg - rows;
            int64_t xl = left, xr = right;
            if (slice.edge1Top && slice.edge1.x < xr) xr = slice.edge1.x;
            if (slice.edge2Top && slice.edge2.x > xl) xl = slice.edge2.x;
            if (slice.flipTop) {
                out.Span(y, left, xr);
                out.Span(y, xl, right);
            } else {
                out.Span(y, xl, xr);
            }
        }
        if (slice.minBottomY <= rows && rows <= slice.maxBottomY) {
            const int64_t y = yorg + rows + info.oddHeight;
            int64_t xl = left, xr = right;
            if (!slice.edge1Top && slice.edge1.x > xl) xl = slice.edge1.x;
            if (!slice.edge2Top && slice.edge2.x < xr) xr = slice.edge2.x;
            if (slice.flipBottom) {
                out.Span(y, left, xr);
                out.Span(y, xl, right);
            } else {
                out.Span(y, xl, xr);
            }
        }
    }
}

void mfbPolyFillArcSolid(DrawablePtr drawable, GCPtr gc, int count, xArc* arcs) {
    const int rop = mfbGetGCPrivate(gc)->mi.rop;
    if (!(gc->planeMask & 1) || rop == RROP_NOP || count <= 0) return;
    for (int i = 0; i < count; ++i) {
        xArc* arc = &arcs[i];
        if (EmptyArc(*arc)) continue;
        if (!miFillArcIsInteger(arc->width, arc->height) || !InsideClip(drawable, gc, *arc)) {
            miPolyFillArc(drawable, gc, 1, arc);
            continue;
        }
        if (arc->angle2 >= kFullCircle || arc->angle2 <= -kFullCircle)
            mfbFillEllipseSolid(drawable, *arc, rop);
        else
            mfbFillArcSliceSolidCopy(drawable, gc, *arc, rop);
    }
}
