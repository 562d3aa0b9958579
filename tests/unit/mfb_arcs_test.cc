// Zero-width and filled arcs of depth-1 GCs: the direct paths for arcs
// inside the clip (whole ellipses, pie slices and chords) against the
// generic arc code, over random arcs, clips and functions, with the path
// taken checked by counting span calls.
#include <gtest/gtest.h>

#include "cfb_fixture.h"

#include <random>
#include <string>
#include <vector>

#include "mfb/filled_arcs.h"
#include "mfb/fill_spans.h"
#include "mfb/zero_width_arcs.h"
#include "mi/filled_arcs.h"
#include "mi/zero_width_arcs.h"
#include "mfb_fixture.h"

namespace {

using namespace cfbtest;

// Goes up by one for each call of the GC's FillSpans or PolyPoint while a Counting is alive,
// however many spans or points the call carries. The tests use it as a yes or no: zero means the
// direct path, anything else the generic one.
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

// Patches the ops table that the GC points to, so it has to be built after Validate, which may
// install another table, and destroyed before the GC. Only one may be alive at a time, because the
// saved pointers are globals: a second one would save the wrappers as the real functions and each
// wrapper would call itself.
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
        // The modulus picks how much of the list is used: 4 for fills, 3 for zero-width arcs,
        // which leaves GXxor to the fills.
        const int alu = std::vector<int>{GXcopy, GXclear, GXset, GXxor}[rng() % (filled ? 4 : 3)];
        const int fg = static_cast<int>(rng() & 1);
        // The corner falls between -8 and 71 across and between -8 and 41 down, so some arcs start
        // left of or above the pixmap and others run off its far sides. Width and height may be 0.
        xArc arc{static_cast<INT16>(rng() % (W + 10) - 8),
                 static_cast<INT16>(rng() % (H + 10) - 8),
                 static_cast<CARD16>(rng() % 40),
                 static_cast<CARD16>(rng() % 30),
                 0,
                 0};
        if (rng() % 3 == 0) arc.height = arc.width;
        const bool whole = rng() % 3 != 0;
        arc.angle1 = static_cast<INT16>(rng() % 23040);
        // An extent is in 64ths of a degree, so 23040 is the full 360. The cast to int comes
        // before the subtraction to keep it signed; partial extents run from -23040 to 23039, with
        // 0 among them.
        arc.angle2 = whole ? 23040 : static_cast<INT16>(static_cast<int>(rng() % 46080) - 23040);
        const bool oneBox = rng() & 1;
        BitModel before(W, H);
        for (auto& v : before.px) v = rng() & 1;
        Gc g(s.screen, 1);
        g.Change(GCFunction | GCForeground, {static_cast<XID>(alu), static_cast<XID>(fg)});
        if (!oneBox) g.SetClipRects({{0, 0, 40, 25}, {30, 20, 40, 20}});
        g.Validate(target.drawable());
        ASSERT_EQ(g.gc->ops->devPrivate.val, 1);
        if (filled) {
            ASSERT_EQ(g.gc->ops->PolyFillArc, mfbPolyFillArcSolid);
        }

        target.LoadBits(before);
        xArc a = arc;
        if (filled)
            miPolyFillArc(target.drawable(), g.gc, 1, &a);
        else
            miZeroPolyArc(target.drawable(), g.gc, 1, &a);
        const BitModel want = target.Bits();
        // Both runs must start from the same random bits, since GXxor depends on what is there and
        // a stray write shows only against a known background.
        target.LoadBits(before);
        {
            // Counting starts after the reference was drawn, so the span calls of the generic code
            // do not reach the counter. The block ends it before the next round builds a new GC.
            Counting count(g.gc);
            if (filled)
                mfbPolyFillArcSolid(target.drawable(), g.gc, 1, &a);
            else
                mfbZeroPolyArcSS(target.drawable(), g.gc, 1, &a);
            // The box of an arc is one pixel larger than its width and height: x 10 with width 29
            // ends at 40 and still fits the first clip rectangle. Arcs that fit only the second
            // rectangle are not counted, and nothing is demanded of their path.
            const bool inside = arc.x >= 0 && arc.y >= 0 && arc.x + arc.width + 1 <= (oneBox ? W : 40) &&
                                arc.y + arc.height + 1 <= (oneBox ? H : 25);
            // Partial fills are held to the direct path too. Left out are fills without area and
            // those one wide with an odd height, which draw nothing.
            const bool fastShape = !filled || (arc.width && arc.height && !(arc.width == 1 && (arc.height & 1)));
            if (inside && fastShape) {
                EXPECT_EQ(generic, 0) << "inside the clip: the direct path";
                ++direct;
            }
        }
        const BitModel got = target.Bits();
        ASSERT_EQ(got, want) << got.FirstDifference(want);
    }
    // Without a lower bound the test could pass even if hardly a random arc had landed inside the
    // clip.
    EXPECT_GT(direct, 20);
}

