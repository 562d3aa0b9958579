// Pushed pixels on depth-1 drawables: the solid push through the copy
// engine and the span form, both against the bit model and against the
// generic push, under clips of several boxes, with the span batches
// counted.
#include <gtest/gtest.h>

#include "cfb_fixture.h"

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "mfb/push_pixels.h"
#include "mi/push_pixels.h"

namespace {

using namespace cfbtest;

// Pushes a depth-1 bitmap onto a depth-1 pixmap and compares the result with pixels worked out
// separately: a per-pixel BitModel in the random test, literal rows or a clear target elsewhere.
// The tests set the Gc's values first, then call Validate, because the PushPixels slot they go on
// to use is chosen by the fill style. The batch test swaps one slot of the GC's ops for a counting
// hook, which shares two globals with it: the recorded span counts and the saved real procedure.
std::vector<int> batches;
decltype(GCOps::FillSpans) realFillSpans = nullptr;
// Records the span count and passes the call on unchanged, so drawing still takes place.
// realFillSpans must be set before this is installed, or the forward goes through a null pointer.
void CountingFillSpans(DrawablePtr d, GCPtr gc, int n, DDXPointPtr p, int* w, int sorted) {
    batches.push_back(n);
    realFillSpans(d, gc, n, p, w, sorted);
}

void SetClip(Gc& g, const std::vector<xRectangle>& rects) {
    g.SetClipRects(rects);
}

TEST(MfbPushPixels, PushesMatchTheModelAndTheGenericPush) {
    EightBitScreen s(64, 32);
    // The fixed seed makes a failing round repeatable, and the trace gives its number.
    std::mt19937 rng(6123);
    constexpr int W = 50, H = 20;
    TestPixmap target(s.screen, W, H, 1);
    TestPixmap bits(s.screen, 37, 9, 1);
    TestPixmap stipple(s.screen, 8, 8, 1);
    BitModel st(8, 8);
    for (auto& v : st.px) v = rng() & 1;
    stipple.LoadBits(st);
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        BitModel mask(37, 9), before(W, H);
        // About one pixel in three is set, which gives short runs with gaps between them.
        for (auto& v : mask.px) v = rng() % 3 == 0;
        for (auto& v : before.px) v = rng() & 1;
        bits.LoadBits(mask);
        const int alu = static_cast<int>(rng() % 16), fg = static_cast<int>(rng() & 1);
        // Rounds 0, 3, 6 and so on are stippled, so both procedures asserted after Validate get
        // their turn.
        const int fill = round % 3 == 0 ? FillStippled : FillSolid;
        // x runs from -10 to 29 and y from -5 to 14. With sizes up to 37x9 a push can hang over
        // each edge of the 50x20 target, for instance 29 + 37 = 66 on the right.
        const int x = static_cast<int>(rng() % 40) - 10, y = static_cast<int>(rng() % 20) - 5;
        const int w = 1 + static_cast<int>(rng() % 37), h = 1 + static_cast<int>(rng() % 9);
        // The first two boxes may overlap each other. They end at row 16 at the lowest (9 + 8 =
        // 17, exclusive), so the third box, rows 17 and 18, stays apart from them, and row 19 is
        // always clipped.
        std::vector<xRectangle> clip = {{static_cast<INT16>(rng() % 30), static_cast<INT16>(rng() % 10), 20, 8},
                                        {static_cast<INT16>(rng() % 30), static_cast<INT16>(rng() % 10), 25, 6},
                                        {0, 17, W, 2}};
        Gc g(s.screen, 1);
        g.SetPixmap(GCStipple, stipple.pixmap);
        g.Change(GCFunction | GCForeground | GCFillStyle,
                 {static_cast<XID>(alu), static_cast<XID>(fg), static_cast<XID>(fill)});
        SetClip(g, clip);
        g.Validate(target.drawable());
        ASSERT_EQ(g.gc->ops->PushPixels, fill == FillSolid ? mfbSolidPP : mfbPushPixels);

        // Starting from the old pixels means that a stray write outside the mask or the clip also
        // fails the comparison.
        BitModel want = before;
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < w; ++c) {
                const int px = x + c, py = y + r;
                if (!mask.Get(c, r) || !want.Inside(px, py)) continue;
                // The clip is the union of the boxes, so a pixel in two of them is drawn once.
                // Drawing it twice would undo an invert or an xor with 1.
                bool inside = false;
                for (const xRectangle& b : clip)
                    inside = inside || (px >= b.x && px < b.x + b.width && py >= b.y && py < b.y + b.height);
                if (!inside) continue;
                // The stipple is anchored at the target's origin and not at the push's x, y: pixel
                // 13 takes stipple column 5 wherever the push starts. The Inside test above has to
                // come first, as % of a negative coordinate would be negative.
                if (fill == FillStippled && !st.Get(px % 8, py % 8)) continue;
                want.Set(px, py, bitmodel::Rop(alu, fg, want.Get(px, py)));
            }
        target.LoadBits(before);
        g.gc->ops->PushPixels(g.gc, bits.pixmap, target.drawable(), w, h, x, y);
        const BitModel got = target.Bits();
        ASSERT_EQ(got, want) << got.FirstDifference(want);
        // The old pixels are loaded again because functions such as xor read the destination.
        // Without this the generic push would work on the first push's result.
        target.LoadBits(before);
        miPushPixels(g.gc, bits.pixmap, target.drawable(), w, h, x, y);
        const BitModel generic = target.Bits();
        ASSERT_EQ(generic, want) << "generic push: " << generic.FirstDifference(want);
    }
}

