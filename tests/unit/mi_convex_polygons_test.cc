// The convex polygon scan converter against the exact polygon rule.
#include <gtest/gtest.h>

#include "mi/convex_polygons.h"
#include "mi/general_polygons.h"
#include "mi_polygon_helpers.h"

namespace {

using polytest::ToMi;
using polytest::ToRec;

// Uses EXPECT_TRUE because gtest's ASSERT macros need a function returning void. If the converter
// reports failure, the caller therefore still gets a pixel set to compare.
rec::PixelSet Fill(rec::Recorder& r, const std::vector<ref::Pixel>& pts) {
    auto mi = ToMi(pts);
    EXPECT_TRUE(miFillConvexPoly(r.drawable(), r.gc(), static_cast<int>(mi.size()), mi.data()));
    return r.Lit();
}

TEST(MiFillConvexPoly, SquareInEitherOrder) {
    std::vector<ref::Pixel> square = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    for (bool reverse : {false, true}) {
        SCOPED_TRACE(reverse);
        auto pts = square;
        if (reverse) std::reverse(pts.begin(), pts.end());
        rec::Recorder r(20, 20);
        rec::PixelSet lit = Fill(r, pts);
        // Left and top edges belong to the polygon, right and bottom edges do not, so columns and
        // rows 0 to 9 are lit: 10 x 10 = 100 pixels, with (9, 9) in and (10, 9) out.
        EXPECT_EQ(lit.size(), 100u);
        EXPECT_TRUE(lit.count({0, 0}) && lit.count({9, 9}) && !lit.count({10, 9}) && !lit.count({9, 10}));
        EXPECT_EQ(r.fillSpans.size(), 1u);
    }
}

TEST(MiFillConvexPoly, RandomConvexPolygonsFollowThePixelRule) {
    std::mt19937 rng(2217);
    for (int n = 0; n < 600; ++n) {
        auto pts = polytest::RandomConvex(rng, 60, 3 + n % 12);
        // The generator can hand back fewer points than asked for; below three there is no area to
        // judge, and an empty list would make the modulo in the rotation divide by zero.
        if (pts.size() < 3) continue;
        std::rotate(pts.begin(), pts.begin() + n % pts.size(), pts.end());
        if (n & 1) std::reverse(pts.begin(), pts.end());
        rec::Recorder r(64, 64);
        rec::PixelSet expected = ToRec(ref::PolygonPixels(pts, ref::Rule::EvenOdd));
        ASSERT_EQ(Fill(r, pts), expected) << n;
        // Equal pixel sets would hide a pixel painted twice, which shows under functions such as
        // xor, so the touches are counted separately.
        ASSERT_LE(r.MaxTouches(), 1);
        ASSERT_LE(r.fillSpans.size(), 1u);
        // The general converter gives the same pixels.
        rec::Recorder g(64, 64);
        auto mi = ToMi(pts);
        ASSERT_TRUE(miFillGeneralPoly(g.drawable(), g.gc(), static_cast<int>(mi.size()), mi.data()));
        ASSERT_EQ(g.Lit(), expected) << n;
    }
}

TEST(MiFillConvexPoly, DegenerateAndNotConvexDrawNothing) {
    struct Case {
        const char* name;
        std::vector<ref::Pixel> points;
    };
    const Case cases[] = {
        {"two points", {{0, 0}, {10, 10}}},
        {"all on one row", {{0, 5}, {10, 5}, {20, 5}}},
        {"a zigzag: a walker meets a vertex above", {{0, 0}, {10, 20}, {20, 0}, {30, 20}, {15, 30}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rec::Recorder r(40, 40);
        rec::PixelSet lit = Fill(r, c.points);
        // Fill also expects a true return, so drawing nothing counts as success here, unlike the
        // allocation failure tested below.
        EXPECT_TRUE(lit.empty());
    }
}

TEST(MiFillConvexPoly, RowsBeyondTheSpanRangeAreSkipped) {
    // A tall triangle reaching far above and below the 16-bit rows; the
    // rows in range are exactly those of the pixel rule.
    std::vector<ref::Pixel> pts = {{0, -5000000}, {40, 3000000}, {-20, 4000000}};
    rec::Recorder r(1, 1);
    auto mi = ToMi(pts);
    ASSERT_TRUE(miFillConvexPoly(r.drawable(), r.gc(), 3, mi.data()));
    ASSERT_EQ(r.fillSpans.size(), 1u);
    const auto& spans = r.fillSpans[0].spans;
    ASSERT_EQ(spans.size(), 65536u);
    EXPECT_EQ(spans.front().y, -32768);
    EXPECT_EQ(spans.back().y, 32767);
    // Spot rows against the rule: crossings of the two long sides.
    for (const rec::Span& s : {spans.front(), spans[30000], spans.back()}) {
        int64_t y = s.y;
        auto crossing = [&](ref::Pixel a, ref::Pixel b) {
            int64_t j = y - a.second, dx = b.first - a.first, dy = b.second - a.second;
            int64_t num = j * dx;
            // Rounds up to the next whole column for either sign of num. On row -32768, j is
            // 4967232: the side to (40, 3000000) gives 24.8, so 25, and the side to (-20, 4000000)
            // gives -11.04, so -11. The span starts at -11 and is 36 wide.
            return a.first + (num >= 0 ? (num + dy - 1) / dy : -((-num) / dy));
        };
        int64_t xa = crossing(pts[0], pts[1]), xb = crossing(pts[0], pts[2]);
        EXPECT_EQ(s.x, std::min(xa, xb));
        EXPECT_EQ(s.width, std::abs(xa - xb));
    }
}

TEST(MiFillConvexPoly, TallPolygonWithoutMemoryDrawsNothing) {
    std::vector<ref::Pixel> pts = {{0, 0}, {10, 0}, {5, 3000}};
    rec::Recorder r(10, 10);
    auto mi = ToMi(pts);
    // Armed only after the points and the recorder exist, so the allocation that fails belongs to
    // the converter call.
    allocfault::FailNth(1);
    EXPECT_FALSE(miFillConvexPoly(r.drawable(), r.gc(), 3, mi.data()));
    allocfault::FailNth(0);
    EXPECT_TRUE(r.fillSpans.empty());
}

}  // namespace
