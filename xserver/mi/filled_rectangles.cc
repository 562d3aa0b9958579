/*
 * Each rectangle becomes one span per row, built in scratch arrays and handed to FillSpans before
 * the next rectangle overwrites them. The arrays are sized once for the tallest rectangle, so the
 * row loop cannot outrun them.
 */
#include "mi/filled_rectangles.h"

#include <cstdint>

#include "graphics_context_records.h"
#include "mi/drawing_helpers.h"

void miPolyFillRect(DrawablePtr drawable, GCPtr gc, int nrects, xRectangle* rects) {
    if (nrects <= 0) return;
    int64_t xorg = 0, yorg = 0;
    if (gc->translateToDrawable) {
        xorg = drawable->x;
        yorg = drawable->y;
    }
    unsigned int maxHeight = 0;
    for (int i = 0; i < nrects; ++i)
        if (rects[i].height > maxHeight) maxHeight = rects[i].height;

    MiSpanScratch<256> scratch;
    if (!scratch.Reserve(maxHeight)) return;
    DDXPointPtr points = scratch.points.data();
    int* widths = scratch.widths.data();

    for (int i = 0; i < nrects; ++i) {
        xRectangle* rect = &rects[i];
        int64_t x = rect->x + xorg;
        int64_t y = rect->y + yorg;
        if (gc->translateToDrawable) {
            // Only the stored corner is saturated; the spans below use the unsaturated x and y.
            rect->x = miClampToShort(x);
            rect->y = miClampToShort(y);
        }
        int count = 0;
        for (int64_t row = y; row < y + rect->height; ++row) {
            if (row > kMiMaxSpanCoordinate) break;
            // A rejected row leaves count alone, so the next row reuses its slot.
            if (miNarrowSpan(x, row, rect->width, &points[count], &widths[count])) ++count;
        }
        gc->ops->FillSpans(drawable, gc, count, points, widths, TRUE);
    }
}
