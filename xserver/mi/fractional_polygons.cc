#include "mi/fractional_polygons.h"

#include <algorithm>
#include <cmath>

#include "graphics_context_records.h"
#include "mi/arcs.h"
#include "mi/clip_cover.h"
#include "mi/drawing_helpers.h"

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

namespace {

int64_t rowsWalked = 0;

// The spans of one fill: rows ymin .. ymax of the shape (before yTrans)
// cut to the area the GC can change; a row's span [ceil(xl), ceil(xr))
// is cut to its columns as it is added.
class SppSpans {
public:
    SppSpans(DrawablePtr drawable, GCPtr gc, int xTrans, int yTrans, int ymin, int ymax)
        : drawable_(drawable), gc_(gc), xT_(xTrans), yT_(yTrans) {
        if (gc->translateToDrawable) {
            xT_ += drawable->x;
            yT_ += drawable->y;
        }
        clip_ = miArcClipBox(drawable, gc);
        lo_ = std::max<int64_t>({ymin + yT_, kMiMinSpanCoordinate, clip_.y1});
        hi_ = std::min<int64_t>({ymax + yT_, kMiMaxSpanCoordinate, int64_t{clip_.y2} - 1});
        if (hi_ < lo_ || clip_.x2 <= clip_.x1) return;
        rows_ = static_cast<size_t>(hi_ - lo_ + 1);
        ready_ = spans_.Reserve(rows_);
    }
    SppSpans(const SppSpans&) = delete;
    SppSpans& operator=(const SppSpans&) = delete;

    // Whether anything can be drawn at all.
    bool ready() const { return ready_; }
    // The visible rows, in the shape's own rows (before yTrans).
    int64_t first() const { return lo_ - yT_; }
    int64_t last() const { return hi_ - yT_; }
    // Adds the span of shape row y (visible rows only).
    void Add(int64_t y, double xl, double xr) {
        int64_t cxl = ceilingOf(xl), cxr = ceilingOf(xr);
        int64_t start = (xl < xr ? cxl : cxr) + xT_;
        int64_t end = start + (xl < xr ? cxr - cxl : cxl - cxr);
        start = std::max<int64_t>(start, clip_.x1);
        end = std::min<int64_t>(end, clip_.x2);
        if (end > start && n_ < rows_ &&
            miNarrowSpan(start, y + yT_, end - start, &spans_.points[n_], &spans_.widths[n_]))
            ++n_;
    }
    void Flush() {
        if (n_ == 0) return;
        miOfferCoverSpans(drawable_, gc_, static_cast<int>(n_), spans_.points.data(), spans_.widths.data());
        gc_->ops->FillSpans(drawable_, gc_, static_cast<int>(n_), spans_.points.data(), spans_.widths.data(), 1);
    }

private:
    DrawablePtr drawable_;
    GCPtr gc_;
    int64_t xT_, yT_;
    ArcClipBox clip_{};
    int64_t lo_ = 0, hi_ = -1;
    size_t rows_ = 0, n_ = 0;
    bool ready_ = false;
    MiSpanScratch<128> spans_;
};

// One side walker of miFillSppPoly: the line of its current side through
// (baseX, baseY) with slope dx/dy; x is where it crosses the current row.
struct SideWalk {
    double x = 0, slope = 0, baseX = 0, baseY = 0;
    // Starts the side from vertex a to b (a horizontal side keeps the
    // line before it) at row y.
    void Start(const PrecisePoint& a, const PrecisePoint& b, double xF, double yF, double y) {
        double dy = b.y - a.y;
        if (dy == 0.0) return;
        slope = (b.x - a.x) / dy;
        baseX = a.x + xF;
        baseY = a.y + yF;
        x = At(y);
    }
    double At(double y) const {
        double down = y - baseY;
        return baseX + slope * (down > 0 ? down : 0);
    }
};

}  // namespace

int64_t miSppRowsWalked() {
    return rowsWalked;
}

