/*
 * Draws points as spans one pixel wide. Each point is made absolute and moved into FillSpans
 * coordinates in the caller's own array, and those that survive go out in one call. A GC with
 * another fill style is switched to solid around that call, then restored.
 */
#include "mi/points.h"

#include "dix/graphics_contexts.h"
#include "operating_system.h"

namespace {

constexpr bool Fits16(long v) {
    return v >= -32768 && v <= 32767;
}

}  // namespace

void miPolyPoint(DrawablePtr drawable, GCPtr gc, int mode, int count, DDXPointPtr points) {
    if (count <= 0) return;
    auto* widths = static_cast<int*>(Xalloc(static_cast<unsigned long>(count) * sizeof(int)));
    if (!widths) return;

    // Absolute positions are summed in 32 bits; a point that leaves the
    // 16-bit range is dropped rather than wrapped onto another pixel.
    const long dx = gc->translateToDrawable ? drawable->x : 0;
    const long dy = gc->translateToDrawable ? drawable->y : 0;
    long previousX = 0, previousY = 0;
    int kept = 0;
    for (int i = 0; i < count; i++) {
        long px = points[i].x, py = points[i].y;
        if (mode == CoordModePrevious && i > 0) {
            px += previousX;
            py += previousY;
        }
        // The sum is kept without the drawable offset and before the range check, so a dropped
        // point still moves those relative to it and the offset counts once: with dx 100, x steps
        // 10 and 5 land at 110 and 115.
        previousX = px;
        previousY = py;
        const long ax = px + dx, ay = py + dy;
        if (!Fits16(ax) || !Fits16(ay)) continue;
        // kept never exceeds i, so no unread point is overwritten.
        points[kept].x = static_cast<INT16>(ax);
        points[kept].y = static_cast<INT16>(ay);
        widths[kept] = 1;
        kept++;
    }

    const unsigned oldFillStyle = gc->fillStyle;
    if (oldFillStyle != FillSolid) {
        XID value = FillSolid;
        (void)DoChangeGC(gc, GCFillStyle, &value, 0);
        ValidateGC(drawable, gc);
    }
    if (kept > 0) gc->ops->FillSpans(drawable, gc, kept, points, widths, FALSE);
    if (oldFillStyle != FillSolid) {
        XID value = oldFillStyle;
        (void)DoChangeGC(gc, GCFillStyle, &value, 0);
        ValidateGC(drawable, gc);
    }
    Xfree(widths);
}
