// Plane copies: one-bit sources onto eight-bit drawables (every source bit
// offset, destination alignment and width), eight-bit sources onto
// eight-bit drawables (also overlapping, and from a half-covered window),
// and eight-bit sources onto bitmaps with every pairing of foreground and
// background bits, each against the pixel or bit model.
#include <gtest/gtest.h>

#include "cfb_fixture.h"

#include <string>

#include "cfb/stipple_tables.h"
#include "cfb/copy_plane_to_bitmap.h"
#include "cfb/copy_area.h"

namespace {

using namespace cfbtest;
using pixelmodel::Rop;

class CfbCopyPlane : public testing::Test {
protected:
    EightBitScreen s{128, 48};
    TestWindow root{s.screen, 0, 0, 128, 48};
    std::mt19937 rng{77};
};

// The destination after painting fg on 1 and bg on 0 through the function
// and plane mask, for the pixels of the rectangle at (dx, dy).
template <class Bit>
PixelModel PaintModel(PixelModel m, int dx, int dy, int w, int h, Bit bit, int alu, std::uint8_t fg, std::uint8_t bg,
                      std::uint8_t pm) {
    // Each pixel depends only on its own old value, so painting in place is sound as long as bit
    // reads from some other model. It gets coordinates relative to the rectangle, and any nonzero
    // result counts as 1. Parts of the rectangle outside the model are skipped.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (m.Inside(dx + x, dy + y))
                m.Set(dx + x, dy + y, Rop(alu, bit(x, y) ? fg : bg, m.Get(dx + x, dy + y), pm));
    return m;
}

TEST_F(CfbCopyPlane, BitmapsPaintForegroundAndBackgroundAtEveryAlignment) {
    // Wide enough for each case: the last start, bit 33, plus the largest width, 45, ends at 78.
    TestPixmap bitmap(s.screen, 80, 2, 1);
    BitModel bits(80, 2);
    for (auto& v : bits.px) v = rng() & 1;
    bitmap.LoadBits(bits);
    TestPixmap target(s.screen, 64, 2);
    for (int alu : {GXcopy, GXxor, GXandInverted})
        for (int sx : {0, 1, 2, 3, 5, 17, 29, 30, 31, 32, 33})
            for (int dO = 0; dO < 4; ++dO)
                for (int w = 1; w <= 45; ++w) {
                    // The starts 29 to 33 lie on both sides of bit 32, and the widths carry the
                    // runs over further multiples of 32: start 31 with width 45 reads bits 31 to
                    // 75.
                    SCOPED_TRACE("alu " + std::to_string(alu) + " source bit " + std::to_string(sx) +
                                 " destination x%4 " + std::to_string(dO) + " width " + std::to_string(w));
                    const PixelModel before = PixelModel::Random(64, 2, rng);
                    target.Load(before);
                    Gc g(s.screen);
                    g.Change(GCFunction | GCForeground | GCBackground, {static_cast<XID>(alu), 0x12, 0x34});
                    g.Validate(target.drawable());
                    // At least four pixels stay free to the left, and the furthest run ends at 52
                    // of 64, so a write beyond either end shows up.
                    const int dx = 4 + dO;
                    RegionPtr exposed =
                        g.gc->ops->CopyPlane(bitmap.drawable(), target.drawable(), g.gc, sx, 0, w, 2, dx, 0, 1);
                    EXPECT_EQ(exposed, nullptr);
                    // With sx 5 and dO 2, target column 6 shows source bit 5: under GXcopy it
                    // becomes 0x12 if the bit is set and 0x34 if it is clear.
                    const PixelModel want = PaintModel(
                        before, dx, 0, w, 2, [&](int x, int y) { return bits.Get(sx + x, y); }, alu, 0x12, 0x34, 0xFF);
                    const PixelModel got = target.Model();
                    ASSERT_EQ(got, want) << got.FirstDifference(want);
                }
}

TEST_F(CfbCopyPlane, ABitmapHasOnlyPlaneOne) {
    TestPixmap bitmap(s.screen, 16, 4, 1);
    TestPixmap target(s.screen, 16, 4);
    const PixelModel before = PixelModel::Random(16, 4, rng);
    target.Load(before);
    Gc g(s.screen);
    g.Validate(target.drawable());
    // Bit plane 2 does not exist in a one-bit source, so not even the background may be painted.
    miRegionDestroy(g.gc->ops->CopyPlane(bitmap.drawable(), target.drawable(), g.gc, 0, 0, 16, 4, 0, 0, 2));
    EXPECT_EQ(target.Model(), before);
}

TEST_F(CfbCopyPlane, EightBitPlanesPaintAndLeaveTheUnavailableHalfAlone) {
    TestWindow window(s.screen, 9, 6, 64, 16, root.ptr());
    window.SetClip({Box(9, 6, 41, 22)});  // a sibling covers the right half
    for (int alu : {GXcopy, GXxor}) {
        SCOPED_TRACE("alu " + std::to_string(alu));
        const PixelModel screenBefore = PixelModel::Random(s.width, s.height, rng);
        s.Load(screenBefore);
        TestPixmap target(s.screen, 64, 16);
        const PixelModel targetBefore = PixelModel::Random(64, 16, rng);
        target.Load(targetBefore);
        Gc g(s.screen);
        g.Change(GCFunction | GCForeground | GCBackground, {static_cast<XID>(alu), 0x12, 0x34});
        g.Validate(target.drawable());
        RegionPtr exposed = g.gc->ops->CopyPlane(window.drawable(), target.drawable(), g.gc, 0, 0, 64, 16, 0, 0, 0x10);
        // Only the 32 visible columns are painted. The rest must get neither colour: a source
        // pixel that is not available is not a 0 bit, so painting the background there would be
        // wrong.
        const PixelModel want = PaintModel(
            targetBefore, 0, 0, 32, 16, [&](int x, int y) { return screenBefore.Get(9 + x, 6 + y) & 0x10; }, alu, 0x12,
            0x34, 0xFF);
        const PixelModel got = target.Model();
        EXPECT_EQ(got, want) << got.FirstDifference(want);
        ASSERT_NE(exposed, nullptr);
        const BoxRecord e = exposed->extents;
        EXPECT_EQ((std::vector<int>{e.x1, e.y1, e.x2, e.y2}), (std::vector<int>{32, 0, 64, 16}));
        miRegionDestroy(exposed);
    }
}

TEST_F(CfbCopyPlane, EightBitPlanesWithinOneWindowReadBeforeWriting) {
    TestWindow window(s.screen, 4, 4, 100, 30, root.ptr());
    struct Offset {
        int dx, dy;
    };
    for (const Offset o : {Offset{1, 0}, Offset{-1, 0}, Offset{0, 1}, Offset{0, -1}, Offset{5, 3}, Offset{-6, -2}}) {
        SCOPED_TRACE("offset " + std::to_string(o.dx) + "," + std::to_string(o.dy));
        const PixelModel before = PixelModel::Random(s.width, s.height, rng);
        s.Load(before);
        Gc g(s.screen);
        // The values follow the order of the mask bits, not the order the names are written in:
        // function, plane mask, foreground, background. So 0xF3 is the plane mask, and planes 2
        // and 3 of each pixel must survive.
        g.Change(GCFunction | GCForeground | GCBackground | GCPlaneMask, {GXcopy, 0xF3, 0xA5, 0x5A});
        g.Validate(window.drawable());
        // Each offset leaves both rectangles inside the 100 x 30 window, so the overlap alone is
        // under test and no clipping joins in.
        miRegionDestroy(
            g.gc->ops->CopyPlane(window.drawable(), window.drawable(), g.gc, 10, 8, 60, 12, 10 + o.dx, 8 + o.dy, 0x01));
        // The window lies at 4, 4, so source 10, 8 is screen 14, 12. The lambda reads the
        // snapshot, not the model being painted. A set bit over an old value of 0xFF gives (0xA5 &
        // 0xF3) | 0x0C, which is 0xAD.
        const PixelModel want = PaintModel(
            before, 14 + o.dx, 12 + o.dy, 60, 12, [&](int x, int y) { return before.Get(14 + x, 12 + y) & 1; }, GXcopy,
            0xA5, 0x5A, 0xF3);
        const PixelModel got = s.Model();
        EXPECT_EQ(got, want) << got.FirstDifference(want);
    }
}

// Onto a bitmap through a depth-1 GC, as the one-bit framebuffer hands
// such copies over.
TEST_F(CfbCopyPlane, EightBitPlanesOntoBitmapsFollowTheForegroundAndBackgroundBits) {
    TestPixmap source(s.screen, 70, 5);
    const PixelModel src = PixelModel::Random(70, 5, rng);
    source.Load(src);
    struct Case {
        const char* name;
        int alu;
        CARD32 fg, bg, planeMask;
    };
    // In a bitmap only bit 0 of the colours and of the plane mask counts. Differing colours pass
    // the plane on as it is or inverted, while equal ones make the source a constant, whatever the
    // plane holds.
    const Case cases[] = {
        {"foreground 1, background 0", GXcopy, 1, 0, 1},
        {"foreground 0, background 1: the inverted plane", GXcopy, 0, 1, 1},
        {"both 1 under copy: every bit set", GXcopy, 1, 1, 1},
        {"both 0 under copy: every bit clear", GXcopy, 0, 0, 1},
        {"xor", GXxor, 1, 0, 1},
        {"or reverse, inverted", GXorReverse, 0, 1, 1},
        {"plane mask bit 0 clear changes nothing", GXcopy, 1, 0, 0xFE},
    };
    for (const Case& c : cases)
        for (int dx : {0, 3, 31, 33}) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(dx));
            TestPixmap bitmap(s.screen, 110, 5, 1);
            BitModel before(110, 5);
            for (auto& v : before.px) v = rng() & 1;
            bitmap.LoadBits(before);
            Gc g(s.screen, 1);
            g.Change(GCFunction | GCPlaneMask | GCForeground | GCBackground,
                     {static_cast<XID>(c.alu), c.planeMask, c.fg, c.bg});
            g.Validate(bitmap.drawable());
            // Read after validation and right before the call, so the comparison below covers only
            // what the copy itself does to the GC.
            const CARD8 alu = g.gc->alu;
            // The source, columns 2 to 68 and rows 1 to 4, lies inside the 70 x 5 pixmap, and the
            // furthest target ends at column 100 of 110. Row 0 of the bitmap must stay untouched.
            miRegionDestroy(cfbCopyPlane(source.drawable(), bitmap.drawable(), g.gc, 2, 1, 67, 4, dx, 1, 0x08));
            EXPECT_EQ(g.gc->alu, alu) << "the depth-1 GC's function is put back";
            BitModel want = before;
            // With bit 0 of the plane mask clear, as in 0xFE, the expected bitmap stays equal to
            // the old one.
            if (c.planeMask & 1)
                for (int y = 0; y < 4; ++y)
                    for (int x = 0; x < 67; ++x) {
                        // The plane bit picks a colour bit, which then goes through the function.
                        // For the GXorReverse case, with foreground 0 and background 1, a set
                        // plane bit gives 0 OR NOT old, the old bit inverted, and a clear one
                        // gives 1.
                        const bool plane = src.Get(2 + x, 1 + y) & 0x08;
                        const int v = plane ? (c.fg & 1) : (c.bg & 1);
                        want.Set(dx + x, 1 + y, pixelmodel::RopBit(c.alu, v, before.Get(dx + x, 1 + y)));
                    }
            const BitModel got = bitmap.Bits();
            EXPECT_EQ(got, want) << got.FirstDifference(want);
        }
}