// Filled arcs through the direct path and the generic fill on the same
// random bits: slices and chords of every kind (angles on and off the
// axes, wrapping, negative extents), sizes past one word, clips of several
// boxes, every reduced function.
TEST(MfbArcs, SlicesAndChordsMatchTheGenericFill) {
    EightBitScreen s(64, 32);
    std::mt19937 rng(5143);
    constexpr int W = 200, H = 140;
    TestPixmap target(s.screen, W, H, 1);
    struct Function {
        int alu, fg;
    };
    // Each of the three results is reached in two ways: GXcopy with 1 and GXset set the bits,
    // GXcopy with 0 and GXclear clear them, GXxor with 1 and GXinvert invert them. GXset, GXclear
    // and GXinvert ignore the foreground, so theirs is chosen to be of no help.
    const Function functions[] = {{GXcopy, 1}, {GXcopy, 0}, {GXset, 0}, {GXclear, 1}, {GXxor, 1}, {GXinvert, 0}};
    // The second list has rectangles that overlap, the third has rectangles that meet edge to edge
    // at y 45 and y 105. An arc may therefore lie inside the clip region while crossing from one
    // rectangle to the next.
    const std::vector<xRectangle> clips[] = {
        {{0, 0, W, H}},
        {{0, 0, 120, 90}, {100, 60, 100, 80}, {10, 100, 60, 40}},
        {{5, 5, 150, 40}, {5, 45, 190, 60}, {40, 105, 150, 30}, {170, 0, 30, 20}},
    };
    // Gives an angle from -23040 to 23039 in 64ths of a degree. The axis branch yields multiples
    // of 5760, a quarter turn: a draw of 5 gives 28800 - 23040 = 5760, or 90 degrees.
    auto angle = [&]() {
        // A quarter of the angles on an axis: the edges there are exact.
        return rng() % 4 == 0 ? static_cast<int>(rng() % 8) * 5760 - 23040 : static_cast<int>(rng() % 46080) - 23040;
    };
    int direct = 0, flips = 0;
    for (int round = 0; round < 3000; ++round) {
        const Function f = functions[rng() % std::size(functions)];
        const std::vector<xRectangle>& clip = clips[rng() % std::size(clips)];
        const int mode = rng() & 1 ? ArcPieSlice : ArcChord;
        xArc arc{static_cast<INT16>(rng() % (W - 20) - 10),
                 static_cast<INT16>(rng() % (H - 20) - 10),
                 static_cast<CARD16>(1 + rng() % 110),
                 static_cast<CARD16>(1 + rng() % 90),
                 0,
                 0};
        if (rng() % 3 == 0) arc.height = arc.width;
        arc.angle1 = static_cast<INT16>(angle());
        // Zero extents and full turns are drawn again, so each round has a true slice or chord;
        // without this the arc mode would make no difference in those rounds.
        do arc.angle2 = static_cast<INT16>(angle());
        while (arc.angle2 == 0 || arc.angle2 == 23040 || arc.angle2 == -23040);
        SCOPED_TRACE(testing::Message() << "round " << round << " arc " << arc.x << "," << arc.y << " " << arc.width
                                        << "x" << arc.height << " angles " << arc.angle1 << "," << arc.angle2
                                        << (mode == ArcPieSlice ? " pie" : " chord") << " alu " << f.alu);
        Gc g(s.screen, 1);
        // The values stand in the rising order of their mask bits, as ChangeGC reads them:
        // function, foreground, arc mode. Swapping two of them would set the wrong fields.
        g.Change(GCFunction | GCForeground | GCArcMode,
                 {static_cast<XID>(f.alu), static_cast<XID>(f.fg), static_cast<XID>(mode)});
        g.SetClipRects(clip);
        g.Validate(target.drawable());
        ASSERT_EQ(g.gc->ops->PolyFillArc, mfbPolyFillArcSolid);

        BitModel before(W, H);
        for (auto& v : before.px) v = rng() & 1;
        target.LoadBits(before);
        xArc a = arc;
        miPolyFillArc(target.drawable(), g.gc, 1, &a);
        const BitModel want = target.Bits();
        target.LoadBits(before);
        {
            Counting count(g.gc);
            mfbPolyFillArcSolid(target.drawable(), g.gc, 1, &a);
            // The direct path is demanded when one of the listed rectangles holds the whole box.
            // An arc that fits only in the union of several is left to the pixel comparison, as
            // either path may draw it.
            bool inside = false;
            for (const xRectangle& r : clip)
                inside = inside || (arc.x >= r.x && arc.y >= r.y && arc.x + arc.width + 1 <= r.x + r.width &&
                                    arc.y + arc.height + 1 <= r.y + r.height);
            const bool empty = arc.width == 1 && (arc.height & 1);
            if (inside && !empty) {
                EXPECT_EQ(generic, 0) << "inside the clip: the direct path";
                ++direct;
                // The slice is set up again here just to learn its flip flags, using the untouched
                // arc and the GC's arc mode. A round adds at most one to flips, even when both the
                // top and the bottom are flipped.
                ArcSliceRecord slice;
                miFillArcSliceSetup(arc, &slice, g.gc);
                flips += slice.flipTop || slice.flipBottom;
            }
        }
        const BitModel got = target.Bits();
        ASSERT_EQ(got, want) << got.FirstDifference(want);
    }
    // These two bounds make sure that the random arcs really reached the direct path, and the
    // flipped slices within it, often enough to mean something.
    EXPECT_GT(direct, 300);
    EXPECT_GT(flips, 20) << "wrapping pie slices drawn outside their edges";
}

