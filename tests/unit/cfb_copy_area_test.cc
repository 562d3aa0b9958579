// Area copies: the four box blitters against the pixel model over every
// source and destination alignment, widths 1 to 40, all raster functions
// and plane masks, overlapping copies in every direction (one box and
// several bands), and source rows that end where their allocation ends;
// then the CopyArea front end on windows and pixmaps: clipping, exposures,
// unrealized destinations, two-box clips and rectangles past the 16-bit
// range.
#include <gtest/gtest.h>

#include "cfb_fixture.h"

#include <string>

#include "cfb/copy_area.h"
#include "cfb/box_blitters.h"
#include "cfb/graphics_contexts.h"

namespace {

using namespace cfbtest;
using pixelmodel::Rop;

// The expected destination after copying box (in destination coordinates)
// from the source model at the box's position plus (dx, dy), every source
// pixel read before any is written.
PixelModel Expected(const PixelModel& source, const PixelModel& destination, const BoxRecord& box, int dx, int dy,
                    int alu, std::uint8_t planeMask) {
    // The result starts as a copy of the destination, so pixels outside the box are expected to
    // keep their values. Both reads go to the untouched arguments, not to out, so passing one
    // model as source and destination still gives a copy that reads everything first.
    PixelModel out = destination;
    for (int y = box.y1; y < box.y2; ++y)
        for (int x = box.x1; x < box.x2; ++x)
            out.Set(x, y, Rop(alu, source.Get(x + dx, y + dy), destination.Get(x, y), planeMask));
    return out;
}

std::string Name(int alu, unsigned long pm, int so, int dO, int w) {
    return "alu " + std::to_string(alu) + " mask " + std::to_string(pm) + " source x%4 " + std::to_string(so) +
           " destination x%4 " + std::to_string(dO) + " width " + std::to_string(w);
}

TEST(CfbBlitMembers, ChosenByFunctionAndPlaneMask) {
    struct Case {
        int alu;
        unsigned long planeMask;
        CfbBitbltProcPtr member;
    };
    // A special member is expected only when the function has one and the low eight mask bits are
    // all set. Higher bits do not count: 0x1FF and 0xFFFFFFFF act as 0xFF, while 0xFFFFFF00
    // selects no plane of an 8-bit pixel and goes to the general member. GXand goes there even
    // with a full mask.
    const Case cases[] = {
        {GXcopy, 0xFF, cfbDoBitbltCopy},   {GXcopy, 0xFFFFFFFF, cfbDoBitbltCopy},    {GXxor, 0xFF, cfbDoBitbltXor},
        {GXor, 0x1FF, cfbDoBitbltOr},      {GXand, 0xFF, cfbDoBitbltGeneral},        {GXcopy, 0x0F, cfbDoBitbltGeneral},
        {GXxor, 0x7F, cfbDoBitbltGeneral}, {GXcopy, 0xFFFFFF00, cfbDoBitbltGeneral},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Name(c.alu, c.planeMask, 0, 0, 0));
        EXPECT_EQ(cfbBitbltMember(c.alu, c.planeMask), c.member);
    }
}

class CfbBlit : public testing::Test {
protected:
    EightBitScreen s{64, 16};
    // The seed is fixed, so a failing case comes back with the same pixels on the next run.
    std::mt19937 rng{1234};
};

