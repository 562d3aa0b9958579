// miZeroClipLine against the line's own Bresenham walk: the ends it
// returns must be the first and last pixels of the unclipped line (end
// point included) inside the box, for every octant and bias, with ends far
// beyond the 16-bit range.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>

#include "mi/zero_width_clipping.h"
#include "mi_reference.h"

namespace {

struct Box {
    int64_t xmin, ymin, xmax, ymax;
    bool Contains(int64_t x, int64_t y) const { return x >= xmin && x <= xmax && y >= ymin && y <= ymax; }
};

struct Line {
    int64_t x1, y1, x2, y2;
};

// Pixel i (0 .. major) of the line, in closed form.
ref::Pixel PixelAt(const Line& l, unsigned bias, int64_t i) {
    int64_t dx = l.x2 - l.x1, dy = l.y2 - l.y1;
    int64_t adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
    int b = static_cast<int>((bias >> ref::Octant(dx, dy)) & 1u);
    int64_t sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;
    if (adx > ady) return {l.x1 + sx * i, l.y1 + sy * ref::BresenhamMinorAt(i, adx, ady, b)};
    if (ady == 0) return {l.x1, l.y1};
    return {l.x1 + sx * ref::BresenhamMinorAt(i, ady, adx, b), l.y1 + sy * i};
}

// The first and last pixels of the line inside the box, found by looking
// only at the steps whose major coordinate lies in the box.
std::optional<std::pair<ref::Pixel, ref::Pixel>> ExpectedEnds(const Line& l, unsigned bias, const Box& box) {
    int64_t dx = l.x2 - l.x1, dy = l.y2 - l.y1;
    int64_t adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
    bool xMajor = adx > ady;
    int64_t major = xMajor ? adx : ady;
    int64_t start = xMajor ? l.x1 : l.y1, step = (xMajor ? dx : dy) < 0 ? -1 : 1;
    int64_t lo = xMajor ? box.xmin : box.ymin, hi = xMajor ? box.xmax : box.ymax;
    // Steps i with start + step * i in [lo, hi].
    int64_t a = step > 0 ? lo - start : start - hi;
    int64_t b = step > 0 ? hi - start : start - lo;
    a = std::max<int64_t>(a, 0);
    b = std::min(b, major);
    std::optional<std::pair<ref::Pixel, ref::Pixel>> found;
    for (int64_t i = a; i <= b; ++i) {
        ref::Pixel p = PixelAt(l, bias, i);
        if (!box.Contains(p.first, p.second)) continue;
        if (!found) found = std::make_pair(p, p);
        found->second = p;
    }
    return found;
}

TEST(MiZeroClipLine, ClosedFormMatchesTheWalk) {
    std::mt19937 rng(5140);
    std::uniform_int_distribution<int> coord(-60, 60);
    for (int n = 0; n < 4000; ++n) {
        Line l{coord(rng), coord(rng), coord(rng), coord(rng)};
        for (unsigned bias : {0u, 216u, 255u}) {
            auto walk = ref::Bresenham(l.x1, l.y1, l.x2, l.y2, bias);
            for (size_t i = 0; i < walk.size(); ++i)
                ASSERT_EQ(PixelAt(l, bias, static_cast<int64_t>(i)), walk[i]) << n << " bias " << bias;
        }
    }
}

TEST(MiZeroClipLine, EndsAreTheFirstAndLastPixelsInTheBox) {
    struct Case {
        const char* name;
        int64_t reach;  // how far the ends may lie outside the box
        int lines;
    };
    const Case cases[] = {
        {"near ends", 100, 3000},
        {"ends beyond 32767", 100000, 1500},
        {"ends a million pixels away", 1000000, 1500},
        {"ends near the 32-bit limits", 2000000000, 1500},
    };
    const Box box{-20, 10, 45, 70};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::mt19937_64 rng(0x5140 + c.reach);
        std::uniform_int_distribution<int64_t> far(-c.reach, c.reach);
        std::uniform_int_distribution<int64_t> inside(-10, 60);
        std::uniform_int_distribution<int64_t> noise(-20, 20);
        int clipped = 0;
        for (int n = 0; n < c.lines; ++n) {
            // Close to a point near the box (two thirds of the way from
            // the first end), so most lines cross it.
            int64_t cx = inside(rng), cy = inside(rng);
            int64_t ex = far(rng), ey = far(rng);
            Line l{cx + ex, cy + ey, cx - ex / 2 + noise(rng), cy - ey / 2 + noise(rng)};
            if (n % 8 == 0) std::swap(l.x1, l.x2);
            for (unsigned bias : {0u, 216u}) {
                int64_t dx = l.x2 - l.x1, dy = l.y2 - l.y1;
                int octant = miOctantCode(dx, dy);
                int oc1 = miOutcode(l.x1, l.y1, box.xmin, box.ymin, box.xmax, box.ymax);
                int oc2 = miOutcode(l.x2, l.y2, box.xmin, box.ymin, box.xmax, box.ymax);
                if ((oc1 | oc2) == 0) continue;
                int x1 = static_cast<int>(l.x1), y1 = static_cast<int>(l.y1);
                int x2 = static_cast<int>(l.x2), y2 = static_cast<int>(l.y2);
                int clip1 = -1, clip2 = -1;
                int result = miZeroClipLine(
                    static_cast<int>(box.xmin), static_cast<int>(box.ymin), static_cast<int>(box.xmax),
                    static_cast<int>(box.ymax), &x1, &y1, &x2, &y2, static_cast<unsigned>(dx < 0 ? -dx : dx),
                    static_cast<unsigned>(dy < 0 ? -dy : dy), &clip1, &clip2, octant, bias, oc1, oc2);
                auto expected = ExpectedEnds(l, bias, box);
                SCOPED_TRACE(testing::Message()
                             << "line " << l.x1 << "," << l.y1 << " - " << l.x2 << "," << l.y2 << " bias " << bias);
                if (!expected) {
                    EXPECT_EQ(result, -1);
                    continue;
                }
                ASSERT_EQ(result, 1);
                ++clipped;
                EXPECT_EQ(ref::Pixel(x1, y1), expected->first);
                EXPECT_EQ(ref::Pixel(x2, y2), expected->second);
                EXPECT_EQ(clip1 != 0, oc1 != 0);
                EXPECT_EQ(clip2 != 0, oc2 != 0);
                EXPECT_EQ(clip1 & ~oc1, 0);
                EXPECT_EQ(clip2 & ~oc2, 0);
            }
        }
        EXPECT_GT(clipped, c.lines / 4) << "too few lines crossed the box to judge";
    }
}

