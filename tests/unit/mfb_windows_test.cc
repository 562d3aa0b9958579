// The window procedures of a depth-1 screen on a fixture screen over a
// heap framebuffer: rotated background and border copies, painting, moves
// and window copies.
#include <gtest/gtest.h>

#include <random>

#include "mfb/windows.h"
#include "mfb_fixture.h"

namespace {

using bitmodel::BitModel;
using bitmodel::PatternIndex;
using mfbtest::MakePixmap;
using mfbtest::MakeRegion;
using mfbtest::PixmapHolder;
using mfbtest::RegionHolder;
using mfbtest::TestScreen;
using mfbtest::TestWindow;

BoxRecord Box(int x1, int y1, int x2, int y2) {
    return BoxRecord{static_cast<short>(x1), static_cast<short>(y1), static_cast<short>(x2), static_cast<short>(y2)};
}

class MfbWindow : public testing::Test {
protected:
    void SetUp() override {
        mfbWindowPrivateIndex = 0;
        screen.screen.PaintWindowBackground = mfbPaintWindow;
        screen.screen.PaintWindowBorder = mfbPaintWindow;
        std::memset(screen.fb().buf.words, 0, screen.fb().buf.total * 4);
    }
    TestWindow& Make(int x, int y, int w, int h, WindowPtr parent = nullptr) {
        windows.push_back(std::make_unique<TestWindow>(screen, x, y, w, h, parent));
        EXPECT_TRUE(mfbCreateWindow(&windows.back()->win));
        return *windows.back();
    }
    void TearDown() override {
        for (auto& w : windows) EXPECT_TRUE(mfbDestroyWindow(&w->win));
    }
    // Paints the box (absolute) of the window's background or border.
    void Paint(TestWindow& w, BoxRecord box, int what) {
        RegionHolder r = MakeRegion({box});
        mfbPaintWindow(&w.win, r.get(), what);
    }
    // The screen pixels of the box equal the pattern laid from (ox, oy).
    void ExpectPattern(const BitModel& pattern, int ox, int oy, BoxRecord box) {
        const BitModel got = screen.fb().Model();
        for (int y = box.y1; y < box.y2; ++y)
            for (int x = box.x1; x < box.x2; ++x)
                ASSERT_EQ(got.Get(x, y),
                          pattern.Get(PatternIndex(x, ox, pattern.width), PatternIndex(y, oy, pattern.height)))
                    << "pixel " << x << "," << y;
    }