// Between two pixmaps: the source rows end at the end of the source's
// allocation (rows of 44 bytes, the copy's last pixel on the last byte),
// and the destination box ends at its allocation's end too.
TEST_F(CfbBlit, MembersMatchTheModelForEveryAlignmentWidthAndFunction) {
    constexpr int kWidth = 44, kHeight = 3;
    TestPixmap source(s.screen, kWidth, kHeight);
    TestPixmap destination(s.screen, kWidth, kHeight);
    // All planes, half of them, and none. With mask 0 the model leaves each destination pixel as
    // it was, whatever the function.
    const unsigned long masks[] = {0xFF, 0x0F, 0x00};
    for (int alu = 0; alu < 16; ++alu)
        for (unsigned long pm : masks)
            for (int w = 1; w <= 40; ++w)
                for (int so = 0; so < 4; ++so)
                    for (int dO = 0; dO < 4; ++dO) {
                        // The largest start that has the wanted alignment and still fits the row.
                        // For w 10 and so 3, 44 - 10 is 34, (34 - 3) & 3 is 3, and sx is 31, which
                        // is 3 mod 4 and ends at 41. As 44 - w is at least 4 and at most 3 is
                        // taken off, the start stays positive.
                        const int sx = kWidth - w - ((kWidth - w - so) & 3);
                        const int dx1 = kWidth - w - ((kWidth - w - dO) & 3);
                        ASSERT_EQ(sx & 3, so);
                        ASSERT_EQ(dx1 & 3, dO);
                        const PixelModel src = PixelModel::Random(kWidth, kHeight, rng);
                        const PixelModel dst = PixelModel::Random(kWidth, kHeight, rng);
                        source.Load(src);
                        destination.Load(dst);
                        // The box covers rows 1 and 2, so row 0 and the columns beside the box
                        // show any write outside it.
                        BoxRecord box = Box(dx1, 1, dx1 + w, kHeight);
                        RegionRecord region;
                        miRegionInit(&region, &box, 1);
                        // The blitter takes one source point for each box of the region: the
                        // source position of that box's upper left corner.
                        PointRecord from{static_cast<short>(sx), 1};
                        cfbDoBitblt(source.drawable(), destination.drawable(), alu, &region, &from, pm);
                        miRegionUninit(&region);
                        // The model wants the step from destination to source. With w 10, so 3 and
                        // dO 0, sx is 31 and dx1 is 32, so the step is -1 and destination column
                        // 32 takes source column 31.
                        const PixelModel want =
                            Expected(src, dst, box, sx - dx1, 0, alu, static_cast<std::uint8_t>(pm));
                        const PixelModel got = destination.Model();
                        // An assertion rather than an expectation: the loops make 30720 cases, and
                        // one broken member would otherwise fill the log.
                        ASSERT_EQ(got, want) << Name(alu, pm, so, dO, w) << ": " << got.FirstDifference(want);
                        ASSERT_EQ(source.Model(), src) << "the source is never written";
                    }
}

// Within one pixmap, the source moved against the destination in each
// direction: left, right, up and down, by amounts that also change the
// alignment.
TEST_F(CfbBlit, OverlappingCopiesReadTheSourceBeforeWritingIt) {
    constexpr int kWidth = 64, kHeight = 12;
    TestPixmap pixmap(s.screen, kWidth, kHeight);
    struct Offset {
        int dx, dy;
    };
    // Each offset is source minus destination, so {-1, 0} moves pixels to the right. There column
    // 9 reads column 8, and a copy running left to right would already have overwritten it. {0, 1}
    // reads the row below and moves pixels up.
    const Offset offsets[] = {{-1, 0}, {1, 0}, {-5, 0}, {6, 0}, {0, -1}, {0, 1}, {-3, -2}, {2, 3}};
    const unsigned long masks[] = {0xFF, 0x0F, 0x00};
    for (int alu = 0; alu < 16; ++alu)
        for (unsigned long pm : masks)
            for (const Offset& o : offsets)
                for (int w = 1; w <= 40; ++w)
                    for (int dO = 0; dO < 4; ++dO) {
                        const PixelModel before = PixelModel::Random(kWidth, kHeight, rng);
                        pixmap.Load(before);
                        // The margins keep each source read inside the pixmap. The box spans at
                        // most columns 8 to 50 and rows 4 to 7, so with offsets of -5 to 6 and -2
                        // to 3 the reads stay within columns 3 to 56 and rows 2 to 10.
                        BoxRecord box = Box(8 + dO, 4, 8 + dO + w, 8);
                        RegionRecord region;
                        miRegionInit(&region, &box, 1);
                        PointRecord from{static_cast<short>(box.x1 + o.dx), static_cast<short>(box.y1 + o.dy)};
                        cfbDoBitblt(pixmap.drawable(), pixmap.drawable(), alu, &region, &from, pm);
                        miRegionUninit(&region);
                        // The same snapshot serves as source and destination, which is the result
                        // a correctly ordered overlapping copy must reach.
                        const PixelModel want =
                            Expected(before, before, box, o.dx, o.dy, alu, static_cast<std::uint8_t>(pm));
                        const PixelModel got = pixmap.Model();
                        // The box starts at 8 + dO and 8 is a multiple of four, so this is the
                        // source alignment. The mask also works for negative sums: dO 0 with dx -5
                        // gives 3, matching source column 3.
                        ASSERT_EQ(got, want) << Name(alu, pm, (dO + o.dx) & 3, dO, w) << " offset " << o.dx << ","
                                             << o.dy << ": " << got.FirstDifference(want);
                    }
}