TEST(MiZeroClipLine, RejectsLinesWhoseWalkMissesTheBox) {
    // Both ends beyond the same side, and a line passing a corner outside.
    struct Case {
        const char* name;
        Line line;
    };
    const Case cases[] = {
        {"both left", {-50, 0, -10, 40}},
        {"both below", {0, 80, 40, 90}},
        {"passes the top-left corner", {-30, 20, 10, -20}},
    };
    const Box box{0, 0, 20, 20};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Line& l = c.line;
        int64_t dx = l.x2 - l.x1, dy = l.y2 - l.y1;
        int x1 = static_cast<int>(l.x1), y1 = static_cast<int>(l.y1);
        int x2 = static_cast<int>(l.x2), y2 = static_cast<int>(l.y2);
        int clip1, clip2;
        int oc1 = miOutcode(l.x1, l.y1, box.xmin, box.ymin, box.xmax, box.ymax);
        int oc2 = miOutcode(l.x2, l.y2, box.xmin, box.ymin, box.xmax, box.ymax);
        int result =
            miZeroClipLine(0, 0, 20, 20, &x1, &y1, &x2, &y2, static_cast<unsigned>(std::abs(dx)),
                           static_cast<unsigned>(std::abs(dy)), &clip1, &clip2, miOctantCode(dx, dy), 0, oc1, oc2);
        EXPECT_EQ(result, -1);
        EXPECT_FALSE(ExpectedEnds(l, 0, box));
    }
}

}  // namespace
