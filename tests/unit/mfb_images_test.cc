// Images in and out of depth-1 drawables against the per-pixel model.
#include <gtest/gtest.h>

#include <random>

#include "mfb/copy_area.h"
#include "mfb/images.h"
#include "mfb_fixture.h"

namespace {

using bitmodel::BitModel;
using bitmodel::Rop;
using mfbtest::TestGC;
using mfbtest::TestPixmap;
using mfbtest::TestScreen;
using mfbtest::TestWindow;

// Image rows of width + leftPad pixels padded to 32 bits.
std::vector<std::uint32_t> RandomImage(int width, int height, int leftPad, std::mt19937& rng) {
    // The padding counts towards the row length: width 30 with a left pad of 7 needs 37 bits and
    // so (30 + 7 + 31) / 32 = 2 words.
    std::vector<std::uint32_t> v(static_cast<std::size_t>((width + leftPad + 31) / 32) * height);
    bitmodel::Randomize(v.data(), v.size(), rng);
    return v;
}
// Must use the same row length as RandomImage. Pixel x lies leftPad bits into the row, low bit
// first: with a pad of 31, pixel 1 is at position 32, which is bit 0 of the second word.
bool ImageBit(const std::vector<std::uint32_t>& image, int width, int leftPad, int x, int y) {
    const int stride = (width + leftPad + 31) / 32;
    const int p = x + leftPad;
    return (image[static_cast<std::size_t>(y) * stride + (p >> 5)] >> (p & 31)) & 1;
}

// Runs each format through pads and widths that keep a row within one word, fill it or spill into
// the next, and compares the result with a model painted one pixel at a time.
TEST(MfbPutImage, FormatsPaintAsTheirCopiesSay) {
    struct Case {
        const char* name;
        int format;
        CARD32 fg, bg;
        int alu;
    };
    const Case cases[] = {
        {"ZPixmap copies", ZPixmap, 1, 0, GXcopy},
        {"XYPixmap under xor", XYPixmap, 0, 0, GXxor},
        {"XYBitmap fg 1 bg 0", XYBitmap, 1, 0, GXcopy},
        {"XYBitmap fg 0 bg 1 writes inverted bits", XYBitmap, 0, 1, GXcopy},
        {"XYBitmap fg 1 bg 1 sets", XYBitmap, 1, 1, GXcopy},
        {"XYBitmap fg 0 bg 1 under or", XYBitmap, 0, 1, GXor},
    };
    std::mt19937 rng(131);
    TestScreen screen(8, 8);
    for (const Case& c : cases)
        for (int leftPad : {0, 1, 7, 31})
            for (int width : {1, 30, 33, 70}) {
                SCOPED_TRACE(testing::Message() << c.name << " leftPad " << leftPad << " width " << width);
                TestPixmap pix(100, 20, 0, screen.ptr());
                bitmodel::Randomize(pix.buf.words, pix.buf.total, rng);
                BitModel want = pix.Model();
                TestGC gc(screen.ptr());
                gc.SetClipBox(0, 0, 100, 20);
                gc.ops.CopyArea = mfbCopyArea;
                gc.ops.CopyPlane = mfbCopyPlane;
                gc.gc.foreground = c.fg;
                gc.gc.background = c.bg;
                gc.gc.alu = static_cast<CARD8>(c.alu);
                // Rows 6 to 14 lie inside the pixmap, and only the width of 70 leaves it, since 35
                // + 70 = 105 passes the right edge at 100.
                const int height = 9, x = 35, y = 6;  // partly outside: clipped
                std::vector<std::uint32_t> image = RandomImage(width, height, leftPad, rng);
                for (int r = 0; r < height; ++r)
                    for (int k = 0; k < width; ++k) {
                        if (!want.Inside(x + k, y + r)) continue;
                        bool s = ImageBit(image, width, leftPad, k, r);
                        // In a bitmap the image bit only selects the foreground or the background.
                        // In the other two formats the bit is itself the source and the colours
                        // play no part.
                        if (c.format == XYBitmap) s = s ? (c.fg & 1) : (c.bg & 1);
                        want.Set(x + k, y + r, Rop(c.alu, s, want.Get(x + k, y + r)));
                    }
                mfbPutImage(pix.drawable(), gc.ptr(), 1, x, y, width, height, leftPad, c.format,
                            reinterpret_cast<char*>(image.data()));
                EXPECT_EQ(pix.Model(), want) << pix.Model().FirstDifference(want);
                // The call must leave this flag at 1, so that later operations on the same GC
                // handle exposures as usual.
                EXPECT_EQ(gc.priv.mi.exposeHandling, 1u);
            }
}

// An image wider than any drawable lands with its visible part only.
TEST(MfbPutImage, ImageWiderThanThe16BitRangeDrawsItsVisiblePart) {
    std::mt19937 rng(132);
    TestScreen screen(8, 8);
    TestPixmap pix(2000, 2, 0, screen.ptr());
    // Cleared first, so the columns to the right of the image can be expected to read 0.
    std::memset(pix.buf.words, 0, pix.buf.total * 4);
    TestGC gc(screen.ptr());
    gc.SetClipBox(0, 0, 2000, 2);
    gc.ops.CopyArea = mfbCopyArea;
    gc.ops.CopyPlane = mfbCopyPlane;
    // The width exceeds the signed 16-bit maximum of 32767. The image ends at -39000 + 40000 =
    // 1000, so columns 0 to 999 show its last 1000 pixels; column 0 shows pixel 39000, stored at
    // bit 39005 because of the pad.
    const int width = 40000, leftPad = 5, x = -39000;
    std::vector<std::uint32_t> image = RandomImage(width, 2, leftPad, rng);
    mfbPutImage(pix.drawable(), gc.ptr(), 1, x, 0, width, 2, leftPad, ZPixmap, reinterpret_cast<char*>(image.data()));
    const BitModel got = pix.Model();
    for (int r = 0; r < 2; ++r)
        for (int px = 0; px < 2000; ++px)
            ASSERT_EQ(got.Get(px, r), px < 1000 && ImageBit(image, width, leftPad, px - x, r)) << px << "," << r;
}

TEST(MfbPutImage, PlaneBitClearOrEmptyDrawsNothing) {
    TestScreen screen(8, 8);
    TestPixmap pix(64, 4, 0, screen.ptr());
    TestGC gc(screen.ptr());
    gc.SetClipBox(0, 0, 64, 4);
    gc.ops.CopyArea = mfbCopyArea;
    gc.ops.CopyPlane = mfbCopyPlane;
    // All ones, so that any bit painted by mistake shows up. The 8 words are 4 rows of 64 pixels.
    std::vector<std::uint32_t> image(8, ~0u);
    // Mask 2 lacks bit 0, the only plane of a depth-1 drawable.
    gc.gc.planeMask = 2;
    mfbPutImage(pix.drawable(), gc.ptr(), 1, 0, 0, 64, 4, 0, ZPixmap, reinterpret_cast<char*>(image.data()));
    // The plane is enabled again, so the next two calls can draw nothing only because the width or
    // the height is 0.
    gc.gc.planeMask = 1;
    mfbPutImage(pix.drawable(), gc.ptr(), 1, 0, 0, 0, 4, 0, ZPixmap, reinterpret_cast<char*>(image.data()));
    mfbPutImage(pix.drawable(), gc.ptr(), 1, 0, 0, 64, 0, 0, ZPixmap, reinterpret_cast<char*>(image.data()));
    EXPECT_EQ(pix.Model(), BitModel(64, 4));
}

TEST(MfbGetImage, RectanglesMatchModelOnPixmapsAndWindows) {
    std::mt19937 rng(133);
    for (bool onWindow : {false, true}) {
        TestScreen screen(180, 60);
        TestPixmap pix(150, 40, 0, screen.ptr());
        TestWindow window(screen, 17, 9, 150, 40);
        // A window has no storage of its own here, so its pixels are randomised and modelled in
        // the screen's buffer.
        TestPixmap& bits = onWindow ? screen.fb() : pix;
        bitmodel::Randomize(bits.buf.words, bits.buf.total, rng);
        const BitModel model = bits.Model();
        DrawablePtr drawable = onWindow ? window.drawable() : pix.drawable();
        for (int i = 0; i < 200; ++i) {
            const int w = 1 + static_cast<int>(rng() % 100), h = 1 + static_cast<int>(rng() % 30);
            // x runs from -5 to 154 and y from -3 to 41 on a 150 by 40 drawable, so rectangles may
            // start or end beyond any edge.
            const int x = static_cast<int>(rng() % 160) - 5, y = static_cast<int>(rng() % 45) - 3;
            SCOPED_TRACE(testing::Message()
                         << (onWindow ? "window" : "pixmap") << " " << x << "," << y << " " << w << "x" << h);
            const int stride = (w + 31) / 32;
            // The extra word at the end is a guard: it must keep its value, or the call wrote past
            // the last padded row.
            std::vector<std::uint32_t> out(static_cast<std::size_t>(stride) * h + 1, 0xA5A5A5A5u);
            mfbGetImage(drawable, x, y, w, h, ZPixmap, ~0u, reinterpret_cast<char*>(out.data()));
            ASSERT_EQ(out.back(), 0xA5A5A5A5u);
            for (int r = 0; r < h; ++r)
                for (int k = 0; k < w; ++k) {
                    // Drawable coordinates become buffer coordinates. For the window at (17, 9), x
                    // = -5 is screen column 12, where the screen's own bit is expected; only
                    // positions outside the buffer must read 0.
                    const int ax = x + k + drawable->x, ay = y + r + drawable->y;
                    const bool want = model.Inside(ax, ay) && model.Get(ax, ay);
                    ASSERT_EQ((out[static_cast<std::size_t>(r) * stride + (k >> 5)] >> (k & 31)) & 1, want)
                        << "pixel " << k << "," << r;
                }
        }
    }
}

TEST(MfbGetImage, PlaneMaskWithoutPlane1GivesZerosOfThePaddedSize) {
    TestScreen screen(8, 8);
    TestPixmap pix(64, 8, 0, screen.ptr());
    // The source is all ones, so zeros in the output can come only from the mask, which lacks the
    // lowest plane. The output starts as 0xEE, so bytes left unwritten would show too.
    std::memset(pix.buf.words, 0xFF, pix.buf.total * 4);
    std::vector<unsigned char> out(8 * 5 + 1, 0xEE);  // width 40: 8 bytes a row, 5 rows
    mfbGetImage(pix.drawable(), 0, 0, 40, 5, ZPixmap, 2, reinterpret_cast<char*>(out.data()));
    for (int i = 0; i < 40; ++i) ASSERT_EQ(out[i], 0) << "byte " << i;
    // The byte after the 5 rows of 8 bytes must survive, which shows that clearing stops at the
    // padded size.
    EXPECT_EQ(out[40], 0xEE);
}

}  // namespace