// A region of several bands with several boxes each, scrolled within one
// drawable: the boxes must be taken in an order that never overwrites a
// source pixel a later box still reads.
TEST_F(CfbBlit, OverlappingRegionsOfSeveralBandsAreOrdered) {
    constexpr int kWidth = 64, kHeight = 16;
    TestPixmap pixmap(s.screen, kWidth, kHeight);
    // Three bands of three, one and two boxes. The one-pixel gaps, at columns 12 and 30 in the
    // first band and 15 in the last, keep neighbours from merging, and their pixels must come
    // through unchanged.
    const std::vector<BoxRecord> boxes = {Box(4, 2, 12, 5), Box(13, 2, 30, 5), Box(31, 2, 40, 5),
                                          Box(4, 5, 40, 6), Box(6, 6, 15, 10), Box(16, 6, 38, 10)};
    struct Offset {
        int dx, dy;
    };
    for (const Offset o : {Offset{1, 0}, Offset{-1, 0}, Offset{0, 1}, Offset{0, -1}, Offset{2, 1}, Offset{-2, -1},
                           Offset{3, -1}, Offset{-1, 2}}) {
        for (int alu : {GXcopy, GXxor, GXor, GXequiv}) {
            SCOPED_TRACE("offset " + std::to_string(o.dx) + "," + std::to_string(o.dy) + " alu " + std::to_string(alu));
            const PixelModel before = PixelModel::Random(kWidth, kHeight, rng);
            pixmap.Load(before);
            RegionHolder region = MakeRegion(boxes);
            // Guards the test itself: if the boxes had merged into a few, the order between boxes
            // and bands would hardly be tried.
            ASSERT_GT(RegionNumRects(region.get()), 3);
            std::vector<PointRecord> points;
            for (long i = 0; i < RegionNumRects(region.get()); ++i) {
                // The points must run parallel to the region's own rectangles, so they are built
                // from those and not from the list above, whose order or division the region need
                // not keep.
                const BoxRecord& b = RegionRects(region.get())[i];
                points.push_back(PointRecord{static_cast<short>(b.x1 + o.dx), static_cast<short>(b.y1 + o.dy)});
            }
            cfbDoBitblt(pixmap.drawable(), pixmap.drawable(), alu, region.get(), points.data(), 0xFF);
            // The expected pixels are found by membership in the region, not box by box, so the
            // model depends on no drawing order.
            PixelModel want = before;
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x)
                    if (InRegion(region.get(), x, y))
                        want.Set(x, y, Rop(alu, before.Get(x + o.dx, y + o.dy), before.Get(x, y)));
            const PixelModel got = pixmap.Model();
            EXPECT_EQ(got, want) << got.FirstDifference(want);
        }
    }
}

// ---- The CopyArea front end ------------------------------------------------------------

class CfbCopyArea : public testing::Test {
protected:
    // The screen must be declared before the root window, because members are initialized in that
    // order and the root is built on s.screen. The root covers the whole screen, so its
    // coordinates are also screen coordinates.
    EightBitScreen s{128, 64};
    TestWindow root{s.screen, 0, 0, 128, 64};
    std::mt19937 rng{99};
};