// Which path an arc takes: the direct one for arcs within the integer
// limit inside the clip, the generic one otherwise; the pixels agree
// either way.
TEST(MfbArcs, PathFollowsTheIntegerLimitAndTheClip) {
    EightBitScreen s(64, 32);
    struct Case {
        const char* name;
        xArc arc;
        int mode;
        bool direct;
    };
    // The sizes sit close to the limit on both sides: 800 by 799 is still direct and 801 by 800 is
    // not, while circles of 900 are direct although larger. The generic cases of 900 by 899 and
    // 801 by 800 fit the bitmap, so their size alone decides; the last case is small and fails by
    // its position.
    const Case cases[] = {
        {"pie slice", {3, 4, 60, 40, 1000, 7000}, ArcPieSlice, true},
        {"chord", {3, 4, 60, 40, 1000, 7000}, ArcChord, true},
        {"wrapping pie slice", {3, 4, 60, 40, 9000, -12000}, ArcPieSlice, true},
        {"900 circle slice", {1, 1, 900, 900, 3000, 12000}, ArcPieSlice, true},
        {"900 circle", {1, 1, 900, 900, 0, 23040}, ArcPieSlice, true},
        {"800 by 799 ellipse chord", {1, 1, 800, 799, 3000, 12000}, ArcChord, true},
        {"900 by 899 ellipse", {1, 1, 900, 899, 0, 23040}, ArcPieSlice, false},
        {"801 by 800 chord", {1, 1, 801, 800, 100, 9000}, ArcChord, false},
        {"slice past the left edge", {-1, 4, 60, 40, 1000, 7000}, ArcPieSlice, false},
    };
    // An arc of 900 at 1,1 needs 1 + 900 + 1 = 902 pixels each way, so 904 keeps the large arcs
    // inside the clip.
    TestPixmap target(s.screen, 904, 904, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Gc g(s.screen, 1);
        g.Change(GCFunction | GCForeground | GCArcMode, {GXxor, 1, static_cast<XID>(c.mode)});
        g.Validate(target.drawable());
        const BitModel blank(904, 904);
        target.LoadBits(blank);
        xArc a = c.arc;
        miPolyFillArc(target.drawable(), g.gc, 1, &a);
        const BitModel want = target.Bits();
        target.LoadBits(blank);
        Counting count(g.gc);
        mfbPolyFillArcSolid(target.drawable(), g.gc, 1, &a);
        // The check works both ways: a direct case must make no generic call, and the other cases
        // must make at least one.
        EXPECT_EQ(generic == 0, c.direct);
        const BitModel got = target.Bits();
        EXPECT_EQ(got, want) << got.FirstDifference(want);
    }
}

