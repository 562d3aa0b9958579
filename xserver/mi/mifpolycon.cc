#include "mi/mifpolycon.h"

#include <algorithm>
#include <cmath>

#include "gcstruct.h"
#include "mi/miarc.h"
#include "mi/midrawutil.h"

namespace {

constexpr double kEpsilon = 0.000001;
constexpr double kMaxCoordinate = 4194304.0;

// Ceiling that rounds toward the truncated value for negative inputs, as
// the wide-line code does, so both fillers place the same pixels.
int64_t ceilingOf(double value) {
    if (!(value > -4.0e18 && value < 4.0e18)) return value > 0 ? INT64_MAX / 4 : INT64_MIN / 4;
    auto truncated = static_cast<int64_t>(value);
    return (static_cast<double>(truncated) == value || value < 0) ? truncated : truncated + 1;
}

int clampToInt(int64_t value) {
    return static_cast<int>(value < INT32_MIN ? INT32_MIN : (value > INT32_MAX ? INT32_MAX : value));
}

}  // namespace

int GetFPolyYBounds(const PrecisePoint* points, int count, double yF, int* ymin, int* ymax) {
    int top = 0;
    double lo = points[0].y, hi = points[0].y;
    for (int i = 1; i < count; ++i) {
        if (points[i].y < lo) {
            lo = points[i].y;
            top = i;
        }
        if (points[i].y > hi) hi = points[i].y;
    }
    *ymin = clampToInt(ceilingOf(lo + yF));
    *ymax = clampToInt(ceilingOf(hi + yF - 1.0));
    return top;
}

void miFillSppPoly(DrawablePtr drawable, GCPtr gc, int count, const PrecisePoint* points, int xTrans, int yTrans,
                   double xF, double yF) {
    if (count < 3 || !points) return;
    int64_t xT = xTrans, yT = yTrans;
    if (gc->translateToDrawable) {
        xT += drawable->x;
        yT += drawable->y;
    }
    // Joins and caps of protocol arcs lie within a few hundred thousand
    // pixels of the origin; vertices that are not finite or lie far beyond
    // that (a degenerate join) draw nothing rather than walk millions of
    // rows.
    for (int i = 0; i < count; ++i) {
        double x = points[i].x + xF, y = points[i].y + yF;
        if (!(std::fabs(x) <= kMaxCoordinate && std::fabs(y) <= kMaxCoordinate)) return;
    }
    int ymin = 0, ymax = 0;
    int imin = GetFPolyYBounds(points, count, yF, &ymin, &ymax);
    if (int64_t{ymax} - ymin + 1 <= 0) return;
    // Only rows and columns of the area the GC can change are handed on,
    // so the scratch holds no more rows than that area however tall the
    // polygon is. The rows above it are still stepped through (one add per
    // edge and row), so the edges reach the visible rows exactly as they
    // would from the top.
    ArcClipBox clip = miArcClipBox(drawable, gc);
    int64_t lo = std::max<int64_t>({ymin + yT, kMiMinSpanCoordinate, clip.y1});
    int64_t hi = std::min<int64_t>({ymax + yT, kMiMaxSpanCoordinate, int64_t{clip.y2} - 1});
    if (hi < lo || clip.x2 <= clip.x1) return;
    int64_t rows = hi - lo + 1;
    MiSpanScratch<128> spans;
    MiScratch<int, 16> used;
    if (!spans.Reserve(static_cast<size_t>(rows)) || !used.Reserve(static_cast<size_t>(count))) return;
    for (int i = 0; i < count; ++i) used[i] = 0;
    used[imin] = -1;

    int nextLeft = imin, nextRight = imin;
    double y = static_cast<double>(ceilingOf(points[imin].y + yF));
    double xl = 0, xr = 0, ml = 0, mr = 0;
    size_t n = 0;
    // A pass that emits no row moves a walker on, so a sound outline needs
    // at most count such passes in a row; a broken one must not loop.
    int idlePasses = 0;
    do {
        // Left side: the walker moves on through the vertices in order.
        const PrecisePoint& lv = points[nextLeft];
        if ((y > lv.y + yF || std::fabs(y - (lv.y + yF)) <= kEpsilon) && used[nextLeft] != 1) {
            used[nextLeft]++;
            int from = nextLeft;
            nextLeft = nextLeft + 1 >= count ? 0 : nextLeft + 1;
            double dy = points[nextLeft].y - points[from].y;
            if (dy != 0.0) {
                ml = (points[nextLeft].x - points[from].x) / dy;
                double down = y - (points[from].y + yF);
                xl = points[from].x + xF + ml * (down > 0 ? down : 0);
            }
        }
        // Right side: the walker moves backwards through the vertices.
        const PrecisePoint& rv = points[nextRight];
        if ((y > rv.y + yF || std::fabs(y - (rv.y + yF)) <= kEpsilon) && used[nextRight] != 1) {
            used[nextRight]++;
            int from = nextRight;
            nextRight = nextRight - 1 < 0 ? count - 1 : nextRight - 1;
            double dy = points[nextRight].y - points[from].y;
            if (dy != 0.0) {
                mr = (points[nextRight].x - points[from].x) / dy;
                double down = y - (points[from].y + yF);
                xr = points[from].x + xF + mr * (down > 0 ? down : 0);
            }
        }
        double left = points[nextLeft].y, right = points[nextRight].y;
        double run = (left < right ? left : right) + yF - y;
        if (run < kEpsilon) {
            if (used[nextLeft] && used[nextRight]) break;
            if (++idlePasses > 2 * count + 2) break;
            continue;
        }
        idlePasses = 0;
        auto whole = static_cast<int64_t>(run);
        if (whole < 1) whole = 1;
        for (int64_t i = 0; i < whole; ++i) {
            int64_t row = static_cast<int64_t>(y) + yT;
            if (row >= lo && row <= hi) {
                int64_t cxl = ceilingOf(xl), cxr = ceilingOf(xr);
                int64_t start = (xl < xr ? cxl : cxr) + xT;
                int64_t end = start + (xl < xr ? cxr - cxl : cxl - cxr);
                start = std::max<int64_t>(start, clip.x1);
                end = std::min<int64_t>(end, clip.x2);
                if (end > start && n < static_cast<size_t>(rows) &&
                    miNarrowSpan(start, row, end - start, &spans.points[n], &spans.widths[n]))
                    ++n;
            }
            y += 1.0;
            xl += ml;
            xr += mr;
        }
        // Rows below the area are never handed on.
        if (static_cast<int64_t>(y) + yT > hi) break;
    } while (y <= ymax);
    if (n) gc->ops->FillSpans(drawable, gc, static_cast<int>(n), spans.points.data(), spans.widths.data(), 1);
}
