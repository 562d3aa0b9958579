// Rectangle and solid fills of eight-bit drawables: PolyFillRect with
// FillSolid under all sixteen functions and two plane masks on a window
// and a pixmap at every word alignment, byte-exact one-pixel boxes, xor
// twice, clipping in full integers near the coordinate limit, clip lists
// of several boxes through the fixed buffer and temporary storage, its
// failure, the in-place translation; the solid span fillers; and
// stippled rectangles through the stippled box fillers.
#include <gtest/gtest.h>

#include "alloc_fault.h"
#include "cfb_fixture.h"

#include <string>

#include "cfb/filled_rectangles.h"
#include "cfb/graphics_contexts.h"
#include "cfb/solid_fills.h"

namespace {

using namespace cfbtest;
using pixelmodel::PatternIndex;
using pixelmodel::Rop;

// The model of a solid fill of rectangles (already in pixel-memory
// coordinates) cut by a clip.
PixelModel SolidModel(PixelModel m, const std::vector<xRectangle>& rects, const RegionRecord* clip, int alu,
                      std::uint8_t pixel, std::uint8_t planeMask) {
    // Rectangles are applied in list order and each reads what the one before left, so a pixel
    // covered twice gets the function twice; under xor it ends as it began. The ends are summed in
    // long, so x 32000 with width 2000 runs to 34000 and does not wrap.
    for (const xRectangle& r : rects)
        for (long y = r.y; y < long{r.y} + r.height; ++y)
            for (long x = r.x; x < long{r.x} + r.width; ++x) {
                // Inside is tested before any Get or Set, so a rectangle may hang over the edge of
                // the model; a pixel counts only when a clip box holds it as well.
                if (!m.Inside(static_cast<int>(x), static_cast<int>(y)) ||
                    !InRegion(clip, static_cast<int>(x), static_cast<int>(y)))
                    continue;
                const auto xi = static_cast<int>(x), yi = static_cast<int>(y);
                m.Set(xi, yi, Rop(alu, pixel, m.Get(xi, yi), planeMask));
            }
    return m;
}

// Rectangles relative to a drawable at every start column mod 4 with
// widths 1 to 9 and 33, one row band each.
std::vector<xRectangle> AlignmentRects() {
    std::vector<xRectangle> rects;
    // The offset 4 * (w % 3) moves a start by whole words, so a alone sets the alignment: width 5
    // with a = 2 starts at column 10, which is 2 mod 4. Rows repeat after 14 and no rectangle
    // reaches column 43, so the list fits both the 45x15 pixmap and the 48x16 window.
    const int widths[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 33};
    short y = 0;
    for (int w : widths)
        for (short a = 0; a < 4; ++a) {
            rects.push_back(xRectangle{static_cast<INT16>(a + 4 * (w % 3)), y, static_cast<CARD16>(w), 1});
            y = static_cast<short>((y + 1) % 14);
        }
    // This block covers columns 3 to 42 of rows 2 to 6 and lies over many of the rectangles before
    // it, so the order of drawing and pixels drawn twice are tested too.
    rects.push_back(xRectangle{3, 2, 40, 5});
    return rects;
}

// The test library builds a new fixture for each test, so each starts with its own screen
// generation and the same random sequence. Pixmaps, windows and GCs local to a test body are gone
// before s ends the generation they belong to.
class CfbFill : public testing::Test {
protected:
    EightBitScreen s{64, 24};
    std::mt19937 rng{1109};
};

TEST_F(CfbFill, SolidRectanglesMatchTheModelUnderEveryFunction) {
    TestWindow window(s.screen, 5, 3, 48, 16);  // x = 1 mod 4
    TestPixmap pixmap(s.screen, 45, 15);
    for (int onPixmap = 0; onPixmap < 2; ++onPixmap)
        for (int alu = 0; alu < 16; ++alu)
            for (std::uint8_t planeMask : {std::uint8_t{0xFF}, std::uint8_t{0x0F}}) {
                SCOPED_TRACE(std::string(onPixmap ? "pixmap" : "window") + " alu " + std::to_string(alu) + " planes " +
                             std::to_string(planeMask));
                DrawablePtr drawable = onPixmap ? pixmap.drawable() : window.drawable();
                Gc g(s.screen);
                // The values stand in mask bit order: function, plane mask, foreground. Validate
                // has to follow, since it installs the drawing routines that fit these values and
                // this drawable.
                g.Change(GCFunction | GCPlaneMask | GCForeground, {static_cast<XID>(alu), planeMask, 0x6C});
                g.Validate(drawable);
                // Built anew for each pass, because PolyFillRect shifts the rectangles it is given
                // and a second use would shift them again.
                std::vector<xRectangle> rects = AlignmentRects();
                if (onPixmap) {
                    const PixelModel before = PixelModel::Random(45, 15, rng);
                    pixmap.Load(before);
                    g.gc->ops->PolyFillRect(drawable, g.gc, static_cast<int>(rects.size()), rects.data());
                    // A pixmap has no clip list of its own, so the model gets its whole area as
                    // the clip.
                    RegionHolder all = MakeRegion({Box(0, 0, 45, 15)});
                    const PixelModel want = SolidModel(before, rects, all.get(), alu, 0x6C, planeMask);
                    const PixelModel got = pixmap.Model();
                    ASSERT_EQ(got, want) << got.FirstDifference(want);
                } else {
                    // The whole screen is loaded and compared, not just the window, so a write
                    // outside the window shows as a difference.
                    const PixelModel before = PixelModel::Random(s.width, s.height, rng);
                    s.Load(before);
                    g.gc->ops->PolyFillRect(drawable, g.gc, static_cast<int>(rects.size()), rects.data());
                    // The model has to be built after the call: by then rects holds screen
                    // coordinates, which SolidModel and the clip list use. The first one, at (4,
                    // 0) in the window, has become (9, 3).
                    const PixelModel want = SolidModel(before, rects, &window.win.clipList, alu, 0x6C, planeMask);
                    const PixelModel got = s.Model();
                    ASSERT_EQ(got, want) << got.FirstDifference(want);
                }
            }
}

// Each box filler alone: one-pixel-wide boxes touch one byte per row, a
// box of width 2 from x 2 stays in its word, and xor twice restores.
TEST_F(CfbFill, BoxFillersTouchOnlyTheirPixels) {
    struct Case {
        const char* name;
        int alu;
        std::uint8_t planeMask;
    };
    const Case cases[] = {{"copy", GXcopy, 0xFF},
                          {"xor", GXxor, 0xFF},
                          {"general and", GXand, 0xFF},
                          {"general copy 0x0F", GXcopy, 0x0F}};
    TestPixmap pixmap(s.screen, 16, 8);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Gc g(s.screen);
        // Of the foreground 0x1FF only the low eight bits count in an eight-bit drawable, so the
        // model below paints 0xFF.
        g.Change(GCFunction | GCPlaneMask | GCForeground, {static_cast<XID>(c.alu), c.planeMask, 0x1FF});
        g.Validate(pixmap.drawable());
        const PixelModel before = PixelModel::Random(16, 8, rng);
        pixmap.Load(before);
        // Boxes leave out their x2 and y2, so Box(5, 1, 6, 6) is the rectangle at (5, 1) of width
        // 1 and height 5, and rects must list the same areas for the model. The third box spans
        // columns 8 to 12, one whole word and one byte of the next.
        std::vector<BoxRecord> boxes = {Box(5, 1, 6, 6), Box(2, 6, 4, 8), Box(8, 0, 13, 1)};
        const std::vector<xRectangle> rects = {{5, 1, 1, 5}, {2, 6, 2, 2}, {8, 0, 5, 1}};
        // Copy needs all planes to get its own filler; with mask 0x0F it falls through to the
        // general one. The xor arm does not look at the mask, which is enough because the one xor
        // case has all planes.
        CfbBoxFillProcPtr filler = c.alu == GXcopy && c.planeMask == 0xFF ? cfbFillRectSolidCopy
                                   : c.alu == GXxor                       ? cfbFillRectSolidXor
                                                                          : cfbFillRectSolidGeneral;
        // The filler is called directly, so nothing has translated or clipped the boxes; they have
        // to lie inside the pixmap already.
        filler(pixmap.drawable(), g.gc, static_cast<int>(boxes.size()), boxes.data());
        RegionHolder all = MakeRegion({Box(0, 0, 16, 8)});
        const PixelModel want = SolidModel(before, rects, all.get(), c.alu, 0xFF, c.planeMask);
        ASSERT_EQ(pixmap.Model(), want) << pixmap.Model().FirstDifference(want);
        // The second pass starts from the first one's result: with pixel 0xFF a byte 0x3C becomes
        // 0xC3 and then 0x3C again.
        if (c.alu == GXxor) {
            filler(pixmap.drawable(), g.gc, static_cast<int>(boxes.size()), boxes.data());
            EXPECT_EQ(pixmap.Model(), before) << "xor twice restores";
        }
    }
}