TEST_F(CfbCopyArea, ScrollsAWindowInEveryDirection) {
    TestWindow window(s.screen, 9, 10, 64, 16, root.ptr());
    struct Offset {
        int dx, dy;
    };
    // Four neighbouring origins put the window's left edge at each column mod 4.
    for (int wx = 8; wx < 12; ++wx) {
        // Only the window's origin moves here. The clip list is in screen coordinates, so it has
        // to be set again to match, and before the GC is validated against the window.
        window.win.header.x = static_cast<INT16>(wx);
        window.SetClip({Box(wx, 10, wx + 64, 26)});
        for (const Offset o : {Offset{1, 0}, Offset{-1, 0}, Offset{5, 0}, Offset{-5, 0}, Offset{0, 1}, Offset{0, -1},
                               Offset{0, 5}, Offset{0, -5}}) {
            SCOPED_TRACE("window x " + std::to_string(wx) + " offset " + std::to_string(o.dx) + "," +
                         std::to_string(o.dy));
            const PixelModel before = PixelModel::Random(s.width, s.height, rng);
            s.Load(before);
            Gc g(s.screen);
            g.Validate(window.drawable());
            // Move the whole inside by the offset, as a scroll does.
            RegionPtr exposed =
                g.gc->ops->CopyArea(window.drawable(), window.drawable(), g.gc, 0, 0, 64, 16, o.dx, o.dy);
            PixelModel want = before;
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 64; ++x) {
                    // The target position, relative to the window. Pixels pushed past the window's
                    // edge are dropped and the strip left behind keeps its old contents: for {5,
                    // 0}, source columns 59 to 63 vanish and columns 0 to 4 stay as they were.
                    const int tx = x + o.dx, ty = y + o.dy;
                    if (tx >= 0 && tx < 64 && ty >= 0 && ty < 16)
                        want.Set(wx + tx, 10 + ty, before.Get(wx + x, 10 + y));
                }
            const PixelModel got = s.Model();
            EXPECT_EQ(got, want) << got.FirstDifference(want);
            EXPECT_EQ(exposed, nullptr) << "the whole source was visible";
            miRegionDestroy(exposed);
        }
    }
}

TEST_F(CfbCopyArea, CopyOntoItselfKeepsUnderCopyAndClearsUnderXor) {
    TestWindow window(s.screen, 5, 5, 40, 20, root.ptr());
    const PixelModel before = PixelModel::Random(s.width, s.height, rng);
    for (int alu : {GXcopy, GXxor}) {
        s.Load(before);
        Gc g(s.screen);
        g.Change(GCFunction, {static_cast<XID>(alu)});
        g.Validate(window.drawable());
        RegionPtr exposed = g.gc->ops->CopyArea(window.drawable(), window.drawable(), g.gc, 3, 2, 17, 9, 3, 2);
        EXPECT_EQ(exposed, nullptr);
        PixelModel want = before;
        // A pixel xored with itself is 0. The window lies at 5, 5 and the rectangle at 3, 2 with
        // size 17 x 9, so the cleared area is columns 8 to 24 and rows 7 to 15 of the screen.
        if (alu == GXxor)
            for (int y = 7; y < 16; ++y)
                for (int x = 8; x < 25; ++x) want.Set(x, y, 0);
        EXPECT_EQ(s.Model(), want) << "alu " << alu;
    }
}

TEST_F(CfbCopyArea, UnrealizedDestinationsDrawNothing) {
    TestWindow window(s.screen, 5, 5, 40, 20, root.ptr());
    window.win.realized = 0;
    TestPixmap source(s.screen, 40, 20);
    source.Load(PixelModel::Random(40, 20, rng));
    const PixelModel before = PixelModel::Random(s.width, s.height, rng);
    s.Load(before);
    Gc g(s.screen);
    g.Validate(window.drawable());
    // The source rectangle hangs out of the 40-wide pixmap on both sides, from -4 to 46, which
    // would be reported as exposed for a realized window. Null here shows that the missing source
    // is not reported either.
    EXPECT_EQ(g.gc->ops->CopyArea(source.drawable(), window.drawable(), g.gc, -4, 0, 50, 20, 0, 0), nullptr);
    EXPECT_EQ(s.Model(), before);
}

