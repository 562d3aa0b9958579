// The one-box polygon fill. Rows from the smallest y to the largest y
// minus 1 are drawn; on each row the span runs from the smaller of the
// two chains' columns up to, not including, the larger.
#include "cfb/fill_polygon_box.h"

#include <cstdint>
#include <cstring>

#include "cfb/privates.h"
#include "cfb/get_spans.h"
#include "cfb/pixel_masks.h"
#include "cfb/raster_op_runs.h"
#include "mi/fill_polygon.h"
#include "pixmap_records.h"
#include "region_records.h"

namespace {

// w pixels (0 or more) from column s of a row.
template <class Op>
inline void Span(unsigned char* row, int s, int w, const Op& op) {
    if (w > 0) cfbRun(row, s, w, op);
}

// One chain of edges: the current column and the vertex ending its edge,
// with the edge's Bresenham terms.
struct Chain {
    int x = 0;
    int vertex = 0;
    int step = 0, sign = 0, remainder = 0, dy = 0, error = 0;

    void Step() {
        x += step;
        error += remainder;
        if (error > 0) {
            x += sign;
            error -= dy;
        }
    }
    // The edge from point a to point b, entered at row y.
    void Setup(const PointRecord& a, const PointRecord& b, int y, int origin) {
        x = a.x;
        dy = b.y - y;
        if (dy != 0) {
            int d = b.x - a.x;
            step = 0;
            if (d >= 0) {
                error = 0;
                sign = 1;
                if (d >= dy) {
                    step = d / dy;
                    d %= dy;
                }
            } else {
                error = 1 - dy;
                sign = -1;
                d = -d;
                if (d >= dy) {
                    step = -(d / dy);
                    d %= dy;
                }
            }
            remainder = d;
        }
        x += origin;
    }
};

// Whether a non-convex polygon meets each row in one span: exactly two
// reversals of direction in y round the closed outline.
bool MonotoneInY(const PointRecord* points, int count) {
    enum { Unknown, Down, Up };
    int first = Unknown, direction = Unknown, reversals = 0;
    int previous = points[0].y;
    for (int i = 1; i < count; ++i) {
        const int y = points[i].y;
        if (y == previous) continue;
        const int d = y > previous ? Down : Up;
        if (first == Unknown)
            first = direction = d;
        else if (d != direction) {
            ++reversals;
            direction = d;
        }
        previous = y;
    }
    const int closing = points[0].y < points[count - 1].y ? Up : Down;
    if (closing != direction) ++reversals;
    if (closing != first) ++reversals;
    return reversals == 2;
}

template <class Op>
void FillPoly1Rect(DrawablePtr drawable, GCPtr gc, int shape, int mode, int count, DDXPointPtr points) {
    if (mode == CoordModePrevious || count < 1) {
        miFillPolygon(drawable, gc, shape, mode, count, points);
        return;
    }
    const CfbGCPrivate* priv = cfbGetGCPrivate(gc);
    const BoxRecord& clip = priv->mi.compositeClip->extents;
    // The clip in drawable coordinates, both ends inclusive.
    const int cx1 = clip.x1 - drawable->x, cx2 = clip.x2 - 1 - drawable->x;
    const int cy1 = clip.y1 - drawable->y, cy2 = clip.y2 - 1 - drawable->y;
    bool outside = false;
    int ymin = points[0].y, ymax = points[0].y, top = 0;
    for (int i = 0; i < count; ++i) {
        const PointRecord& p = points[i];
        if (p.x < cx1 || p.x > cx2 || p.y < cy1 || p.y > cy2) outside = true;
        if (p.y < ymin) {
            ymin = p.y;
            top = i;
        }
        if (p.y > ymax) ymax = p.y;
    }
    if (shape != Convex && !MonotoneInY(points, count)) outside = true;
    if (ymin == ymax) return;
    if (outside) {
        miFillPolygon(drawable, gc, shape, mode, count, points);
        return;
    }
    const CfbWordByWord<Op> op{cfbRunOpOf<Op>(gc)};
    const CfbPixels pixels = cfbDrawablePixels(drawable);
    const int origin = drawable->x;
    unsigned char* row = pixels.base + (std::int64_t{drawable->y} + ymin) * pixels.stride;
    int y = ymin;
    Chain left, right;
    left.vertex = right.vertex = top;
    for (;;) {
        int h;
        if (y == points[left.vertex].y) {
            do {
                const int from = left.vertex;
                left.vertex = from == 0 ? count - 1 : from - 1;
                left.Setup(points[from], points[left.vertex], y, origin);
            } while (y >= points[left.vertex].y);
            h = left.dy;
        } else {
            left.Step();
            h = points[left.vertex].y - y;
        }
        if (y == points[right.vertex].y) {
            do {
                const int from = right.vertex;
                right.vertex = from == count - 1 ? 0 : from + 1;
                right.Setup(points[from], points[right.vertex], y, origin);
            } while (y >= points[right.vertex].y);
            if (right.dy < h) h = right.dy;
        } else {
            right.Step();
            const int hr = points[right.vertex].y - y;
            if (hr < h) h = hr;
        }
        y += h;
        for (;;) {
            if (left.x <= right.x)
                Span(row, left.x, right.x - left.x, op);
            else
                Span(row, right.x, left.x - right.x, op);
            if (--h == 0) break;
            row += pixels.stride;
            left.Step();
            right.Step();
        }
        if (y == ymax) break;
        row += pixels.stride;
    }
}

}  // namespace

void cfbFillPoly1RectCopy(DrawablePtr drawable, GCPtr gc, int shape, int mode, int count, DDXPointPtr points) {
    FillPoly1Rect<CfbCopyOp>(drawable, gc, shape, mode, count, points);
}

void cfbFillPoly1RectGeneral(DrawablePtr drawable, GCPtr gc, int shape, int mode, int count, DDXPointPtr points) {
    FillPoly1Rect<CfbGeneralOp>(drawable, gc, shape, mode, count, points);
}