TEST_F(CfbCopyPlane, ASecondClipBoxChangesOnlyItsOwnPixel) {
    TestPixmap bitmap(s.screen, 128, 48, 1);
    BitModel bits(128, 48);
    for (auto& v : bits.px) v = rng() & 1;
    bitmap.LoadBits(bits);
    const PixelModel before = PixelModel::Random(s.width, s.height, rng);
    for (int alu : {GXcopy, GXxor}) {
        PixelModel results[2];
        for (int k = 0; k < 2; ++k) {
            // The screen is loaded anew for each run, since xor depends on what is already there.
            s.Load(before);
            Gc g(s.screen);
            g.Change(GCFunction | GCForeground | GCBackground, {static_cast<XID>(alu), 0x12, 0x34});
            std::vector<xRectangle> rects = {{7, 3, 61, 29}};
            if (k == 1) rects.push_back({127, 47, 1, 1});
            g.SetClipRects(rects);
            g.Validate(root.drawable());
            miRegionDestroy(g.gc->ops->CopyPlane(bitmap.drawable(), root.drawable(), g.gc, 0, 0, 128, 48, 0, 0, 1));
            results[k] = s.Model();
        }
        // The copy goes from 0, 0 to 0, 0 of a root at the origin, so bit 127, 47 colours the
        // pixel of the same coordinates, the one inside the second clip box.
        EXPECT_EQ(results[1].Get(127, 47), Rop(alu, bits.Get(127, 47) ? 0x12 : 0x34, before.Get(127, 47)));
        // Done only after the far pixel has been checked, so that the comparison of whole images
        // covers the remaining pixels.
        results[1].Set(127, 47, results[0].Get(127, 47));
        EXPECT_EQ(results[1], results[0]) << results[1].FirstDifference(results[0]);
    }
}

