// The FillPolygon entry point: making points absolute without wrapping,
// and the choice of converter.
#include <gtest/gtest.h>

#include "mi/fill_polygon.h"
#include "mi_polygon_helpers.h"

namespace {

TEST(MiFillPolygon, PointsBecomeAbsoluteOnce) {
    struct Case {
        const char* name;
        int mode;
        std::vector<PointRecord> points;
    };
    // The same 4 x 3 rectangle at drawable (2, 1), given both ways.
    const Case cases[] = {
        {"origin mode", CoordModeOrigin, {{2, 1}, {6, 1}, {6, 4}, {2, 4}}},
        {"previous mode: translated through the first point", CoordModePrevious, {{2, 1}, {4, 0}, {0, 3}, {-4, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rec::Recorder r(20, 20, 100, 200);
        std::vector<PointRecord> pts = c.points;
        miFillPolygon(r.drawable(), r.gc(), Complex, c.mode, 4, pts.data());
        rec::PixelSet expected;
        for (int y = 1; y < 4; ++y)
            for (int x = 2; x < 6; ++x) expected.insert({x, y});
        EXPECT_EQ(r.Lit(), expected);
        // The caller's points hold the absolute screen coordinates.
        EXPECT_EQ(pts[2].x, 106);
        EXPECT_EQ(pts[2].y, 204);
    }
}

TEST(MiFillPolygon, TranslatedPointsBeyond32767AreNotWrapped) {
    // On a window at x 1000, a polygon at x 31700 .. 32100 reaches past the
    // last 16-bit column: the part beyond it is cut, nothing lands at
    // negative x.
    rec::Recorder r(10, 10, 1000, 0);
    std::vector<PointRecord> pts = {{31700, 0}, {32100, 0}, {32100, 3}, {31700, 3}};
    miFillPolygon(r.drawable(), r.gc(), Convex, CoordModeOrigin, 4, pts.data());
    auto spans = rec::AllSpans(r.fillSpans);
    ASSERT_EQ(spans.size(), 3u);
    for (const auto& s : spans) {
        EXPECT_EQ(s.x, 32700);
        EXPECT_EQ(s.width, 68);
    }
    EXPECT_EQ(pts[1].x, 32767);  // stored back saturated
}

TEST(MiFillPolygon, RelativeSumsBeyond16BitsAreNotWrapped) {
    // Relative points that wander 40,000 pixels right and come back:
    // wrapping at 16 bits would bring the far corner into view.
    rec::Recorder r(64, 64, 0, 0, 0);
    std::vector<PointRecord> pts = {{0, 0}, {30000, 0}, {10000, 20}, {-30000, 10}, {-10000, -30}};
    miFillPolygon(r.drawable(), r.gc(), Complex, CoordModePrevious, 5, pts.data());
    std::vector<ref::Pixel> absolute = {{0, 0}, {30000, 0}, {40000, 20}, {10000, 30}, {0, 0}};
    rec::PixelSet expected;
    for (auto p : ref::PolygonPixels(absolute, ref::Rule::EvenOdd))
        if (p.first < 64) expected.insert({static_cast<int>(p.first), static_cast<int>(p.second)});
    EXPECT_EQ(r.Lit(), expected);
    EXPECT_FALSE(expected.empty());
}

TEST(MiFillPolygon, ShapeChoosesTheConverter) {
    // A 300-row triangle: the convex converter sends one call, the general
    // one batches of 200 and the rest.
    for (int shape : {Convex, Nonconvex, Complex}) {
        SCOPED_TRACE(shape);
        rec::Recorder r(10, 10);
        std::vector<PointRecord> pts = {{0, 0}, {3, 300}, {-3, 300}};
        miFillPolygon(r.drawable(), r.gc(), shape, CoordModeOrigin, 3, pts.data());
        EXPECT_EQ(r.fillSpans.size(), shape == Convex ? 1u : 2u);
        EXPECT_EQ(rec::AllSpans(r.fillSpans).size(), 300u);
    }
}

TEST(MiFillPolygon, NoPointsDrawNothing) {
    rec::Recorder r(10, 10);
    miFillPolygon(r.drawable(), r.gc(), Complex, CoordModeOrigin, 0, nullptr);
    EXPECT_TRUE(r.fillSpans.empty());
}

}  // namespace
