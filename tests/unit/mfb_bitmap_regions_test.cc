// Bitmaps as regions: the result must be the canonical region of the set
// pixels, built here independently from the pixel runs of each row.
#include <gtest/gtest.h>

#include <random>

#include "mfb/bitmap_regions.h"
#include "mfb_fixture.h"

namespace {

using bitmodel::BitModel;
using mfbtest::MakePixmap;
using mfbtest::PixmapHolder;
using mfbtest::RegionHolder;
using mfbtest::TestScreen;

// The canonical region of the model's set pixels.
RegionHolder Canonical(const BitModel& m) {
    // Each maximal run of set pixels in a row becomes a rectangle one pixel high. Set pixels 3, 4
    // and 7 in row 2 give {3,2,2,1} and {7,2,1,1}. Joining equal rows into taller boxes is left to
    // miRectsToRegion.
    std::vector<xRectangle> runs;
    for (int y = 0; y < m.height; ++y)
        for (int x = 0; x < m.width;) {
            // The loop header has no increment: x moves by one over a clear pixel, or jumps to the
            // end of a run.
            if (!m.Get(x, y)) {
                ++x;
                continue;
            }
            int end = x;
            while (end < m.width && m.Get(end, y)) ++end;
            runs.push_back(xRectangle{static_cast<INT16>(x), static_cast<INT16>(y), static_cast<CARD16>(end - x), 1});
            x = end;
        }
    // A model with no set pixel passes zero rectangles and yields the empty region. The holder
    // takes ownership of the result.
    return RegionHolder(miRectsToRegion(static_cast<int>(runs.size()), runs.data(), CT_UNSORTED));
}

// A failed ASSERT here leaves only this helper, not the calling test. The null and count checks
// must come first, because the loop indexes both box arrays with one counter.
void ExpectSameRegion(RegionPtr got, RegionPtr want) {
    ASSERT_NE(got, nullptr);
    ASSERT_EQ(RegionNumRects(got), RegionNumRects(want));
    for (long i = 0; i < RegionNumRects(got); ++i) {
        const BoxRecord a = RegionRects(got)[i], b = RegionRects(want)[i];
        ASSERT_TRUE(a.x1 == b.x1 && a.y1 == b.y1 && a.x2 == b.x2 && a.y2 == b.y2) << "box " << i;
    }
    // Extents are compared only for non-empty regions; the all-zeros case below checks those of an
    // empty one.
    if (RegionNumRects(want) > 0) {
        EXPECT_EQ(got->extents.x1, want->extents.x1);
        EXPECT_EQ(got->extents.y1, want->extents.y1);
        EXPECT_EQ(got->extents.x2, want->extents.x2);
        EXPECT_EQ(got->extents.y2, want->extents.y2);
    }
    // Both sides are tested, so an empty region must have a non-null data pointer, just like one
    // with several boxes.
    EXPECT_EQ(got->data == nullptr, RegionNumRects(want) == 1);  // one box: single-rectangle form
}

// Widths up to 100 cover rows of one to four 32-bit words, with both full and partial last words.
TEST(MfbPixmapToRegion, RandomBitmapsGiveTheCanonicalRegion) {
    std::mt19937 rng(141);
    TestScreen screen(8, 8);
    for (int width = 1; width <= 100; ++width)
        for (int round = 0; round < 6; ++round) {
            const int height = 1 + static_cast<int>(rng() % 12);
            SCOPED_TRACE(testing::Message() << width << "x" << height << " round " << round);
            BitModel m(width, height);
            const unsigned density = round % 3;  // sparse, half, dense
            for (int y = 0; y < height; ++y) {
                if (y > 0 && rng() % 3 == 0) {  // repeated rows coalesce into one band
                    for (int x = 0; x < width; ++x) m.Set(x, y, m.Get(x, y - 1));
                    continue;
                }
                for (int x = 0; x < width; ++x)
                    m.Set(x, y, density == 0 ? rng() % 8 == 0 : density == 1 ? rng() % 2 == 0 : rng() % 8 != 0);
            }
            // This overwrites the random pixels. At width 100, row 0 has runs 0-31 and 64-95, row
            // 1 has 32-63 and 96-99, so no two neighbouring rows merge.
            if (round == 5)  // whole words of ones and zeros take the skipping path
                for (int y = 0; y < height; ++y)
                    for (int x = 0; x < width; ++x) m.Set(x, y, (x / 32 + y) % 2 == 0);
            // The padding is dirtied in the pixmap only, so m still describes the expected pixels.
            // At width 33 bits 1-31 of the second word are set; a multiple of 32 has no padding
            // word to touch.
            PixmapHolder pix = MakePixmap(screen.ptr(), m);
            // Padding bits beyond the width are garbage and must be ignored.
            for (int y = 0; y < height; ++y)
                if (width % 32)
                    static_cast<std::uint32_t*>(pix->data)[y * (pix->rowBytes / 4) + width / 32] |= ~0u << (width % 32);
            RegionHolder got(mfbPixmapToRegion(pix.get()));
            RegionHolder want = Canonical(m);
            ExpectSameRegion(got.get(), want.get());
        }
}

// Expected boxes are written out by hand here, independently of Canonical.
TEST(MfbPixmapToRegion, EmptyFullBandedAndLastPixelBitmaps) {
    TestScreen screen(8, 8);
    {
        SCOPED_TRACE("all zeros: empty with extents 0");
        PixmapHolder pix = MakePixmap(screen.ptr(), BitModel(37, 5));
        RegionHolder r(mfbPixmapToRegion(pix.get()));
        ASSERT_NE(r, nullptr);
        EXPECT_TRUE(RegionNil(r.get()));
        EXPECT_TRUE(r->extents.x1 == 0 && r->extents.y1 == 0 && r->extents.x2 == 0 && r->extents.y2 == 0);
    }
    {
        SCOPED_TRACE("40 x 10 ones: one box without block");
        BitModel m(40, 10);
        for (auto& v : m.px) v = 1;
        PixmapHolder pix = MakePixmap(screen.ptr(), m);
        RegionHolder r(mfbPixmapToRegion(pix.get()));
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->data, nullptr);
        EXPECT_TRUE(r->extents.x1 == 0 && r->extents.y1 == 0 && r->extents.x2 == 40 && r->extents.y2 == 10);
    }
    {
        // The boxes are (3,0)-(4,5) and (9,5)-(10,6); y2 is exclusive, so it equals the first
        // differing row.
        SCOPED_TRACE("rows 0-4 equal, row 5 different: first band ends at 5");
        BitModel m(20, 6);
        for (int y = 0; y < 5; ++y) m.Set(3, y, true);
        m.Set(9, 5, true);
        PixmapHolder pix = MakePixmap(screen.ptr(), m);
        RegionHolder r(mfbPixmapToRegion(pix.get()));
        ASSERT_EQ(RegionNumRects(r.get()), 2);
        EXPECT_EQ(RegionRects(r.get())[0].y2, 5);
    }
    {
        // Pixel 32 is bit 0 of the second word, the only bit there inside the width.
        SCOPED_TRACE("33 wide, last pixel alone");
        BitModel m(33, 3);
        m.Set(32, 1, true);
        PixmapHolder pix = MakePixmap(screen.ptr(), m);
        RegionHolder r(mfbPixmapToRegion(pix.get()));
        ASSERT_EQ(RegionNumRects(r.get()), 1);
        const BoxRecord b = RegionRects(r.get())[0];
        EXPECT_TRUE(b.x1 == 32 && b.y1 == 1 && b.x2 == 33 && b.y2 == 2);
    }
}

TEST(MfbPixmapToRegion, ShortMemoryGivesNone) {
    TestScreen screen(8, 8);
    // Neighbouring rows are shifted by one pixel, so nothing coalesces and many one-pixel boxes
    // need storage.
    BitModel m(64, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = y; x < 64; x += 3) m.Set(x, y, true);
    PixmapHolder pix = MakePixmap(screen.ptr(), m);
    // Armed after MakePixmap, so that the pixmap's own allocations are not counted.
    allocfault::FailNth(2);  // the region record succeeds, its first box block does not
    RegionPtr r = mfbPixmapToRegion(pix.get());
    allocfault::FailNth(0);
    // Without an injected failure r is a real region, and it must be freed before the skip
    // returns.
    if (allocfault::Injected() == 0) {
        miRegionDestroy(r);
        GTEST_SKIP() << "the library's allocator is linked in";
    }
    EXPECT_EQ(r, nullptr);
}

}  // namespace
