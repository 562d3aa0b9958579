// Convex polygons of depth-1 GCs: the direct scan conversion inside a
// one-box clip against the generic polygon fill, the cases that go to the
// generic fill, and the triangle whose rows are known by hand.
#include <gtest/gtest.h>

#include "cfb_fixture.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "mfb/polygons.h"
#include "mi/fill_polygon.h"

namespace {

using namespace cfbtest;

// The number of FillSpans calls in the latest Fill. The generic fill paints through spans and the
// direct one does not, so zero against more than zero shows which path was taken.
int spanCalls = 0;
decltype(GCOps::FillSpans) realFillSpans = nullptr;
// Counts the call and passes it on unchanged, so the pixels are the same as without the hook.
void CountingFillSpans(DrawablePtr d, GCPtr gc, int n, DDXPointPtr p, int* w, int sorted) {
    ++spanCalls;
    realFillSpans(d, gc, n, p, w, sorted);
}

// The convex hull of the points, counter-clockwise or clockwise.
std::vector<PointRecord> Hull(std::vector<PointRecord> p, bool clockwise) {
    // Sorting by x and then y gives the order in which the two chains are built, and equal points
    // are removed because they would give turns of zero.
    std::sort(p.begin(), p.end(), [](PointRecord a, PointRecord b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    p.erase(std::unique(p.begin(), p.end(), [](PointRecord a, PointRecord b) { return a.x == b.x && a.y == b.y; }),
            p.end());
    if (p.size() < 3) return p;
    auto cross = [](PointRecord o, PointRecord a, PointRecord b) {
        return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
    };
    std::vector<PointRecord> h(2 * p.size());
    size_t k = 0;
    for (size_t i = 0; i < p.size(); ++i) {
        while (k >= 2 && cross(h[k - 2], h[k - 1], p[i]) <= 0) --k;
        h[k++] = p[i];
    }
    // The second chain runs back from the far end; t keeps it from removing points of the first
    // chain.
    for (size_t i = p.size() - 1, t = k + 1; i > 0; --i) {
        while (k >= t && cross(h[k - 2], h[k - 1], p[i - 1]) <= 0) --k;
        h[k++] = p[i - 1];
    }
    // The second chain ends on the starting point again, so the last entry is a duplicate.
    h.resize(k - 1);
    if (clockwise) std::reverse(h.begin(), h.end());
    return h;
}

struct Fixture {
    EightBitScreen s{64, 32};
};

// Draws one polygon over the given pixels and returns the result, leaving spanCalls set for the
// caller. The hook is written into the GC's current table, so that table must belong to this GC
// alone.
BitModel Fill(TestPixmap& target, Gc& g, const BitModel& before, bool generic, int shape,
              std::vector<PointRecord> pts) {
    target.LoadBits(before);
    GCOps* ops = const_cast<GCOps*>(g.gc->ops);
    realFillSpans = ops->FillSpans;
    ops->FillSpans = CountingFillSpans;
    spanCalls = 0;
    if (generic)
        miFillPolygon(target.drawable(), g.gc, shape, CoordModeOrigin, static_cast<int>(pts.size()), pts.data());
    else
        g.gc->ops->FillPolygon(target.drawable(), g.gc, shape, CoordModeOrigin, static_cast<int>(pts.size()),
                               pts.data());
    // Without this the next Fill would save the hook as the real procedure, and the hook would
    // then call itself without end.
    ops->FillSpans = realFillSpans;
    return target.Bits();
}

TEST(MfbFillPoly, RandomConvexPolygonsMatchTheGenericFill) {
    Fixture f;
    std::mt19937 rng(6122);
    constexpr int W = 60, H = 30;
    TestPixmap target(f.s.screen, W, H, 1);
    for (int round = 0; round < 400; ++round) {
        SCOPED_TRACE(round);
        const int alu = std::vector<int>{GXcopy, GXclear, GXxor, GXinvert, GXset}[rng() % 5];
        // Three rounds in four keep the single box of the whole pixmap; the others use two
        // overlapping rectangles, which form a region of several boxes.
        const bool oneBox = round % 4 != 0;
        std::vector<PointRecord> raw;
        const int n = 3 + static_cast<int>(rng() % 6);
        for (int i = 0; i < n; ++i)
            raw.push_back({static_cast<short>(rng() % (W + 10) - 5), static_cast<short>(rng() % (H + 10) - 5)});
        const std::vector<PointRecord> pts = Hull(raw, rng() & 1);
        if (pts.size() < 3) continue;
        BitModel before(W, H);
        for (auto& v : before.px) v = rng() & 1;
        Gc g(f.s.screen, 1);
        g.Change(GCFunction | GCForeground, {static_cast<XID>(alu), 1});
        if (!oneBox) g.SetClipRects({{0, 0, 30, 15}, {20, 10, 40, 20}});
        g.Validate(target.drawable());
        ASSERT_EQ(g.gc->ops->devPrivate.val, 1) << "no font: an own table";
        // The generic run comes first so that spanCalls afterwards describes the direct one.
        const BitModel want = Fill(target, g, before, true, Convex, pts);
        const BitModel got = Fill(target, g, before, false, Convex, pts);
        ASSERT_EQ(got, want) << got.FirstDifference(want);
        bool inside = true;
        for (PointRecord p : pts) inside = inside && p.x >= 0 && p.x < W && p.y >= 0 && p.y < H;
        // With a vertex outside the pixmap or a clip of several boxes only the pixels are
        // compared, not the path.
        if (oneBox && inside) {
            EXPECT_EQ(spanCalls, 0) << "inside one box: the direct fill";
        }
    }
}

TEST(MfbFillPoly, TriangleRowsAndTheFallbacks) {
    Fixture f;
    TestPixmap target(f.s.screen, 16, 12, 1);
    const BitModel blank(16, 12);
    Gc g(f.s.screen, 1);
    g.Change(GCForeground, {1});
    g.Validate(target.drawable());
    const std::vector<PointRecord> triangle = {{0, 0}, {10, 0}, {5, 10}};
    const BitModel got = Fill(target, g, blank, false, Convex, triangle);
    EXPECT_EQ(spanCalls, 0);
    BitModel want(16, 12);
    // The sides are x = k/2 and x = 10 - k/2, with the left one rounded up and the right one left
    // out. Row 3 runs from 1.5 to 8.5 and lights columns 2 to 8; row 9 lights only column 5, and
    // the bottom vertex's row 10 none.
    for (int k = 0; k < 10; ++k)
        for (int x = (k + 1) / 2; x <= 9 - k / 2; ++x) want.Set(x, k, true);
    EXPECT_EQ(got, want) << got.FirstDifference(want);
    const std::vector<PointRecord> reversed = {{5, 10}, {10, 0}, {0, 0}};
    EXPECT_EQ(Fill(target, g, blank, false, Convex, reversed), want) << "the listing order does not matter";

    struct Case {
        const char* name;
        int shape;
        std::vector<PointRecord> pts;
        bool generic;
    };
    // The pixmap is 16 by 12, so column 15 and row 11 are the last inside and 16 is the first
    // outside. The one-row polygon has vertices beyond both sides, yet with no height it must not
    // reach the span procedure.
    const Case cases[] = {
        {"a vertex on the last column is direct", Convex, {{0, 0}, {15, 0}, {5, 10}}, false},
        {"a vertex on the last row is direct", Convex, {{0, 0}, {10, 0}, {5, 11}}, false},
        {"a vertex on the column past the clip falls back", Convex, {{0, 0}, {16, 0}, {5, 10}}, true},
        {"a complex shape falls back", Complex, {{0, 0}, {10, 0}, {5, 10}}, true},
        {"one row draws nothing", Convex, {{-5, 3}, {30, 3}, {4, 3}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BitModel generic = Fill(target, g, blank, true, c.shape, c.pts);
        const BitModel direct = Fill(target, g, blank, false, c.shape, c.pts);
        EXPECT_EQ(direct, generic) << direct.FirstDifference(generic);
        // Reads the count left by the direct run just above; swapping the two Fill calls would
        // break this check.
        EXPECT_EQ(spanCalls > 0, c.generic);
    }
}

TEST(MfbFillPoly, PlaneMaskWithoutBitZeroDrawsNothing) {
    Fixture f;
    TestPixmap target(f.s.screen, 16, 12, 1);
    Gc g(f.s.screen, 1);
    g.Change(GCPlaneMask | GCForeground, {~1u, 1});
    g.Validate(target.drawable());
    const BitModel blank(16, 12);
    // Both shapes are tried because the convex triangle can take the direct fill while the complex
    // one goes to the generic fill.
    for (int shape : {Convex, Complex})
        EXPECT_EQ(Fill(target, g, blank, false, shape, {{0, 0}, {10, 0}, {5, 10}}), blank);
}

}  // namespace
