// Rectangle outlines: the filled rectangles of wide solid mitered lines,
// clamped at the coordinate limits, and the closed polylines of all others.
#include <gtest/gtest.h>

#include <cstring>

#include "mi/rectangle_outlines.h"
#include "mi/zero_width_lines.h"
#include "recording_drawable.h"

// The protocol rectangle lives in the global namespace; so must its
// comparison and printer for the test macros to find them.
bool operator==(const xRectangle& a, const xRectangle& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}
void PrintTo(const xRectangle& r, std::ostream* os) {
    *os << "(" << r.x << ", " << r.y << ", " << r.width << ", " << r.height << ")";
}

namespace {

TEST(MiPolyRectangle, WideMiteredSolidLinesBecomeFilledRectangles) {
    struct Case {
        const char* name;
        int lineWidth;
        xRectangle rect;
        std::vector<xRectangle> filled;
    };
    // In "four sides" half the width, 2, goes outside: the top starts at 10 - 2 = 8 and is 20 + 4
    // = 24 wide, the sides fill the 30 - 4 = 26 rows between top and bottom, and the right one
    // starts at 10 + 20 - 2 = 28. An odd width puts its smaller half outside, so width 3 starts at
    // -1. The clamps act on each value by itself: -32770 becomes -32768, a width of 65538 becomes
    // 65535 and a right side at 32788 moves to 32767.
    const Case cases[] = {
        {"four sides", 4, {10, 10, 20, 30}, {{8, 8, 24, 4}, {8, 12, 4, 26}, {28, 12, 4, 26}, {8, 38, 24, 4}}},
        {"narrower than half the line", 4, {10, 10, 1, 30}, {{8, 8, 5, 34}}},
        {"sides sharing a column", 4, {10, 10, 3, 30}, {{8, 8, 7, 4}, {8, 12, 4, 26}, {11, 12, 4, 26}, {8, 38, 7, 4}}},
        {"height 0 grows only vertically", 4, {10, 10, 20, 0}, {{10, 8, 20, 4}}},
        {"width 0 grows only horizontally", 4, {10, 10, 0, 20}, {{8, 10, 4, 20}}},
        {"odd width", 3, {0, 0, 10, 10}, {{-1, -1, 13, 3}, {-1, 2, 3, 7}, {9, 2, 3, 7}, {-1, 9, 13, 3}}},
        {"low clamp", 4, {-32768, -32767, 20, 1}, {{-32768, -32768, 24, 5}}},
        {"width clamp", 4, {0, 0, 65534, 2}, {{-2, -2, 65535, 6}}},
        {"high clamp",
         4,
         {32760, 32760, 30, 30},
         {{32758, 32758, 34, 4}, {32758, 32762, 4, 26}, {32767, 32762, 4, 26}, {32758, 32767, 34, 4}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rec::Recorder r(10, 10);
        // Only the width is set here, so the cases rely on the Recorder's GC starting out with
        // solid lines and miter joins.
        r.gc()->lineWidth = static_cast<CARD16>(c.lineWidth);
        xRectangle rect = c.rect;
        miPolyRectangle(r.drawable(), r.gc(), 1, &rect);
        // The sides of a rectangle have to arrive in a single fill call, in the order top, left,
        // right, bottom.
        ASSERT_EQ(r.polyFillRects.size(), 1u);
        EXPECT_EQ(r.polyFillRects[0], c.filled);
        EXPECT_TRUE(r.polylines.empty());
    }
}

TEST(MiPolyRectangle, EmptyRectanglesAreDrawnFirstAsPoints) {
    rec::Recorder r(40, 40);
    r.gc()->lineWidth = 4;
    // The second rectangle is 0 in both directions and becomes a polyline of two points, both at
    // (20, 20). A rectangle with only one zero side is still filled, as the table above shows.
    xRectangle rects[2] = {{1, 1, 5, 5}, {20, 20, 0, 0}};
    miPolyRectangle(r.drawable(), r.gc(), 2, rects);
    ASSERT_EQ(r.polylines.size(), 1u);
    EXPECT_EQ(r.polylines[0].points.size(), 2u);
    EXPECT_EQ(r.polylines[0].points[0].x, 20);
    EXPECT_EQ(r.polylines[0].points[1].y, 20);
    ASSERT_EQ(r.polyFillRects.size(), 1u);
    EXPECT_EQ(r.polyFillRects[0].size(), 4u);
}

TEST(MiPolyRectangle, OtherLinesDrawClosedPolylines) {
    struct Case {
        const char* name;
        int lineWidth, lineStyle, joinStyle;
    };
    // Each case breaks just one of the conditions for the filled path: a width above 0, a solid
    // style or a miter join.
    const Case cases[] = {
        {"thin", 0, LineSolid, JoinMiter},
        {"dashed", 4, LineOnOffDash, JoinMiter},
        {"round joins", 4, LineSolid, JoinRound},
        {"bevel joins", 4, LineSolid, JoinBevel},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rec::Recorder r(10, 10);
        r.gc()->lineWidth = static_cast<CARD16>(c.lineWidth);
        r.gc()->lineStyle = c.lineStyle;
        r.gc()->joinStyle = c.joinStyle;
        xRectangle rects[2] = {{1, 2, 3, 4}, {32760, 32000, 100, 10000}};
        miPolyRectangle(r.drawable(), r.gc(), 2, rects);
        ASSERT_EQ(r.polylines.size(), 2u);
        EXPECT_TRUE(r.polyFillRects.empty());
        const auto& p = r.polylines[0].points;
        ASSERT_EQ(p.size(), 5u);
        EXPECT_EQ(r.polylines[0].mode, CoordModeOrigin);
        // Down the y axis the path runs top left, top right, bottom right, bottom left, then back
        // to its start; the fifth point is what closes the outline.
        short expected[5][2] = {{1, 2}, {4, 2}, {4, 6}, {1, 6}, {1, 2}};
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(p[i].x, expected[i][0]);
            EXPECT_EQ(p[i].y, expected[i][1]);
        }
        // Point 2 is the corner opposite the origin. Its sums, 32760 + 100 = 32860 and 32000 +
        // 10000 = 42000, do not fit a signed 16-bit coordinate.
        EXPECT_EQ(r.polylines[1].points[2].x, 32767);  // far corner limited
        EXPECT_EQ(r.polylines[1].points[2].y, 32767);
    }
}

TEST(MiPolyRectangle, ThinOutlineCoversOneMorePixelEachWay) {
    rec::Recorder r(20, 20);
    // Passing the polylines on to miZeroLine turns them into pixels, which the checks below can
    // then count.
    r.ForwardPolylines(miZeroLine);
    xRectangle rect{2, 3, 5, 4};
    miPolyRectangle(r.drawable(), r.gc(), 1, &rect);
    rec::PixelSet lit = r.Lit();
    // Width 5 from x = 2 lights columns 2 to 7 and height 4 from y = 3 lights rows 3 to 7. Two
    // full rows of 6 and two sides of 3 between them make 18 pixels.
    EXPECT_EQ(lit.size(), static_cast<size_t>(2 * 6 + 2 * 3));  // a 6 x 5 frame
    EXPECT_TRUE(lit.count({7, 7}));
    // No pixel may be drawn twice, corners included: under a raster operation such as xor a second
    // touch would undo the first.
    EXPECT_EQ(r.MaxTouches(), 1);
}

TEST(MiPolyRectangle, NoRoomDrawsNothing) {
    rec::Recorder r(10, 10);
    r.gc()->lineWidth = 2;
    std::vector<xRectangle> rects(100, xRectangle{1, 1, 3, 3});
    // One empty rectangle among the others means that both kinds of output would show up if
    // anything were drawn.
    rects[50] = xRectangle{5, 5, 0, 0};
    // Armed only after the vector is built, so that the failure hits an allocation inside
    // miPolyRectangle and not the test's own.
    allocfault::FailNth(1);
    miPolyRectangle(r.drawable(), r.gc(), static_cast<int>(rects.size()), rects.data());
    allocfault::FailNth(0);
    EXPECT_TRUE(r.polylines.empty());
    EXPECT_TRUE(r.polyFillRects.empty());
}

}  // namespace
