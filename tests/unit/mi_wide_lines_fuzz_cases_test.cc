// Edges of wide-line polygons whose start lies near the end of the 32-bit
// range: the edge must come out as the exact 64-bit walk gives it, with no
// overflow on the way (the sanitizer build stops on one).
#include <gtest/gtest.h>

#include <cstdint>

#include "draw_bounds.h"
#include "mi/wide_lines.h"

namespace {

struct EdgeCase {
    const char* name;
    double k;  // the edge's x * dy at row 0, before rounding up
    int dx, dy;
};

// The largest x with x * dy < xady, and the error term the walk starts from.
void Expected(int64_t xady, int64_t ddx, int64_t ddy, int64_t* x, int64_t* e) {
    *x = xady <= 0 ? -((-xady) / ddy) - 1 : (xady - 1) / ddy;
    *e = xady - *x * ddy;
    if (ddx < 0) *e = ddy - *e + 1;
    *e -= ddy;
}

TEST(FuzzFixMiWideLine, EdgeNearInt32EndsWalksExactly) {
    const EdgeCase cases[] = {
        {"just above INT32_MIN, steep", -2147483000.0, -32769, 65535},
        {"just above INT32_MIN, rightward", -2147483000.0, 40000, 65535},
        {"just below INT32_MAX", 2147483000.0, 32767, 65535},
        {"exactly representable far left", -2147418112.0, -1, 65536},
    };
    for (const EdgeCase& c : cases) {
        SCOPED_TRACE(c.name);
        WideEdge edge{};
        const int top = miPolyBuildEdge(0.0, 0.0, c.k, c.dx, c.dy, 3, 4, 1, &edge);
        EXPECT_EQ(top, 4);
        int64_t x = 0, e = 0;
        Expected(static_cast<int64_t>(c.k), c.dx, c.dy, &x, &e);
        EXPECT_EQ(edge.x, x + 1 + 3);
        EXPECT_EQ(edge.e, e);
        EXPECT_EQ(edge.dy, c.dy);
        EXPECT_EQ(edge.signdx, c.dx >= 0 ? 1 : -1);
    }
}

// Edges that start beyond the int range (a steep wide line thousands of
// times its own length away) stay at the end of the range on their side,
// never wrapped to the other.
TEST(FuzzFixMiWideLine, EdgeBeyondIntRangeSaturates) {
    WideEdge right{}, left{};
    miPolyBuildEdge(0.0, 0.0, 1e15, 1, 1, 0, 0, 0, &right);
    miPolyBuildEdge(0.0, 0.0, -1e15, -1, 1, 0, 0, 0, &left);
    EXPECT_EQ(right.x, INT32_MAX);
    EXPECT_EQ(left.x, INT32_MIN);
}

// A disc's clip edge far off the drawable holds a saturated x; moving it
// by a window's position must neither overflow nor wrap it to the other
// side. From its first row on, a left edge at the far right leaves
// nothing of the disc; a right one there (which bounds the disc from
// above) leaves the rows from its first row on whole.
TEST(FuzzFixMiWideLine, SaturatedDiscClipEdgeOnAWindowAwayFromTheOrigin) {
    for (bool leftEdge : {true, false}) {
        SCOPED_TRACE(leftEdge ? "left edge" : "right edge");
        drawbounds::ClippedScene scene(100, 100, BoxRecord{0, 0, 200, 200}, 11, 7);
        scene.gc()->lineWidth = 9;
        WideEdge far{32767, INT32_MAX - 5, 0, 1, -1, 1, 0};
        WideEdge none{0, 0, 0, 0, 0, -1, 0};
        PointRecord points[16];
        int widths[16];
        // The disc covers rows 37 .. 44; the edge applies from row 38.
        int n = miLineArcD(scene.drawable(), scene.gc(), 40.5, 40.5, points, widths, &far, 38, leftEdge, &none, 65536,
                           false);
        ASSERT_EQ(n, leftEdge ? 1 : 7);
        const int first = leftEdge ? 37 : 38;
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(points[i].y, first + 7 + i);
            EXPECT_GT(widths[i], 0);
            EXPECT_LE(widths[i], 9);
        }
    }
}

}  // namespace
