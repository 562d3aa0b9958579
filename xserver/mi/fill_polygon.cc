/*
 * Makes the polygon's points absolute in wide arithmetic, writes them back to the caller when they
 * changed meaning, and passes the wide copy to the convex or general converter.
 */
#include "mi/fill_polygon.h"

#include "graphics_context_records.h"
#include "mi/drawing_helpers.h"
#include "mi/convex_polygons.h"
#include "mi/general_polygons.h"

void miFillPolygon(DrawablePtr drawable, GCPtr gc, int shape, int mode, int count, DDXPointPtr points) {
    if (count <= 0) return;
    MiScratch<MiPolyPoint, 128> absolute;
    if (!absolute.Reserve(static_cast<size_t>(count))) return;
    int64_t xorg = 0, yorg = 0;
    if (gc->translateToDrawable) {
        xorg = drawable->x;
        yorg = drawable->y;
    }
    MiPolyPoint* out = absolute.data();
    out[0] = MiPolyPoint{points[0].x + xorg, points[0].y + yorg};
    for (int i = 1; i < count; ++i) {
        // Builds on the wide previous point, not on the saturated one written back below, so a
        // relative chain that leaves the 16-bit range and returns still ends in the right place.
        const MiWidePoint next = miNextAbsolutePoint(mode, {out[i - 1].x, out[i - 1].y}, points[i], {xorg, yorg});
        out[i] = MiPolyPoint{next.x, next.y};
    }
    if (gc->translateToDrawable || mode == CoordModePrevious) {
        for (int i = 0; i < count; ++i) points[i] = PointRecord{miClampToShort(out[i].x), miClampToShort(out[i].y)};
    }
    // A polygon that cannot be drawn draws nothing; the request reports nothing.
    if (shape == Convex)
        (void)miFillConvexPoly(drawable, gc, count, out);
    else
        (void)miFillGeneralPoly(drawable, gc, count, out);
}
