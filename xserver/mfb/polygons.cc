/*
 * Fills convex polygons by walking two chains of edges down from the top vertex, one each way
 * round the vertex list, and painting the run between them on each row. The entry points differ
 * only in the raster function they pass to the shared fill. That fill writes words without
 * clipping, so polygons that are not declared convex, use relative coordinates or are not wholly
 * inside a one-box clip go to the generic fill.
 */
#include "mfb/polygons.h"

#include <algorithm>

#include "mfb/bit_masks.h"
#include "mfb/lines.h"
#include "mfb/screen_init.h"
#include "mi/fill_polygon.h"
#include "region_records.h"

namespace {

// One edge chain of the scan conversion, walking the vertex list in one
// direction from the top vertex.
struct Chain {
    int direction;  // -1 backwards, +1 forwards through the list
    int index;      // the vertex the current edge ends at
    int x, endY;
    // Each row moves x by step, while dx, the remainder left over dy, gathers in error. An edge 7
    // right over 3 rows has step 2 and remainder 1, giving x = 0, 3, 5, 7.
    int step, sign, dx, dy, error;

    // Keeps error above -dy and at most 0 between rows, which holds because dx is smaller than dy.
    void StepRow() {
        x += step;
        error += dx;
        if (error > 0) {
            x += sign;
            error -= dy;
        }
    }
    // Takes vertices until one lies below row y and makes the edge to it.
    void NewEdge(const DDXPointPtr points, int count, int xorg, int yorg, int y) {
        int startX = points[index].x + xorg;
        for (int taken = 0; taken < count; ++taken) {
            // Adding count keeps the index from going negative when the backward chain steps from
            // vertex 0.
            const int next = (index + direction + count) % count;
            const int ny = points[next].y + yorg;
            if (ny > y) {
                const int xe = points[next].x + xorg;
                index = next;
                endY = ny;
                dy = ny - y;
                dx = xe - startX;
                x = startX;
                if (dx >= 0) {
                    error = 0;
                    sign = 1;
                } else {
                    // The different starting error makes left-going edges round up too: 7 left
                    // over 3 rows gives 0, -2, -4, -7. Polygons sharing an edge therefore neither
                    // overlap nor leave a gap along it.
                    error = 1 - dy;
                    sign = -1;
                    dx = -dx;
                }
                if (dx >= dy) {
                    step = (dx / dy) * sign;
                    dx %= dy;
                } else {
                    step = 0;
                }
                return;
            }
            // This vertex is not below row y, as on a flat top, so the edge will start from it
            // instead.
            index = next;
            startX = points[next].x + xorg;
        }
        endY = y;  // unreachable for y below the largest vertex y
    }
};

void FillConvex(int rop, DrawablePtr drawable, GCPtr gc, int shape, int mode, int count, DDXPointPtr points) {
    if (!(gc->planeMask & 1)) return;
    const RegionRecord* clip = mfbGetGCPrivate(gc)->mi.compositeClip;
    if (mode == CoordModePrevious || shape != Convex || !clip || RegionNumRects(clip) != 1) {
        miFillPolygon(drawable, gc, shape, mode, count, points);
        return;
    }
    if (count < 1) return;
    const int xorg = drawable->x, yorg = drawable->y;
    const BoxRecord box = clip->extents;
    int top = 0, minY = points[0].y, maxY = points[0].y;
    bool inside = true;
    for (int i = 0; i < count; ++i) {
        const int x = points[i].x + xorg, y = points[i].y + yorg;
        if (points[i].y < minY) {
            minY = points[i].y;
            top = i;
        }
        maxY = std::max<int>(maxY, points[i].y);
        // All vertices must be inside the box, since a convex polygon then lies inside as a whole
        // and its runs need no clipping.
        inside = inside && x >= box.x1 && x <= box.x2 - 1 && y >= box.y1 && y <= box.y2 - 1;
    }
    if (minY == maxY) return;
    if (!inside) {
        miFillPolygon(drawable, gc, shape, mode, count, points);
        return;
    }
    const MfbPixels pixels = mfbDrawablePixels(drawable);
    const long stride = static_cast<long>(pixels.stride);
    int y = minY + yorg;
    const int lastY = maxY + yorg;
    // Both chains start with endY equal to y, so the first pass calls NewEdge on each before the
    // placeholder steps are used.
    Chain a{-1, top, points[top].x + xorg, y, 0, 1, 0, 1, 0};
    Chain b{+1, top, points[top].x + xorg, y, 0, 1, 0, 1, 0};
    for (;;) {
        for (Chain* c : {&a, &b}) {
            if (y == c->endY)
                c->NewEdge(points, count, xorg, yorg, y);
            else
                c->StepRow();
        }
        // Counts the rows both current edges cover: at y = 10 with ends at 14 and 12, two rows are
        // painted before the second chain takes a new edge.
        const int h = std::min(a.endY - y, b.endY - y);
        for (int i = 0; i < h; ++i) {
            const int l = std::min(a.x, b.x), r = std::max(a.x, b.x);
            if (r > l) mfbHorzS(rop, pixels.base, stride, l, y + i, r - l);
            // The step after the last row is left to the outer loop, which may have to start a new
            // edge there instead.
            if (i + 1 < h) {
                a.StepRow();
                b.StepRow();
            }
        }
        // Moving down at least one row guarantees that the loop ends even if a chain finds no
        // further edge. Row lastY itself is not painted.
        y += std::max(h, 1);
        if (y >= lastY) return;
    }
}

}  // namespace

void mfbFillPolyWhite(DrawablePtr drawable, GCPtr gc, int shape, int mode, int count, DDXPointPtr points) {
    FillConvex(RROP_WHITE, drawable, gc, shape, mode, count, points);
}

void mfbFillPolyBlack(DrawablePtr drawable, GCPtr gc, int shape, int mode, int count, DDXPointPtr points) {
    FillConvex(RROP_BLACK, drawable, gc, shape, mode, count, points);
}

void mfbFillPolyInvert(DrawablePtr drawable, GCPtr gc, int shape, int mode, int count, DDXPointPtr points) {
    FillConvex(RROP_INVERT, drawable, gc, shape, mode, count, points);
}
