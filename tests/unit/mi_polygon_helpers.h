// Polygon generators shared by the polygon filling tests.
#ifndef QZ_TESTS_UNIT_MI_POLY_HELPERS_H
#define QZ_TESTS_UNIT_MI_POLY_HELPERS_H

#include <algorithm>
#include <random>
#include <vector>

#include "mi/polygon_edges.h"
#include "mi_reference.h"
#include "recording_drawable.h"

namespace polytest {

// The strictly convex hull of random points, counter-clockwise.
inline std::vector<ref::Pixel> RandomConvex(std::mt19937& rng, int range, int count) {
    std::uniform_int_distribution<int> coord(0, range);
    std::vector<ref::Pixel> pts(count);
    for (auto& p : pts) p = {coord(rng), coord(rng)};
    // The chain walk below needs the points in x, then y order. Dropping duplicates makes the size
    // test count distinct points, so a caller can get back fewer than three.
    std::sort(pts.begin(), pts.end());
    pts.erase(std::unique(pts.begin(), pts.end()), pts.end());
    if (pts.size() < 3) return pts;
    // Positive for a left turn with y pointing up. The loops pop on 0 too, which removes points in
    // the middle of a side.
    auto cross = [](const ref::Pixel& o, const ref::Pixel& a, const ref::Pixel& b) {
        return (a.first - o.first) * (b.second - o.second) - (a.second - o.second) * (b.first - o.first);
    };
    std::vector<ref::Pixel> hull(2 * pts.size());
    size_t k = 0;
    for (size_t i = 0; i < pts.size(); ++i) {
        while (k >= 2 && cross(hull[k - 2], hull[k - 1], pts[i]) <= 0) --k;
        hull[k++] = pts[i];
    }
    // The way back adds the upper chain; t stops it popping the finished lower one. Points all on
    // one line leave just their two ends.
    for (size_t i = pts.size() - 1, t = k + 1; i > 0; --i) {
        while (k >= t && cross(hull[k - 2], hull[k - 1], pts[i - 1]) <= 0) --k;
        hull[k++] = pts[i - 1];
    }
    // The way back ends on pts[0], already stored as hull[0], so the repeat is dropped.
    hull.resize(k - 1);
    return hull;
}

inline std::vector<MiPolyPoint> ToMi(const std::vector<ref::Pixel>& pts) {
    std::vector<MiPolyPoint> out;
    for (auto& p : pts) out.push_back(MiPolyPoint{p.first, p.second});
    return out;
}

inline std::vector<PointRecord> ToProtocol(const std::vector<ref::Pixel>& pts) {
    std::vector<PointRecord> out;
    // Coordinates outside -32768 to 32767 would not survive this narrowing.
    for (auto& p : pts) out.push_back(PointRecord{static_cast<short>(p.first), static_cast<short>(p.second)});
    return out;
}

inline rec::PixelSet ToRec(const std::set<ref::Pixel>& pixels) {
    rec::PixelSet out;
    for (auto& p : pixels) out.insert({static_cast<int>(p.first), static_cast<int>(p.second)});
    return out;
}

}  // namespace polytest

#endif
