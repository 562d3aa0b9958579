// Zero-width arcs: closeness to the ideal curve, connectivity, symmetry,
// partial arcs against full ones, dashes against solid.
#include <gtest/gtest.h>

#include <random>

#include "arc_fixture.h"
#include "mi/arcs.h"
#include "mi/zero_width_arcs.h"

namespace {

using arcref::Arc;

rec::PixelSet Draw(const xArc& arc, int margin = 4) {
    rec::Recorder r(arc.x + arc.width + margin, arc.y + arc.height + margin, 0, 0, margin);
    xArc copy = arc;
    miZeroPolyArc(r.drawable(), r.gc(), 1, &copy);
    return r.Lit();
}

bool Connected8(const rec::PixelSet& set) {
    if (set.empty()) return true;
    rec::PixelSet seen{*set.begin()};
    std::vector<rec::Pixel> todo{*set.begin()};
    while (!todo.empty()) {
        auto [x, y] = todo.back();
        todo.pop_back();
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                rec::Pixel n{x + dx, y + dy};
                if (set.count(n) && seen.insert(n).second) todo.push_back(n);
            }
    }
    return seen.size() == set.size();
}

TEST(MiZeroPolyArc, FullEllipsesNearConnectedSymmetric) {
    std::mt19937 rng(909);
    std::vector<std::pair<int, int>> sizes = {{1, 1},  {2, 2}, {3, 3}, {10, 10}, {11, 11},   {20, 7},
                                              {7, 20}, {1, 9}, {9, 1}, {2, 30},  {100, 100}, {101, 60}};
    for (int i = 0; i < 20; ++i)
        sizes.push_back({1 + static_cast<int>(rng() % 200), 1 + static_cast<int>(rng() % 200)});
    for (auto [w, h] : sizes) {
        SCOPED_TRACE(testing::Message() << w << "x" << h);
        xArc arc = Arc(2, 2, w, h, 0, 23040);
        rec::PixelSet lit = Draw(arc);
        ASSERT_FALSE(lit.empty());
        arcref::Ellipse e(arc);
        for (const auto& [x, y] : lit) EXPECT_LE(e.Distance(x, y), 1.0) << x << "," << y;
        EXPECT_TRUE(Connected8(lit));
        // Mirror about the centre lines: x -> 2 * 2 + w - x.
        for (const auto& [x, y] : lit) {
            EXPECT_TRUE(lit.count({4 + w - x, y})) << x << "," << y;
            EXPECT_TRUE(lit.count({x, 4 + h - y})) << x << "," << y;
        }
    }
}

TEST(MiZeroPolyArc, PartialArcsAreSubsetsCoveringTheirRange) {
    std::mt19937 rng(4242);
    for (int i = 0; i < 60; ++i) {
        int w = 4 + static_cast<int>(rng() % 150), h = 4 + static_cast<int>(rng() % 150);
        int a1 = static_cast<int>(rng() % 23040), a2 = static_cast<int>(rng() % 46079) - 23039;
        if (a2 == 0) a2 = 1;
        SCOPED_TRACE(testing::Message() << "seed 4242 case " << i << " " << w << "x" << h << " " << a1 << "+" << a2);
        rec::PixelSet full = Draw(Arc(2, 2, w, h, 0, 23040));
        rec::PixelSet part = Draw(Arc(2, 2, w, h, a1, a2));
        EXPECT_TRUE(std::includes(full.begin(), full.end(), part.begin(), part.end()));
        // Every pixel of the full ellipse whose parametric angle lies well
        // inside the range is drawn; one well outside is not.
        arcref::Ellipse e(Arc(2, 2, w, h, 0, 23040));
        double start = (a2 < 0 ? a1 + a2 : a1) / 64.0, extent = std::abs(a2) / 64.0;
        double margin = 360.0 * 2.5 / (arcref::kPi * std::min(w, h));  // about 2.5 pixels of arc
        int bad = 0;
        for (const auto& [x, y] : full) {
            double t = std::atan2(-(y - e.cy) / e.b, (x - e.cx) / e.a) * 180 / arcref::kPi - start;
            while (t < 0) t += 360;
            while (t >= 360) t -= 360;
            bool inside = t >= margin && t <= extent - margin;
            bool outside = t >= extent + margin && t <= 360 - margin;
            if ((inside && !part.count({x, y})) || (outside && part.count({x, y}))) ++bad;
        }
        EXPECT_EQ(bad, 0);
        // A negative extent draws the same pixels as the arc from its other end.
        rec::PixelSet mirrored = Draw(Arc(2, 2, w, h, ((a1 + a2) % 23040 + 23040) % 23040, -a2));
        EXPECT_EQ(mirrored, part);
    }
}