// An arc whose box reaches one pixel past the clip goes to the generic
// path, and its pixels are those the direct path gives without the clip,
// cut to the clip.
TEST(MfbArcs, OnePixelPastTheClipTakesTheGenericPath) {
    EightBitScreen s(64, 32);
    constexpr int W = 40, H = 30;
    TestPixmap target(s.screen, W, H, 1);
    struct Shape {
        const char* name;
        int angle1, angle2, mode;
    };
    // The partial shapes start at 31.25 degrees and extend over 234.375, more than half a turn.
    const Shape shapes[] = {
        {"whole", 0, 23040, ArcPieSlice}, {"pie", 2000, 15000, ArcPieSlice}, {"chord", 2000, 15000, ArcChord}};
    for (const Shape& shape : shapes) {
        for (int width : {20, 21}) {
            SCOPED_TRACE(testing::Message() << shape.name << " " << width);
            xArc arc{0,
                     0,
                     static_cast<CARD16>(width),
                     static_cast<CARD16>(width),
                     static_cast<INT16>(shape.angle1),
                     static_cast<INT16>(shape.angle2)};
            // The expected pixels come from the direct fill itself, on a GC whose clip is the
            // whole 40 by 30 pixmap. There even the box 22 wide fits, so the clip is the one thing
            // that differs from the run below.
            const BitModel blank(W, H);
            // The direct fill, unclipped.
            Gc open(s.screen, 1);
            open.Change(GCForeground | GCArcMode, {1, static_cast<XID>(shape.mode)});
            open.Validate(target.drawable());
            target.LoadBits(blank);
            mfbPolyFillArcSolid(target.drawable(), open.gc, 1, &arc);
            BitModel want = target.Bits();
            // Cuts the unclipped result to the 21 by 21 clip by hand. For width 20 the box ends at
            // pixel 20, so this step removes nothing.
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x)
                    if (x >= 21 || y >= 21) want.Set(x, y, false);

            Gc g(s.screen, 1);
            g.Change(GCForeground | GCArcMode, {1, static_cast<XID>(shape.mode)});
            g.SetClipRects({{0, 0, 21, 21}});
            g.Validate(target.drawable());
            target.LoadBits(blank);
            {
                // The block has to close before the second Counting below is built. Otherwise that
                // one would save the wrappers as the real functions and the first generic call
                // would never return.
                Counting count(g.gc);
                mfbPolyFillArcSolid(target.drawable(), g.gc, 1, &arc);
                EXPECT_EQ(generic > 0, width == 21) << "a box 21 wide fits, one 22 wide does not";
            }
            const BitModel got = target.Bits();
            EXPECT_EQ(got, want) << got.FirstDifference(want);
            Counting count(g.gc);
            mfbZeroPolyArcSS(target.drawable(), g.gc, 1, &arc);
            // A fresh count judges the zero-width arc by itself. The box decides its path too,
            // whatever the angles of the shape.
            EXPECT_EQ(generic > 0, width == 21);
        }
    }
}

