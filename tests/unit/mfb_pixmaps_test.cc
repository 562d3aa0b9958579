// Depth-1 pixmaps and the pattern padding and rotation procedures.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "mfb/pixmaps.h"
#include "mfb_fixture.h"

namespace {

using bitmodel::BitModel;
using bitmodel::PatternIndex;
using mfbtest::MakePixmap;
using mfbtest::ModelOf;
using mfbtest::PixmapHolder;
using mfbtest::TestScreen;

TEST(MfbCreatePixmap, RefusesWhatCannotBeADepth1Pixmap) {
    struct Case {
        const char* name;
        int width, height, depth;
        bool made;
    };
    // Box corners are signed 16-bit values, so 32767 is the largest side that fits and 32768 is
    // refused. A size of zero is allowed and still gives a pixmap.
    const Case cases[] = {
        {"depth 8", 8, 8, 8, false},
        {"width beyond 16-bit boxes", 32768, 1, 1, false},
        {"height beyond 16-bit boxes", 1, 32768, 1, false},
        {"negative width", -1, 4, 1, false},
        {"largest side", 32767, 2, 1, true},
        {"empty", 0, 0, 1, true},
        {"one pixel", 1, 1, 1, true},
    };
    TestScreen screen(8, 8);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PixmapHolder p(mfbCreatePixmap(screen.ptr(), c.width, c.height, c.depth));
        ASSERT_EQ(p != nullptr, c.made);
        // Refused cases end here, as there is no header to look at.
        if (!p) continue;
        EXPECT_EQ(p->header.kind, DRAWABLE_PIXMAP);
        EXPECT_EQ(p->header.depth, 1);
        EXPECT_EQ(p->header.bitsPerPixel, 1);
        EXPECT_EQ(p->header.width, c.width);
        EXPECT_EQ(p->header.height, c.height);
        EXPECT_EQ(p->header.screen, screen.ptr());
        // Rows are padded to whole 32-bit words: width 1 takes 4 bytes, 32767 takes 4096 and 0
        // takes none.
        EXPECT_EQ(p->rowBytes, ((c.width + 31) >> 5) << 2);
        EXPECT_EQ(p->refCount, 1);
        // The pixels directly follow the header, so both belong to one block of memory.
        EXPECT_EQ(p->data, static_cast<void*>(p.get() + 1));
        if (c.width > 0 && c.height > 0)  // the last byte of the pixels is writable
            static_cast<unsigned char*>(p->data)[static_cast<std::size_t>(p->rowBytes) * c.height - 1] = 0xFF;
    }
}

// The number given is the global counter after it has been raised, so the test sets the counter
// first. From 0x10000000 the next number is 1, not 0x10000001.
TEST(MfbCreatePixmap, SerialNumbersAreFreshAndWrapToOne) {
    TestScreen screen(8, 8);
    globalSerialNumber = 41;
    PixmapHolder a(mfbCreatePixmap(screen.ptr(), 4, 4, 1));
    PixmapHolder b(mfbCreatePixmap(screen.ptr(), 4, 4, 1));
    EXPECT_EQ(a->header.serialNumber, 42u);
    EXPECT_EQ(b->header.serialNumber, 43u);
    globalSerialNumber = 0x10000000;
    PixmapHolder c(mfbCreatePixmap(screen.ptr(), 4, 4, 1));
    EXPECT_EQ(c->header.serialNumber, 1u);
}

TEST(MfbCreatePixmap, AllocationFailureGivesNone) {
    TestScreen screen(8, 8);
    // The next allocation is made to fail, and the fault is switched off straight after the call
    // so that the test framework's own allocations are not hit.
    allocfault::FailNth(1);
    PixmapPtr p = mfbCreatePixmap(screen.ptr(), 16, 16, 1);
    allocfault::FailNth(0);
    // A count of zero means the fault never reached the allocator in use, so the result would
    // prove nothing.
    if (allocfault::Injected() == 0) GTEST_SKIP() << "the library's allocator is linked in";
    EXPECT_EQ(p, nullptr);
}

// Uses a plain pointer instead of a holder because the two destroy calls give up both references
// themselves. After the second one p must not be read.
TEST(MfbDestroyPixmap, FreesOnlyAtTheLastReference) {
    TestScreen screen(8, 8);
    PixmapPtr p = mfbCreatePixmap(screen.ptr(), 8, 8, 1);
    ASSERT_NE(p, nullptr);
    p->refCount = 2;
    EXPECT_TRUE(mfbDestroyPixmap(p));
    EXPECT_EQ(p->refCount, 1);  // still alive: the sanitizer would object otherwise
    EXPECT_TRUE(mfbDestroyPixmap(p));
}