// Boxes are formed in full integers: nothing wraps past 32767.
TEST_F(CfbFill, RectanglesNearTheCoordinateLimitAreClippedNotWrapped) {
    // On a pixmap 32767 wide, (32000, 0, 2000, 1) fills up to its edge.
    {
        TestPixmap wide(s.screen, 32767, 1);
        Gc g(s.screen);
        g.Change(GCForeground, {0x42});
        g.Validate(wide.drawable());
        // 32000 + 2000 is 34000, past the largest signed 16-bit value; wrapped it would be -31536
        // and the box would end left of its start. Cut to the pixmap it leaves columns 32000 to
        // 32766, 767 pixels.
        xRectangle rect{32000, 0, 2000, 1};
        g.gc->ops->PolyFillRect(wide.drawable(), g.gc, 1, &rect);
        const unsigned char* row = wide.bytes();
        EXPECT_EQ(row[31999], 0);
        for (int x = 32000; x < 32767; ++x) ASSERT_EQ(row[x], 0x42) << x;
        EXPECT_EQ(row[0], 0);
    }
}

// A window at x 1000: (32000, 0, 65535, 10) lies wholly right of it; in 16
// bits the translated x would wrap to -32536 and cover it.
TEST(CfbFillWide, TranslatedRectanglesAreNotWrapped) {
    {
        EightBitScreen wideScreen(1280, 16);
        TestWindow window(wideScreen.screen, 1000, 0, 200, 16);
        Gc g(wideScreen.screen);
        g.Change(GCForeground, {0x42});
        g.Validate(window.drawable());
        const PixelModel before = wideScreen.Model();
        // The second rectangle starts at screen x 0 once translated, and its end at 65535 does not
        // fit a signed 16-bit value either. Only columns 1000 to 1199 of row 3 may be painted by
        // it.
        xRectangle rects[2] = {{32000, 0, 65535, 10}, {-1000, 3, 65535, 1}};
        // The count of 1 passes the first rectangle alone; the second goes to the next call, so
        // each is translated just once.
        g.gc->ops->PolyFillRect(window.drawable(), g.gc, 1, rects);
        EXPECT_EQ(wideScreen.Model(), before);
        // A rectangle that starts far left and runs wide is cut to the clip.
        g.gc->ops->PolyFillRect(window.drawable(), g.gc, 1, rects + 1);
        const PixelModel got = wideScreen.Model();
        // The loop looks ten columns past the window on both sides, so a fill that leaks over
        // either edge fails.
        for (int x = 990; x < 1210; ++x) ASSERT_EQ(got.Get(x, 3), x >= 1000 && x < 1200 ? 0x42 : 0) << x;
    }
}

