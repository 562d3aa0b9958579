// Independent references for the generic drawing tests: a per-pixel
// Bresenham walk, the exact integer polygon rule and a tolerant wide-line
// shape model. None of them shares code with the drawing units.
#ifndef QZ_TESTS_UNIT_MI_REFERENCE_H
#define QZ_TESTS_UNIT_MI_REFERENCE_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <set>
#include <utility>
#include <vector>

namespace ref {

using Pixel = std::pair<int64_t, int64_t>;

// ---- Zero-width lines -------------------------------------------------------------

// The octant code of a line: 4 when x decreases, 2 when y decreases, 1 when
// it is y-major (|dx| <= |dy|).
inline int Octant(int64_t dx, int64_t dy) {
    int64_t adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
    return (dx < 0 ? 4 : 0) | (dy < 0 ? 2 : 0) | (adx <= ady ? 1 : 0);
}

// The pixels a zero-width line lights from its start up to, not including,
// its end, stepping one pixel at a time: light, then a diagonal step when
// the error is >= 0 (adding e2), else an axial step (adding e1).
template <typename Visit>
void BresenhamWalk(int64_t x1, int64_t y1, int64_t x2, int64_t y2, unsigned bias, Visit visit) {
    int64_t dx = x2 - x1, dy = y2 - y1;
    int64_t adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
    int64_t sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;
    int b = static_cast<int>((bias >> Octant(dx, dy)) & 1u);
    bool xMajor = adx > ady;
    int64_t major = xMajor ? adx : ady, minor = xMajor ? ady : adx;
    int64_t e1 = 2 * minor, e2 = 2 * minor - 2 * major, e = 2 * minor - major - b;
    int64_t x = x1, y = y1;
    for (int64_t i = 0; i < major; ++i) {
        visit(x, y);
        if (e >= 0) {
            if (xMajor)
                y += sy;
            else
                x += sx;
            e += e2;
        } else {
            e += e1;
        }
        if (xMajor)
            x += sx;
        else
            y += sy;
    }
}

inline std::vector<Pixel> Bresenham(int64_t x1, int64_t y1, int64_t x2, int64_t y2, unsigned bias) {
    std::vector<Pixel> out;
    BresenhamWalk(x1, y1, x2, y2, bias, [&](int64_t x, int64_t y) { out.push_back({x, y}); });
    return out;
}

// The minor coordinate of a line's pixel `i` steps along its major axis,
// in closed form: round(i minor / major), ties going up unless the bias
// bit is set. Checked against the walk in the tests before use.
inline int64_t BresenhamMinorAt(int64_t i, int64_t major, int64_t minor, int b) {
    __int128 num = static_cast<__int128>(2) * minor * i + major - b;
    return static_cast<int64_t>(num / (2 * static_cast<__int128>(major)));
}

// ---- Polygons ----------------------------------------------------------------------

enum class Rule { EvenOdd, Winding };

// The pixels of a polygon by the exact rule: row y in [ymin, ymax), and
// X_left <= x < X_right between crossings, the crossing of the side from
// (x1, y1) to (x2, y2) (y2 > y1) with row y1 + j being x1 + ceil(j dx / dy).
inline std::set<Pixel> PolygonPixels(const std::vector<Pixel>& points, Rule rule) {
    std::set<Pixel> out;
    if (points.size() < 3) return out;
    int64_t ymin = points[0].second, ymax = points[0].second;
    for (auto& p : points) {
        ymin = std::min(ymin, p.second);
        ymax = std::max(ymax, p.second);
    }
    for (int64_t y = ymin; y < ymax; ++y) {
        std::vector<std::pair<int64_t, int>> crossings;  // x, direction
        for (size_t i = 0; i < points.size(); ++i) {
            Pixel a = points[(i + points.size() - 1) % points.size()], b = points[i];
            if (a.second == b.second) continue;
            int direction = b.second > a.second ? 1 : -1;
            if (a.second > b.second) std::swap(a, b);
            if (y < a.second || y >= b.second) continue;
            int64_t j = y - a.second, dx = b.first - a.first, dy = b.second - a.second;
            // ceil(j dx / dy) for dy > 0.
            int64_t n = j * dx;
            int64_t q = n >= 0 ? (n + dy - 1) / dy : -((-n) / dy);
            crossings.push_back({a.first + q, direction});
        }
        std::sort(crossings.begin(), crossings.end(), [](auto& l, auto& r) { return l.first < r.first; });
        int winding = 0;
        for (size_t i = 0; i + 1 < crossings.size(); ++i) {
            winding += crossings[i].second;
            bool inside = rule == Rule::EvenOdd ? (i % 2 == 0) : winding != 0;
            if (!inside) continue;
            for (int64_t x = crossings[i].first; x < crossings[i + 1].first; ++x) out.insert({x, y});
        }
    }
    return out;
}

// ---- Wide lines --------------------------------------------------------------------

struct Point {
    double x, y;
};

// A convex polygon or a disc of the ideal line shape.
struct Shape {
    std::vector<Point> polygon;  // convex, either orientation; empty for a disc
    Point centre{};
    double radius = 0;
};

// Signed distance of p inside the shape: positive inside, negative outside
// (outside, its magnitude never exceeds the true distance).
inline double Margin(const Shape& s, Point p) {
    if (s.polygon.empty()) return s.radius - std::hypot(p.x - s.centre.x, p.y - s.centre.y);
    double area = 0;
    size_t n = s.polygon.size();
    for (size_t i = 0; i < n; ++i) {
        const Point& a = s.polygon[i];
        const Point& b = s.polygon[(i + 1) % n];
        area += a.x * b.y - b.x * a.y;
    }
    if (area == 0) return -1e9;
    double orientation = area > 0 ? 1 : -1;
    double margin = 1e18;
    for (size_t i = 0; i < n; ++i) {
        const Point& a = s.polygon[i];
        const Point& b = s.polygon[(i + 1) % n];
        double ex = b.x - a.x, ey = b.y - a.y;
        double len = std::hypot(ex, ey);
        if (len == 0) continue;
        margin = std::min(margin, orientation * (ex * (p.y - a.y) - ey * (p.x - a.x)) / len);
    }
    return margin;
}

enum class Cap { Butt, Round, Projecting };
enum class Join { Miter, Round, Bevel };

// The body of a segment of width w, extended by `before` and `after`.
inline Shape SegmentBody(Point a, Point b, double w, double before, double after) {
    double dx = b.x - a.x, dy = b.y - a.y, len = std::hypot(dx, dy);
    double ux = dx / len, uy = dy / len, nx = -uy * w / 2, ny = ux * w / 2;
    Point s{a.x - ux * before, a.y - uy * before}, e{b.x + ux * after, b.y + uy * after};
    return Shape{{{s.x + nx, s.y + ny}, {e.x + nx, e.y + ny}, {e.x - nx, e.y - ny}, {s.x - nx, s.y - ny}}, {}, 0};
}

inline Shape Disc(Point c, double w) {
    return Shape{{}, c, w / 2};
}

// The join at b between segments a-b and b-c.
inline void JoinShapes(Point a, Point b, Point c, double w, Join join, double miterLimit, std::vector<Shape>* out) {
    if (join == Join::Round) {
        out->push_back(Disc(b, w));
        return;
    }
    double d1x = b.x - a.x, d1y = b.y - a.y, d2x = c.x - b.x, d2y = c.y - b.y;
    double l1 = std::hypot(d1x, d1y), l2 = std::hypot(d2x, d2y);
    d1x /= l1;
    d1y /= l1;
    d2x /= l2;
    d2y /= l2;
    double cross = d1x * d2y - d1y * d2x;
    if (cross == 0) return;
    // The outer corners: on the first segment away from the second's
    // direction, on the second towards the first's.
    double n1x = -d1y, n1y = d1x, n2x = -d2y, n2y = d2x;
    if (n1x * d2x + n1y * d2y > 0) {
        n1x = -n1x;
        n1y = -n1y;
    }
    if (n2x * d1x + n2y * d1y < 0) {
        n2x = -n2x;
        n2y = -n2y;
    }
    Point c1{b.x + n1x * w / 2, b.y + n1y * w / 2}, c2{b.x + n2x * w / 2, b.y + n2y * w / 2};
    if (join == Join::Miter) {
        // c1 + t d1 = c2 - u d2
        double det = d1x * (-d2y) - d1y * (-d2x);
        double t = ((c2.x - c1.x) * (-d2y) - (c2.y - c1.y) * (-d2x)) / det;
        Point m{c1.x + t * d1x, c1.y + t * d1y};
        double dist2 = (m.x - b.x) * (m.x - b.x) + (m.y - b.y) * (m.y - b.y);
        if (dist2 * 4 <= miterLimit * w * w) {
            out->push_back(Shape{{b, c1, m, c2}, {}, 0});
            return;
        }
    }
    out->push_back(Shape{{b, c1, c2}, {}, 0});
}

// The ideal shape of an open polyline of distinct consecutive points.
inline std::vector<Shape> PolylineShapes(const std::vector<Point>& pts, double w, Cap cap, Join join,
                                         double miterLimit) {
    std::vector<Shape> out;
    size_t n = pts.size();
    for (size_t i = 0; i + 1 < n; ++i) {
        double before = (i == 0 && cap == Cap::Projecting) ? w / 2 : 0;
        double after = (i + 2 == n && cap == Cap::Projecting) ? w / 2 : 0;
        out.push_back(SegmentBody(pts[i], pts[i + 1], w, before, after));
    }
    for (size_t i = 1; i + 1 < n; ++i) JoinShapes(pts[i - 1], pts[i], pts[i + 1], w, join, miterLimit, &out);
    if (cap == Cap::Round) {
        out.push_back(Disc(pts.front(), w));
        out.push_back(Disc(pts.back(), w));
    }
    return out;
}

inline double UnionMargin(const std::vector<Shape>& shapes, Point p) {
    double best = -1e18;
    for (auto& s : shapes) best = std::max(best, Margin(s, p));
    return best;
}

}  // namespace ref

#endif