// A window half covered by a sibling: its clip list is its left half; the
// framebuffer's right half holds the sibling's pixels.
TEST_F(CfbCopyArea, CoveredSourcesReportExposuresOnlyWhenAsked) {
    TestWindow window(s.screen, 8, 8, 64, 16, root.ptr());
    window.SetClip({Box(8, 8, 40, 24)});
    for (bool exposures : {true, false}) {
        SCOPED_TRACE(exposures ? "graphics exposures" : "no graphics exposures");
        const PixelModel screenBefore = PixelModel::Random(s.width, s.height, rng);
        s.Load(screenBefore);
        TestPixmap target(s.screen, 64, 16);
        const PixelModel targetBefore = PixelModel::Random(64, 16, rng);
        target.Load(targetBefore);
        Gc g(s.screen);
        g.Change(GCGraphicsExposures, {exposures ? XID{1} : XID{0}});
        g.Validate(target.drawable());
        RegionPtr exposed = g.gc->ops->CopyArea(window.drawable(), target.drawable(), g.gc, 0, 0, 64, 16, 0, 0);
        PixelModel want = targetBefore;
        // Window column x lies at screen column 8 + x, and only the first 32 columns are in the
        // clip list.
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 32; ++x) want.Set(x, y, screenBefore.Get(8 + x, 8 + y));
        EXPECT_EQ(target.Model(), want) << "the covered half is left alone";
        if (exposures) {
            ASSERT_NE(exposed, nullptr);
            EXPECT_EQ(RegionNumRects(exposed), 1);
            // The exposed region is in the destination's coordinates. The clip ends at screen
            // column 40, which is window column 32, and the copy goes to 0, 0, so columns 32 to 63
            // are missing.
            const BoxRecord e = exposed->extents;
            EXPECT_EQ((std::vector<int>{e.x1, e.y1, e.x2, e.y2}), (std::vector<int>{32, 0, 64, 16}));
        } else {
            EXPECT_EQ(exposed, nullptr);
        }
        miRegionDestroy(exposed);
    }
}

TEST_F(CfbCopyArea, PixmapSourcesExposeOnlyWhatLiesOutside) {
    TestPixmap source(s.screen, 20, 10);
    const PixelModel src = PixelModel::Random(20, 10, rng);
    source.Load(src);
    TestPixmap target(s.screen, 40, 20);
    struct Case {
        const char* name;
        int srcx, srcy, width, height;
        bool exposes;
    };
    // A pixmap source is limited by its own size. Starting at column 10 with width 20 asks for
    // columns up to 29 of a 20-wide pixmap. Starting at row -3 leaves target rows 0 to 2 without a
    // source, and rows 3 to 9 take source rows 0 to 6.
    const Case cases[] = {
        {"wholly inside", 2, 1, 15, 8, false},
        {"past the right edge", 10, 0, 20, 10, true},
        {"above the top", 0, -3, 20, 10, true},
        // 1 + 65535 does not fit 16 bits: the box must not wrap to nothing.
        {"wider than a 16-bit box", 1, 0, 65535, 10, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        target.Load(PixelModel(40, 20, 0xEE));
        Gc g(s.screen);
        g.Validate(target.drawable());
        RegionPtr exposed =
            g.gc->ops->CopyArea(source.drawable(), target.drawable(), g.gc, c.srcx, c.srcy, c.width, c.height, 0, 0);
        PixelModel want(40, 20, 0xEE);
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 40; ++x) {
                const long sx = c.srcx + x, sy = c.srcy + y;
                // A pixel changes only if it is inside the request and its source exists. In the
                // widest case target columns 0 to 18 take source columns 1 to 19, and the rest
                // keep 0xEE.
                if (x < c.width && y < c.height && sx >= 0 && sx < 20 && sy >= 0 && sy < 10)
                    want.Set(x, y, src.Get(static_cast<int>(sx), static_cast<int>(sy)));
            }
        const PixelModel got = target.Model();
        EXPECT_EQ(got, want) << got.FirstDifference(want);
        // Null and an empty region both count as no exposure. The null test comes first, so
        // miRegionNotEmpty is called only on a real region.
        EXPECT_EQ(exposed != nullptr && miRegionNotEmpty(exposed), c.exposes);
        miRegionDestroy(exposed);
    }
}

TEST_F(CfbCopyArea, IncludeInferiorsFromTheRootReadsTheScreenAsItStands) {
    // The root's clip list is cut by a child; IncludeInferiors ignores it.
    root.SetClip({Box(0, 0, 128, 20)});
    TestPixmap target(s.screen, 64, 40);
    const PixelModel before = PixelModel::Random(s.width, s.height, rng);
    s.Load(before);
    Gc g(s.screen);
    g.Change(GCSubwindowMode, {IncludeInferiors});
    g.Validate(target.drawable());
    // The source rows are 10 to 49, of which only 10 to 19 are in the root's clip list. Null means
    // the other rows counted as available too.
    EXPECT_EQ(g.gc->ops->CopyArea(root.drawable(), target.drawable(), g.gc, 10, 10, 64, 40, 0, 0), nullptr);
    PixelModel want(64, 40);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 64; ++x) want.Set(x, y, before.Get(10 + x, 10 + y));
    EXPECT_EQ(target.Model(), want);
}