// The caller's rectangles are left translated by the drawable's origin.
TEST_F(CfbFill, RectanglesAreTranslatedInPlace) {
    TestWindow window(s.screen, 10, 20, 20, 4);
    Gc g(s.screen);
    g.Validate(window.drawable());
    // The second rectangle has width 0 and lies below the window, so it draws nothing, yet it is
    // translated as well: -3 + 10 gives 7 and 100 + 20 gives 120.
    xRectangle rects[2] = {{0, 0, 5, 5}, {-3, 100, 0, 7}};
    g.gc->ops->PolyFillRect(window.drawable(), g.gc, 2, rects);
    EXPECT_EQ(rects[0].x, 10);
    EXPECT_EQ(rects[0].y, 20);
    EXPECT_EQ(rects[0].width, 5);
    EXPECT_EQ(rects[1].x, 7);
    EXPECT_EQ(rects[1].y, 120);
}

// Against a clip of four separate boxes: 300 rectangles (1200 boxes, past
// the fixed buffer) and 256 (exactly 1024) give what drawing each alone
// gives; with the temporary storage refused nothing is drawn.
TEST_F(CfbFill, ManyBoxesMatchDrawingEachRectangleAlone) {
    TestWindow window(s.screen, 0, 0, 64, 24);
    const std::vector<BoxRecord> clip = {Box(0, 0, 20, 10), Box(30, 0, 64, 10), Box(2, 12, 30, 24),
                                         Box(40, 12, 60, 24)};
    window.SetClip(clip);
    for (int count : {256, 300}) {
        SCOPED_TRACE(count);
        std::vector<xRectangle> rects;
        // x runs from -3 to 66 and y from -1 to 24, so rectangles can hang over the screen edges,
        // meet several clip boxes or miss them all.
        for (int i = 0; i < count; ++i)
            rects.push_back(xRectangle{static_cast<INT16>(rng() % 70 - 3), static_cast<INT16>(rng() % 26 - 1),
                                       static_cast<CARD16>(1 + rng() % 20), static_cast<CARD16>(1 + rng() % 6)});
        Gc g(s.screen);
        // Under xor a box drawn twice or left out changes the picture, whereas a copy would hide
        // the repeat.
        g.Change(GCFunction | GCForeground, {GXxor, 0x35});
        g.Validate(window.drawable());
        // The figure of 1024 boxes for 256 rectangles rests on a composite clip of exactly four
        // boxes, so this is checked before drawing.
        ASSERT_EQ(RegionNumRects(g.priv()->mi.compositeClip), 4);
        const PixelModel before = PixelModel::Random(s.width, s.height, rng);
        s.Load(before);
        std::vector<xRectangle> all = rects;
        g.gc->ops->PolyFillRect(window.drawable(), g.gc, count, all.data());
        const PixelModel together = s.Model();
        s.Load(before);
        for (xRectangle r : rects) g.gc->ops->PolyFillRect(window.drawable(), g.gc, 1, &r);
        EXPECT_EQ(together, s.Model()) << together.FirstDifference(s.Model());
        // The window lies at (0, 0), so translation adds nothing and rects can go to the model as
        // it is.
        EXPECT_EQ(together, SolidModel(before, rects, &window.win.clipList, GXxor, 0x35, 0xFF));

        // The temporary storage is the first allocation of the call.
        s.Load(before);
        all = rects;
        // The difference in Injected tells whether the call asked for storage at all: 1 for 300
        // rectangles, 0 for 256, which fit the fixed buffer. The fault is cleared straight after
        // the call so that the checks below do not run into it.
        const long injected = allocfault::Injected();
        allocfault::FailNth(1);
        g.gc->ops->PolyFillRect(window.drawable(), g.gc, count, all.data());
        allocfault::FailNth(0);
        EXPECT_EQ(allocfault::Injected(), injected + (count > 256 ? 1 : 0));
        if (count > 256) {
            EXPECT_EQ(s.Model(), before) << "nothing drawn without storage";
        }
    }
}