TEST(MfbCopyPixmap, CopiesSizeAndPixels) {
    std::mt19937 rng(81);
    TestScreen screen(8, 8);
    // At 45 pixels a row takes two words, so the copy has to cover more than the first word of
    // each row.
    const BitModel m = mfbtest::RandomModel(45, 7, rng);
    PixmapHolder source = MakePixmap(screen.ptr(), m);
    PixmapHolder copy(mfbCopyPixmap(source.get()));
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy.get(), source.get());
    EXPECT_EQ(ModelOf(copy.get()), m);
}

TEST(MfbPadPixmap, RepeatsNarrowPatternsToThirtyTwoPixels) {
    std::mt19937 rng(82);
    TestScreen screen(8, 8);
    {
        // Pixel 0 is the lowest bit of the word, so pixels 0 and 2 make the value 5, and eight
        // repeats of it give 0x55555555.
        BitModel m(4, 1);
        m.Set(0, 0, true);
        m.Set(2, 0, true);  // 1010
        PixmapHolder p = MakePixmap(screen.ptr(), m);
        static_cast<std::uint32_t*>(p->data)[0] |= 0xFFFFFFF0u;  // garbage beyond the width is dropped
        mfbPadPixmap(p.get());
        EXPECT_EQ(p->header.width, 32);
        EXPECT_EQ(static_cast<std::uint32_t*>(p->data)[0], 0x55555555u);
    }
    // Widths 1 to 16 divide 32 and are padded. 32 is already full, 3 and 24 do not divide it, and
    // 33 is wider than a word; these four must come back unchanged.
    for (int w : {1, 2, 4, 8, 16, 32, 3, 24, 33}) {
        SCOPED_TRACE(testing::Message() << "width " << w);
        const BitModel m = mfbtest::RandomModel(w, 3, rng);
        PixmapHolder p = MakePixmap(screen.ptr(), m);
        // Padding rewrites the pixmap in place and keeps its serial number, whichever way the
        // width falls.
        const CARD32 serial = p->header.serialNumber;
        mfbPadPixmap(p.get());
        EXPECT_EQ(p->header.serialNumber, serial);
        if (32 % w != 0 || w == 32) {
            EXPECT_EQ(p->header.width, w);
            EXPECT_EQ(ModelOf(p.get()), m);
            continue;
        }
        ASSERT_EQ(p->header.width, 32);
        const BitModel got = ModelOf(p.get());
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 32; ++x) ASSERT_EQ(got.Get(x, y), m.Get(x % w, y)) << x << "," << y;
    }
}

TEST(MfbRotatePixmap, XRotationIsModuloTheWidth) {
    std::mt19937 rng(83);
    TestScreen screen(8, 8);
    const BitModel m = mfbtest::RandomModel(32, 2, rng);
    struct Case {
        int by, sameAs;
    };
    // Each pair is equal modulo 32, for example -33 + 64 = 31. Comparing the two results shows the
    // wrap, and the model check below shows the direction.
    const Case cases[] = {{33, 1}, {-1, 31}, {0, 32}, {64, 0}, {-33, 31}, {5, 37}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "by " << c.by);
        // Rotation changes the pixmap itself, so each amount needs its own fresh copy.
        PixmapHolder a = MakePixmap(screen.ptr(), m), b = MakePixmap(screen.ptr(), m);
        mfbXRotatePixmap(a.get(), c.by);
        mfbXRotatePixmap(b.get(), c.sameAs);
        EXPECT_EQ(ModelOf(a.get()), ModelOf(b.get()));
        const BitModel got = ModelOf(a.get());
        // Pixel x comes from (x - by) modulo 32: rotating by -33 brings column 1 to column 0.
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 32; ++x) ASSERT_EQ(got.Get(x, y), m.Get(PatternIndex(x, c.by, 32), y));
    }
    mfbXRotatePixmap(nullptr, 3);  // ignored
}

TEST(MfbRotatePixmap, XRotationOfOddWidthIsLoggedAndRefused) {
    TestScreen screen(8, 8);
    std::mt19937 rng(84);
    // Width 24 is not a full 32-pixel word, which leads to the refusal: the pixels stay as they
    // were and one line is logged.
    const BitModel m = mfbtest::RandomModel(24, 2, rng);
    PixmapHolder p = MakePixmap(screen.ptr(), m);
    testing::internal::CaptureStderr();
    mfbXRotatePixmap(p.get(), 5);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(ModelOf(p.get()), m);
    EXPECT_EQ(log, "X internal error: trying to rotate odd-sized pixmap.\n");
}