// An inverting fill changes each pixel once, so on a blank bitmap it
// gives what setting gives: no row or span of a whole ellipse, slice or
// chord is drawn twice (the middle row of an even height included).
TEST(MfbArcs, InvertingFillChangesEachPixelOnce) {
    EightBitScreen s(64, 32);
    std::mt19937 rng(10);
    constexpr int W = 100, H = 100;
    TestPixmap target(s.screen, W, H, 1);
    const BitModel blank(W, H);
    for (int round = 0; round < 600; ++round) {
        // The corner is fixed at 1,1 and sizes stop at 90, so a box ends at 92 at most and lies
        // inside the 100 by 100 pixmap. That is why no generic call is allowed in any round.
        xArc arc{1,
                 1,
                 static_cast<CARD16>(1 + rng() % 90),
                 static_cast<CARD16>(1 + rng() % 90),
                 static_cast<INT16>(rng() % 23040),
                 static_cast<INT16>(1 + rng() % 23040)};
        if (round % 3 == 0) arc.angle2 = 23040;
        const int mode = rng() & 1 ? ArcPieSlice : ArcChord;
        SCOPED_TRACE(testing::Message() << arc.width << "x" << arc.height << " angles " << arc.angle1 << ","
                                        << arc.angle2 << (mode == ArcPieSlice ? " pie" : " chord"));
        // Entry 0 holds the fill with GXset, entry 1 the one with GXxor. A pixel drawn twice is
        // still 1 in the first but back to 0 in the second, so the two differ there.
        BitModel results[2];
        for (int i = 0; i < 2; ++i) {
            Gc g(s.screen, 1);
            g.Change(GCFunction | GCForeground | GCArcMode,
                     {static_cast<XID>(i ? GXxor : GXset), 1, static_cast<XID>(mode)});
            g.Validate(target.drawable());
            target.LoadBits(blank);
            Counting count(g.gc);
            mfbPolyFillArcSolid(target.drawable(), g.gc, 1, &arc);
            EXPECT_EQ(generic, 0);
            results[i] = target.Bits();
        }
        ASSERT_EQ(results[1], results[0]) << results[1].FirstDifference(results[0]);
    }
}

// On a window the direct path moves the ellipse's centre and both slice
// edges by the window's origin: the same pixels as the generic fill, which
// draws through the solid spans with the window's origin added.
TEST(MfbArcs, WindowOriginMovesTheCentreAndTheEdges) {
    // The origin is deliberately uneven for the bitmap: 37 is no multiple of 8, so the window's
    // left edge falls inside a byte, and a shift that is missed or applied twice moves the pixels
    // visibly.
    constexpr int ox = 37, oy = 9, W = 110, H = 70;
    mfbtest::TestScreen screen(160, 90);
    mfbtest::TestWindow window(screen, ox, oy, W, H);
    std::mt19937 rng(141);
    struct Function {
        int rop;
        decltype(GCOps::FillSpans) spans;
    };
    // Pairs each reduced function with the solid span function of the same effect. The generic
    // fill draws through the span function and the direct fill goes by rop, so a mismatched pair
    // would make the two differ.
    const Function functions[] = {
        {RROP_WHITE, mfbWhiteSolidFS}, {RROP_BLACK, mfbBlackSolidFS}, {RROP_INVERT, mfbInvertSolidFS}};
    for (int round = 0; round < 300; ++round) {
        const Function f = functions[rng() % 3];
        xArc arc{0,
                 0,
                 static_cast<CARD16>(2 + rng() % 60),
                 static_cast<CARD16>(2 + rng() % 50),
                 static_cast<INT16>(rng() % 23040),
                 static_cast<INT16>(static_cast<int>(rng() % 46080) - 23040)};
        if (round % 5 == 0) arc.angle2 = 23040;
        if (arc.angle2 == 0) arc.angle2 = 1;
        // Keeps the box inside the window: x is at most W - width - 1, so x + width + 1 never
        // exceeds W. With width 61, x stops at 48 and the box ends at 110.
        arc.x = static_cast<INT16>(rng() % (W - arc.width));
        arc.y = static_cast<INT16>(rng() % (H - arc.height));
        const int mode = rng() & 1 ? ArcPieSlice : ArcChord;
        SCOPED_TRACE(testing::Message() << "round " << round);
        // This GC is filled in by hand instead of being validated, so the arc mode, the reduced
        // function, the span function and the clip all have to be set here.
        mfbtest::TestGC gc(screen.ptr());
        gc.gc.arcMode = mode;
        gc.gc.translateToDrawable = 1;
        gc.priv.mi.rop = f.rop;
        gc.ops.FillSpans = f.spans;
        // The clip box is given as two corners in screen coordinates, hence the window's origin in
        // both, while the arc itself stays relative to the window.
        gc.SetClipBox(ox, oy, ox + W, oy + H);

        // The model covers the whole screen and not just the window, so a pixel written outside
        // the window also fails the comparison.
        const BitModel before = mfbtest::RandomModel(160, 90, rng);
        screen.fb().Load(before);
        xArc a = arc;
        miPolyFillArc(window.drawable(), gc.ptr(), 1, &a);
        const BitModel want = screen.fb().Model();
        screen.fb().Load(before);
        Counting count(gc.ptr());
        mfbPolyFillArcSolid(window.drawable(), gc.ptr(), 1, &a);
        EXPECT_EQ(generic, 0);
        const BitModel got = screen.fb().Model();
        ASSERT_EQ(got, want) << got.FirstDifference(want);
    }
}

