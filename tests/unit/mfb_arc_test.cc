// Zero-width and filled arcs of depth-1 GCs: the direct paths for arcs
// inside the clip against the generic arc code, over random arcs, clips
// and functions, with the path taken checked by counting span calls.
#include <gtest/gtest.h>

#include "cfb_fixture.h"

#include <random>
#include <string>
#include <vector>

#include "mfb/mfbfillarc.h"
#include "mfb/mfbzerarc.h"
#include "mi/mifillarc.h"
#include "mi/mizerarc.h"

namespace {

using namespace cfbtest;

// Counts the calls that reached the wrapped span and point functions since the last Counting was
// built. Zero after a draw means that the arc used neither of them, which is how the tests tell
// the direct path from the generic one.
int generic = 0;
decltype(GCOps::FillSpans) realFillSpans = nullptr;
decltype(GCOps::PolyPoint) realPolyPoint = nullptr;
void CountFillSpans(DrawablePtr d, GCPtr gc, int n, DDXPointPtr p, int* w, int sorted) {
    ++generic;
    realFillSpans(d, gc, n, p, w, sorted);
}
void CountPolyPoint(DrawablePtr d, GCPtr gc, int mode, int n, DDXPointPtr p) {
    ++generic;
    realPolyPoint(d, gc, mode, n, p);
}

// Swaps the wrappers into the GC's ops table and puts the real functions back at the end of its
// scope. The real pointers are globals, so two of these must not overlap: the second would save
// the wrappers as the real functions, and they would then call themselves without end.
struct Counting {
    GCOps* ops;
    explicit Counting(GCPtr gc) : ops(const_cast<GCOps*>(gc->ops)) {
        realFillSpans = ops->FillSpans;
        realPolyPoint = ops->PolyPoint;
        ops->FillSpans = CountFillSpans;
        ops->PolyPoint = CountPolyPoint;
        generic = 0;
    }
    ~Counting() {
        ops->FillSpans = realFillSpans;
        ops->PolyPoint = realPolyPoint;
    }
};

TEST(MfbArcs, DirectArcsMatchTheGenericArcs) {
    EightBitScreen s(64, 32);
    std::mt19937 rng(6141);
    constexpr int W = 70, H = 40;
    TestPixmap target(s.screen, W, H, 1);
    int direct = 0;
    for (int round = 0; round < 400; ++round) {
        SCOPED_TRACE(round);
        const bool filled = round & 1;
        // Odd rounds fill and pick from all four functions; even rounds draw zero-width arcs and
        // stop before GXxor.
        const int alu = std::vector<int>{GXcopy, GXclear, GXset, GXxor}[rng() % (filled ? 4 : 3)];
        const int fg = static_cast<int>(rng() & 1);
        // Corners run from -8 to 71 across and from -8 to 41 down, so boxes can hang over each
        // edge of the pixmap. The unsigned remainder may wrap below zero and the cast brings it
        // back: 3 - 8 becomes -5.
        xArc arc{static_cast<INT16>(rng() % (W + 10) - 8), static_cast<INT16>(rng() % (H + 10) - 8),
                 static_cast<CARD16>(rng() % 40), static_cast<CARD16>(rng() % 30), 0, 0};
        if (rng() % 3 == 0) arc.height = arc.width;
        const bool whole = rng() % 3 != 0;
        arc.angle1 = static_cast<INT16>(rng() % 23040);
        arc.angle2 = whole ? 23040 : static_cast<INT16>(static_cast<int>(rng() % 46080) - 23040);
        const bool oneBox = rng() & 1;
        BitModel before(W, H);
        for (auto& v : before.px) v = rng() & 1;
        Gc g(s.screen, 1);
        g.Change(GCFunction | GCForeground, {static_cast<XID>(alu), static_cast<XID>(fg)});
        if (!oneBox) g.SetClipRects({{0, 0, 40, 25}, {30, 20, 40, 20}});
        g.Validate(target.drawable());
        ASSERT_EQ(g.gc->ops->devPrivate.val, 1);
        if (filled) ASSERT_EQ(g.gc->ops->PolyFillArc, mfbPolyFillArcSolid);

        target.LoadBits(before);
        xArc a = arc;
        if (filled)
            miPolyFillArc(target.drawable(), g.gc, 1, &a);
        else
            miZeroPolyArc(target.drawable(), g.gc, 1, &a);
        const BitModel want = target.Bits();
        target.LoadBits(before);
        {
            Counting count(g.gc);
            if (filled)
                mfbPolyFillArcSolid(target.drawable(), g.gc, 1, &a);
            else
                mfbZeroPolyArcSS(target.drawable(), g.gc, 1, &a);
            // An arc's box takes width + 1 by height + 1 pixels. With two clip rectangles just the
            // first is tested, so an arc that fits elsewhere in the clip is compared by its pixels
            // alone.
            const bool inside = arc.x >= 0 && arc.y >= 0 && arc.x + arc.width + 1 <= (oneBox ? W : 40) &&
                                arc.y + arc.height + 1 <= (oneBox ? H : 25);
            // For fills the direct path is demanded just of whole ellipses with some area, leaving
            // out those one wide and of odd height.
            const bool fastShape = !filled || (whole && arc.width && arc.height && !(arc.width == 1 && (arc.height & 1)));
            if (inside && fastShape) {
                EXPECT_EQ(generic, 0) << "inside the clip: the direct path";
                ++direct;
            }
        }
        const BitModel got = target.Bits();
        ASSERT_EQ(got, want) << got.FirstDifference(want);
    }
    EXPECT_GT(direct, 20);
}

TEST(MfbArcs, OnePixelPastTheClipTakesTheGenericPath) {
    EightBitScreen s(64, 32);
    TestPixmap target(s.screen, 40, 30, 1);
    Gc g(s.screen, 1);
    g.Change(GCForeground, {1});
    g.SetClipRects({{0, 0, 21, 21}});
    g.Validate(target.drawable());
    for (int width : {20, 21}) {
        SCOPED_TRACE(width);
        xArc arc{0, 0, static_cast<CARD16>(width), static_cast<CARD16>(width), 0, 23040};
        Counting count(g.gc);
        mfbPolyFillArcSolid(target.drawable(), g.gc, 1, &arc);
        mfbZeroPolyArcSS(target.drawable(), g.gc, 1, &arc);
        // The count covers both calls: at width 20 neither may use the generic functions, while at
        // 21 one of them doing so is enough.
        EXPECT_EQ(generic > 0, width == 21) << "a box 21 wide fits, one 22 wide does not";
    }
}

TEST(MfbArcs, PlaneMaskWithoutBitZeroDrawsNothing) {
    EightBitScreen s(64, 32);
    TestPixmap target(s.screen, 40, 30, 1);
    const BitModel blank(40, 30);
    target.LoadBits(blank);
    Gc g(s.screen, 1);
    g.Change(GCPlaneMask | GCForeground, {~1u, 1});
    g.Validate(target.drawable());
    xArc arcs[] = {{2, 2, 20, 20, 0, 23040}, {50, 2, 20, 20, 0, 23040}};
    // Drawing goes through the ops table, so the functions in place after validation are the ones
    // tested. The second arc starts at x 50, outside the pixmap, which is 40 wide.
    g.gc->ops->PolyFillArc(target.drawable(), g.gc, 2, arcs);
    g.gc->ops->PolyArc(target.drawable(), g.gc, 2, arcs);
    EXPECT_EQ(target.Bits(), blank);
}

}  // namespace
