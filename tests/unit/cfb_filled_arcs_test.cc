// Eight-bit filled arcs and one-box polygons against the generic code
// (miPolyFillArc, miFillPolygon, which draw through the GC's spans) on the
// same GC, with a count of span calls that shows which path ran; and the
// polygon shapes whose pixels are known exactly.
#include <gtest/gtest.h>

#include "cfb_fixture.h"

#include <random>
#include <string>
#include <vector>

#include "cfb/filled_arcs.h"
#include "cfb/fill_polygon_box.h"
#include "mi/filled_arcs.h"
#include "mi/fill_polygon.h"

namespace {

using namespace cfbtest;

// Counts the span calls of a GC while it lives: the generic paths fill
// through FillSpans, the eight-bit ones never do.
struct SpanCounter {
    // Count has to be a plain function with no object behind it, so its state is static; that
    // allows only one SpanCounter to live at a time.
    static inline int calls = 0;
    static inline decltype(GCOps::FillSpans) wrapped = nullptr;
    static void Count(DrawablePtr d, GCPtr gc, int n, DDXPointPtr p, int* w, int sorted) {
        ++calls;
        wrapped(d, gc, n, p, w, sorted);
    }
    // Only this private copy of the table is altered, since the table the GC came with may serve
    // other GCs.
    GCOps copy;
    GCPtr gc;
    const GCOps* saved;
    // Make the counter after Validate, which may set the GC's ops itself and so drop the wrapper.
    // The other entries are copied unchanged, so a call through gc->ops still reaches the routine
    // that was chosen.
    explicit SpanCounter(GCPtr g) : copy(*g->ops), gc(g), saved(g->ops) {
        wrapped = copy.FillSpans;
        copy.FillSpans = Count;
        gc->ops = &copy;
        calls = 0;
    }
    // gc->ops points into this object, so it has to be put back before the object goes; later
    // calls through the GC would otherwise use dead storage.
    ~SpanCounter() { gc->ops = saved; }
};

// Angles are in 64ths of a degree, as in the X protocol, so 23040 is a full turn. The second angle
// is the extent of the arc, not its end, and its sign gives the direction.
xArc Arc(int x, int y, int w, int h, int a1, int a2) {
    return xArc{static_cast<INT16>(x),  static_cast<INT16>(y),  static_cast<CARD16>(w),
                static_cast<CARD16>(h), static_cast<INT16>(a1), static_cast<INT16>(a2)};
}

TEST(CfbFillArc, ArcsMatchTheGenericFill) {
    EightBitScreen s(64, 8);
    std::mt19937 rng(7111);
    constexpr int W = 1100, H = 1040;
    TestPixmap big(s.screen, W, H), small(s.screen, 124, 100);
    struct Case {
        std::string name;
        xArc arc;
        bool fast;     // drawn without the generic code
        bool nothing;  // draws nothing at all
    };
    // The pairs stand on either side of a limit: an ellipse 799 wide is drawn directly and one 801
    // wide is not, while a circle of 1000 still is. The arc at x 1090 would end at 1120, past the
    // 1100 columns of the pixmap, and so goes to the generic code.
    std::vector<Case> cases = {
        {"circle 1000", Arc(5, 5, 1000, 1000, 0, 23040), true, false},
        {"ellipse 1000x999", Arc(5, 5, 1000, 999, 0, 23040), false, false},
        {"ellipse 799", Arc(3, 7, 799, 500, 0, 23040), true, false},
        {"ellipse 801", Arc(3, 7, 801, 500, 0, 23040), false, false},
        {"angle2 -23040 whole", Arc(10, 10, 37, 22, 100, -23040), true, false},
        {"angle2 23039 slice", Arc(10, 10, 37, 22, 100, 23039), true, false},
        {"angle2 0", Arc(10, 10, 30, 30, 0, 0), true, true},
        {"width 0", Arc(10, 10, 0, 30, 0, 23040), true, true},
        {"height 0", Arc(10, 10, 30, 0, 0, 23040), true, true},
        {"1 wide 3 high", Arc(10, 10, 1, 3, 0, 23040), true, true},
        {"crossing the clip", Arc(1090, 10, 30, 30, 0, 23040), false, false},
        {"past the plane", Arc(-100, 10, 32767, 30, 0, 23040), false, false},
    };
    // Each size adds one full circle and two arcs of random height and angles. Their extent stays
    // between -15000 and 14999, short of a full turn, so they are always partial.
    for (int size = 1; size <= 40; ++size)
        for (int a : {0, 1, 2}) {
            const int w = size, h = a == 0 ? size : 1 + static_cast<int>(rng() % 40);
            const int a1 = static_cast<int>(rng() % 23040) - 11520,
                      a2 = a == 0 ? 23040 : static_cast<int>(rng() % 30000) - 15000;
            // An arc of no extent draws nothing, and neither does one that is 1 wide with an odd
            // height, whatever its angles.
            const bool none = a2 == 0 || (w == 1 && (h & 1));
            cases.push_back({"size " + std::to_string(w) + "x" + std::to_string(h) + " " + std::to_string(a1) + "/" +
                                 std::to_string(a2),
                             Arc(static_cast<int>(rng() % 50), static_cast<int>(rng() % 50), w, h, a1, a2), true,
                             none});
        }
    for (const Case& c : cases)
        for (int alu : {GXcopy, GXxor})
            for (int mode : {ArcPieSlice, ArcChord}) {
                SCOPED_TRACE(c.name + (alu == GXxor ? " xor" : " copy") + (mode == ArcChord ? " chord" : " pie"));
                const PixelModel before = PixelModel::Random(120, 60, rng);
                // The large arcs need the large pixmap; the others stay quick.
                TestPixmap& target = c.arc.width > 100 || c.arc.x > 100 ? big : small;
                // The model takes the size of the chosen pixmap and holds 3 outside the random
                // 120x60 corner, so stray writes show there too.
                PixelModel background(target.pixmap->header.width, target.pixmap->header.height, 3);
                for (int y = 0; y < 60; ++y)
                    for (int x = 0; x < 120; ++x) background.Set(x, y, before.Get(x, y));
                Gc g(s.screen);
                g.Change(GCFunction | GCForeground | GCArcMode,
                         {static_cast<XID>(alu), static_cast<XID>(0x5A), static_cast<XID>(mode)});
                g.SetClipRects({{0, 0, W, H}});  // cut to the pixmap
                g.Validate(target.drawable());
                // The function alone decides between the two entry points; arcs they do not draw
                // themselves are found by the span count further down.
                ASSERT_EQ(g.gc->ops->PolyFillArc, alu == GXcopy ? cfbPolyFillArcSolidCopy : cfbPolyFillArcSolidGeneral);
                target.Load(background);
                xArc generic = c.arc;
                {
                    // The generic code runs first and its picture becomes the expected one. It
                    // works on its own copy of the arc, so a change to its argument could not
                    // reach the second run.
                    SpanCounter counter(g.gc);
                    miPolyFillArc(target.drawable(), g.gc, 1, &generic);
                }
                const PixelModel want = target.Model();
                // Both runs need the same starting picture, above all under xor, where drawing
                // over the first result would undo it.
                target.Load(background);
                xArc arc = c.arc;
                int calls;
                {
                    SpanCounter counter(g.gc);
                    g.gc->ops->PolyFillArc(target.drawable(), g.gc, 1, &arc);
                    calls = SpanCounter::calls;
                }
                const PixelModel got = target.Model();
                ASSERT_TRUE(got == want) << got.FirstDifference(want);
                // This holds both ways: an arc marked fast must make no span call, and one that is
                // neither fast nor empty must make at least one.
                EXPECT_EQ(calls == 0, c.fast || c.nothing);
                if (c.nothing) {
                    EXPECT_TRUE(got == background);
                }
            }
}

// The shapes with known pixels, and the routing of each polygon.
TEST(CfbFillPoly, KnownShapesAndRouting) {
    EightBitScreen s(64, 8);
    constexpr int W = 40, H = 30;
    TestPixmap target(s.screen, W, H);
    struct Case {
        const char* name;
        int shape, mode;
        std::vector<PointRecord> points;
        bool fast;
        int pixels;  // filled pixels, or -1 to skip the count
    };
    // The declared shape does not settle the route, since a triangle called Nonconvex still runs
    // fast. What does differ is an x of 40 against 39 in a pixmap 40 wide, a zigzag outline, or
    // relative points. The square counts 100 because its right and bottom edges are left out; the
    // triangle's rows of 20, 18 and so on down to 2 add up to 110.
    const std::vector<Case> cases = {
        {"square", Convex, CoordModeOrigin, {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, true, 100},
        {"triangle", Nonconvex, CoordModeOrigin, {{0, 0}, {10, 10}, {20, 0}}, true, 110},
        {"flat", Complex, CoordModeOrigin, {{0, 5}, {10, 5}, {20, 5}}, true, 0},
        {"last clip column", Convex, CoordModeOrigin, {{0, 0}, {W - 1, 0}, {W - 1, H - 1}}, true, -1},
        {"one beyond", Convex, CoordModeOrigin, {{0, 0}, {W, 0}, {W, 10}}, false, -1},
        {"zigzag", Nonconvex, CoordModeOrigin, {{0, 0}, {5, 10}, {10, 0}, {15, 10}}, false, -1},
        {"previous mode", Convex, CoordModePrevious, {{1, 1}, {10, 0}, {0, 10}}, false, -1},
        {"repeated points", Complex, CoordModeOrigin, {{3, 2}, {3, 2}, {20, 2}, {20, 2}, {25, 20}, {3, 20}}, true, -1},
    };
    for (const Case& c : cases)
        for (int alu : {GXcopy, GXxor}) {
            SCOPED_TRACE(std::string(c.name) + (alu == GXxor ? " xor" : " copy"));
            Gc g(s.screen);
            g.Change(GCFunction | GCForeground, {static_cast<XID>(alu), 0x0F});
            g.Validate(target.drawable());
            ASSERT_EQ(g.gc->ops->FillPolygon, alu == GXcopy ? cfbFillPoly1RectCopy : cfbFillPoly1RectGeneral);
            // On 0xF0 the pixel 0x0F gives 0x0F under copy and 0xFF under xor, so a painted pixel
            // differs from the background in both and can be counted below. One painted twice
            // under xor would drop out of the count.
            target.Load(PixelModel(W, H, 0xF0));
            std::vector<PointRecord> generic = c.points;
            {
                SpanCounter counter(g.gc);
                miFillPolygon(target.drawable(), g.gc, c.shape, c.mode, static_cast<int>(generic.size()),
                              generic.data());
            }
            const PixelModel want = target.Model();
            target.Load(PixelModel(W, H, 0xF0));
            std::vector<PointRecord> points = c.points;
            int calls;
            {
                SpanCounter counter(g.gc);
                g.gc->ops->FillPolygon(target.drawable(), g.gc, c.shape, c.mode, static_cast<int>(points.size()),
                                       points.data());
                calls = SpanCounter::calls;
            }
            const PixelModel got = target.Model();
            ASSERT_TRUE(got == want) << got.FirstDifference(want);
            EXPECT_EQ(calls == 0, c.fast);
            if (c.pixels >= 0) {
                int n = 0;
                for (auto v : got.px) n += v != 0xF0;
                EXPECT_EQ(n, c.pixels);
            }
        }
    // The triangle row by row: row k from column k to 19 - k.
    Gc g(s.screen);
    g.Change(GCForeground, {0x0F});
    g.Validate(target.drawable());
    target.Load(PixelModel(W, H, 0));
    PointRecord tri[] = {{0, 0}, {10, 10}, {20, 0}};
    g.gc->ops->FillPolygon(target.drawable(), g.gc, Convex, CoordModeOrigin, 3, tri);
    const PixelModel got = target.Model();
    // The loop goes two rows and two columns beyond the triangle, so a spill would be seen. Row
    // 10, which holds the lowest point, must stay empty.
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 22; ++x) EXPECT_EQ(got.Get(x, y) != 0, y < 10 && x >= y && x <= 19 - y) << x << "," << y;
}

// Random convex and monotone polygons on a window with a one-box clip:
// the edge walk equals the generic fill.
TEST(CfbFillPoly, RandomPolygonsMatchTheGenericFill) {
    EightBitScreen s(128, 64);
    std::mt19937 rng(7112);
    TestWindow win(s.screen, 9, 5, 100, 50);
    // The outlines below reach from 11 to 79 in x and 5 to 39 in y. Moved by the window's (9, 5)
    // they lie in columns 20 to 88 and rows 10 to 44, inside this box, so no polygon needs
    // clipping.
    win.SetClip({Box(20, 10, 90, 50)});
    for (int round = 0; round < 400; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // A y-monotone outline: a left chain down, a right chain up.
        std::vector<PointRecord> points;
        const int n = 3 + static_cast<int>(rng() % 6);
        std::vector<int> ys;
        for (int i = 0; i < n; ++i) ys.push_back(5 + static_cast<int>(rng() % 35));
        // Sorting makes each chain run one way in y. Even indices go down the left side and odd
        // ones come back up the right in reverse, which closes the outline. Equal values give flat
        // edges, and both chains can use columns 40 to 50, so the sides may touch or cross.
        std::sort(ys.begin(), ys.end());
        for (int i = 0; i < n; ++i)
            if (i % 2 == 0) points.push_back({static_cast<short>(11 + rng() % 40), static_cast<short>(ys[i])});
        for (int i = n - 1; i >= 0; --i)
            if (i % 2 == 1) points.push_back({static_cast<short>(40 + rng() % 40), static_cast<short>(ys[i])});
        const int alu = round % 2 ? GXcopy : GXor;
        const PixelModel before = PixelModel::Random(128, 64, rng);
        Gc g(s.screen);
        g.Change(GCFunction | GCForeground, {static_cast<XID>(alu), static_cast<XID>(rng() & 0xFF)});
        g.Validate(win.drawable());
        s.Load(before);
        std::vector<PointRecord> generic = points;
        // No span count is taken here: the two pictures must agree whichever route the polygon
        // takes.
        miFillPolygon(win.drawable(), g.gc, Nonconvex, CoordModeOrigin, static_cast<int>(generic.size()),
                      generic.data());
        const PixelModel want = s.Model();
        s.Load(before);
        g.gc->ops->FillPolygon(win.drawable(), g.gc, Nonconvex, CoordModeOrigin, static_cast<int>(points.size()),
                               points.data());
        const PixelModel got = s.Model();
        ASSERT_TRUE(got == want) << got.FirstDifference(want);
    }
}

}  // namespace
