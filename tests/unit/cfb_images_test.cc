// Images: PutImage of ZPixmap, XYPixmap and XYBitmap images and GetImage in
// ZPixmap and XYPixmap, each judged by the bytes against the pixel model:
// every alignment and a range of widths up to the whole screen, the pad
// bytes of every row, plane masks, a window under a sibling, left pads,
// two-box clips and rectangles that leave the pixel memory.
#include <gtest/gtest.h>

#include "cfb_fixture.h"

#include <string>

#include "cfb/images.h"

namespace {

using namespace cfbtest;
using pixelmodel::Rop;

// A ZPixmap image of a model: rows padded to 32 bits, the pad bytes set
// to a marker.
std::vector<unsigned char> ZImage(const PixelModel& m, int leftPad = 0) {
    // Adding 3 and dividing rounds the row up to whole words: 5 pixels take 8 bytes, the last 3 of
    // them padding. The left pad counts in whole pixels, so it shifts the data by that many bytes.
    const size_t row = (m.width + leftPad + 3) / 4 * 4;
    std::vector<unsigned char> data(row * m.height, 0xEE);
    for (int y = 0; y < m.height; ++y)
        for (int x = 0; x < m.width; ++x) data[y * row + leftPad + x] = m.Get(x, y);
    return data;
}

// A bitmap image (rows of 32-bit words, bit 0 leftmost) of the bits.
std::vector<unsigned char> BitmapImage(const BitModel& m, int leftPad = 0) {
    // The left pad counts in bits here. With width 50 and left pad 31 a row takes (50 + 31 + 31) /
    // 32 = 3 words; pixel 0 is bit 31 of the first word and pixel 1 is bit 0 of the second.
    const size_t words = (m.width + leftPad + 31) / 32;
    std::vector<std::uint32_t> data(words * m.height, 0);
    for (int y = 0; y < m.height; ++y)
        for (int x = 0; x < m.width; ++x)
            if (m.Get(x, y)) data[y * words + (leftPad + x) / 32] |= std::uint32_t{1} << ((leftPad + x) % 32);
    std::vector<unsigned char> bytes(data.size() * 4);
    std::memcpy(bytes.data(), data.data(), bytes.size());
    return bytes;
}

// GetImage into a buffer pre-filled with a marker, so pad bytes that are
// not written show up.
std::vector<unsigned char> GetImage(DrawablePtr d, int x, int y, int w, int h, unsigned format, CARD32 planeMask) {
    // For width 37 a row is 8 bytes as XYPixmap and 40 as ZPixmap. The buffer has room for one
    // plane, and an XYPixmap reply holds one bitmap for each plane of the mask, so callers that
    // use that format must pass a mask with a single bit.
    const size_t row = format == XYPixmap ? (w + 31) / 32 * 4 : (w + 3) / 4 * 4;
    std::vector<unsigned char> out(row * h, 0xCC);
    d->screen->GetImage(d, x, y, w, h, format, planeMask, reinterpret_cast<char*>(out.data()));
    return out;
}

class CfbImage : public testing::Test {
protected:
    EightBitScreen s{128, 48};
    TestWindow root{s.screen, 0, 0, 128, 48};
    std::mt19937 rng{555};
};

TEST_F(CfbImage, PutThenGetGivesTheBytesBackWithZeroPads) {
    TestWindow window(s.screen, 5, 3, 100, 40, root.ptr());
    // The window starts at x 5, so the four offsets put the image at screen columns 5 to 8, one
    // for each alignment within a word. The widths cover rows shorter than a word, rows with each
    // possible number of pad bytes, and longer runs.
    for (int w : {1, 2, 3, 4, 5, 6, 7, 8, 9, 33, 64})
        for (int x = 0; x < 4; ++x) {
            SCOPED_TRACE("x " + std::to_string(x) + " width " + std::to_string(w));
            const int h = 3;
            const PixelModel image = PixelModel::Random(w, h, rng);
            std::vector<unsigned char> data = ZImage(image);
            Gc g(s.screen);
            g.Validate(window.drawable());
            g.gc->ops->PutImage(window.drawable(), g.gc, 8, x, 2, w, h, 0, ZPixmap,
                                reinterpret_cast<char*>(data.data()));
            const std::vector<unsigned char> got = GetImage(window.drawable(), x, 2, w, h, ZPixmap, 0xFF);
            const size_t row = (w + 3) / 4 * 4;
            for (int y = 0; y < h; ++y) {
                for (int k = 0; k < w; ++k) ASSERT_EQ(got[y * row + k], image.Get(k, y)) << k << "," << y;
                // The buffer held 0xCC before the call, so a zero here proves that GetImage wrote
                // the pad byte.
                for (size_t k = w; k < row; ++k) ASSERT_EQ(got[y * row + k], 0) << "pad byte " << k;
            }
        }
}

TEST(CfbImageScreen, TheWholeScreenRoundTrips) {
    EightBitScreen s(1280, 1024);
    TestWindow root(s.screen, 0, 0, 1280, 1024);
    std::mt19937 rng(8);
    const PixelModel image = PixelModel::Random(1280, 1024, rng);
    std::vector<unsigned char> data = ZImage(image);
    Gc g(s.screen);
    g.Validate(root.drawable());
    g.gc->ops->PutImage(root.drawable(), g.gc, 8, 0, 0, 1280, 1024, 0, ZPixmap, reinterpret_cast<char*>(data.data()));
    EXPECT_EQ(s.Model(), image);
    // A width of 1280 is a multiple of 4, so the rows have no pad bytes and the whole buffers can
    // be compared. With padding they would differ, 0xEE in the source against 0 in the result.
    EXPECT_EQ(GetImage(root.drawable(), 0, 0, 1280, 1024, ZPixmap, ~0u), data);
}

TEST_F(CfbImage, GetImagePlaneMasks) {
    TestWindow window(s.screen, 6, 2, 80, 30, root.ptr());
    const PixelModel screen = PixelModel::Random(s.width, s.height, rng);
    s.Load(screen);
    const int x = 3, y = 4, w = 37, h = 5;
    EXPECT_EQ(GetImage(window.drawable(), x, y, w, h, ZPixmap, 0xFF),
              GetImage(window.drawable(), x, y, w, h, ZPixmap, 0xFFFFFFFF));
    const std::vector<unsigned char> low = GetImage(window.drawable(), x, y, w, h, ZPixmap, 0x0F);
    const size_t row = (w + 3) / 4 * 4;
    // Coordinates passed to GetImage are relative to the window at (6, 2), so column k of row r is
    // screen pixel (9 + k, 6 + r). Each 40-byte row has 37 pixels, and its last 3 bytes must be
    // zero.
    for (int r = 0; r < h; ++r)
        for (size_t k = 0; k < row; ++k)
            ASSERT_EQ(low[r * row + k], k < static_cast<size_t>(w) ? screen.Get(6 + x + k, 2 + y + r) & 0x0F : 0)
                << k << "," << r;
    for (CARD32 plane : {0x80u, 0x01u, 0x10u}) {
        SCOPED_TRACE("plane " + std::to_string(plane));
        const std::vector<unsigned char> bits = GetImage(window.drawable(), x, y, w, h, XYPixmap, plane);
        const size_t words = (w + 31) / 32;
        for (int r = 0; r < h; ++r)
            for (size_t k = 0; k < words * 32; ++k) {
                std::uint32_t word;
                // The bytes are copied into a word because a byte vector may not be read through a
                // pointer to a 32-bit type. Bits 37 to 63 of each row are padding and must be
                // zero, which is why k runs past the width.
                std::memcpy(&word, &bits[(r * words + k / 32) * 4], 4);
                const bool bit = (word >> (k % 32)) & 1;
                ASSERT_EQ(bit, k < static_cast<size_t>(w) && (screen.Get(6 + x + k, 2 + y + r) & plane) != 0)
                    << k << "," << r;
            }
    }
}

TEST_F(CfbImage, AWindowUnderASiblingReadsTheSiblingsPixels) {
    TestWindow lower(s.screen, 10, 10, 40, 20, root.ptr());
    lower.SetClip({Box(10, 10, 30, 30)});  // the sibling covers x 30 .. 50
    const PixelModel screen = PixelModel::Random(s.width, s.height, rng);
    s.Load(screen);
    // The clip stops at x 30, yet the request covers the full 40 columns. The right half must hold
    // what is on the screen there, neither zero nor the marker.
    const std::vector<unsigned char> got = GetImage(lower.drawable(), 0, 0, 40, 20, ZPixmap, 0xFF);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x) ASSERT_EQ(got[y * 40 + x], screen.Get(10 + x, 10 + y));
}

