// Window procedures of the eight-bit screen: rotated background and border
// tiles and their alignment through moves and attribute changes, painting
// of every background and border kind (also parent-relative, and with the
// rotated copy missing), the two window box fills, window copies that
// respect the border clip, and the backing-store copies.
#include <gtest/gtest.h>

#include "alloc_fault.h"
#include "cfb_fixture.h"

#include <memory>
#include <string>

#include "cfb/backing_store.h"
#include "cfb/paint_window.h"
#include "cfb/windows.h"

namespace {

using namespace cfbtest;
using pixelmodel::PatternIndex;

constexpr int kBackground = 0;
constexpr int kBorder = 1;

// A test window with its colour-framebuffer private in place.
struct Window {
    TestWindow w;
    CfbWindowPrivate priv{};
    Window(ScreenPtr screen, int x, int y, int width, int height, WindowPtr parent = nullptr)
        : w(screen, x, y, width, height, parent) {
        w.slots[cfbWindowPrivateIndex].ptr = &priv;
        EXPECT_TRUE(cfbCreateWindow(w.ptr()));
    }
    ~Window() { EXPECT_TRUE(cfbDestroyWindow(w.ptr())); }
    WindowPtr ptr() { return w.ptr(); }
    void MoveTo(int x, int y) {
        w.win.header.x = static_cast<INT16>(x);
        w.win.header.y = static_cast<INT16>(y);
        EXPECT_TRUE(cfbPositionWindow(w.ptr(), x, y));
    }
};

class CfbWindow : public testing::Test {
protected:
    EightBitScreen s{96, 40};
    std::mt19937 rng{105};