TEST_F(CfbCopyPlane, TheTwinCopiesAsTheOriginal) {
    TestPixmap source(s.screen, 30, 9);
    source.Load(PixelModel::Random(30, 9, rng));
    PixelModel results[2];
    for (int k = 0; k < 2; ++k) {
        TestPixmap target(s.screen, 30, 9);
        target.Load(PixelModel(30, 9, 0x81));
        Gc g(s.screen);
        // Neither colour equals the target's initial 0x81, so a painted pixel differs from an
        // untouched one, and the last check catches two functions that both do nothing.
        g.Change(GCForeground | GCBackground, {0x0F, 0xF0});
        g.Validate(target.drawable());
        auto copy = k == 0 ? cfbCopyPlane : cfb32CopyPlane;
        miRegionDestroy(copy(source.drawable(), target.drawable(), g.gc, 1, 1, 28, 8, 0, 0, 0x40));
        results[k] = target.Model();
    }
    EXPECT_EQ(results[1], results[0]);
    EXPECT_NE(results[0], PixelModel(30, 9, 0x81));
}

TEST(CfbGatherPlane, TakesOneBitOfEachPixel) {
    std::mt19937 rng(3);
    unsigned char pixels[32];
    for (auto& p : pixels) p = static_cast<unsigned char>(rng());
    // Bit index 8 lies past the eight planes of a pixel and must gather zero. Counts run from 0,
    // which gives an empty result, to 32, which fills the word.
    for (int bit = 0; bit < 9; ++bit)
        for (int count = 0; count <= 32; ++count) {
            // Pixel k goes to bit k, lowest bit first, and bits from count upward stay 0. For bit
            // 3, the pixels 0x08, 0x00, 0x18 give binary 101, which is 5.
            std::uint32_t want = 0;
            for (int k = 0; k < count; ++k)
                if (bit < 8 && ((pixels[k] >> bit) & 1)) want |= std::uint32_t{1} << k;
            EXPECT_EQ(cfbGatherPlane(pixels, count, bit), want) << bit << " " << count;
        }
    // A mask with no bit among the low eight, such as 0x100 or 0, maps to index 8. The loop above
    // shows that cfbGatherPlane returns zero for that index, so the two functions fit together for
    // planes that do not exist.
    EXPECT_EQ(cfbPlaneIndex(0x80), 7);
    EXPECT_EQ(cfbPlaneIndex(0x100), 8);
    EXPECT_EQ(cfbPlaneIndex(0), 8);
}

}  // namespace
