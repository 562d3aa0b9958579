#include "mi/convex_polygons.h"

#include <algorithm>

#include "graphics_context_records.h"
#include "mi/drawing_helpers.h"

int getPolyYBounds(const MiPolyPoint* points, int count, int64_t* ymin, int64_t* ymax) {
    int imin = 0;
    int64_t low = points[0].y, high = points[0].y;
    for (int i = 1; i < count; ++i) {
        if (points[i].y < low) {
            low = points[i].y;
            imin = i;
        }
        if (points[i].y > high) high = points[i].y;
    }
    *ymin = low;
    *ymax = high;
    return imin;
}

bool miFillConvexPoly(DrawablePtr drawable, GCPtr gc, int count, const MiPolyPoint* points) {
    if (count <= 0) return true;
    int64_t ymin, ymax;
    int imin = getPolyYBounds(points, count, &ymin, &ymax);
    if (count < 3) return true;

    // Only the clip's rows are walked, and spans are cut to its columns.
    const MiSpanBounds bounds = miSpanBounds(drawable, gc);
    int64_t firstRow = std::max(ymin, bounds.y1);
    int64_t endRow = std::min(ymax, bounds.Empty() ? bounds.y1 : bounds.y2);
    size_t rows = endRow > firstRow ? static_cast<size_t>(endRow - firstRow) : 0;
    MiSpanScratch<512> scratch;
    if (!scratch.Reserve(rows)) return false;
    DDXPointPtr spanPoints = scratch.points.data();
    int* widths = scratch.widths.data();
    int n = 0;

    PolygonEdgeWalker left{}, right{};
    int nextLeft = imin, nextRight = imin;
    int64_t y = points[imin].y;
    // A pass starts a side or reaches the next vertex row, so a convex
    // outline is done within this many passes; one that is not may run
    // round its vertices, and is then not drawn.
    long passes = 4L * count + 8;
    do {
        if (--passes < 0) return true;
        if (points[nextLeft].y == y) {
            int from = nextLeft;
            nextLeft = from + 1 == count ? 0 : from + 1;
            int64_t dy = points[nextLeft].y - points[from].y;
            if (dy != 0) left.Start(points[from].x, points[from].y, points[nextLeft].x - points[from].x, dy);
        }
        if (points[nextRight].y == y) {
            int from = nextRight;
            nextRight = from == 0 ? count - 1 : from - 1;
            int64_t dy = points[nextRight].y - points[from].y;
            if (dy != 0) right.Start(points[from].x, points[from].y, points[nextRight].x - points[from].x, dy);
        }
        int64_t end = std::min(points[nextLeft].y, points[nextRight].y);
        if (end < y) return true;  // not convex: nothing at all is drawn
        if (end > y && end > firstRow && y < endRow) {
            if (y <= firstRow) {
                // The rows above the span range were not walked: place the
                // walkers on the first row that is.
                left.Seek(firstRow);
                right.Seek(firstRow);
                y = firstRow;
            }
            for (int64_t last = std::min(end, endRow); y < last; ++y) {
                int64_t xl = left.x, xr = right.x;
                if (xl > xr) std::swap(xl, xr);
                if (miCutSpanToColumns(bounds, xl, y, xr - xl, &spanPoints[n], &widths[n])) ++n;
                left.Step();
                right.Step();
            }
        }
        y = end;
    } while (y != ymax);
    gc->ops->FillSpans(drawable, gc, n, spanPoints, widths, TRUE);
    return true;
}
