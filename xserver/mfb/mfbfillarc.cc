/*
 * Fills arcs one at a time, either writing runs of bits straight into the drawable or handing the
 * arc to the generic filled-arc code. The direct path does no clipping itself, so an arc takes it
 * only once its box has been tested against the composite clip in the GC private. The reduced
 * function comes from the same private, so the GC has to be validated for the drawable beforehand.
 */
#include "mfb/mfbfillarc.h"

#include <cstdint>

#include "mfb/maskbits.h"
#include "mfb/mfbline.h"
#include "mfb/mfbscrinit.h"
#include "mi/mifillarc.h"
#include "mi/miregion.h"
#include "regionstr.h"

namespace {

bool InsideClip(DrawablePtr drawable, GCPtr gc, const xArc& arc) {
    RegionPtr clip = mfbGetGCPrivate(gc)->mi.compositeClip;
    if (!clip) return false;
    const int64_t x1 = int64_t{arc.x} + drawable->x, y1 = int64_t{arc.y} + drawable->y;
    const int64_t x2 = x1 + arc.width + 1, y2 = y1 + arc.height + 1;
    // The range test must precede the casts: arc.x 32000 with drawable x 700 and width 100 gives
    // x2 = 32801, which does not fit a short.
    if (x1 < -32768 || y1 < -32768 || x2 > 32767 || y2 > 32767) return false;
    BoxRecord box{static_cast<short>(x1), static_cast<short>(y1), static_cast<short>(x2), static_cast<short>(y2)};
    return miRectIn(clip, &box) == RectInside;
}

// The rows of the generic integer ellipse fill, written as runs.
void FillEllipse(DrawablePtr drawable, const xArc& arc, int rop) {
    FillArcRecord info;
    miFillArcSetup(arc, &info);
    const MfbPixels pixels = mfbDrawablePixels(drawable);
    const int64_t xorg = int64_t{info.xOrigin} + drawable->x, yorg = int64_t{info.yOrigin} + drawable->y;
    const long stride = static_cast<long>(pixels.stride);
    int column = 0;
    while (info.rows > 0) {
        const int width = miFillArcStep(&info, &column);
        if (width <= 0) continue;
        const int x = static_cast<int>(xorg - column);
        mfbHorzS(rop, pixels.base, stride, x, static_cast<int>(yorg - info.rows), width);
        // This is the mirrored row below the centre. With rows and oddHeight both 0 it is the row
        // just written, and an inverting function would undo it.
        if (info.rows + info.oddHeight != 0 && !(width <= 1 && info.error == info.xTerm))
            mfbHorzS(rop, pixels.base, stride, x, static_cast<int>(yorg + info.rows + info.oddHeight), width);
    }
}

}  // namespace

// FIXME: pie slices and chords inside the clip still go through the
// generic fill; only whole ellipses have the direct path.
void mfbPolyFillArcSolid(DrawablePtr drawable, GCPtr gc, int count, xArc* arcs) {
    const int rop = mfbGetGCPrivate(gc)->mi.rop;
    if (!(gc->planeMask & 1) || rop == RROP_NOP || count <= 0) return;
    for (int i = 0; i < count; ++i) {
        xArc* arc = &arcs[i];
        if (arc->angle2 == 0 || arc->width == 0 || arc->height == 0 || (arc->width == 1 && (arc->height & 1)))
            continue;
        // Angles count 64ths of a degree, so 23040 is 360 * 64, a full turn in either direction.
        const bool whole = arc->angle2 >= 23040 || arc->angle2 <= -23040;
        if (whole && miFillArcIsInteger(arc->width, arc->height) && InsideClip(drawable, gc, *arc))
            FillEllipse(drawable, *arc, rop);
        else
            miPolyFillArc(drawable, gc, 1, arc);
    }
}
