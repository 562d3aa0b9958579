// Polygons with fractional vertices against the pixel rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "mi/arcs.h"
#include "mi/fractional_polygons.h"
#include "operating_system.h"
#include "recording_drawable.h"

namespace {

struct Case {
    const char* name;
    std::vector<PrecisePoint> points;
    int xTrans, yTrans;
    double xF, yF;
    std::vector<rec::Span> spans;  // expected, in row order
};

std::vector<rec::Span> Sorted(std::vector<rec::Span> s) {
    std::sort(s.begin(), s.end(), [](const rec::Span& a, const rec::Span& b) { return a.y < b.y; });
    return s;
}

TEST(MiFillSppPoly, Table) {
    const std::vector<Case> cases = {
        {"square", {{0, 0}, {4, 0}, {4, 4}, {0, 4}}, 0, 0, 0, 0, {{0, 0, 4}, {0, 1, 4}, {0, 2, 4}, {0, 3, 4}}},
        {"half-offset square",
         {{0.5, 0.5}, {4.5, 0.5}, {4.5, 4.5}, {0.5, 4.5}},
         0,
         0,
         0,
         0,
         {{1, 1, 4}, {1, 2, 4}, {1, 3, 4}, {1, 4, 4}}},
        {"placed square",
         {{0, 0}, {4, 0}, {4, 4}, {0, 4}},
         10,
         20,
         0.5,
         0.5,
         {{11, 21, 4}, {11, 22, 4}, {11, 23, 4}, {11, 24, 4}}},
        {"triangle", {{0, 0}, {4, 0}, {2, 4}}, 0, 0, 0, 0, {{0, 0, 4}, {1, 1, 3}, {1, 2, 2}, {2, 3, 1}}},
        {"two vertices", {{0, 0}, {4, 4}}, 0, 0, 0, 0, {}},
        {"flat", {{0, 1}, {4, 1}, {8, 1}}, 0, 0, 0, 0, {}},
        {"between rows", {{0, 0.2}, {4, 0.3}, {2, 0.8}}, 0, 0, 0, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rec::Recorder r(64, 64);
        miFillSppPoly(r.drawable(), r.gc(), static_cast<int>(c.points.size()), c.points.data(), c.xTrans, c.yTrans,
                      c.xF, c.yF);
        std::vector<rec::Span> got;
        for (const rec::Span& s : rec::AllSpans(r.fillSpans))
            if (s.width > 0) got.push_back(s);
        EXPECT_EQ(Sorted(got), c.spans);
        EXPECT_LE(r.fillSpans.size(), 1u);
        if (!r.fillSpans.empty()) {
            EXPECT_TRUE(r.fillSpans[0].sorted);
        }
    }
}

// The pixels do not depend on where the outline starts, which way it runs
// or on a repeated vertex.
TEST(MiFillSppPoly, SamePixelsFromAnyStartAndOrientation) {
    const std::vector<std::vector<PrecisePoint>> shapes = {
        {{0, 0}, {4, 0}, {2, 4}},
        {{1.25, 0.5}, {9.75, 2.25}, {7.5, 8.5}, {0.5, 6.75}},
        {{3.1, 0.2}, {8.9, 3.7}, {6.2, 11.4}, {1.3, 9.9}, {0.1, 4.4}},
    };
    for (size_t s = 0; s < shapes.size(); ++s) {
        SCOPED_TRACE(s);
        rec::PixelSet want;
        {
            rec::Recorder r(32, 32);
            miFillSppPoly(r.drawable(), r.gc(), static_cast<int>(shapes[s].size()), shapes[s].data(), 0, 0, 0, 0);
            want = r.Lit();
            EXPECT_FALSE(want.empty());
            EXPECT_EQ(r.MaxTouches(), 1);
        }
        for (bool reverse : {false, true}) {
            for (size_t start = 0; start < shapes[s].size(); ++start) {
                auto pts = shapes[s];
                if (reverse) std::reverse(pts.begin(), pts.end());
                std::rotate(pts.begin(), pts.begin() + start, pts.end());
                auto repeated = pts;
                repeated.insert(repeated.begin() + 1, repeated[1]);
                for (const auto& poly : {pts, repeated}) {
                    rec::Recorder r(32, 32);
                    miFillSppPoly(r.drawable(), r.gc(), static_cast<int>(poly.size()), poly.data(), 0, 0, 0, 0);
                    EXPECT_EQ(r.Lit(), want) << "reverse " << reverse << " start " << start;
                }
            }
        }
    }
}

// A polygon thousands of rows tall needs more rows than the stack buffer
// holds: the spans come from the heap and the rows beyond the span range
// are left out.
TEST(MiFillSppPoly, TallPolygonUsesTheHeap) {
    std::vector<PrecisePoint> tall = {{0, -100000}, {3, -100000}, {3, 100000}, {0, 100000}};
    rec::Recorder r(8, 8);
    miFillSppPoly(r.drawable(), r.gc(), 4, tall.data(), 0, 0, 0, 0);
    ASSERT_EQ(r.fillSpans.size(), 1u);
    for (int y = 0; y < 8; ++y) EXPECT_EQ(r.Touches(2, y), 1);
}

}  // namespace

namespace {

TEST(MiFillSppPoly, NonFiniteOrFarVerticesDrawNothing) {
    const double nan = std::nan("");
    const std::vector<std::vector<PrecisePoint>> shapes = {
        {{0, 0}, {4, nan}, {2, 4}},
        {{0, -1e12}, {4, 0}, {2, 1e12}},
        {{0, 0}, {INFINITY, 0}, {2, 4}},
    };
    for (const auto& poly : shapes) {
        rec::Recorder r(8, 8);
        miFillSppPoly(r.drawable(), r.gc(), static_cast<int>(poly.size()), poly.data(), 0, 0, 0, 0);
        EXPECT_TRUE(r.fillSpans.empty());
    }
}

}  // namespace

namespace {

// The row-by-row circle against the polygon of miGetArcPts points that
// caps and joins of pens up to 1024 wide fill: half discs (caps, the chord
// across) and sectors (joins, through the centre) at fractional centres
// and angles, both placements; they differ only where the circle and the
// polygon's chords pass within a hair of a pixel centre, and then only
// by the circle being the larger.
TEST(MiFillSppArc, FollowsThePolygonOfTheArcPoints) {
    std::mt19937 rng(1024);
    auto uniform = [&](double lo, double hi) { return lo + (hi - lo) * (rng() / 4294967296.0); };
    long boundary = 0, onlyCircle = 0;
    for (int n = 0; n < 60; ++n) {
        const bool sector = n % 2 == 1;
        const double radius = uniform(20, 200);
        const PrecisePoint centre{uniform(-200, 200), uniform(-200, 200)};
        const double start = uniform(-360, 360);
        const double extent = sector ? (n % 3 ? 1 : -1) * uniform(20, 180) : (n % 4 ? 180.0 : uniform(170, 190));
        const int xTrans = 350 + static_cast<int>(rng() % 20), yTrans = 340 + static_cast<int>(rng() % 20);
        const double xF = uniform(0, 1), yF = uniform(0, 1);
        SCOPED_TRACE(testing::Message() << "case " << n << " radius " << radius << " start " << start << " extent "
                                        << extent << (sector ? " sector" : " segment"));
        PrecisePoint corner{centre.x + radius * miDcos(start), centre.y + radius * miDsin(start)};
        PrecisePoint other{centre.x + radius * miDcos(start + extent), centre.y + radius * miDsin(start + extent)};
        std::vector<PrecisePoint> prefix =
            sector ? std::vector<PrecisePoint>{other, centre, corner} : std::vector<PrecisePoint>{};
        auto* points = static_cast<PrecisePoint*>(Xalloc(4 * sizeof(PrecisePoint)));
        for (size_t i = 0; i < prefix.size(); ++i) points[i] = prefix[i];
        PreciseArc arc{centre.x - radius, centre.y - radius, 2 * radius, 2 * radius, -start, -extent};
        const int count = miGetArcPts(arc, static_cast<int>(prefix.size()), &points);
        ASSERT_GT(count, 0);
        rec::Recorder polygon(800, 800), circle(800, 800);
        miFillSppPoly(polygon.drawable(), polygon.gc(), count + static_cast<int>(prefix.size()), points, xTrans, yTrans,
                      xF, yF);
        Xfree(points);
        miFillSppArc(circle.drawable(), circle.gc(), centre, radius, start, extent, sector, xTrans, yTrans, xF, yF);
        EXPECT_LE(circle.MaxTouches(), 1);
        EXPECT_LE(circle.fillSpans.size(), 1u);
        const rec::PixelSet a = polygon.Lit(), b = circle.Lit();
        ASSERT_GT(static_cast<double>(a.size()), radius * radius * std::fabs(extent) / 360);
        for (const rec::Pixel& p : a) EXPECT_TRUE(b.count(p)) << "only the polygon has " << p.first << "," << p.second;
        for (const rec::Pixel& p : b) onlyCircle += !a.count(p);
        boundary += static_cast<long>(4 * radius);
    }
    // The polygon's chords pass inside the circle by at most 1/(8r) of a
    // pixel: a few hundredths of the boundary rows' ends.
    EXPECT_LE(onlyCircle * 50, boundary);
}

}  // namespace