// A clip of R and a far 1x1 box: the same bytes as the clip R alone,
// outside that pixel.
TEST_F(CfbFill, TwoBoxClipEqualsOneBoxClipOutsideTheExtraBox) {
    TestWindow window(s.screen, 0, 0, 64, 24);
    const std::vector<xRectangle> rects = {{1, 1, 30, 9}, {10, 2, 60, 3}, {0, 0, 64, 24}, {40, 15, 3, 3}};
    PixelModel results[2];
    const PixelModel before = PixelModel::Random(s.width, s.height, rng);
    // Both passes start from the same picture. SetClip has to come before Validate, because the
    // window's new serial number is what makes Validate work out the composite clip again.
    for (int k = 0; k < 2; ++k) {
        if (k == 0)
            window.SetClip({Box(3, 2, 50, 20)});
        else
            window.SetClip({Box(3, 2, 50, 20), Box(62, 23, 63, 24)});
        Gc g(s.screen);
        g.Change(GCFunction | GCForeground, {GXor, 0x81});
        g.Validate(window.drawable());
        ASSERT_EQ(RegionNumRects(g.priv()->mi.compositeClip), k + 1);
        s.Load(before);
        std::vector<xRectangle> r = rects;
        g.gc->ops->PolyFillRect(window.drawable(), g.gc, static_cast<int>(r.size()), r.data());
        results[k] = s.Model();
    }
    // Or with 0x81 changes this pixel only if it lacked bit 0 or bit 7 before; the fixed seed
    // keeps that the same from run to run. The pixel is then copied across so that the rest can be
    // compared whole.
    EXPECT_NE(results[1].Get(62, 23), results[0].Get(62, 23)) << "the far pixel is drawn";
    results[1].Set(62, 23, results[0].Get(62, 23));
    EXPECT_EQ(results[0], results[1]) << results[0].FirstDifference(results[1]);
}

