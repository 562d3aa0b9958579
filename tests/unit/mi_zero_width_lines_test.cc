// Zero-width polylines drawn as spans: the golden pixels the framebuffer
// line code must match too, every octant and bias against an independent
// walk, clipping that keeps the unclipped pixels, and the end-point rules.
#include <gtest/gtest.h>

#include <random>

#include "mi/zero_width_lines.h"
#include "mi_reference.h"
#include "recording_drawable.h"

namespace {

using rec::PixelSet;

PixelSet Pixels(std::initializer_list<rec::Pixel> list) {
    return PixelSet(list);
}

// One polyline with its bias and cap, and the pixels it must light, in the coordinates of the 30
// by 20 drawable that the loop builds for it.
struct GoldenCase {
    const char* name;
    std::vector<PointRecord> points;
    unsigned bias;
    int capStyle;
    PixelSet expected;
};

TEST(MiZeroLine, GoldenPixels) {
    // Bias decides only exact ties. From (0,0) to (4,2) the true y is 0.5 at x=1 and 1.5 at x=3.
    // Bias 216 lights y=1 and y=2 there in either direction, while bias 0 does so going forward
    // but lights y=0 and y=1 when the line starts at (4,2). The steep case has no tie: x is 1.4,
    // 1.8, 2.2 and 2.6 on rows 1 to 4, giving 1, 2, 2, 3.
    const GoldenCase cases[] = {
        {"(0,0)-(4,2) bias 216", {{0, 0}, {4, 2}}, 216, CapButt, Pixels({{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}})},
        {"reverse bias 216 is the same line",
         {{4, 2}, {0, 0}},
         216,
         CapButt,
         Pixels({{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}})},
        {"reverse bias 0 ties the other way",
         {{4, 2}, {0, 0}},
         0,
         CapButt,
         Pixels({{4, 2}, {3, 1}, {2, 1}, {1, 0}, {0, 0}})},
        {"(0,0)-(4,2) bias 0", {{0, 0}, {4, 2}}, 0, CapButt, Pixels({{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}})},
        {"steep (1,0)-(3,5) bias 0",
         {{1, 0}, {3, 5}},
         0,
         CapButt,
         Pixels({{1, 0}, {1, 1}, {2, 2}, {2, 3}, {3, 4}, {3, 5}})},
        {"diagonal is y-major", {{0, 0}, {3, 3}}, 216, CapButt, Pixels({{0, 0}, {1, 1}, {2, 2}, {3, 3}})},
        {"CapNotLast leaves the end out", {{0, 0}, {4, 2}}, 216, CapNotLast, Pixels({{0, 0}, {1, 1}, {2, 1}, {3, 2}})},
        {"two equal points light one pixel", {{5, 5}, {5, 5}}, 0, CapButt, Pixels({{5, 5}})},
        {"two equal points with CapNotLast light nothing", {{5, 5}, {5, 5}}, 0, CapNotLast, {}},
        {"one point lights nothing", {{5, 5}}, 0, CapButt, {}},
        {"ends outside: lit up to the box edge whatever the cap",
         {{25, 3}, {60, 3}},
         0,
         CapNotLast,
         Pixels({{25, 3}, {26, 3}, {27, 3}, {28, 3}, {29, 3}})},
    };
    for (const GoldenCase& c : cases) {
        SCOPED_TRACE(c.name);
        rec::Recorder r(30, 20);
        r.SetBias(c.bias);
        r.gc()->capStyle = c.capStyle;
        // The table is const, so the call works on its own copy of the points.
        std::vector<PointRecord> pts = c.points;
        miZeroLine(r.drawable(), r.gc(), CoordModeOrigin, static_cast<int>(pts.size()), pts.data());
        EXPECT_EQ(r.Lit(), c.expected);
        // At most one rather than exactly one, because some cases light nothing and then no pixel
        // is touched at all.
        EXPECT_LE(r.MaxTouches(), 1);
        EXPECT_EQ(r.staleDraws, 0);
    }
}

// The vertices are shared by two segments each, so a line routine that drew both ends of every
// segment would touch them twice. Counting touches catches this, which a comparison of lit pixels
// alone would miss.
TEST(MiZeroLine, ClosedPolylineLightsItsClosingPixelOnce) {
    rec::Recorder r(40, 40);
    std::vector<PointRecord> pts = {{5, 5}, {30, 9}, {12, 33}, {5, 5}};
    miZeroLine(r.drawable(), r.gc(), CoordModeOrigin, 4, pts.data());
    EXPECT_EQ(r.Touches(5, 5), 1);  // an exclusive-or leaves it set
    EXPECT_EQ(r.MaxTouches(), 1);
    PixelSet expected;
    // No end point has to be added: each segment ends where the next one starts, and the last one
    // ends on (5,5), the start of the first.
    for (size_t i = 0; i + 1 < pts.size(); ++i)
        for (auto p : ref::Bresenham(pts[i].x, pts[i].y, pts[i + 1].x, pts[i + 1].y, 0))
            expected.insert({static_cast<int>(p.first), static_cast<int>(p.second)});
    EXPECT_EQ(r.Lit(), expected);
}

TEST(MiZeroLine, EveryOctantAndBiasMatchesTheWalk) {
    std::mt19937 rng(3420);
    std::uniform_int_distribution<int> start(20, 43);
    std::uniform_int_distribution<int> length(1, 20);  // both deltas non-zero, so every octant bit shows
    int seen[8] = {};
    for (unsigned bias : {0u, 216u}) {
        for (int n = 0; n < 800; ++n) {
            // The octant number is built from bits: 1 means y-major, 2 means dy is negative and 4
            // means dx is negative. For octant 5 with lengths 3 and 7 this gives dx=-3, dy=7.
            // Equal lengths are left alone in the odd octants, since a diagonal counts as y-major.
            int octant = n % 8;
            int a = length(rng), b = length(rng);
            int major = std::max(a, b), minor = std::min(a, b);
            if (!(octant & 1) && major == minor) ++major;  // x-major needs |dx| > |dy|
            int dx = (octant & 1) ? minor : major, dy = (octant & 1) ? major : minor;
            if (octant & 4) dx = -dx;
            if (octant & 2) dy = -dy;
            int x1 = start(rng), y1 = start(rng);
            PointRecord pts[2] = {{static_cast<short>(x1), static_cast<short>(y1)},
                                  {static_cast<short>(x1 + dx), static_cast<short>(y1 + dy)}};
            if (dx == 0 && dy == 0) continue;
            // Ties the bit layout used above to the numbering of the reference; if the two
            // disagreed, the counts per octant would mean nothing.
            ASSERT_EQ(ref::Octant(dx, dy), octant);
            ++seen[octant];
            rec::Recorder r(64, 64);
            r.SetBias(bias);
            miZeroLine(r.drawable(), r.gc(), CoordModeOrigin, 2, pts);
            PixelSet expected;
            for (auto p : ref::Bresenham(x1, y1, x1 + dx, y1 + dy, bias))
                expected.insert({static_cast<int>(p.first), static_cast<int>(p.second)});
            // The end pixel is expected too, because the cap style stays as the recorder sets it
            // up and is not switched to CapNotLast.
            expected.insert({x1 + dx, y1 + dy});
            ASSERT_EQ(r.Lit(), expected) << "line " << x1 << "," << y1 << " +" << dx << "," << dy << " bias " << bias;
            ASSERT_EQ(r.MaxTouches(), 1);
        }
    }
    // Each octant comes up 100 times per bias, so this only fails if a change to the generator
    // starves one of them.
    for (int o = 0; o < 8; ++o) EXPECT_GT(seen[o], 50) << "octant " << o;
}

// The unclipped pixels of a relative polyline that fall in the box, by the
// walk of every segment, plus the final end point when it is drawn.
PixelSet ReferencePolyline(const std::vector<PointRecord>& rel, unsigned bias, int64_t ox, int64_t oy, int width,
                           int height) {
    PixelSet out;
    // Running sums of 16-bit steps leave the 16-bit range quickly, so the reference keeps them in
    // 64 bits.
    int64_t x = rel[0].x, y = rel[0].y;
    auto inside = [&](int64_t px, int64_t py) { return px >= 0 && px < width && py >= 0 && py < height; };
    // The first point is remembered to recognise a polyline that returns to its start.
    int64_t fx = x, fy = y;
    for (size_t i = 1; i < rel.size(); ++i) {
        int64_t nx = x + rel[i].x, ny = y + rel[i].y;
        // The walk runs in screen coordinates, with the origin added, and each pixel is shifted
        // back before it is tested against the box and stored.
        ref::BresenhamWalk(x + ox, y + oy, nx + ox, ny + oy, bias, [&](int64_t px, int64_t py) {
            if (inside(px - ox, py - oy)) out.insert({static_cast<int>(px - ox), static_cast<int>(py - oy)});
        });
        x = nx;
        y = ny;
    }
    // A closed polyline has already lit this pixel as its first one. The exception for two points
    // covers a single segment of no length, which still lights its one pixel.
    if (inside(x, y) && (x != fx || y != fy || rel.size() == 2)) out.insert({static_cast<int>(x), static_cast<int>(y)});
    return out;
}

TEST(MiZeroLine, ClippedLinesKeepTheirUnclippedPixels) {
    // Relative polylines that wander up to 100,000 pixels away and come
    // back across the drawable: far segments are rejected, crossing ones
    // clipped, and the accumulated coordinates never wrap.
    std::mt19937 rng(0x3426);
    std::uniform_int_distribution<int> step(-32767, 32767);
    // The range reaches past the 60 by 45 box on every side, so returning segments end both inside
    // it and just outside.
    std::uniform_int_distribution<int> small(-30, 90);
    const int width = 60, height = 45;
    for (unsigned bias : {0u, 216u}) {
        for (int n = 0; n < 300; ++n) {
            std::vector<PointRecord> rel;
            int64_t x = small(rng), y = small(rng);
            rel.push_back({static_cast<short>(x), static_cast<short>(y)});
            int segments = 2 + n % 5;
            for (int s = 0; s < segments; ++s) {
                int64_t tx, ty;
                if (s % 2 == 0) {
                    // Away, up to about three steps' worth.
                    tx = x + step(rng);
                    ty = y + step(rng);
                    // A step that would go beyond 100,000 on either axis is dropped, which leaves
                    // a segment of zero length in the polyline.
                    if (std::abs(tx) > 100000 || std::abs(ty) > 100000) {
                        tx = x;
                        ty = y;
                    }
                } else {
                    // Back to a point near the drawable, when one step can reach it.
                    tx = small(rng);
                    ty = small(rng);
                    // If either axis is out of reach, both move by a full 32767. From (50000,100)
                    // towards (10,20) the next point is (17233,-32667), and a later return step
                    // may get closer.
                    if (std::abs(tx - x) > 32767 || std::abs(ty - y) > 32767) {
                        tx = x + (tx > x ? 32767 : -32767);
                        ty = y + (ty > y ? 32767 : -32767);
                    }
                }
                rel.push_back({static_cast<short>(tx - x), static_cast<short>(ty - y)});
                x = tx;
                y = ty;
            }
            rec::Recorder r(width, height, 7, 5);
            r.SetBias(bias);
            std::vector<PointRecord> pts = rel;
            miZeroLine(r.drawable(), r.gc(), CoordModePrevious, static_cast<int>(pts.size()), pts.data());
            // The reference reads the untouched relative points, not the copy handed to the call,
            // and gets the same origin as the recorder.
            PixelSet expected = ReferencePolyline(rel, bias, 7, 5, width, height);
            ASSERT_EQ(r.Lit(), expected) << "polyline " << n << " bias " << bias;
            ASSERT_EQ(r.outside, 0);
        }
    }
}

// Only the first point takes the drawable's origin; the others are offsets from the point before.
// Adding 100,50 to each of them would push the line away. The points work out as (2,3), (6,3) and
// (6,5).
TEST(MiZeroLine, RelativePointsFollowTheTranslatedFirstPoint) {
    rec::Recorder r(20, 20, 100, 50);
    PointRecord pts[3] = {{2, 3}, {4, 0}, {0, 2}};
    miZeroLine(r.drawable(), r.gc(), CoordModePrevious, 3, pts);
    EXPECT_EQ(r.Lit(), Pixels({{2, 3}, {3, 3}, {4, 3}, {5, 3}, {6, 3}, {6, 4}, {6, 5}}));
    for (const auto& call : r.fillSpans)
        for (const auto& s : call.spans) EXPECT_GE(s.x, 100);  // spans in screen coordinates
}

TEST(MiZeroLine, LargeDrawablesUseTheHeapForSpans) {
    rec::Recorder r(3000, 20, 0, 0, 0);
    PointRecord pts[2] = {{0, 0}, {2999, 19}};
    miZeroLine(r.drawable(), r.gc(), CoordModeOrigin, 2, pts);
    // The line is x-major, so it has one pixel in each of the columns 0 to 2999.
    EXPECT_EQ(r.Lit().size(), 3000u);
    r.Clear();
    // The earlier spans were cleared, so an empty list afterwards shows that the call whose
    // allocation fails draws nothing. The fault is switched off before the expectation runs.
    allocfault::FailNth(1);
    miZeroLine(r.drawable(), r.gc(), CoordModeOrigin, 2, pts);
    allocfault::FailNth(0);
    EXPECT_TRUE(r.fillSpans.empty());
}

TEST(MiZeroLine, DashedZeroWidthLeavesTheLineWidthZero) {
    rec::Recorder r(40, 10);
    r.gc()->lineStyle = LineOnOffDash;
    r.SetDashes({2, 3});
    PointRecord pts[2] = {{0, 4}, {20, 4}};
    miZeroDashLine(r.drawable(), r.gc(), CoordModeOrigin, 2, pts);
    // Whatever width the dashes are drawn with, the GC must read 0 again afterwards.
    EXPECT_EQ(r.gc()->lineWidth, 0);
    // Dashes of width 1: on 0-1, off 2-4, on 5-6, ...
    PixelSet expected;
    // Pixel 20 would fall in an "on" dash, as 20 % 5 is 0, but a line one pixel wide with a butt
    // end at x=20 stops at pixel 19.
    for (int x = 0; x < 20; ++x)
        if (x % 5 < 2) expected.insert({x, 4});
    EXPECT_EQ(r.Lit(), expected);
}

}  // namespace
