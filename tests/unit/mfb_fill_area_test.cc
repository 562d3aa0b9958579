// The depth-1 fill-area procedures against the per-pixel model: boxes at
// every word offset and width, 32-wide patterns of several heights, on a
// pixmap and on a window; every box touches only the words it covers.
#include <gtest/gtest.h>

#include <random>

#include "mfb/fill_area.h"
#include "mfb_fixture.h"

namespace {

using bitmodel::BitModel;
using bitmodel::Rop;
using mfbtest::MakePixmap;
using mfbtest::PixmapHolder;
using mfbtest::TestPixmap;
using mfbtest::TestScreen;
using mfbtest::TestWindow;

using FillAreaProc = void (*)(DrawablePtr, int, BoxPtr, int, PixmapPtr);

// Each entry pairs a fill procedure with a rule for one pixel. A test copies the random bits into
// a model, applies the rule there pixel by pixel, runs the procedure on the real words and
// compares the two. The same alu goes to both sides, so a wrong pairing here shows up as a drawing
// failure.
struct Member {
    const char* name;
    FillAreaProc proc;
    int alu;
    // New pixel from the old one and the pattern bit.
    bool (*pixel)(bool old, bool pattern, int alu);
};

// Builds 39 entries: seven whose effect is fixed, then the two tile procedures under each of the
// 16 raster functions. The fixed entries carry GXcopy to fill the alu argument; their rules ignore
// it.
std::vector<Member> Members() {
    std::vector<Member> m = {
        {"solid white", mfbSolidWhiteArea, GXcopy, [](bool, bool, int) { return true; }},
        {"solid black", mfbSolidBlackArea, GXcopy, [](bool, bool, int) { return false; }},
        {"solid invert", mfbSolidInvertArea, GXcopy, [](bool d, bool, int) { return !d; }},
        {"stipple white", mfbStippleWhiteArea, GXcopy, [](bool d, bool s, int) { return d || s; }},
        {"stipple black", mfbStippleBlackArea, GXcopy, [](bool d, bool s, int) { return d && !s; }},
        {"stipple invert", mfbStippleInvertArea, GXcopy, [](bool d, bool s, int) { return d != s; }},
        {"tile copy", mfbTileAreaPPWCopy, GXcopy, [](bool, bool s, int) { return s; }},
    };
    for (int alu = 0; alu < 16; ++alu) {
        // Rop takes the pattern bit before the old pixel, the reverse of the rule's own parameter
        // order. Swapped, GXcopy would keep the old pixel instead of copying the pattern.
        m.push_back({"tile general", mfbTileAreaPPWGeneral, alu, [](bool d, bool s, int f) { return Rop(f, s, d); }});
        m.push_back({"tile selector", mfbTileAreaPPW, alu, [](bool d, bool s, int f) { return Rop(f, s, d); }});
    }
    return m;
}

// Single boxes at every start offset and a range of widths, each with the
// words outside its rows poisoned.
TEST(MfbFillArea, EveryMemberFillsExactlyTheBoxWords) {
    std::mt19937 rng(71);
    TestScreen screen(8, 8);
    const std::vector<Member> members = Members();
    for (int h : {1, 3, 5}) {
        const BitModel patternBits = mfbtest::RandomModel(32, h, rng);
        PixmapHolder pattern = MakePixmap(screen.ptr(), patternBits);
        // The largest box ends at x 63 + 97 = 160 and row 2 + 5 = 7, so it still fits the 200 by 7
        // pixmap.
        for (int x1 = 0; x1 < 64; ++x1)
            for (int w : {1, 2, 5, 31, 32, 33, 64, 65, 97}) {
                TestPixmap pix(200, 7, 8, screen.ptr());
                for (const Member& m : members) {
                    // The start row moves between 0 and 2, so a box can begin in the middle of the
                    // pattern. Its height is h, so it uses each pattern row once.
                    const int y1 = (x1 + w) % 3;
                    BoxRecord box{static_cast<short>(x1), static_cast<short>(y1), static_cast<short>(x1 + w),
                                  static_cast<short>(y1 + h)};
                    pix.buf.UnpoisonAll();
                    bitmodel::Randomize(pix.buf.words, pix.buf.total, rng);
                    BitModel want = pix.Model();
                    for (int y = box.y1; y < box.y2; ++y)
                        for (int x = box.x1; x < box.x2; ++x)
                            want.Set(x, y, m.pixel(want.Get(x, y), patternBits.Get(x & 31, y % h), m.alu));
                    // Poisoning has to follow the model's read of the start bits. The last opened
                    // word comes from the last pixel, x1 + w - 1: for x1 31 and w 33 that is pixel
                    // 63, hence words 0 and 1. Leaving out the - 1 would also open word 2 and hide
                    // a stray access there.
                    pix.buf.PoisonAll();
                    for (int y = box.y1; y < box.y2; ++y) pix.buf.Open(y, x1 >> 5, (x1 + w - 1) >> 5);
                    m.proc(pix.drawable(), 1, &box, m.alu, pattern.get());
                    pix.buf.UnpoisonAll();
                    const BitModel got = pix.Model();
                    ASSERT_EQ(got, want) << m.name << " alu " << m.alu << " x1 " << x1 << " w " << w << " h " << h
                                         << ": " << got.FirstDifference(want);
                }
            }
    }
}

// Many boxes in one call on a window: the screen pixmap changes at the
// window's absolute position; the pattern row of each box starts at its
// own y1 mod height.
TEST(MfbFillArea, BoxListsOnAWindowChangeTheScreenPixmap) {
    std::mt19937 rng(72);
    TestScreen screen(256, 64);
    TestWindow window(screen, 40, 10, 200, 50);
    for (int h : {1, 2, 5}) {
        const BitModel patternBits = mfbtest::RandomModel(32, h, rng);
        PixmapHolder pattern = MakePixmap(screen.ptr(), patternBits);
        for (const Member& m : Members()) {
            SCOPED_TRACE(testing::Message() << m.name << " alu " << m.alu << " pattern height " << h);
            bitmodel::Randomize(screen.fb().buf.words, screen.fb().buf.total, rng);
            BitModel want = screen.fb().Model();
            std::vector<BoxRecord> boxes;
            for (int i = 0; i < 12; ++i) {
                // Boxes are absolute and stay inside the window: x2 is at most 238 of 240 and y2
                // at most 58 of 60.
                const int x1 = 40 + static_cast<int>(rng() % 150), y1 = 10 + static_cast<int>(rng() % 40);
                const int x2 = x1 + 1 + static_cast<int>(rng() % 49), y2 = y1 + 1 + static_cast<int>(rng() % 9);
                boxes.push_back(BoxRecord{static_cast<short>(x1), static_cast<short>(y1), static_cast<short>(x2),
                                          static_cast<short>(y2)});
                // Boxes may overlap. The rule reads the model's current pixel, so a pixel covered
                // twice is changed twice, and two inversions restore it.
                for (int y = y1; y < y2; ++y)
                    for (int x = x1; x < x2; ++x)
                        want.Set(x, y, m.pixel(want.Get(x, y), patternBits.Get(x & 31, y % h), m.alu));
            }
            m.proc(window.drawable(), static_cast<int>(boxes.size()), boxes.data(), m.alu, pattern.get());
            EXPECT_EQ(screen.fb().Model(), want) << screen.fb().Model().FirstDifference(want);
        }
    }
}

TEST(MfbFillArea, EmptyListDrawsNothing) {
    TestScreen screen(8, 8);
    TestPixmap pix(64, 4, 0, screen.ptr());
    const BitModel before = pix.Model();
    BoxRecord box{0, 0, 64, 4};
    // The box is valid and covers the whole pixmap, so the zero count alone has to stop the
    // drawing. The null pattern also requires that nothing is read from it first.
    for (const Member& m : Members()) m.proc(pix.drawable(), 0, &box, m.alu, nullptr);
    EXPECT_EQ(pix.Model(), before);
}

}  // namespace