TEST(MfbPushPixels, SolidFunctionsAndTheirEffect) {
    EightBitScreen s(64, 32);
    TestPixmap target(s.screen, 16, 1, 1);
    TestPixmap bits(s.screen, 8, 1, 1);
    BitModel mask(8, 1);
    // Columns 1, 2 and 5 are the only ones a push may change in the cases below.
    for (int c : {1, 2, 5}) mask.Set(c, 0, true);
    bits.LoadBits(mask);
    struct Case {
        const char* name;
        int alu, fg;
        CARD32 planeMask;
        const char* before;
        const char* after;
    };
    // Each row shows the first 8 columns before and after. For invert, "#.#.#.#." has column 1
    // set, column 2 cleared and column 5 set, which gives "##..###.".
    const Case cases[] = {
        {"copy of 1 sets where the bitmap is 1", GXcopy, 1, ~0u, "........", ".##..#.."},
        {"copy of 0 clears there", GXcopy, 0, ~0u, "########", "#..##.##"},
        {"xor of 0 changes nothing", GXxor, 0, ~0u, "#.#.#.#.", "#.#.#.#."},
        {"invert inverts there", GXinvert, 0, ~0u, "#.#.#.#.", "##..###."},
        {"no bit 0 in the plane mask draws nothing", GXcopy, 1, ~1u, "........", "........"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BitModel before(16, 1);
        for (int i = 0; i < 8; ++i) before.Set(i, 0, c.before[i] == '#');
        target.LoadBits(before);
        Gc g(s.screen, 1);
        g.Change(GCFunction | GCPlaneMask | GCForeground,
                 {static_cast<XID>(c.alu), c.planeMask, static_cast<XID>(c.fg)});
        g.Validate(target.drawable());
        g.gc->ops->PushPixels(g.gc, bits.pixmap, target.drawable(), 8, 1, 0, 0);
        std::string row;
        const BitModel m = target.Bits();
        for (int i = 0; i < 8; ++i) row += m.Get(i, 0) ? '#' : '.';
        EXPECT_EQ(row, c.after);
    }
}

TEST(MfbPushPixels, SpansGoInBatchesOf128) {
    EightBitScreen s(64, 32);
    TestPixmap target(s.screen, 400, 2, 1);
    struct Case {
        int runs;
        std::vector<int> batches;
    };
    // 200 runs split into 128 and 72. Exactly 128 must not be followed by an empty batch, and an
    // empty bitmap must make no call at all.
    const Case cases[] = {{200, {128, 72}}, {128, {128}}, {0, {}}, {1, {1}}};
    // No bits are loaded into it, since only the span counts are checked.
    TestPixmap stipple(s.screen, 8, 8, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.runs);
        // Runs of one pixel every other column, the last ending the row.
        TestPixmap bits(s.screen, 400, 1, 1);
        BitModel mask(400, 1);
        // The clear column between neighbours keeps the runs from merging, so set pixels and spans
        // are equal in number. For 200 runs the columns go from 399 down to 1.
        for (int i = 0; i < c.runs; ++i) mask.Set(399 - 2 * i, 0, true);
        bits.LoadBits(mask);
        Gc g(s.screen, 1);
        g.SetPixmap(GCStipple, stipple.pixmap);
        g.Change(GCFillStyle, {FillStippled});
        g.Validate(target.drawable());
        // This is asserted before the const is cast away, so the table is written to only when it
        // carries this mark.
        ASSERT_EQ(g.gc->ops->devPrivate.val, 1);
        GCOps* ops = const_cast<GCOps*>(g.gc->ops);
        realFillSpans = ops->FillSpans;
        ops->FillSpans = CountingFillSpans;
        // Counts left by the previous case would otherwise stay in front of this one's.
        batches.clear();
        // Called directly and not through the slot, so it is the span form that is counted.
        mfbPushPixels(g.gc, bits.pixmap, target.drawable(), 400, 1, 0, 0);
        // The real procedure goes back before the Gc leaves scope, so the hook does not outlast
        // the case.
        ops->FillSpans = realFillSpans;
        EXPECT_EQ(batches, c.batches);
    }
}

TEST(MfbPushPixels, PushesNearTheCoordinateLimitStayThere) {
    EightBitScreen s(64, 32);
    TestPixmap target(s.screen, 64, 4, 1);
    TestPixmap bits(s.screen, 100, 2, 1);
    BitModel ones(100, 2);
    for (auto& v : ones.px) v = 1;
    bits.LoadBits(ones);
    for (int fill : {FillSolid, FillOpaqueStippled}) {
        SCOPED_TRACE(fill);
        // Clears the four rows so that each fill style starts from zero and a single stray pixel
        // shows.
        std::memset(target.pixmap->data, 0, static_cast<size_t>(target.pixmap->rowBytes) * 4);
        TestPixmap stipple(s.screen, 8, 8, 1);
        Gc g(s.screen, 1);
        g.SetPixmap(GCStipple, stipple.pixmap);
        g.Change(GCForeground | GCBackground | GCFillStyle, {1, 0, static_cast<XID>(fill)});
        g.Validate(target.drawable());
        // Right edges past 32767 must not wrap round to the left.
        g.gc->ops->PushPixels(g.gc, bits.pixmap, target.drawable(), 100, 2, 32700, 0);
        // The second row lies at 32768, which as a signed 16-bit value would be -32768. In the
        // push before it, the right edge 32700 + 100 = 32800 would become -32736.
        g.gc->ops->PushPixels(g.gc, bits.pixmap, target.drawable(), 100, 2, 0, 32767);
        EXPECT_EQ(target.Bits(), BitModel(64, 4));
    }
}

}  // namespace