TEST_F(CfbImage, RectanglesOutsideThePixelMemoryReadAsZero) {
    TestPixmap pixmap(s.screen, 20, 10);
    const PixelModel m = PixelModel::Random(20, 10, rng);
    pixmap.Load(m);
    const std::vector<unsigned char> got = GetImage(pixmap.drawable(), 15, 7, 8, 5, ZPixmap, 0xFF);
    // The request spans columns 15 to 22 and rows 7 to 11 of a 20 x 10 pixmap, so 5 columns and 3
    // rows lie inside. The bounds test comes first, so the model is never asked for a pixel it
    // does not have.
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 8; ++x)
            ASSERT_EQ(got[y * 8 + x], (15 + x < 20 && 7 + y < 10) ? m.Get(15 + x, 7 + y) : 0) << x << "," << y;
}

TEST_F(CfbImage, XYPixmapDrawsOnlyThePlanesOfTheMask) {
    TestWindow window(s.screen, 7, 5, 64, 20, root.ptr());
    const int w = 45, h = 6, leftPad = 3;
    // Eight planes of random bits, the most significant first.
    std::vector<BitModel> planes;
    std::vector<unsigned char> data;
    // Each plane is a complete bitmap of 6 rows of 8 bytes, since 45 + 3 bits need two words, and
    // the planes follow each other without a gap. planes[0] therefore holds bit 7 of every pixel
    // and planes[7] holds bit 0.
    for (int p = 0; p < 8; ++p) {
        BitModel b(w, h);
        for (auto& v : b.px) v = rng() & 1;
        const std::vector<unsigned char> bytes = BitmapImage(b, leftPad);
        data.insert(data.end(), bytes.begin(), bytes.end());
        planes.push_back(b);
    }
    const PixelModel before = PixelModel::Random(s.width, s.height, rng);
    s.Load(before);
    Gc g(s.screen);
    g.Change(GCPlaneMask | GCForeground | GCBackground, {0x81, 0x5A, 0xA5});
    g.Validate(window.drawable());
    // Exactly the image's bytes: anything read beyond them is an overrun.
    std::vector<unsigned char> exact(data);
    g.gc->ops->PutImage(window.drawable(), g.gc, 8, 2, 1, w, h, leftPad, XYPixmap,
                        reinterpret_cast<char*>(exact.data()));
    // Drawing plane by plane must not leave its mark on the GC: the client's three values have to
    // read back as they were set.
    EXPECT_EQ(g.gc->planeMask, 0x81u);
    EXPECT_EQ(g.gc->foreground, 0x5Au);
    EXPECT_EQ(g.gc->background, 0xA5u);
    PixelModel want = before;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t v = before.Get(9 + x, 6 + y);
            // Mask 0x81 opens bits 7 and 0, so 0x7E keeps the other six. A pixel of 0x3C with both
            // image bits set becomes 0x3C | 0x80 | 0x01 = 0xBD.
            v = static_cast<std::uint8_t>((v & 0x7E) | (planes[0].Get(x, y) << 7) | planes[7].Get(x, y));
            want.Set(9 + x, 6 + y, v);
        }
    const PixelModel got = s.Model();
    EXPECT_EQ(got, want) << got.FirstDifference(want);
}