TEST(MfbRotatePixmap, YRotationMovesRowsDownWithWrap) {
    std::mt19937 rng(85);
    TestScreen screen(8, 8);
    // Shifts from -7 to 7 go past every height tried here, so wrapping more than once is covered
    // in both directions. The width of 40 makes each row two words long.
    for (int h = 1; h <= 5; ++h)
        for (int dy = -7; dy <= 7; ++dy) {
            SCOPED_TRACE(testing::Message() << "height " << h << " by " << dy);
            const BitModel m = mfbtest::RandomModel(40, h, rng);
            PixmapHolder p = MakePixmap(screen.ptr(), m);
            mfbYRotatePixmap(p.get(), dy);
            const BitModel got = ModelOf(p.get());
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < 40; ++x) ASSERT_EQ(got.Get(x, y), m.Get(x, PatternIndex(y, dy, h)));
        }
    // Rotating 3 rows by -1 moves row 1 to row 0.
    BitModel three(8, 3);
    three.Set(0, 1, true);
    PixmapHolder p = MakePixmap(screen.ptr(), three);
    // Row 0 of the result comes from (0 + 1) modulo 3 = 1.
    mfbYRotatePixmap(p.get(), -1);
    EXPECT_TRUE(ModelOf(p.get()).Get(0, 0));
    mfbYRotatePixmap(nullptr, 1);  // ignored
}

// The rotated copy's pixel (x, y) is the original's ((x - xrot) mod w,
// (y - yrot) mod h), for every rotatable width.
TEST(MfbCopyRotatePixmap, RotatedCopyFollowsTheOrigin) {
    std::mt19937 rng(86);
    TestScreen screen(8, 8);
    for (int w : {1, 2, 4, 8, 16, 32})
        for (int h : {1, 2, 3, 5})
            for (auto [xrot, yrot] :
                 {std::pair{0, 0}, std::pair{1, 1}, std::pair{-1, -4}, std::pair{35, 7}, std::pair{-100, 2}}) {
                SCOPED_TRACE(testing::Message() << w << "x" << h << " rot " << xrot << "," << yrot);
                const BitModel m = mfbtest::RandomModel(w, h, rng);
                PixmapHolder source = MakePixmap(screen.ptr(), m);
                // Starting from null makes the call create the copy; a holder takes it over below
                // once it is known to exist.
                PixmapPtr copy = nullptr;
                mfbCopyRotatePixmap(source.get(), &copy, xrot, yrot);
                ASSERT_NE(copy, nullptr);
                PixmapHolder held(copy);
                ASSERT_EQ(copy->header.width, 32);
                const BitModel got = ModelOf(copy);
                // The copy is 32 wide after padding, but the rotation still wraps at the original
                // width. With w 8 and xrot 35, column 0 comes from -35 modulo 8 = 5; with h 5 and
                // yrot 7, row 0 comes from row 3.
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < 32; ++x)
                        ASSERT_EQ(got.Get(x, y), m.Get(PatternIndex(x, xrot, w), PatternIndex(y, yrot, h)));
                EXPECT_EQ(ModelOf(source.get()), m);  // the source is untouched
            }
}

TEST(MfbCopyRotatePixmap, RefreshesAMatchingCopyInPlaceAndReplacesOthers) {
    std::mt19937 rng(87);
    TestScreen screen(8, 8);
    // Widths 8 and 16 both take one word per row, and both patterns are 4 high, so the second fits
    // the first one's copy. The third differs in height.
    const BitModel first = mfbtest::RandomModel(8, 4, rng), second = mfbtest::RandomModel(16, 4, rng);
    const BitModel third = mfbtest::RandomModel(4, 6, rng);
    PixmapHolder a = MakePixmap(screen.ptr(), first), b = MakePixmap(screen.ptr(), second),
                 c = MakePixmap(screen.ptr(), third);
    PixmapPtr copy = nullptr;
    mfbCopyRotatePixmap(a.get(), &copy, 0, 0);
    ASSERT_NE(copy, nullptr);
    PixmapPtr held = copy;
    const CARD32 serial = copy->header.serialNumber;
    mfbCopyRotatePixmap(b.get(), &copy, 3, 0);  // same row length and height: in place
    EXPECT_EQ(copy, held);
    // The address stays the same while the contents change, so only the new serial number tells
    // the two states apart.
    EXPECT_NE(copy->header.serialNumber, serial);
    EXPECT_EQ(ModelOf(copy).Get(3, 0), second.Get(0, 0));
    // Once the copy is replaced, held may point at freed memory and is not used again.
    mfbCopyRotatePixmap(c.get(), &copy, 0, 0);  // another height: replaced
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->header.height, 6);
    mfbDestroyPixmap(copy);

    // No memory: the place holds none.
    copy = nullptr;
    allocfault::FailNth(1);
    mfbCopyRotatePixmap(a.get(), &copy, 1, 1);
    allocfault::FailNth(0);
    if (allocfault::Injected() == 0) {
        // The fault did not take effect, so a copy was made and has to be freed before the test is
        // skipped.
        mfbDestroyPixmap(copy);
        GTEST_SKIP() << "the library's allocator is linked in";
    }
    EXPECT_EQ(copy, nullptr);
}

}  // namespace