TEST(MiZeroPolyArc, DashedOnPlusOffEqualsSolid) {
    struct Case {
        int w, h, a1, a2;
        std::vector<unsigned char> dashes;
        int offset;
    };
    const Case cases[] = {
        {40, 40, 0, 23040, {4, 4}, 0},     {41, 27, 1000, 9000, {3, 1, 2}, 5}, {60, 90, -3000, -15000, {1, 1}, 0},
        {33, 12, 5760, 23040, {7, 2}, 20}, {2, 50, 0, 11520, {2, 3}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " " << c.a1 << "+" << c.a2);
        xArc arc = Arc(2, 2, c.w, c.h, c.a1, c.a2);
        rec::PixelSet solid = Draw(arc);
        rec::Recorder r(c.w + 8, c.h + 8);
        r.SetDashes(c.dashes, c.offset);
        r.gc()->lineStyle = LineDoubleDash;
        xArc copy = arc;
        miZeroPolyArc(r.drawable(), r.gc(), 1, &copy);
        EXPECT_EQ(r.Lit(), solid);
        EXPECT_EQ(r.MaxTouches(), 1);
        EXPECT_EQ(r.gc()->foreground, 1u);
        EXPECT_EQ(r.staleDraws, 0);
        rec::PixelSet on = r.LitWithValue(1), off = r.LitWithValue(2);
        EXPECT_FALSE(on.empty());
        rec::Recorder onOff(c.w + 8, c.h + 8);
        onOff.SetDashes(c.dashes, c.offset);
        onOff.gc()->lineStyle = LineOnOffDash;
        copy = arc;
        miZeroPolyArc(onOff.drawable(), onOff.gc(), 1, &copy);
        EXPECT_EQ(onOff.Lit(), on);
    }
}

// Two dashed arcs that meet continue one pattern and draw the shared point
// once; a request whose arcs close a loop does not draw the closing point
// twice.
TEST(MiZeroPolyArc, DashedArcsThatMeetContinueThePattern) {
    rec::Recorder r(64, 64);
    r.SetDashes({3, 2});
    r.gc()->lineStyle = LineDoubleDash;
    xArc arcs[] = {Arc(10, 10, 40, 40, 0, 11520), Arc(10, 10, 40, 40, 11520, 11520)};
    miZeroPolyArc(r.drawable(), r.gc(), 2, arcs);
    EXPECT_EQ(r.MaxTouches(), 1);
    rec::PixelSet whole = Draw(Arc(10, 10, 40, 40, 0, 23040));
    EXPECT_EQ(r.Lit(), whole);
}

TEST(MiZeroPolyArc, SizesAndLimits) {
    EXPECT_TRUE(Draw(Arc(5, 5, 0, 0, 0, 23040)).empty());
    // A 900 x 900 circle is stepped here, through PolyPoint.
    {
        rec::Recorder r(40, 40);
        xArc arc = Arc(-450, 0, 900, 900, 0, 23040);
        miZeroPolyArc(r.drawable(), r.gc(), 1, &arc);
        EXPECT_FALSE(r.polyPoints.empty());
        EXPECT_TRUE(r.fillSpans.empty());
        EXPECT_EQ(r.Touches(0, 0), 1);
    }
    // A 900 x 899 ellipse goes to the wide-arc code first, before the
    // request's smaller arcs.
    {
        rec::Recorder r(40, 40);
        xArc arcs[] = {Arc(10, 10, 10, 10, 0, 23040), Arc(-450, 0, 900, 899, 0, 23040)};
        miZeroPolyArc(r.drawable(), r.gc(), 2, arcs);
        ASSERT_EQ(r.fillSpans.size(), 1u);
        ASSERT_EQ(r.polyPoints.size(), 1u);
        EXPECT_EQ(r.Touches(0, 0), 1);
    }
    // A huge circle takes its points from the heap.
    {
        rec::Recorder r(40, 40);
        xArc arc = Arc(-32000, 0, 65535, 65535, 0, 23040);
        miZeroPolyArc(r.drawable(), r.gc(), 1, &arc);
        EXPECT_FALSE(r.polyPoints.empty());
    }
}

}  // namespace
