#include "mfb/zero_width_arcs.h"

#include <cstddef>
#include <cstdint>

#include "mfb/bit_masks.h"
#include "mfb/screen_init.h"
#include "mi/arcs.h"
#include "region/regions.h"
#include "mi/zero_width_arcs.h"
#include "region_records.h"

namespace {

// The integer stepping serves circles and arcs up to 800 pixels both ways.
bool IntegerArc(const xArc& arc) {
    return arc.width == arc.height || (arc.width <= kMaxZeroArcSize && arc.height <= kMaxZeroArcSize);
}

// The arc's box on the drawable lies wholly inside the clip and within the
// 16-bit range.
bool InsideClip(DrawablePtr drawable, GCPtr gc, const xArc& arc) {
    RegionPtr clip = mfbGetGCPrivate(gc)->mi.compositeClip;
    if (!clip) return false;
    const int64_t x1 = int64_t{arc.x} + drawable->x, y1 = int64_t{arc.y} + drawable->y;
    const int64_t x2 = x1 + arc.width + 1, y2 = y1 + arc.height + 1;
    if (x1 < -32768 || y1 < -32768 || x2 > 32767 || y2 > 32767) return false;
    BoxRecord box{static_cast<short>(x1), static_cast<short>(y1), static_cast<short>(x2), static_cast<short>(y2)};
    return miRectIn(clip, &box) == RectInside;
}

// Writes single pixels of one value (all zeros or all ones) into word rows.
struct BitPen {
    MfbBits pixel;
    void Put(MfbBits* row, int32_t x) const {
        MfbBits* word = row + (x >> MFB_PWSH);
        const MfbBits bit = mask[x & MFB_PIM];
        *word = (*word & ~bit) | (pixel & bit);
    }
};

}  // namespace

void mfbZeroArcSS(DrawablePtr drawable, GCPtr gc, xArc* arc) {
    const MfbPixels pixels = mfbDrawablePixels(drawable);
    if (!pixels.base) return;
    const BitPen pen{mfbGetGCPrivate(gc)->mi.rop == RROP_BLACK ? MfbBits{0} : ~MfbBits{0}};
    const std::ptrdiff_t stride = pixels.stride;

    ZeroArcRecord a;
    const bool whole = miZeroArcSetup(*arc, &a, true);
    a.xorg += drawable->x;
    a.xorgo += drawable->x;
    // The rows of the top and bottom of the arc; the walk's y is kept as
    // a row offset from them.
    MfbBits* const top = pixels.base + (std::ptrdiff_t{a.yorg} + drawable->y) * stride;
    MfbBits* const bottom = pixels.base + (std::ptrdiff_t{a.yorgo} + drawable->y) * stride;
    std::ptrdiff_t yoff = std::ptrdiff_t{a.y} * stride;
    auto putQuadrants = [&](int m) {
        if (m & 1) pen.Put(top + yoff, a.xorg + a.x);
        if (m & 2) pen.Put(top + yoff, a.xorgo - a.x);
        if (m & 4) pen.Put(bottom - yoff, a.xorgo - a.x);
        if (m & 8) pen.Put(bottom - yoff, a.xorg + a.x);
    };
    // A step moves down one row when it is diagonal, or axial after the
    // octant change.
    auto step = [&]() {
        const int32_t y = a.y;
        miZeroArcStep(&a);
        if (a.y != y) yoff += stride;
    };

    int m = a.initialMask;
    if (!(arc->width & 1)) {
        if (m & 2) pen.Put(top, a.xorgo);
        if (m & 8) pen.Put(bottom, a.xorgo);
    }
    if (!a.end.x || !a.end.y) {
        m = a.end.mask;
        a.end = a.altend;
    }
    if (whole && arc->width == arc->height && !(arc->width & 1)) {
        // Even circles: one octant, reflected eight ways. Setting or
        // clearing a point twice leaves it as once, so the last turn's
        // repeated points need no check.
        const int32_t xc = a.xorg, half = a.h;
        for (;;) {
            MfbBits* const upper = top + std::ptrdiff_t{a.y} * stride;
            MfbBits* const lower = bottom - std::ptrdiff_t{a.y} * stride;
            pen.Put(upper, xc + a.x);
            pen.Put(upper, xc - a.x);
            pen.Put(lower, xc - a.x);
            pen.Put(lower, xc + a.x);
            if (a.a < 0) break;
            MfbBits* const above = top + (std::ptrdiff_t{half} - a.x) * stride;
            MfbBits* const below = top + (std::ptrdiff_t{half} + a.x) * stride;
            pen.Put(above, xc + half - a.y);
            pen.Put(above, xc - half + a.y);
            pen.Put(below, xc - half + a.y);
            pen.Put(below, xc + half - a.y);
            miZeroCircleStep(&a);
        }
        a.x = a.w;
        a.y = a.h;
        yoff = std::ptrdiff_t{a.y} * stride;
    } else if (whole) {
        while (a.y < a.h || a.x < a.w) {
            if (a.a < 0) miZeroArcOctantChange(&a);
            putQuadrants(0xf);
            step();
        }
    } else {
        while (a.y < a.h || a.x < a.w) {
            if (a.a < 0) miZeroArcOctantChange(&a);
            if (miZeroArcLimitHit(a, a.start)) {
                m = a.start.mask;
                a.start = a.altstart;
            }
            putQuadrants(m);
            if (miZeroArcLimitHit(a, a.end)) {
                m = a.end.mask;
                a.end = a.altend;
            }
            step();
        }
    }
    if (miZeroArcLimitHit(a, a.start)) m = a.start.mask;
    putQuadrants(m & 5);
    if (arc->height & 1) putQuadrants(m & 10);
}

void mfbZeroPolyArcSS(DrawablePtr drawable, GCPtr gc, int count, xArc* arcs) {
    if (!(gc->planeMask & 1) || count <= 0) return;
    for (int i = 0; i < count; ++i) {
        xArc* arc = &arcs[i];
        if (!IntegerArc(*arc))
            miPolyArc(drawable, gc, 1, arc);
        else if (!InsideClip(drawable, gc, *arc))
            miZeroPolyArc(drawable, gc, 1, arc);
        else
            mfbZeroArcSS(drawable, gc, arc);
    }
}