TEST_F(CfbImage, XYBitmapsPaintForegroundAndBackground) {
    TestWindow window(s.screen, 4, 4, 100, 30, root.ptr());
    for (int alu : {GXcopy, GXxor})
        for (int leftPad : {0, 5, 31}) {
            SCOPED_TRACE("alu " + std::to_string(alu) + " left pad " + std::to_string(leftPad));
            const int w = 50, h = 4;
            BitModel b(w, h);
            for (auto& v : b.px) v = rng() & 1;
            std::vector<unsigned char> data = BitmapImage(b, leftPad);
            const PixelModel before = PixelModel::Random(s.width, s.height, rng);
            s.Load(before);
            Gc g(s.screen);
            g.Change(GCFunction | GCForeground | GCBackground, {static_cast<XID>(alu), 0x12, 0x34});
            g.Validate(window.drawable());
            g.gc->ops->PutImage(window.drawable(), g.gc, 1, 3, 2, w, h, leftPad, XYBitmap,
                                reinterpret_cast<char*>(data.data()));
            // The image lands at screen (4 + 3, 4 + 2) = (7, 6). Clear bits are painted too, in
            // the background: under xor a pixel of 0xFF becomes 0xED where the bit is set and 0xCB
            // where it is clear.
            PixelModel want = before;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    want.Set(7 + x, 6 + y, Rop(alu, b.Get(x, y) ? 0x12 : 0x34, before.Get(7 + x, 6 + y)));
            const PixelModel got = s.Model();
            EXPECT_EQ(got, want) << got.FirstDifference(want);
            EXPECT_EQ(g.priv()->mi.exposeHandling, 1u) << "exposure handling is on again";
        }
}