    TestScreen screen{200, 100};
    std::vector<std::unique_ptr<TestWindow>> windows;
    std::mt19937 rng{91};
};

TEST_F(MfbWindow, CreateWindowStartsWithoutRotatedCopies) {
    TestWindow& w = Make(10, 10, 50, 40);
    EXPECT_FALSE(w.priv.fastBackground);
    EXPECT_FALSE(w.priv.fastBorder);
    EXPECT_EQ(w.priv.rotatedBackground, nullptr);
    EXPECT_EQ(w.priv.rotatedBorder, nullptr);
    EXPECT_TRUE(mfbMapWindow(&w.win));
    EXPECT_TRUE(mfbUnmapWindow(&w.win));
}

// A rotatable background pixmap paints aligned to the window's origin, and
// stays aligned when the window moves.
TEST_F(MfbWindow, PixmapBackgroundIsAlignedToTheWindowAndFollowsMoves) {
    TestWindow& w = Make(13, 7, 60, 30);
    const BitModel pattern = mfbtest::RandomModel(16, 3, rng);
    PixmapHolder pix = MakePixmap(screen.ptr(), pattern);
    w.win.backgroundKind = BackgroundPixmap;
    w.win.background.pixmap = pix.get();
    ASSERT_TRUE(mfbChangeWindowAttributes(&w.win, CWBackPixmap));
    EXPECT_TRUE(w.priv.fastBackground);
    Paint(w, Box(13, 7, 73, 37), MFB_PAINT_BACKGROUND);
    ExpectPattern(pattern, 13, 7, Box(13, 7, 73, 37));

    w.win.header.x = 50;
    w.win.header.y = 41;
    const CARD32 serial = w.win.header.serialNumber;
    ASSERT_TRUE(mfbPositionWindow(&w.win, 50, 41));
    EXPECT_NE(w.win.header.serialNumber, serial);
    EXPECT_EQ(w.priv.rotationOrigin.x, 50);
    EXPECT_EQ(w.priv.rotationOrigin.y, 41);
    Paint(w, Box(50, 41, 110, 71), MFB_PAINT_BACKGROUND);
    ExpectPattern(pattern, 50, 41, Box(50, 41, 110, 71));
}

TEST_F(MfbWindow, BackgroundKindsPaintTheirWay) {
    struct Case {
        const char* name;
        unsigned kind;
        CARD32 pixel;
        int patternWidth;
        bool wantFast;
        int wantPixel;  // -1: the depth-1 code leaves the pixels alone
    };
    // The 24-wide pattern goes to the generic painter, which on this bare
    // screen (no root window, no GC procedures) paints nothing.
    const Case cases[] = {
        {"pixel 1 paints white", BackgroundPixel, 3, 0, false, 1},
        {"pixel 0 paints black", BackgroundPixel, 2, 0, false, 0},
        {"none paints nothing", BackgroundNone, 0, 0, false, -1},
        {"24-wide pixmap goes to the generic painter", BackgroundPixmap, 0, 24, false, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::memset(screen.fb().buf.words, 0x5A, screen.fb().buf.total * 4);
        const BitModel before = screen.fb().Model();
        TestWindow& w = Make(20, 20, 40, 20);
        PixmapHolder pix;
        w.win.backgroundKind = c.kind;
        w.win.background.pixel = c.pixel;
        if (c.patternWidth) {
            pix = MakePixmap(screen.ptr(), mfbtest::RandomModel(c.patternWidth, 2, rng));
            w.win.background.pixmap = pix.get();
        }
        ASSERT_TRUE(mfbChangeWindowAttributes(&w.win, c.kind == BackgroundPixel ? CWBackPixel : CWBackPixmap));
        EXPECT_EQ(static_cast<bool>(w.priv.fastBackground), c.wantFast);
        Paint(w, Box(20, 20, 60, 40), MFB_PAINT_BACKGROUND);
        const BitModel got = screen.fb().Model();
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 200; ++x) {
                const bool inside = x >= 20 && x < 60 && y >= 20 && y < 40;
                const bool want = inside && c.wantPixel >= 0 ? c.wantPixel == 1 : before.Get(x, y);
                ASSERT_EQ(got.Get(x, y), want) << x << "," << y;
            }
    }
}

// A parent-relative background two generations deep paints with the
// grandparent's background, aligned to the grandparent.
TEST_F(MfbWindow, ParentRelativeBackgroundPaintsWithTheGrandparents) {
    TestWindow& grand = Make(0, 0, 200, 100);
    const BitModel pattern = mfbtest::RandomModel(8, 4, rng);
    PixmapHolder pix = MakePixmap(screen.ptr(), pattern);
    grand.win.backgroundKind = BackgroundPixmap;
    grand.win.background.pixmap = pix.get();
    ASSERT_TRUE(mfbChangeWindowAttributes(&grand.win, CWBackPixmap));
    grand.win.header.x = 3;  // the grandparent's pattern origin
    grand.win.header.y = 1;
    grand.priv.rotationOrigin = PointRecord{0, 0};
    ASSERT_TRUE(mfbPositionWindow(&grand.win, 3, 1));
    TestWindow& parent = Make(30, 20, 100, 60, &grand.win);
    parent.win.backgroundKind = BackgroundParentRelative;
    TestWindow& child = Make(41, 27, 50, 30, &parent.win);
    child.win.backgroundKind = BackgroundParentRelative;
    ASSERT_TRUE(mfbChangeWindowAttributes(&child.win, CWBackPixmap));
    EXPECT_FALSE(child.priv.fastBackground);
    Paint(child, Box(41, 27, 91, 57), MFB_PAINT_BACKGROUND);
    ExpectPattern(pattern, 3, 1, Box(41, 27, 91, 57));
}

// A window with a parent-relative background aligns a 16-wide border
// pattern to the nearest ancestor with its own background; moving the
// window keeps that alignment while the ancestor stays.
TEST_F(MfbWindow, BorderOfParentRelativeWindowFollowsTheAncestor) {
    TestWindow& parent = Make(5, 9, 190, 90);
    parent.win.backgroundKind = BackgroundPixel;
    TestWindow& w = Make(40, 30, 60, 40, &parent.win);
    w.win.backgroundKind = BackgroundParentRelative;
    const BitModel pattern = mfbtest::RandomModel(16, 5, rng);
    PixmapHolder pix = MakePixmap(screen.ptr(), pattern);
    w.win.borderIsPixel = 0;
    w.win.border.pixmap = pix.get();
    ASSERT_TRUE(mfbChangeWindowAttributes(&w.win, CWBorderPixmap));
    EXPECT_TRUE(w.priv.fastBorder);
    Paint(w, Box(36, 26, 104, 30), MFB_PAINT_BORDER);
    ExpectPattern(pattern, 5, 9, Box(36, 26, 104, 30));

    w.win.header.x = 71;
    w.win.header.y = 33;
    ASSERT_TRUE(mfbPositionWindow(&w.win, 71, 33));
    Paint(w, Box(67, 29, 135, 33), MFB_PAINT_BORDER);
    ExpectPattern(pattern, 5, 9, Box(67, 29, 135, 33));

    // A border pixel paints by bit 0.
    w.win.borderIsPixel = 1;
    w.win.border.pixel = 1;
    ASSERT_TRUE(mfbChangeWindowAttributes(&w.win, CWBorderPixel));
    EXPECT_FALSE(w.priv.fastBorder);
    Paint(w, Box(67, 29, 135, 33), MFB_PAINT_BORDER);
    const BitModel got = screen.fb().Model();
    for (int x = 67; x < 135; ++x) ASSERT_TRUE(got.Get(x, 30));
}

// Changing the background realigns a fast border to the window.
TEST_F(MfbWindow, NewBackgroundRealignsTheBorderToTheWindow) {
    TestWindow& w = Make(40, 30, 60, 40);
    const BitModel border = mfbtest::RandomModel(8, 2, rng);
    PixmapHolder pix = MakePixmap(screen.ptr(), border);
    w.win.backgroundKind = BackgroundPixel;
    w.win.borderIsPixel = 0;
    w.win.border.pixmap = pix.get();
    ASSERT_TRUE(mfbChangeWindowAttributes(&w.win, CWBorderPixmap));
    w.priv.rotationOrigin = PointRecord{1, 2};  // as if aligned elsewhere before
    // Rotating by (window - origin) from a copy aligned at (1, 2) aligns it at the window.
    mfbXRotatePixmap(w.priv.rotatedBorder, 1 - 40);
    mfbYRotatePixmap(w.priv.rotatedBorder, 2 - 30);
    ASSERT_TRUE(mfbChangeWindowAttributes(&w.win, CWBackPixel));
    EXPECT_EQ(w.priv.rotationOrigin.x, 40);
    EXPECT_EQ(w.priv.rotationOrigin.y, 30);
    Paint(w, Box(36, 26, 104, 30), MFB_PAINT_BORDER);
    ExpectPattern(border, 40, 30, Box(36, 26, 104, 30));
}

// A window moved by a few pixels gets its old bits where its border clip
// lets them through, read before they are overwritten.
TEST_F(MfbWindow, CopyWindowMovesTheOldBitsIntoTheBorderClip) {
    struct Case {
        const char* name;
        int oldX, oldY, newX, newY;
    };
    const Case cases[] = {{"down right", 30, 20, 31, 21},
                          {"up left", 30, 20, 27, 12},
                          {"right by 40", 30, 20, 70, 20},
                          {"down", 30, 20, 30, 45}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bitmodel::Randomize(screen.fb().buf.words, screen.fb().buf.total, rng);
        const BitModel before = screen.fb().Model();
        TestWindow& w = Make(c.newX, c.newY, 90, 40);
        // The border clip: the new area minus a hole.
        RegionHolder clip = MakeRegion({Box(c.newX, c.newY, c.newX + 90, c.newY + 10),
                                        Box(c.newX, c.newY + 10, c.newX + 20, c.newY + 40),
                                        Box(c.newX + 50, c.newY + 10, c.newX + 90, c.newY + 40)});
        ASSERT_TRUE(miRegionCopy(&w.win.borderClip, clip.get()));
        RegionHolder old = MakeRegion({Box(c.oldX, c.oldY, c.oldX + 90, c.oldY + 40)});
        mfbCopyWindow(&w.win, PointRecord{static_cast<short>(c.oldX), static_cast<short>(c.oldY)}, old.get());
        BitModel want = before;
        const int dx = c.oldX - c.newX, dy = c.oldY - c.newY;
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 200; ++x)
                if (mfbtest::InRegion(clip.get(), x, y) && x >= c.newX && x < c.newX + 90 && y >= c.newY &&
                    y < c.newY + 40)
                    want.Set(x, y, before.Get(x + dx, y + dy));
        EXPECT_EQ(screen.fb().Model(), want) << screen.fb().Model().FirstDifference(want);
    }
}

}  // namespace