void miFillSppPoly(DrawablePtr drawable, GCPtr gc, int count, const PrecisePoint* points, int xTrans, int yTrans,
                   double xF, double yF) {
    if (count < 3 || !points || miCovered(drawable, gc)) return;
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
    // polygon is. Pens up to kMiSppStepPen step their sides through the
    // rows above it too (one add per side and row), so the sides reach the
    // visible rows exactly as they would from the top; wider pens work
    // out each visible row from the side's own formula and pass over the
    // others.
    SppSpans spans(drawable, gc, xTrans, yTrans, ymin, ymax);
    MiScratch<int, 16> used;
    if (!spans.ready() || !used.Reserve(static_cast<size_t>(count))) return;
    const bool stepped = gc->lineWidth <= kMiSppStepPen;
    const int64_t first = spans.first(), last = spans.last();
    for (int i = 0; i < count; ++i) used[i] = 0;
    used[imin] = -1;

    int nextLeft = imin, nextRight = imin;
    double y = static_cast<double>(ceilingOf(points[imin].y + yF));
    SideWalk left, right;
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
            left.Start(points[from], points[nextLeft], xF, yF, y);
        }
        // Right side: the walker moves backwards through the vertices.
        const PrecisePoint& rv = points[nextRight];
        if ((y > rv.y + yF || std::fabs(y - (rv.y + yF)) <= kEpsilon) && used[nextRight] != 1) {
            used[nextRight]++;
            int from = nextRight;
            nextRight = nextRight - 1 < 0 ? count - 1 : nextRight - 1;
            right.Start(points[from], points[nextRight], xF, yF, y);
        }
        double leftY = points[nextLeft].y, rightY = points[nextRight].y;
        double run = (leftY < rightY ? leftY : rightY) + yF - y;
        if (run < kEpsilon) {
            if (used[nextLeft] && used[nextRight]) break;
            if (++idlePasses > 2 * count + 2) break;
            continue;
        }
        idlePasses = 0;
        auto whole = static_cast<int64_t>(run);
        if (whole < 1) whole = 1;
        const auto row = static_cast<int64_t>(y);
        if (stepped) {
            rowsWalked += whole;
            for (int64_t i = 0; i < whole; ++i) {
                if (row + i >= first && row + i <= last) spans.Add(row + i, left.x, right.x);
                left.x += left.slope;
                right.x += right.slope;
            }
        } else {
            const int64_t from = std::max<int64_t>(row, first), to = std::min<int64_t>(row + whole - 1, last);
            for (int64_t r = from; r <= to; ++r) {
                auto at = static_cast<double>(r);
                spans.Add(r, left.At(at), right.At(at));
            }
            if (to >= from) rowsWalked += to - from + 1;
        }
        y += static_cast<double>(whole);
        // Rows below the area are never handed on.
        if (static_cast<int64_t>(y) > last) break;
    } while (y <= ymax);
    spans.Flush();
}

namespace {

// Whether the angle range from a0 to a1 (either order) holds the
// direction at degrees t, counting whole turns.
bool holdsDirection(double a0, double a1, double t) {
    double lo = std::min(a0, a1), hi = std::max(a0, a1);
    double turns = std::ceil((lo - t) / 360.0);
    return t + 360.0 * turns <= hi;
}

// A straight cut of the circle: the line through p and q, the shape on the
// side of an inside point. A sloped cut bounds each row's columns on the
// left or the right; a horizontal one bounds the rows from above or below.
struct SppCut {
    bool horizontal = false;
    bool bound = false;  // sloped: bounds on the left; horizontal: bounds from above
    double x = 0, y = 0, slope = 0;
    // Whether the cut is sound: the inside point lies off the line.
    bool Set(const PrecisePoint& p, const PrecisePoint& q, const PrecisePoint& inside) {
        double dx = q.x - p.x, dy = q.y - p.y;
        double side = dx * (inside.y - p.y) - dy * (inside.x - p.x);
        if (side == 0 || !std::isfinite(side)) return false;
        const PrecisePoint& top = p.y < q.y ? p : q;
        x = top.x;
        y = top.y;
        // Past a slope of 10^12 the line moves less than 10^-7 of a row
        // over the coordinate range: a row bound.
        horizontal = std::fabs(dy) * 1.0e12 <= std::fabs(dx);
        if (horizontal) {
            bound = inside.y > p.y;
        } else {
            slope = dx / dy;
            // (1, 0) lies on the inside of the line when -dy has the
            // inside point's sign.
            bound = (-dy > 0) == (side > 0);
        }
        return true;
    }
};

}  // namespace