// The same copy through a clip of one rectangle R and through R plus a
// 1 x 1 box in a far corner: identical everywhere but that pixel.
TEST_F(CfbCopyArea, ASecondClipBoxChangesOnlyItsOwnPixel) {
    TestPixmap source(s.screen, 128, 64);
    const PixelModel src = PixelModel::Random(128, 64, rng);
    source.Load(src);
    const PixelModel before = PixelModel::Random(s.width, s.height, rng);
    struct Case {
        int alu;
        CARD32 planeMask;
    };
    for (const Case c : {Case{GXcopy, 0xFF}, Case{GXxor, 0xFF}, Case{GXcopy, 0x0F}, Case{GXor, 0xFF}}) {
        SCOPED_TRACE("alu " + std::to_string(c.alu));
        PixelModel results[2];
        for (int k = 0; k < 2; ++k) {
            // Each run starts from the same pixels; otherwise the second xor would be drawn over
            // the first run's result.
            s.Load(before);
            Gc g(s.screen);
            g.Change(GCFunction | GCPlaneMask, {static_cast<XID>(c.alu), c.planeMask});
            std::vector<xRectangle> rects = {{10, 5, 50, 30}};
            if (k == 1) rects.push_back({127, 63, 1, 1});
            g.SetClipRects(rects);
            g.Validate(root.drawable());
            // Confirms that the runs really differ in their clip: one box, then two.
            EXPECT_EQ(RegionNumRects(g.priv()->mi.compositeClip), k + 1);
            // Source and destination start at the same point, so each pixel lands on its own
            // coordinates, and 3 + 125 and 1 + 63 reach exactly the last column and row, where the
            // far box lies.
            RegionPtr exposed = g.gc->ops->CopyArea(source.drawable(), root.drawable(), g.gc, 3, 1, 125, 63, 3, 1);
            miRegionDestroy(exposed);
            results[k] = s.Model();
        }
        EXPECT_EQ(results[1].Get(127, 63),
                  Rop(c.alu, src.Get(127, 63), before.Get(127, 63), static_cast<std::uint8_t>(c.planeMask)))
            << "the far pixel is drawn";
        // Taking over the first run's value leaves only the other pixels to compare. This must
        // follow the check above, which needs the value the second run drew.
        results[1].Set(127, 63, results[0].Get(127, 63));
        EXPECT_EQ(results[1], results[0]) << results[1].FirstDifference(results[0]);
    }
}

TEST_F(CfbCopyArea, TheTwinCopiesAsTheOriginal) {
    TestPixmap source(s.screen, 30, 12);
    source.Load(PixelModel::Random(30, 12, rng));
    PixelModel results[2];
    for (int k = 0; k < 2; ++k) {
        TestPixmap target(s.screen, 30, 12);
        target.Load(PixelModel(30, 12, 7));
        Gc g(s.screen);
        // The function is source AND NOT destination. Over a target of 7 it gives source & 0xF8,
        // whose low three bits are clear, so each drawn pixel differs from 7.
        g.Change(GCFunction, {GXandReverse});
        g.Validate(target.drawable());
        auto copy = k == 0 ? cfbCopyArea : cfb32CopyArea;
        // Both functions are called directly, with a source that is partly missing: columns -2 and
        // -1 and the rows from 12 on do not exist, so only target columns 3 to 29 and rows 0 to 8
        // are drawn.
        miRegionDestroy(copy(source.drawable(), target.drawable(), g.gc, -2, 3, 30, 12, 1, 0));
        results[k] = target.Model();
    }
    EXPECT_EQ(results[1], results[0]);
    // Without this, two functions that both drew nothing would pass as equal.
    EXPECT_NE(results[0], PixelModel(30, 12, 7));
}

}  // namespace