    void Paint(Window& window, BoxRecord box, int what) {
        RegionHolder r = MakeRegion({box});
        cfbPaintWindow(window.ptr(), r.get(), what);
    }
    // The pixels of box equal the tile laid from (ox, oy); outside keep
    // the values of before.
    void ExpectPattern(const PixelModel& tile, int ox, int oy, BoxRecord box, const PixelModel& before) {
        const PixelModel got = s.Model();
        for (int y = 0; y < s.height; ++y)
            for (int x = 0; x < s.width; ++x) {
                const bool inside = x >= box.x1 && x < box.x2 && y >= box.y1 && y < box.y2;
                const std::uint8_t want =
                    inside ? tile.Get(PatternIndex(x, ox, tile.width), PatternIndex(y, oy, tile.height))
                           : before.Get(x, y);
                ASSERT_EQ(got.Get(x, y), want) << "pixel " << x << "," << y;
            }
    }
    struct Pixmap {
        std::unique_ptr<TestPixmap> p;
        PixelModel m;
    };
    Pixmap Tile(int w, int h) {
        Pixmap t{std::make_unique<TestPixmap>(s.screen, w, h), PixelModel::Random(w, h, rng)};
        t.p->Load(t.m);
        return t;
    }
};

TEST_F(CfbWindow, CreateClearsThePrivate) {
    Window window(s.screen, 10, 5, 20, 10);
    window.priv.fastBackground = 1;
    window.priv.rotationOrigin = PointRecord{3, 4};
    EXPECT_TRUE(cfbCreateWindow(window.ptr()));
    EXPECT_EQ(window.priv.fastBackground, 0);
    EXPECT_EQ(window.priv.fastBorder, 0);
    EXPECT_EQ(window.priv.rotationOrigin.x, 0);
    EXPECT_EQ(window.priv.rotationOrigin.y, 0);
    EXPECT_EQ(window.priv.rotatedBackground, nullptr);
    EXPECT_EQ(window.priv.rotatedBorder, nullptr);
    EXPECT_TRUE(cfbMapWindow(window.ptr()));
    EXPECT_TRUE(cfbUnmapWindow(window.ptr()));
}

// Background pixmaps 1, 2 and 4 wide take the one-word path, 3 and 8 the
// walks; all start at the window's corner and follow a move by 1 pixel.
TEST_F(CfbWindow, BackgroundPixmapsStartAtTheWindowAndFollowMoves) {
    const int sizes[][2] = {{1, 3}, {2, 2}, {4, 4}, {3, 5}, {8, 3}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(std::to_string(size[0]) + "x" + std::to_string(size[1]));
        Pixmap tile = Tile(size[0], size[1]);
        Window window(s.screen, 13, 7, 50, 20);
        window.w.win.backgroundKind = BackgroundPixmap;
        window.w.win.background.pixmap = tile.p->pixmap;
        ASSERT_TRUE(cfbChangeWindowAttributes(window.ptr(), CWBackPixmap));
        const bool natural = size[0] != 3 && size[0] != 8;
        EXPECT_EQ(window.priv.fastBackground, natural ? 1 : 0);
        const PixelModel before = PixelModel::Random(s.width, s.height, rng);
        s.Load(before);
        Paint(window, Box(13, 7, 63, 27), kBackground);
        ExpectPattern(tile.m, 13, 7, Box(13, 7, 63, 27), before);

        window.MoveTo(14, 7);
        s.Load(before);
        Paint(window, Box(14, 7, 64, 27), kBackground);
        ExpectPattern(tile.m, 14, 7, Box(14, 7, 64, 27), before);
        window.MoveTo(9, 2);
        s.Load(before);
        Paint(window, Box(9, 2, 59, 22), kBackground);
        ExpectPattern(tile.m, 9, 2, Box(9, 2, 59, 22), before);
        window.w.win.background.pixmap = nullptr;
    }
}

// With the rotated copy refused the 4-wide tile is walked, with the same
// pixels.
TEST_F(CfbWindow, MissingRotatedCopyPaintsTheSamePixels) {
    Pixmap tile = Tile(4, 3);
    Window window(s.screen, 6, 3, 40, 20);
    window.w.win.backgroundKind = BackgroundPixmap;
    window.w.win.background.pixmap = tile.p->pixmap;
    allocfault::FailNth(1);
    ASSERT_TRUE(cfbChangeWindowAttributes(window.ptr(), CWBackPixmap));
    allocfault::FailNth(0);
    EXPECT_EQ(window.priv.fastBackground, 0);
    EXPECT_EQ(window.priv.rotatedBackground, nullptr);
    const PixelModel before = PixelModel::Random(s.width, s.height, rng);
    s.Load(before);
    Paint(window, Box(6, 3, 46, 23), kBackground);
    ExpectPattern(tile.m, 6, 3, Box(6, 3, 46, 23), before);
    window.w.win.background.pixmap = nullptr;
}

// A pixel background after a pixmap turns the fast path off.
TEST_F(CfbWindow, PixelBackgroundsAndNone) {
    Pixmap tile = Tile(4, 2);
    Window window(s.screen, 5, 5, 30, 10);
    window.w.win.backgroundKind = BackgroundPixmap;
    window.w.win.background.pixmap = tile.p->pixmap;
    ASSERT_TRUE(cfbChangeWindowAttributes(window.ptr(), CWBackPixmap));
    ASSERT_EQ(window.priv.fastBackground, 1);
    window.w.win.backgroundKind = BackgroundPixel;
    window.w.win.background.pixel = 0x3D;
    ASSERT_TRUE(cfbChangeWindowAttributes(window.ptr(), CWBackPixel));
    EXPECT_EQ(window.priv.fastBackground, 0);
    const PixelModel before = PixelModel::Random(s.width, s.height, rng);
    s.Load(before);
    Paint(window, Box(5, 5, 35, 15), kBackground);
    ExpectPattern(PixelModel(1, 1, 0x3D), 0, 0, Box(5, 5, 35, 15), before);

    // None, an empty region and an unknown what paint nothing.
    s.Load(before);
    window.w.win.backgroundKind = BackgroundNone;
    Paint(window, Box(5, 5, 35, 15), kBackground);
    window.w.win.backgroundKind = BackgroundPixel;
    RegionHolder empty = MakeRegion({});
    cfbPaintWindow(window.ptr(), empty.get(), kBackground);
    Paint(window, Box(5, 5, 35, 15), 2);
    EXPECT_EQ(s.Model(), before);
}

// A parent-relative child shows the tiled parent's pattern aligned to the
// parent; a parent-relative grandchild too.
TEST_F(CfbWindow, ParentRelativeChildrenShowTheParentsPattern) {
    for (int width : {4, 5}) {
        SCOPED_TRACE(width);
        Pixmap tile = Tile(width, 3);
        Window parent(s.screen, 3, 2, 80, 34);
        parent.w.win.backgroundKind = BackgroundPixmap;
        parent.w.win.background.pixmap = tile.p->pixmap;
        ASSERT_TRUE(cfbChangeWindowAttributes(parent.ptr(), CWBackPixmap));
        Window child(s.screen, 10, 9, 40, 20, parent.ptr());
        child.w.win.backgroundKind = BackgroundParentRelative;
        ASSERT_TRUE(cfbChangeWindowAttributes(child.ptr(), CWBackPixmap));
        Window grandchild(s.screen, 21, 12, 7, 9, child.ptr());
        grandchild.w.win.backgroundKind = BackgroundParentRelative;
        ASSERT_TRUE(cfbChangeWindowAttributes(grandchild.ptr(), CWBackPixmap));
        EXPECT_EQ(cfbPatternWindow(grandchild.ptr()), parent.ptr());
        const PixelModel before = PixelModel::Random(s.width, s.height, rng);
        s.Load(before);
        Paint(child, Box(10, 9, 50, 29), kBackground);
        ExpectPattern(tile.m, 3, 2, Box(10, 9, 50, 29), before);
        s.Load(before);
        Paint(grandchild, Box(21, 12, 28, 21), kBackground);
        ExpectPattern(tile.m, 3, 2, Box(21, 12, 28, 21), before);
        parent.w.win.background.pixmap = nullptr;
    }
}

// Border pixmaps: 2 wide through the rotated border, 6 wide through the
// walk; a parent-relative window aligns its border to its pattern window.
TEST_F(CfbWindow, BorderPixmapsAlignToThePatternWindow) {
    for (int width : {2, 6}) {
        SCOPED_TRACE(width);
        Pixmap tile = Tile(width, 2);
        Window parent(s.screen, 1, 1, 90, 36);
        parent.w.win.backgroundKind = BackgroundPixel;
        Window window(s.screen, 12, 8, 30, 12, parent.ptr());
        window.w.win.borderIsPixel = 0;
        window.w.win.border.pixmap = tile.p->pixmap;
        window.w.win.backgroundKind = BackgroundPixel;
        ASSERT_TRUE(cfbChangeWindowAttributes(window.ptr(), CWBorderPixmap));
        EXPECT_EQ(window.priv.fastBorder, width == 2 ? 1 : 0);
        const PixelModel before = PixelModel::Random(s.width, s.height, rng);
        s.Load(before);
        Paint(window, Box(9, 5, 45, 8), kBorder);
        ExpectPattern(tile.m, 12, 8, Box(9, 5, 45, 8), before);

        window.w.win.backgroundKind = BackgroundParentRelative;
        ASSERT_TRUE(cfbChangeWindowAttributes(window.ptr(), CWBackPixmap));
        s.Load(before);
        Paint(window, Box(9, 5, 45, 8), kBorder);
        ExpectPattern(tile.m, 1, 1, Box(9, 5, 45, 8), before);

        // Moving keeps the border aligned to the pattern window.
        window.MoveTo(15, 9);
        s.Load(before);
        Paint(window, Box(12, 6, 48, 9), kBorder);
        ExpectPattern(tile.m, 1, 1, Box(12, 6, 48, 9), before);

        // A background of its own again: the border follows the window.
        window.w.win.backgroundKind = BackgroundPixel;
        ASSERT_TRUE(cfbChangeWindowAttributes(window.ptr(), CWBackPixel));
        s.Load(before);
        Paint(window, Box(12, 6, 48, 9), kBorder);
        ExpectPattern(tile.m, 15, 9, Box(12, 6, 48, 9), before);

        window.w.win.borderIsPixel = 1;
        window.w.win.border.pixel = 0x77;
        ASSERT_TRUE(cfbChangeWindowAttributes(window.ptr(), CWBorderPixel));
        EXPECT_EQ(window.priv.fastBorder, 0);
        s.Load(before);
        Paint(window, Box(12, 6, 48, 9), kBorder);
        ExpectPattern(PixelModel(1, 1, 0x77), 0, 0, Box(12, 6, 48, 9), before);
    }
}

TEST_F(CfbWindow, BoxFillsWriteTheirPixelsOnly) {
    const PixelModel before = PixelModel::Random(s.width, s.height, rng);
    s.Load(before);
    BoxRecord column = Box(6, 2, 7, 7);
    cfbFillBoxSolid(s.ScreenPixmap() ? &s.ScreenPixmap()->header : nullptr, 1, &column, 0x1FF);
    ExpectPattern(PixelModel(1, 1, 0xFF), 0, 0, column, before);

    // A one-word tile, rows wrapping at its height, at every alignment.
    TestPixmap tile(s.screen, 4, 3);
    const PixelModel t = PixelModel::Random(4, 3, rng);
    tile.Load(t);
    for (int x1 = 0; x1 < 4; ++x1)
        for (int width : {1, 2, 3, 4, 7, 30}) {
            SCOPED_TRACE(std::to_string(x1) + " " + std::to_string(width));
            s.Load(before);
            BoxRecord box = Box(x1 + 8, 5, x1 + 8 + width, 12);
            cfbFillBoxTile32(&s.ScreenPixmap()->header, 1, &box, tile.pixmap);
            ExpectPattern(t, 0, 0, box, before);
        }
}

// Moving a window 10 pixels right copies each destination box from 10
// pixels further left, only where the border clip shows the window now.
TEST_F(CfbWindow, CopyWindowMovesTheVisibleContents) {
    Window window(s.screen, 20, 5, 30, 20);
    const PixelModel before = PixelModel::Random(s.width, s.height, rng);
    s.Load(before);
    // After the move to x 30 a sibling covers (40, 10)-(55, 18).
    window.w.win.header.x = 30;
    RegionHolder clip = MakeRegion({Box(30, 5, 60, 10), Box(30, 10, 40, 18), Box(55, 10, 60, 18), Box(30, 18, 60, 25)});
    ASSERT_TRUE(miRegionCopy(&window.w.win.borderClip, clip.get()));
    RegionHolder old = MakeRegion({Box(20, 5, 50, 25)});
    cfbCopyWindow(window.ptr(), PointRecord{20, 5}, old.get());
    PixelModel want = before;
    for (int y = 5; y < 25; ++y)
        for (int x = 30; x < 60; ++x)
            if (InRegion(clip.get(), x, y)) want.Set(x, y, before.Get(x - 10, y));
    EXPECT_EQ(s.Model(), want) << s.Model().FirstDifference(want);
    EXPECT_EQ(old->extents.x1, 30) << "the old region is translated in place";
}

TEST_F(CfbWindow, BackingStoreCopiesUseTheWindowOrigin) {
    Window window(s.screen, 17, 6, 40, 20);
    const PixelModel screenBefore = PixelModel::Random(s.width, s.height, rng);
    s.Load(screenBefore);
    TestPixmap backing(s.screen, 40, 20);
    backing.Load(PixelModel(40, 20, 0));
    // Pixmap coordinates: from the screen at the box plus (17, 6).
    RegionHolder saved = MakeRegion({Box(0, 0, 5, 3), Box(10, 4, 31, 9), Box(3, 15, 40, 20)});
    cfbSaveAreas(backing.pixmap, saved.get(), 17, 6, window.ptr());
    const PixelModel pixmap = backing.Model();
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x)
            ASSERT_EQ(pixmap.Get(x, y), InRegion(saved.get(), x, y) ? screenBefore.Get(x + 17, y + 6) : 0)
                << x << "," << y;

    // Screen coordinates: from the pixmap at the box minus (17, 6).
    const PixelModel fresh = PixelModel::Random(s.width, s.height, rng);
    s.Load(fresh);
    RegionHolder restored = MakeRegion({Box(17, 6, 22, 9), Box(27, 10, 48, 15)});
    cfbRestoreAreas(backing.pixmap, restored.get(), 17, 6, window.ptr());
    PixelModel want = fresh;
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x)
            if (InRegion(restored.get(), x, y)) want.Set(x, y, pixmap.Get(x - 17, y - 6));
    EXPECT_EQ(s.Model(), want) << s.Model().FirstDifference(want);
}

}  // namespace