TEST_F(CfbImage, EmptyImagesChangeNothing) {
    const PixelModel before = PixelModel::Random(s.width, s.height, rng);
    s.Load(before);
    Gc g(s.screen);
    g.Validate(root.drawable());
    unsigned char data[64] = {};
    for (int format : {XYBitmap, XYPixmap, ZPixmap}) {
        // The depth has to suit the format even for an empty image, so that the size alone is
        // tested and the depth check of the next test stays out of play.
        const int depth = format == XYBitmap ? 1 : 8;
        g.gc->ops->PutImage(root.drawable(), g.gc, depth, 1, 1, 0, 4, 0, format, reinterpret_cast<char*>(data));
        g.gc->ops->PutImage(root.drawable(), g.gc, depth, 1, 1, 4, 0, 0, format, reinterpret_cast<char*>(data));
    }
    EXPECT_EQ(s.Model(), before);
}

TEST_F(CfbImage, ImagesOfAnotherDepthThanTheGCsAreRefused) {
    const PixelModel before = PixelModel::Random(s.width, s.height, rng);
    s.Load(before);
    Gc g(s.screen);
    g.Validate(root.drawable());
    std::vector<unsigned char> data(16 * 4, 0xFF);
    for (int format : {ZPixmap, XYBitmap}) {
        const int depth = format == ZPixmap ? 1 : 8;
        // In a debug build the call runs in a child process that must die with this text, and
        // nothing it draws reaches the parent's pixels. With NDEBUG it runs in this process and
        // must return, and then the final comparison of the screen shows that the image was
        // refused.
        EXPECT_DEBUG_DEATH(g.gc->ops->PutImage(root.drawable(), g.gc, depth, 0, 0, 16, 4, 0, format,
                                               reinterpret_cast<char*>(data.data())),
                           "depthMatches");
    }
    EXPECT_EQ(s.Model(), before);
}

TEST_F(CfbImage, ASecondClipBoxChangesOnlyItsOwnPixel) {
    const PixelModel image = PixelModel::Random(128, 48, rng);
    std::vector<unsigned char> z = ZImage(image);
    BitModel b(128, 48);
    for (auto& v : b.px) v = rng() & 1;
    std::vector<unsigned char> bitmap = BitmapImage(b);
    const PixelModel before = PixelModel::Random(s.width, s.height, rng);
    for (int format : {ZPixmap, XYBitmap}) {
        PixelModel results[2];
        for (int k = 0; k < 2; ++k) {
            s.Load(before);
            Gc g(s.screen);
            // Under xor a pixel drawn twice returns to its old value, so an overlap between the
            // passes for two boxes would show up in the comparison.
            g.Change(GCFunction | GCForeground | GCBackground, {GXxor, 0x12, 0x34});
            std::vector<xRectangle> rects = {{3, 2, 70, 30}};
            if (k == 1) rects.push_back({127, 47, 1, 1});
            g.SetClipRects(rects);
            g.Validate(root.drawable());
            std::vector<unsigned char>& data = format == ZPixmap ? z : bitmap;
            g.gc->ops->PutImage(root.drawable(), g.gc, format == ZPixmap ? 8 : 1, 0, 0, 128, 48, 0, format,
                                reinterpret_cast<char*>(data.data()));
            results[k] = s.Model();
        }
        const std::uint8_t source = format == ZPixmap ? image.Get(127, 47) : (b.Get(127, 47) ? 0x12 : 0x34);
        EXPECT_EQ(results[1].Get(127, 47), Rop(GXxor, source, before.Get(127, 47)));
        // The extra box is the last pixel of the screen and has just been checked by itself.
        // Giving it the one-box value leaves two pictures that must agree everywhere, inside the
        // shared box as well as outside it.
        results[1].Set(127, 47, results[0].Get(127, 47));
        EXPECT_EQ(results[1], results[0]) << results[1].FirstDifference(results[0]);
    }
}

}  // namespace