void miFillSppArc(DrawablePtr drawable, GCPtr gc, PrecisePoint center, double radius, double start, double extent,
                  bool sector, int xTrans, int yTrans, double xF, double yF) {
    if (!(radius > 0 && radius <= kMaxCoordinate) || extent == 0 || miCovered(drawable, gc)) return;
    const double cx = center.x + xF, cy = center.y + yF;
    if (!(std::fabs(cx) <= kMaxCoordinate && std::fabs(cy) <= kMaxCoordinate && std::fabs(extent) <= 360.0)) return;
    const bool whole = std::fabs(extent) >= 360.0;
    if (sector && !whole && std::fabs(extent) > 180.0) return;
    auto onCircle = [&](double a, double scale) {
        return PrecisePoint{cx + scale * radius * miDcos(a), cy + scale * radius * miDsin(a)};
    };
    const double end = start + extent;
    const PrecisePoint p0 = onCircle(start, 1), p1 = onCircle(end, 1), centre{cx, cy};
    SppCut cuts[2];
    int ncuts = 0;
    if (!whole) {
        // A point inside the shape: the arc's middle (inside the chord), or
        // half way out along it (inside both radii).
        const PrecisePoint inside = onCircle(start + extent / 2, sector ? 0.5 : 1);
        if (sector) {
            if (!cuts[ncuts++].Set(centre, p0, inside) || !cuts[ncuts++].Set(centre, p1, inside)) return;
        } else if (!cuts[ncuts++].Set(p0, p1, inside)) {
            return;
        }
    }
    // The shape's rows: from its top (the circle's top when the arc passes
    // through it) to its bottom.
    double top = whole || holdsDirection(start, end, 270) ? cy - radius : std::min(p0.y, p1.y);
    double bottom = whole || holdsDirection(start, end, 90) ? cy + radius : std::max(p0.y, p1.y);
    if (sector && !whole) {
        top = std::min(top, cy);
        bottom = std::max(bottom, cy);
    }
    const int ymin = clampToInt(ceilingOf(top)), ymax = clampToInt(ceilingOf(bottom - 1.0));
    if (int64_t{ymax} - ymin + 1 <= 0) return;
    SppSpans spans(drawable, gc, xTrans, yTrans, ymin, ymax);
    if (!spans.ready()) return;
    const double r2 = radius * radius;
    for (int64_t row = spans.first(); row <= spans.last(); ++row) {
        ++rowsWalked;
        auto y = static_cast<double>(row);
        double dy = y - cy, reach2 = r2 - dy * dy;
        if (reach2 < 0) continue;
        double reach = std::sqrt(reach2);
        double xl = cx - reach, xr = cx + reach;
        bool inside = true;
        for (int i = 0; i < ncuts && inside; ++i) {
            const SppCut& cut = cuts[i];
            if (cut.horizontal) {
                inside = cut.bound ? y >= cut.y : y < cut.y;
                continue;
            }
            double x = cut.x + cut.slope * (y - cut.y);
            if (cut.bound)
                xl = std::max(xl, x);
            else
                xr = std::min(xr, x);
        }
        if (inside && xl < xr) spans.Add(row, xl, xr);
    }
    spans.Flush();
}
