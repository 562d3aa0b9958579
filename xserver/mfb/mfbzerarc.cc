#include "mfb/mfbzerarc.h"

#include <algorithm>
#include <cstdint>

#include "mfb/maskbits.h"
#include "mfb/mfbscrinit.h"
#include "mi/miarc.h"
#include "mi/miregion.h"
#include "mi/mizerarc.h"
#include "os.h"
#include "regionstr.h"

namespace {

// The integer stepping serves circles and arcs up to 800 pixels both ways.
bool IntegerArc(const xArc& arc) {
    return arc.width == arc.height || (arc.width <= 800 && arc.height <= 800);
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

}  // namespace

void mfbZeroPolyArcSS(DrawablePtr drawable, GCPtr gc, int count, xArc* arcs) {
    if (!(gc->planeMask & 1) || count <= 0) return;
    const bool set = mfbGetGCPrivate(gc)->mi.rop != RROP_BLACK;
    const MfbPixels pixels = mfbDrawablePixels(drawable);
    for (int i = 0; i < count; ++i) {
        xArc* arc = &arcs[i];
        if (!IntegerArc(*arc)) {
            miPolyArc(drawable, gc, 1, arc);
            continue;
        }
        if (!InsideClip(drawable, gc, *arc)) {
            miZeroPolyArc(drawable, gc, 1, arc);
            continue;
        }
        // The generic arc's points, each written at once; set and clear
        // do not mind a point written twice.
        const std::size_t room =
            4 * std::max<std::size_t>(arc->width + arc->height / 2u, arc->height + arc->width / 2u) + 4;
        auto* points = static_cast<PointRecord*>(Xalloc(room * sizeof(PointRecord)));
        if (!points) {
            miZeroPolyArc(drawable, gc, 1, arc);
            continue;
        }
        const PointRecord* end = miZeroArcPts(*arc, points);
        for (const PointRecord* p = points; p < end; ++p) {
            const int64_t x = int64_t{p->x} + drawable->x, y = int64_t{p->y} + drawable->y;
            MfbBits* word = pixels.base + y * pixels.stride + (x >> MFB_PWSH);
            if (set)
                *word |= mask[x & MFB_PIM];
            else
                *word &= rmask[x & MFB_PIM];
        }
        Xfree(points);
    }
}