// The solid span fillers through the GC, against the model; spans of
// width 0 are skipped and short spans written bytewise.
TEST_F(CfbFill, SolidSpansMatchTheModel) {
    TestWindow window(s.screen, 3, 1, 58, 20);
    // The upper band has a gap at columns 30 to 32 and the lower one has none, so a long span is
    // cut in two only in rows 1 to 11.
    window.SetClip({Box(3, 1, 30, 12), Box(33, 1, 61, 12), Box(3, 12, 61, 21)});
    struct Case {
        const char* name;
        int alu;
        std::uint8_t planeMask;
        decltype(GCOps::FillSpans) expected;
    };
    const Case cases[] = {{"copy", GXcopy, 0xFF, cfbSolidSpansCopy},
                          {"xor", GXxor, 0xFF, cfbSolidSpansXor},
                          {"general nor", GXnor, 0xFF, cfbSolidSpansGeneral},
                          {"general copy 0x0F", GXcopy, 0x0F, cfbSolidSpansGeneral}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Gc g(s.screen);
        g.Change(GCFunction | GCPlaneMask | GCForeground | GCLineWidth,
                 {static_cast<XID>(c.alu), c.planeMask, 0x9A, 2});
        g.Validate(window.drawable());
        // Another filler might give the same picture, so the choice made by Validate is checked by
        // itself.
        ASSERT_EQ(g.gc->ops->FillSpans, c.expected);
        std::vector<PointRecord> points;
        std::vector<int> widths;
        std::vector<xRectangle> asRects;
        int y = 20;
        // Forty spans step from row 20 up to row 1 and round again, so two share each row and the
        // list is not in y order. Width 33 from x 23 falls on row 8 and loses columns 30 to 32;
        // width 57 from x 6 would end at 63 and is cut at 61.
        for (int w : {0, 1, 2, 3, 4, 5, 8, 9, 33, 57})
            for (short x = 3; x < 7; ++x) {
                points.push_back(PointRecord{static_cast<short>(x + (w == 57 ? 0 : 20)), static_cast<short>(y)});
                widths.push_back(w);
                asRects.push_back(xRectangle{points.back().x, points.back().y, static_cast<CARD16>(w), 1});
                y = y == 1 ? 20 : y - 1;
            }
        const PixelModel before = PixelModel::Random(s.width, s.height, rng);
        s.Load(before);
        // Unlike PolyFillRect, FillSpans takes points already in screen coordinates, so the same
        // values serve the model without a shift.
        g.gc->ops->FillSpans(window.drawable(), g.gc, static_cast<int>(points.size()), points.data(), widths.data(),
                             FALSE);
        const PixelModel want = SolidModel(before, asRects, &window.win.clipList, c.alu, 0x9A, c.planeMask);
        const PixelModel got = s.Model();
        EXPECT_EQ(got, want) << got.FirstDifference(want);
    }
}