// Arcs that draw nothing: the no-op function (not even a generic call for
// an arc outside the clip), empty arcs; a 1 by 2 arc does draw.
TEST(MfbArcs, EmptyArcsAndTheNoOpFunctionDrawNothing) {
    EightBitScreen s(64, 32);
    TestPixmap target(s.screen, 40, 30, 1);
    const BitModel blank(40, 30);
    struct Case {
        const char* name;
        int alu;
        xArc arc;
        bool draws;
    };
    // The pair of 1 by 3 and 1 by 2 marks the border for narrow fills: the odd height gives
    // nothing, the even one does draw, so width 1 alone must not be taken as empty.
    const Case cases[] = {
        {"no-op inside", GXnoop, {2, 2, 20, 20, 0, 23040}, false},
        {"no-op past the clip", GXnoop, {30, 2, 20, 20, 0, 11000}, false},
        {"1 by 3", GXset, {2, 2, 1, 3, 0, 23040}, false},
        {"1 by 3 slice", GXset, {2, 2, 1, 3, 0, 10000}, false},
        {"zero extent", GXset, {2, 2, 10, 10, 100, 0}, false},
        {"zero width", GXset, {2, 2, 0, 10, 0, 23040}, false},
        {"1 by 2", GXset, {2, 2, 1, 2, 0, 23040}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Gc g(s.screen, 1);
        g.Change(GCFunction | GCForeground, {static_cast<XID>(c.alu), 1});
        g.Validate(target.drawable());
        target.LoadBits(blank);
        xArc a = c.arc;
        Counting count(g.gc);
        mfbPolyFillArcSolid(target.drawable(), g.gc, 1, &a);
        // Holds for each case, whether the arc is skipped or drawn: the empty ones must not fall
        // back to the generic code just to draw nothing.
        EXPECT_EQ(generic, 0);
        EXPECT_EQ(!(target.Bits() == blank), c.draws);
    }
}

TEST(MfbArcs, PlaneMaskWithoutBitZeroDrawsNothing) {
    EightBitScreen s(64, 32);
    TestPixmap target(s.screen, 40, 30, 1);
    const BitModel blank(40, 30);
    target.LoadBits(blank);
    Gc g(s.screen, 1);
    g.Change(GCPlaneMask | GCForeground, {~1u, 1});
    // A mask of ~1u covers each plane but plane 0, the single one a depth-1 drawable has. The arcs
    // are drawn through the ops table, so the result depends on what is installed there after
    // validation.
    g.Validate(target.drawable());
    xArc arcs[] = {{2, 2, 20, 20, 0, 23040}, {50, 2, 20, 20, 0, 23040}};
    g.gc->ops->PolyFillArc(target.drawable(), g.gc, 2, arcs);
    g.gc->ops->PolyArc(target.drawable(), g.gc, 2, arcs);
    EXPECT_EQ(target.Bits(), blank);
}

// mfbZeroArcSS on a window away from the origin writes exactly the
// generic arc's points, moved by the window's position, with the value the
// reduced function gives (cleared for 0, set otherwise); every other bit,
// the bits beside each point in its word included, keeps its value. Even
// circles, odd circles, ellipses, slices in every quadrant, lines of zero
// width or height.
TEST(MfbArcs, ZeroArcWritesTheGenericArcPointsInPlace) {
    constexpr int W = 150, H = 120, X = 13, Y = 7;
    mfbtest::TestScreen screen(W, H);
    mfbtest::TestWindow window(screen, X, Y, W - X, H - Y);
    std::mt19937 rng(6142);
    std::vector<xArc> arcs = {
        {0, 0, 20, 20, 0, 23040},     {3, 2, 2, 2, 0, 23040},        {5, 5, 21, 21, 0, 23040},
        {1, 1, 30, 17, 0, 23040},     {2, 3, 31, 18, 0, 23040},      {4, 4, 0, 12, 0, 23040},
        {4, 4, 12, 0, 0, 23040},      {6, 6, 1, 1, 0, 23040},        {0, 0, 0, 0, 0, 23040},
        {10, 8, 40, 40, 1000, 7000},  {10, 8, 41, 27, 9000, -12000}, {0, 2, 100, 90, 5760, 5760},
        {7, 3, 64, 64, 17280, 11520}, {20, 20, 90, 80, 0, -23040},   {2, 2, 0, 1, 0, 23040},
    };
    // Random arcs are placed so that x + w stays below W - X and y + h below H - Y, which keeps
    // them within the window. No clip box is set on the GC here, so the arcs themselves must fit.
    for (int i = 0; i < 200; ++i) {
        const CARD16 w = static_cast<CARD16>(rng() % 100), h = rng() % 4 == 0 ? w : static_cast<CARD16>(rng() % 90);
        arcs.push_back({static_cast<INT16>(rng() % (W - X - w)), static_cast<INT16>(rng() % (H - Y - h)), w, h,
                        static_cast<INT16>(rng() % 23040),
                        static_cast<INT16>(rng() % 3 == 0 ? 23040 : static_cast<int>(rng() % 46080) - 23040)});
    }
    for (const xArc& arc : arcs) {
        for (int rop : {RROP_WHITE, RROP_BLACK}) {
            SCOPED_TRACE(testing::Message() << "arc " << arc.x << "," << arc.y << " " << arc.width << "x" << arc.height
                                            << " angles " << arc.angle1 << "," << arc.angle2 << " rop " << rop);
            mfbtest::TestGC gc(screen.ptr());
            gc.priv.mi.rop = rop;
            const BitModel before = mfbtest::RandomModel(W, H, rng);
            BitModel want = before;
            // miZeroArcPts is given no length, so the buffer must be large enough beforehand; a 20
            // by 20 arc gets 4 * 40 + 16 = 176 places, and the constant leaves room for arcs of
            // zero size. The returned pointer is one past the last point.
            std::vector<PointRecord> points(4 * (arc.width + arc.height) + 16);
            const PointRecord* end = miZeroArcPts(arc, points.data());
            // Points come back relative to the window and are moved to the screen here. A point
            // listed twice does no harm, since setting or clearing a bit again changes nothing.
            for (const PointRecord* p = points.data(); p < end; ++p) want.Set(p->x + X, p->y + Y, rop == RROP_WHITE);
            screen.fb().Load(before);
            xArc a = arc;
            mfbZeroArcSS(window.drawable(), gc.ptr(), &a);
            const BitModel got = screen.fb().Model();
            ASSERT_EQ(got, want) << got.FirstDifference(want);
        }
    }
}

// The direct path needs no memory: with every allocation failing an arc
// inside the clip is still drawn, and nothing asks for memory.
TEST(MfbArcs, ZeroArcsInsideTheClipAllocateNothing) {
    EightBitScreen s(64, 32);
    TestPixmap target(s.screen, 120, 100, 1);
    Gc g(s.screen, 1);
    g.Change(GCForeground, {1});
    g.Validate(target.drawable());
    ASSERT_EQ(g.gc->ops->PolyArc, mfbZeroPolyArcSS);
    xArc arcs[] = {{2, 2, 90, 90, 0, 23040}, {5, 4, 101, 60, 2000, 13000}};
    const BitModel blank(120, 100);
    target.LoadBits(blank);
    mfbZeroPolyArcSS(target.drawable(), g.gc, 2, arcs);
    // The reference is drawn by the same function while memory is available; this test is about
    // allocation, and the correctness of the pixels is left to the others.
    const BitModel want = target.Bits();
    target.LoadBits(blank);
    // The next allocation would fail from here on. The bitmap is loaded before this and read after
    // the reset, so just the arc call runs with the failure armed.
    allocfault::FailNth(1);
    mfbZeroPolyArcSS(target.drawable(), g.gc, 2, arcs);
    // The countdown is still at 1 because no allocation used it up. EXPECT lets the test go on to
    // the reset below, where ASSERT would leave with the failure still armed for later tests.
    EXPECT_EQ(allocfault::countdown, 1) << "an allocation was asked for";
    allocfault::FailNth(0);
    EXPECT_EQ(target.Bits(), want);
}

}  // namespace