// Stippled rectangles through the box fillers the rectangle fill picks.
TEST_F(CfbFill, StippledRectanglesMatchTheModel) {
    struct Case {
        const char* name;
        int width, height, fillStyle, alu;
        short originX, originY;
    };
    // Width 16 divides a 32-bit word evenly, while 3 and 24 do not. The origins lie on both sides
    // of zero, and -30 is more than one pattern width away.
    const Case cases[] = {
        {"16x16 transparent", 16, 16, FillStippled, GXcopy, 0, 0},
        {"16x16 opaque xor", 16, 16, FillOpaqueStippled, GXxor, -3, 2},
        {"3x5 transparent", 3, 5, FillStippled, GXcopy, 7, -1},
        {"3x2 opaque", 3, 2, FillOpaqueStippled, GXcopy, -4, 0},
        {"24x3 transparent or", 24, 3, FillStippled, GXor, 1, 1},
        {"24x4 opaque", 24, 4, FillOpaqueStippled, GXcopy, -30, 5},
    };
    TestWindow window(s.screen, 6, 2, 55, 20);
    window.SetClip({Box(6, 2, 40, 12), Box(44, 2, 61, 12), Box(6, 12, 61, 22)});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestPixmap stipple(s.screen, c.width, c.height, 1);
        BitModel bits(c.width, c.height);
        for (auto& v : bits.px) v = rng() & 1;
        stipple.LoadBits(bits);
        Gc g(s.screen);
        g.SetPixmap(GCStipple, stipple.pixmap);
        // The origins are signed 16-bit values carried in a wider one, so they are masked: -3 goes
        // in as 0xFFFD.
        g.Change(GCFunction | GCForeground | GCBackground | GCFillStyle | GCTileStipXOrigin | GCTileStipYOrigin,
                 {static_cast<XID>(c.alu), 0x5E, 0xA1, static_cast<XID>(c.fillStyle),
                  static_cast<XID>(c.originX & 0xFFFF), static_cast<XID>(c.originY & 0xFFFF)});
        g.Validate(window.drawable());
        std::vector<xRectangle> rects = {{0, 0, 55, 20}, {3, 4, 1, 7}, {9, 1, 37, 3}};
        const PixelModel before = PixelModel::Random(s.width, s.height, rng);
        s.Load(before);
        g.gc->ops->PolyFillRect(window.drawable(), g.gc, static_cast<int>(rects.size()), rects.data());
        PixelModel want = before;
        for (const xRectangle& r : rects)
            for (int y = r.y; y < r.y + r.height; ++y)
                for (int x = r.x; x < r.x + r.width; ++x) {
                    if (!InRegion(&window.win.clipList, x, y)) continue;
                    // The pattern is anchored at the window origin (6, 2) plus the stipple origin.
                    // For the 3x5 case that is (13, 1), so pixel (15, 3) takes bit column 2 of row
                    // 2.
                    const bool bit =
                        bits.Get(PatternIndex(x, 6 + c.originX, c.width), PatternIndex(y, 2 + c.originY, c.height));
                    const std::uint8_t d = want.Get(x, y);
                    // A zero bit leaves the pixel alone in the transparent style, but in the
                    // opaque style it draws the background through the same function. Reading d
                    // from want lets overlapping rectangles build on each other.
                    if (c.fillStyle == FillStippled) {
                        if (bit) want.Set(x, y, Rop(c.alu, 0x5E, d));
                    } else {
                        want.Set(x, y, Rop(c.alu, bit ? 0x5E : 0xA1, d));
                    }
                }
        const PixelModel got = s.Model();
        EXPECT_EQ(got, want) << got.FirstDifference(want);
    }
}

}  // namespace
