// Backing store on the eight-bit screen: the status of a window's record
// through its life, serial numbers renewed with the pixmap, references on
// a pixmap held as virtual background, saving and restoring real pixels,
// the caller's region left as it was, clearing saved areas, copies out of
// saved areas, translations with and without forgetting (the saved region
// never reaching outside the window), the device's CreateGC below the
// layer, image and span reads through saved areas, and a random model of
// screen and backing pixmap.
#include <gtest/gtest.h>

#include "cfb_fixture.h"

#include <vector>

#include "cfb/graphics_contexts.h"
#include "cfb/windows.h"
#include "mi/backing_store.h"

namespace {

using namespace cfbtest;

// Pattern never yields a value below 16, so a 7 read back can only be the background, never a
// drawn pixel.
constexpr CARD32 kBackgroundPixel = 7;

// A window with its colour-framebuffer private, a pixel background and a
// backing-store attribute.
struct BsWindow {
    TestWindow w;
    // Lives beside the window because the window's private slot points straight at it. The
    // destructor body runs before either member goes, so the pointer stays valid through
    // cfbDestroyWindow.
    CfbWindowPrivate priv{};
    BsWindow(ScreenPtr screen, int x, int y, int width, int height, unsigned attribute, WindowPtr parent = nullptr)
        : w(screen, x, y, width, height, parent) {
        // The slot must be filled before cfbCreateWindow runs, since the framebuffer code reaches
        // its private data through it.
        w.slots[cfbWindowPrivateIndex].ptr = &priv;
        EXPECT_TRUE(cfbCreateWindow(w.ptr()));
        w.win.backgroundKind = BackgroundPixel;
        w.win.background.pixel = kBackgroundPixel;
        w.win.backingStore = attribute;
    }
    // The backing-store record is freed while the framebuffer's window private still exists; only
    // then is the window itself taken down.
    ~BsWindow() {
        miBSFree(w.ptr());
        EXPECT_TRUE(cfbDestroyWindow(w.ptr()));
    }
    WindowPtr ptr() { return w.ptr(); }
    // Looks the record up afresh on each call, so a test never holds a pointer across an
    // allocation. Callers must have run miBSAllocate first.
    BackingStoreWindowRecord* bs() { return miBSWindowRecord(w.ptr()); }
    void SetViewable(bool v) { w.win.mapped = w.win.realized = w.win.viewable = v ? 1 : 0; }
};

// Compares by the points covered: the regions are equal when neither A minus B nor B minus A
// leaves anything. One difference alone would pass when A merely lies inside B.
bool SameRegion(RegionPtr a, RegionPtr b) {
    RegionHolder d(miRegionCreate(nullptr, 1));
    EXPECT_TRUE(miSubtract(d.get(), a, b));
    if (miRegionNotEmpty(d.get())) return false;
    EXPECT_TRUE(miSubtract(d.get(), b, a));
    return !miRegionNotEmpty(d.get());
}

// Values run from 16 to 215. A step of one column changes the value by 7 and a step of one row by
// 13, modulo 200, so pixels restored one place off are noticed. Pattern(30, 25) is 16 + 535 % 200
// = 151.
std::uint8_t Pattern(int x, int y) {
    return static_cast<std::uint8_t>(16 + ((x * 7 + y * 13) % 200));
}

class MiBStore : public testing::Test {
protected:
    EightBitScreen s{128, 96};

    // Boxes are half open and in screen coordinates, and f receives screen coordinates too.
    // Nothing clips here, so a box has to lie within the 128 x 96 framebuffer.
    void FillScreen(BoxRecord box, std::uint8_t (*f)(int, int)) {
        for (int y = box.y1; y < box.y2; ++y)
            for (int x = box.x1; x < box.x2; ++x) s.framebuffer[y * s.width + x] = f(x, y);
    }
    void FillValue(BoxRecord box, std::uint8_t v) {
        for (int y = box.y1; y < box.y2; ++y)
            for (int x = box.x1; x < box.x2; ++x) s.framebuffer[y * s.width + x] = v;
    }
    std::uint8_t At(int x, int y) const { return s.framebuffer[y * s.width + x]; }
    // The pixel the backing pixmap holds for window point (x, y).
    static std::uint8_t Saved(BackingStoreWindowRecord* bs, int x, int y) {
        // The pixmap holds only part of the window, and pixmapX and pixmapY give the window point
        // of its first pixel. With pixmapX at 20, window column 25 is pixmap column 5. The record
        // must have a pixmap when this is called.
        const PixmapPtr p = bs->backingPixmap;
        const int px = x - bs->pixmapX, py = y - bs->pixmapY;
        EXPECT_TRUE(px >= 0 && py >= 0 && px < p->header.width && py < p->header.height);
        return static_cast<const std::uint8_t*>(p->data)[py * p->rowBytes + px];
    }
};

// ---- The status of a record ---------------------------------------------------------

TEST_F(MiBStore, StatusTransitions) {
    // Each step drives one entry point of the layer or forces one condition. A case runs its steps
    // in order on a single window, so later steps start from the status that earlier ones left.
    enum Step { Allocate, CreatePixmap, DestroyPixmap, ResizeForget, UnrealizedSave, FailAlloc };
    struct Case {
        const char* name;
        unsigned attribute;
        bool viewable;
        bool parentRelative;
        std::vector<Step> steps;
        // These last three are what the record must show after the final step; states in between
        // are not checked.
        CARD8 status;
        bool pixmap;
        bool savedEmpty;
    };
    // In every case only the top ten rows of the window are visible at first, so the part to save
    // is (0, 10)-(40, 30) in window coordinates. Losing the pixmap does not by itself empty the
    // saved region: "pixmap destroyed" ends with no pixmap but a region still recorded, while
    // WhenMapped saved unrealized gives up both.
    const std::vector<Case> cases = {
        {"WhenMapped, not viewable", WhenMapped, false, false, {Allocate}, BackingNoPixmap, false, true},
        {"WhenMapped, viewable", WhenMapped, true, false, {Allocate}, BackingVirtualDirty, false, false},
        {"Always, viewable", Always, true, false, {Allocate}, BackingVirtualDirty, false, false},
        {"Always, not viewable", Always, false, false, {Allocate}, BackingVirtual, false, false},
        {"parent-relative background", Always, false, true, {Allocate}, BackingContents, true, false},
        {"pixmap made", Always, true, false, {Allocate, CreatePixmap}, BackingContents, true, false},
        {"pixmap destroyed",
         Always,
         true,
         false,
         {Allocate, CreatePixmap, DestroyPixmap},
         BackingNoPixmap,
         false,
         false},
        {"resize forgetting bits",
         Always,
         true,
         false,
         {Allocate, CreatePixmap, ResizeForget},
         BackingNoPixmap,
         false,
         false},
        {"failed pixmap", Always, true, false, {Allocate, FailAlloc}, BackingAllocFailed, false, false},
        // The failure is forgotten and a new pixmap is made for the save.
        {"failed, then saved unrealized",
         Always,
         true,
         false,
         {Allocate, FailAlloc, UnrealizedSave},
         BackingContents,
         true,
         false},
        {"WhenMapped saved unrealized",
         WhenMapped,
         true,
         false,
         {Allocate, CreatePixmap, UnrealizedSave},
         BackingNoPixmap,
         false,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The parent gives the parent-relative case a background to refer to and has no use for
        // backing store itself. It is declared first so that the child is destroyed before it.
        BsWindow parent(s.screen, 0, 0, 128, 96, NotUseful);
        BsWindow win(s.screen, 10, 10, 40, 30, c.attribute, parent.ptr());
        // The parent sits at (0, 0), so the origin relative to it equals the screen position.
        win.w.win.originX = 10;
        win.w.win.originY = 10;
        win.SetViewable(c.viewable);
        win.w.SetClip({Box(10, 10, 50, 20)});  // the lower 40 x 20 obscured
        if (c.parentRelative) win.w.win.backgroundKind = BackgroundParentRelative;
        for (Step step : c.steps) {
            switch (step) {
            case Allocate: miBSAllocate(win.ptr()); break;
            case CreatePixmap: miCreateBSPixmap(win.ptr(), nullptr); break;
            case DestroyPixmap: miDestroyBSPixmap(win.ptr()); break;
            case ResizeForget:
                // The resize takes the new saved region as it finds it in the record, so the
                // region is replaced by hand first: from twenty rows to the five rows 25 to 30.
                // FALSE means that the old pixels need not be kept, and the pixmap goes.
                win.w.SetClip({Box(10, 10, 50, 30)});
                {
                    BoxRecord box = Box(0, 25, 40, 30);
                    miRegionReset(&win.bs()->savedRegion, &box);
                }
                miResizeBackingStore(win.ptr(), 0, 0, FALSE);
                break;
            case FailAlloc:
                // Only a pixmap above the limit can be asked for here.
                win.bs()->status = BackingVirtual;
                {
                    BoxRecord huge = Box(0, 0, 32000, 32000);
                    miRegionReset(&win.bs()->savedRegion, &huge);
                }
                miCreateBSPixmap(win.ptr(), nullptr);
                {
                    // The ordinary region is put back after the failure, because a later save
                    // sizes its pixmap from what is recorded here; with the huge box still in
                    // place it would fail again.
                    BoxRecord small = Box(0, 10, 40, 30);
                    miRegionReset(&win.bs()->savedRegion, &small);
                }
                break;
            case UnrealizedSave: {
                // The window must stop being viewable before the save, since the outcome turns on
                // that: WhenMapped gives up its contents and Always keeps them. The doomed box is
                // the visible top part in screen coordinates, which together with the saved (0,
                // 10)-(40, 30) makes up the whole window.
                win.SetViewable(false);
                RegionHolder r = MakeRegion({Box(10, 10, 50, 20)});
                miBSSaveDoomedAreas(win.ptr(), r.get(), 0, 0);
                break;
            }
            }
        }
        ASSERT_NE(win.bs(), nullptr);
        EXPECT_EQ(win.bs()->status, c.status);
        EXPECT_EQ(win.bs()->backingPixmap != nullptr, c.pixmap);
        EXPECT_EQ(!miRegionNotEmpty(&win.bs()->savedRegion), c.savedEmpty);
        // With no pixmap the offsets must be back at zero, so that a later pixmap does not start
        // from a stale origin.
        if (!c.pixmap) {
            EXPECT_EQ(win.bs()->pixmapX, 0);
            EXPECT_EQ(win.bs()->pixmapY, 0);
        }
    }
}

// The clip is L-shaped. The window (10, 10)-(50, 40) less the clip leaves (30, 20)-(50, 40) on the
// screen, and taking off the origin (10, 10) gives (20, 10)-(40, 30), because the record keeps
// window coordinates.
TEST_F(MiBStore, AllocateSavesTheObscuredPartOnly) {
    BsWindow win(s.screen, 10, 10, 40, 30, Always);
    win.w.SetClip({Box(10, 10, 50, 20), Box(10, 20, 30, 40)});
    miBSAllocate(win.ptr());
    RegionHolder want = MakeRegion({Box(20, 10, 40, 30)});
    EXPECT_TRUE(SameRegion(&win.bs()->savedRegion, want.get()));
    // The record takes its own note of the background at allocation, which is what later lets a
    // restore tell that the window's background has changed.
    EXPECT_EQ(win.bs()->virtualBackgroundKind, BackgroundPixel);
    EXPECT_EQ(win.bs()->virtualBackground.pixel, kBackgroundPixel);
}

TEST_F(MiBStore, SerialNumbersWrapToOne) {
    struct Case {
        const char* name;
        bool resize;
    };
    for (const Case& c : {Case{"destroy", false}, Case{"resize", true}}) {
        SCOPED_TRACE(c.name);
        BsWindow win(s.screen, 10, 10, 40, 30, Always);
        win.w.SetClip({Box(10, 10, 50, 20)});
        miBSAllocate(win.ptr());
        miCreateBSPixmap(win.ptr(), nullptr);
        // Set only after the setup, so that numbers taken while making the pixmap do not count.
        // The next number drawn goes past the limit and starts again from 1, leaving 0 unused.
        globalSerialNumber = SERIAL_NUMBER_LIMIT;
        if (c.resize) {
            // Same size, moved: the pixmap is kept and its pixels shift.
            BoxRecord box = Box(0, 5, 40, 25);
            miRegionReset(&win.bs()->savedRegion, &box);
            miResizeBackingStore(win.ptr(), 0, 0, TRUE);
            EXPECT_NE(win.bs()->backingPixmap, nullptr);
        } else {
            miDestroyBSPixmap(win.ptr());
        }
        // Both paths must give the window a new number, or GCs validated against it would go on
        // using what they worked out for the old backing pixmap.
        EXPECT_EQ(win.w.win.header.serialNumber, 1u);
    }
}

TEST_F(MiBStore, PixmapVirtualBackgroundReferenceIsReturned) {
    TestPixmap tile(s.screen, 4, 4);
    // The count is compared with this starting value, so it does not matter how many references
    // the fixture holds.
    const int start = tile.pixmap->refCount;
    {
        BsWindow win(s.screen, 10, 10, 40, 30, Always);
        win.w.win.backgroundKind = BackgroundPixmap;
        // The pointer is stored without counting a reference for the window, so any rise in the
        // count belongs to the backing-store record.
        win.w.win.background.pixmap = tile.pixmap;
        win.w.SetClip({Box(10, 10, 50, 20)});
        miBSAllocate(win.ptr());
        EXPECT_EQ(win.bs()->virtualBackgroundKind, BackgroundPixmap);
        EXPECT_EQ(tile.pixmap->refCount, start + 1);
        miTileVirtualBS(win.ptr());  // again: still one reference
        EXPECT_EQ(tile.pixmap->refCount, start + 1);
        win.w.win.backgroundKind = BackgroundPixel;  // the window drops its own reference elsewhere
    }
    // The inner block has ended, so the window's destructor has run miBSFree, and that must have
    // given back the record's one reference.
    EXPECT_EQ(tile.pixmap->refCount, start);
}

// ---- Saving and restoring -------------------------------------------------------------

TEST_F(MiBStore, SavedPixelsComeBackWithoutExposure) {
    BsWindow win(s.screen, 10, 10, 40, 30, Always);
    miBSAllocate(win.ptr());  // fully visible: nothing saved, virtual
    FillScreen(Box(10, 10, 50, 40), Pattern);
    // A sibling comes over the lower-right part.
    RegionHolder doomed = MakeRegion({Box(30, 25, 50, 40)});
    // The save comes before the new clip and before the sibling paints: it reads the doomed pixels
    // from the screen, and they are the window's only until then.
    miBSSaveDoomedAreas(win.ptr(), doomed.get(), 0, 0);
    win.w.SetClip({Box(10, 10, 50, 25), Box(10, 25, 30, 40)});
    ASSERT_EQ(win.bs()->status, BackingContents);
    ASSERT_NE(win.bs()->backingPixmap, nullptr);
    // The loops run in window coordinates, while Pattern was drawn in screen coordinates, hence
    // the 10 added to both. The doomed (30, 25)-(50, 40) is (20, 15)-(40, 30) here.
    for (int y = 15; y < 30; ++y)
        for (int x = 20; x < 40; ++x) ASSERT_EQ(Saved(win.bs(), x, y), Pattern(x + 10, y + 10));
    // With the screen overwritten, the right pixels can reappear only by way of the backing
    // pixmap.
    FillValue(Box(30, 25, 50, 40), 99);  // the sibling's pixels

    // The sibling leaves; a larger area is exposed than was saved.
    win.w.SetClip({Box(10, 10, 50, 40)});
    RegionHolder exposed = MakeRegion({Box(20, 20, 50, 40)});
    RegionPtr rest = miBSRestoreAreas(win.ptr(), exposed.get());
    // Here the restore trims the caller's region in place and hands the same pointer back, so
    // there is nothing further to free. Other statuses return a new region that the caller owns.
    EXPECT_EQ(rest, exposed.get());
    // The exposed (20, 20)-(50, 40) less the restored (30, 25)-(50, 40): a strip of five rows
    // across the top and the left part below it. Those were never saved, so the client has to draw
    // them.
    RegionHolder want = MakeRegion({Box(20, 20, 50, 25), Box(20, 25, 30, 40)});
    EXPECT_TRUE(SameRegion(rest, want.get()));
    for (int y = 25; y < 40; ++y)
        for (int x = 30; x < 50; ++x) ASSERT_EQ(At(x, y), Pattern(x, y)) << x << "," << y;
    // Everything came back: the pixmap is gone.
    EXPECT_EQ(win.bs()->backingPixmap, nullptr);
    EXPECT_EQ(win.bs()->status, BackingNoPixmap);
}

// The save has to move the region between screen and window coordinates to do its work, and the
// caller goes on using it afterwards. The three cases leave the function at different points, and
// each of them must have undone the move.
TEST_F(MiBStore, SaveLeavesTheCallersRegionUnchanged) {
    struct Case {
        const char* name;
        CARD8 status;  // before the save
        bool huge;     // the pixmap cannot be made
    };
    const Case cases[] = {
        {"virtual", BackingVirtual, false},
        {"pixels saved", BackingVirtualDirty, false},
        {"pixmap fails", BackingVirtualDirty, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BsWindow win(s.screen, 10, 10, 40, 30, Always);
        miBSAllocate(win.ptr());
        // The status is forced so that the save takes the wanted path whatever the allocation
        // chose.
        win.bs()->status = c.status;
        if (c.huge) {
            // The union of this box with the doomed area is at least 32000 pixels each way, too
            // large for a pixmap.
            BoxRecord huge = Box(-16000, -16000, 16000, 16000);
            miRegionReset(&win.bs()->savedRegion, &huge);
        } else {
            BoxRecord some = Box(2, 2, 6, 6);  // a pixmap offset from the window
            miRegionReset(&win.bs()->savedRegion, &some);
        }
        // Two separate boxes, so the comparison covers the region's rectangles and not just its
        // extents.
        RegionHolder doomed = MakeRegion({Box(30, 25, 50, 40), Box(12, 35, 20, 40)});
        RegionHolder copy = MakeRegion({Box(30, 25, 50, 40), Box(12, 35, 20, 40)});
        miBSSaveDoomedAreas(win.ptr(), doomed.get(), 3, 4);
        EXPECT_TRUE(SameRegion(doomed.get(), copy.get()));
        // A virtual record stays virtual, as an undrawn window holds nothing but background and
        // needs no pixels. A dirty one gets its pixmap and becomes BackingContents unless the
        // pixmap cannot be made.
        EXPECT_EQ(win.bs()->status, c.huge                       ? BackingAllocFailed
                                    : c.status == BackingVirtual ? BackingVirtual
                                                                 : BackingContents);
    }
}

TEST_F(MiBStore, VirtualRestoreByBackground) {
    struct Case {
        const char* name;
        bool newBackground;
        std::vector<BoxRecord> result;
    };
    const std::vector<Case> cases = {
        {"same background: only the unsaved part", false, {Box(10, 10, 50, 20)}},
        {"new background: all of it and the saved part", true, {Box(10, 10, 50, 40)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BsWindow win(s.screen, 10, 10, 40, 30, Always);
        win.w.SetClip({Box(10, 10, 50, 20)});
        // Allocating while the window is not viewable gives plain BackingVirtual; a viewable one
        // would start as BackingVirtualDirty. It is made viewable again before the restore.
        win.SetViewable(false);
        miBSAllocate(win.ptr());
        win.SetViewable(true);
        ASSERT_EQ(win.bs()->status, BackingVirtual);
        // The record still remembers pixel 7 from the allocation, so the restore sees that the two
        // differ. The area it would have painted then has to be reported instead, along with the
        // rest.
        if (c.newBackground) win.w.win.background.pixel = 3;
        // The sibling goes: the whole window is exposed.
        win.w.SetClip({Box(10, 10, 50, 40)});
        RegionHolder exposed = MakeRegion({Box(10, 10, 50, 40)});
        RegionPtr rest = miBSRestoreAreas(win.ptr(), exposed.get());
        // A virtual restore returns a region of its own rather than the caller's, so the result
        // needs its own holder to free it. With the background unchanged, the saved rows 20 to 40
        // are painted and only (10, 10)-(50, 20) is left to expose.
        ASSERT_NE(rest, exposed.get());
        RegionHolder mine(rest);
        RegionHolder want = MakeRegion(c.result);
        EXPECT_TRUE(SameRegion(rest, want.get()));
        EXPECT_FALSE(miRegionNotEmpty(&win.bs()->savedRegion));
        EXPECT_EQ(win.bs()->virtualBackground.pixel, c.newBackground ? 3u : kBackgroundPixel);
    }
}

// A WhenMapped window keeps nothing while it is unmapped. When it comes back, reporting only the
// visible part would leave the obscured part without contents for good, so the whole window is
// exposed.
TEST_F(MiBStore, WhenMappedMappedAgainExposesEverything) {
    BsWindow win(s.screen, 10, 10, 40, 30, WhenMapped);
    win.w.SetClip({Box(10, 10, 50, 20)});
    win.SetViewable(false);
    miBSAllocate(win.ptr());
    // Nothing was recorded at allocation, and this status is what sends the restore down its
    // start-afresh path.
    ASSERT_EQ(win.bs()->status, BackingNoPixmap);
    win.SetViewable(true);
    RegionHolder exposed = MakeRegion({Box(10, 10, 50, 20)});
    RegionPtr rest = miBSRestoreAreas(win.ptr(), exposed.get());
    ASSERT_NE(rest, exposed.get());
    RegionHolder whole(rest);
    RegionHolder want = MakeRegion({Box(10, 10, 50, 40)});
    EXPECT_TRUE(SameRegion(rest, want.get()));
    EXPECT_EQ(win.bs()->status, BackingVirtual);
    // The restore also works out the obscured part anew from the clip: rows 20 to 40 on the screen
    // are rows 10 to 30 of the window.
    RegionHolder saved = MakeRegion({Box(0, 10, 40, 30)});
    EXPECT_TRUE(SameRegion(&win.bs()->savedRegion, saved.get()));
}

// ---- Clearing -------------------------------------------------------------------------

TEST_F(MiBStore, ClearBackingStore) {
    BsWindow win(s.screen, 10, 10, 40, 30, Always);
    win.w.SetClip({Box(10, 10, 50, 20)});
    miBSAllocate(win.ptr());
    miCreateBSPixmap(win.ptr(), nullptr);
    // The saved region is (0, 10)-(40, 30). The first clear covers rows 0 to 9 only and so stops
    // just short of it.
    ASSERT_EQ(win.bs()->status, BackingContents);
    // A rectangle that misses the saved region changes nothing.
    EXPECT_EQ(miBSClearBackingStore(win.ptr(), 0, 0, 40, 10, TRUE), nullptr);
    // Width and height 0 reach the bottom-right corner.
    RegionPtr r = miBSClearBackingStore(win.ptr(), 20, 15, 0, 0, TRUE);
    ASSERT_NE(r, nullptr);
    RegionHolder got(r);
    // From (20, 15) the zero sizes become 40 - 20 = 20 and 30 - 15 = 15. That box lies wholly in
    // the saved region, and the result is given in screen coordinates, 10 further each way. TRUE
    // asked for this region, and the caller frees it.
    RegionHolder want = MakeRegion({Box(30, 25, 50, 40)});
    EXPECT_TRUE(SameRegion(r, want.get()));
    // The clear must also reach the pixels already saved; (25, 20) lies within the cleared box.
    EXPECT_EQ(Saved(win.bs(), 25, 20), kBackgroundPixel);
}

// This window has no parent. Once all of it is cleared, the background alone describes the saved
// part, so the pixels can be dropped and the status falls back to virtual. FALSE asks for no
// exposures, hence the null result.
TEST_F(MiBStore, ClearingTheWholeRootDropsItsPixmap) {
    BsWindow root(s.screen, 0, 0, 128, 96, Always);
    root.w.SetClip({Box(0, 0, 128, 48)});
    miBSAllocate(root.ptr());
    miCreateBSPixmap(root.ptr(), nullptr);
    ASSERT_NE(root.bs()->backingPixmap, nullptr);
    EXPECT_EQ(miBSClearBackingStore(root.ptr(), 0, 0, 128, 96, FALSE), nullptr);
    EXPECT_EQ(root.bs()->backingPixmap, nullptr);
    EXPECT_EQ(root.bs()->status, BackingVirtual);
}

// ---- Copies out of saved areas --------------------------------------------------------

TEST_F(MiBStore, ExposeCopyPaintsSavedPartsAndRemovesThem) {
    struct Case {
        const char* name;
        bool contents;
    };
    for (const Case& c : {Case{"saved pixels", true}, Case{"virtual background", false}}) {
        SCOPED_TRACE(c.name);
        // Both cases share one screen, so traces of the first are wiped before the second starts.
        FillValue(Box(0, 0, 128, 96), 0);
        BsWindow win(s.screen, 10, 10, 40, 30, Always);
        miBSAllocate(win.ptr());
        FillScreen(Box(10, 10, 50, 40), Pattern);
        if (c.contents) {
            RegionHolder doomed = MakeRegion({Box(30, 25, 50, 40)});
            miBSSaveDoomedAreas(win.ptr(), doomed.get(), 0, 0);
        } else {
            // The same area as the doomed box of the other case, written in window coordinates, so
            // both cases expect the same shape and differ only in the colour found there.
            BoxRecord box = Box(20, 15, 40, 30);
            miRegionReset(&win.bs()->savedRegion, &box);
            win.bs()->status = BackingVirtual;
        }
        win.w.SetClip({Box(10, 10, 50, 25), Box(10, 25, 30, 40)});
        FillValue(Box(30, 25, 50, 40), 99);
        TestPixmap dest(s.screen, 40, 30);
        // Zero is produced neither by Pattern nor by the background, so a byte that is still zero
        // has not been painted.
        std::memset(dest.bytes(), 0, static_cast<std::size_t>(dest.pixmap->rowBytes) * 30);
        Gc gc(s.screen);
        // Validated for dest rather than for the window, because the painting goes to dest.
        gc.Validate(dest.drawable());
        // The copy of the whole window to (0, 0) of dest could not read the
        // obscured part and a strip outside the saved region.
        RegionHolder unread = MakeRegion({Box(20, 15, 40, 30), Box(0, 28, 20, 30)});
        miBSExposeCopy(win.ptr(), dest.drawable(), gc.ptr(), unread.get(), 0, 0, 0, 0, 0);
        // The part found in the saved region is painted and taken out of the list. The strip at
        // the lower left lies outside that region, so it stays for the caller to expose.
        RegionHolder want = MakeRegion({Box(0, 28, 20, 30)});
        EXPECT_TRUE(SameRegion(unread.get(), want.get()));
        const auto* bytes = static_cast<const std::uint8_t*>(dest.pixmap->data);
        for (int y = 15; y < 30; ++y)
            for (int x = 20; x < 40; ++x)
                ASSERT_EQ(bytes[y * dest.pixmap->rowBytes + x],
                          c.contents ? Pattern(x + 10, y + 10) : kBackgroundPixel);
        // Point (5, 29) is inside the strip that could not be supplied, and it must not have been
        // touched.
        EXPECT_EQ(bytes[29 * dest.pixmap->rowBytes + 5], 0);
    }
}

// ---- Translations ---------------------------------------------------------------------

TEST_F(MiBStore, TranslateForgetsOrKeeps) {
    struct Case {
        const char* name;
        bool forget;
    };
    for (const Case& c : {Case{"forget", true}, Case{"north-west", false}}) {
        SCOPED_TRACE(c.name);
        BsWindow win(s.screen, 10, 10, 40, 30, Always);
        miBSAllocate(win.ptr());
        FillScreen(Box(10, 10, 50, 40), Pattern);
        RegionHolder doomed = MakeRegion({Box(30, 25, 50, 40)});
        miBSSaveDoomedAreas(win.ptr(), doomed.get(), 0, 0);
        win.w.SetClip({Box(10, 10, 50, 25), Box(10, 25, 30, 40)});
        // The window grows to 50 x 30; the sibling still covers (30, 25)-(50, 40)
        // and the new strip on the right is visible.
        RegionHolder oldClip = MakeRegion({Box(10, 10, 50, 25), Box(10, 25, 30, 40)});
        win.w.win.header.width = 50;
        win.w.SetClip({Box(10, 10, 60, 25), Box(10, 25, 30, 40), Box(50, 25, 60, 40)});
        // A null old clip means that the contents are forgotten. Passing the clip from before the
        // resize asks for them to be kept, shifted by the first pair of numbers (here nothing);
        // the last pair is the window's old position.
        RegionPtr r = miBSTranslateBackingStore(win.ptr(), 0, 0, c.forget ? nullptr : oldClip.get(), 10, 10);
        RegionHolder got(r);
        if (c.forget) {
            ASSERT_NE(r, nullptr);
            // Forgetting still leaves the obscured part without contents, so it comes back as a
            // region to expose, in screen coordinates and owned by the caller. The new strip on
            // the right is visible and is not part of it.
            RegionHolder want = MakeRegion({Box(30, 25, 50, 40)});
            EXPECT_TRUE(SameRegion(r, want.get()));
        } else {
            EXPECT_EQ(r, nullptr);
            // Null means that nothing needs exposing, and the saved pixels must still be found at
            // the same window points after the growth.
            ASSERT_NE(win.bs()->backingPixmap, nullptr);
            for (int y = 15; y < 30; ++y)
                for (int x = 20; x < 40; ++x) ASSERT_EQ(Saved(win.bs(), x, y), Pattern(x + 10, y + 10));
        }
    }
}

// Saved contents never lie outside the window: what bit gravity moves out
// is dropped, and a window that keeps nothing forgets its old saved area,
// so a later growth exposes those parts instead of restoring stale pixels.
TEST_F(MiBStore, TranslateKeepsTheSavedRegionInsideTheWindow) {
    struct Case {
        const char* name;
        bool keepsNothing;
    };
    for (const Case& c : {Case{"contents moved out", false}, Case{"nothing kept", true}}) {
        SCOPED_TRACE(c.name);
        BsWindow win(s.screen, 10, 10, 40, 30, Always);
        miBSAllocate(win.ptr());
        FillScreen(Box(10, 10, 50, 40), Pattern);
        RegionHolder doomed = MakeRegion({Box(30, 25, 50, 40)});
        miBSSaveDoomedAreas(win.ptr(), doomed.get(), 0, 0);
        win.w.SetClip({Box(10, 10, 50, 25), Box(10, 25, 30, 40)});
        if (c.keepsNothing) miDestroyBSPixmap(win.ptr());  // the saved region stays behind
        // The window shrinks to 30 x 30 with its contents moved 15 to the
        // right: the saved part (20, 15)-(40, 30) lands at (35, 15)-(55, 30).
        RegionHolder oldClip = MakeRegion({Box(10, 10, 50, 25), Box(10, 25, 30, 40)});
        win.w.win.header.width = 30;
        win.w.SetClip({Box(10, 10, 40, 25), Box(10, 25, 30, 40)});
        RegionHolder got(miBSTranslateBackingStore(win.ptr(), 15, 0, oldClip.get(), 10, 10));
        // In window coordinates, everything to the right of column 30 and everything below row 30,
        // with wide margins. Any part of the saved region that meets these boxes lies beyond the
        // 30 x 30 window.
        RegionHolder outside = MakeRegion({Box(30, -100, 200, 200), Box(-100, 30, 200, 200)});
        ASSERT_TRUE(miIntersect(outside.get(), outside.get(), &win.bs()->savedRegion));
        EXPECT_FALSE(miRegionNotEmpty(outside.get()));
        // Only this case demands an empty region. In the other the new clip still leaves (20,
        // 15)-(30, 30) obscured, and a saved area there would be within the window.
        if (c.keepsNothing) {
            EXPECT_FALSE(miRegionNotEmpty(&win.bs()->savedRegion));
        }
    }
}

// ---- The device's CreateGC ----------------------------------------------------------

int deviceCreations = 0;
// CreateGC is a plain function pointer without user data, so the count lives in a global. The call
// is passed on to cfbCreateGC so that the GC really works.
Bool CountingCreateGC(GCPtr gc) {
    ++deviceCreations;
    return cfbCreateGC(gc);
}

// The device's procedure goes below the layer, and from then on every GC
// made through the screen starts in cheap mode over the device's functions.
TEST_F(MiBStore, DeviceCreateGCStaysBelowTheLayer) {
    // The layer is already on the screen before a device procedure is set, yet it leaves GCs alone
    // until one is.
    ASSERT_EQ(s.screen->CreateGC, miBSCreateGC);
    {
        Gc before(s.screen);
        EXPECT_EQ(miBSGCModeOf(before.ptr()), BackingGCMode::Unwrapped) << "a bare framebuffer screen";
    }
    miBSSetDeviceCreateGC(s.screen, CountingCreateGC);
    EXPECT_EQ(s.screen->CreateGC, miBSCreateGC);
    EXPECT_EQ(miBSGetScreenPrivate(s.screen)->savedCreateGC, CountingCreateGC);
    // Cleared just before the GC under test, so that the count shows one creation going down to
    // the device exactly once.
    deviceCreations = 0;
    Gc gc(s.screen);
    EXPECT_EQ(deviceCreations, 1);
    // The layer's procedure must still be in the screen after it has called down, or the next GC
    // would bypass it.
    EXPECT_EQ(s.screen->CreateGC, miBSCreateGC);
    EXPECT_EQ(miBSGCModeOf(gc.ptr()), BackingGCMode::Cheap);
    // The layer puts its own funcs in the GC and remembers the device's, so that calls can still
    // be handed on to them.
    EXPECT_EQ(gc.gc->funcs, &miBSCheapGCFuncs);
    EXPECT_EQ(miBSGetCheapFuncs(gc.ptr()), &cfbGCFuncs);
}

// ---- Reads through the saved areas ------------------------------------------------------

// A window at (10, 10), 40 x 30, under a child of the root, its lower right
// part covered by a sibling whose pixels are on the screen there; the
// covered part is held in backing store.
struct ReadCase {
    const char* name;
    bool contents;  // pixels saved, else the virtual background
};

class MiBStoreReads : public MiBStore {
protected:
    // Takes screen coordinates inside the window. The value 99 never appears as an expectation
    // because of the cover: reads must give the window's contents, not the sibling's pixels on the
    // screen.
    std::uint8_t WindowPixel(int x, int y, bool contents) const {
        const bool covered = x >= 30 && y >= 25;
        return covered && !contents ? static_cast<std::uint8_t>(kBackgroundPixel) : Pattern(x, y);
    }
    void Cover(BsWindow& win, bool contents) {
        FillScreen(Box(10, 10, 50, 40), Pattern);
        // With contents, the record is made while the window is fully visible and the save then
        // copies real pixels. Without, the clip is narrowed first so that allocation itself
        // records the obscured part, and the status is set to say that background stands for it.
        if (contents) {
            miBSAllocate(win.ptr());
            RegionHolder doomed = MakeRegion({Box(30, 25, 50, 40)});
            miBSSaveDoomedAreas(win.ptr(), doomed.get(), 0, 0);
        } else {
            win.w.SetClip({Box(10, 10, 50, 25), Box(10, 25, 30, 40)});
            miBSAllocate(win.ptr());
            win.bs()->status = BackingVirtual;
        }
        win.w.SetClip({Box(10, 10, 50, 25), Box(10, 25, 30, 40)});
        RegionHolder clip = MakeRegion({Box(10, 10, 50, 25), Box(10, 25, 30, 40)});
        // The ASSERT returns from this helper only, which is why each caller checks
        // HasFatalFailure straight afterwards.
        ASSERT_TRUE(miRegionCopy(&win.w.win.borderClip, clip.get()));
        win.w.win.visibility = VisibilityPartiallyObscured;
        FillValue(Box(30, 25, 50, 40), 99);  // the sibling
    }
};

TEST_F(MiBStoreReads, GetImageShowsSavedAreas) {
    for (const ReadCase& c : {ReadCase{"saved pixels", true}, ReadCase{"virtual background", false}}) {
        SCOPED_TRACE(c.name);
        BsWindow root(s.screen, 0, 0, 128, 96, NotUseful);
        BsWindow win(s.screen, 10, 10, 40, 30, Always, root.ptr());
        win.w.win.originX = 10;
        win.w.win.originY = 10;
        // The child is linked by hand to make a small window tree. It is unlinked at the end of
        // the pass because win is destroyed before root, which would otherwise keep a pointer to a
        // dead window.
        root.w.win.firstChild = win.ptr();
        Cover(win, c.contents);
        ASSERT_FALSE(HasFatalFailure());
        // At one byte a pixel a row takes 40 bytes, already a multiple of four, so the image has
        // no row padding and y * 40 + x finds a pixel.
        std::vector<std::uint8_t> out(40 * 30, 0);
        miBSGetImage(win.w.drawable(), 0, 0, 40, 30, ZPixmap, ~0u, reinterpret_cast<char*>(out.data()));
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x)
                ASSERT_EQ(out[y * 40 + x], WindowPixel(x + 10, y + 10, c.contents)) << x << "," << y;
        // The layer's entry must still be in the screen after it has called the procedure below
        // it.
        EXPECT_EQ(s.screen->GetImage, miBSGetImage);
        root.w.win.firstChild = nullptr;
    }
}

TEST_F(MiBStoreReads, GetSpansReadsSavedAreas) {
    struct Span {
        int x, y, width;  // screen coordinates
    };
    struct Case {
        const char* name;
        std::vector<Span> spans;
    };
    // The covered part starts at column 30, row 25. In the last case row 30 crosses its left edge,
    // row 24 runs just above it, and the span of 12 from column 20 in row 38 has only its last two
    // pixels, 30 and 31, in it.
    const std::vector<Case> cases = {
        {"visible only", {{10, 12, 40}, {12, 20, 16}}},
        {"saved only", {{32, 26, 16}, {30, 39, 20}}},
        {"across both", {{10, 30, 40}, {14, 24, 36}, {20, 38, 12}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BsWindow win(s.screen, 10, 10, 40, 30, Always);
        Cover(win, true);
        ASSERT_FALSE(HasFatalFailure());
        std::vector<PointRecord> points;
        std::vector<int> widths;
        size_t bytes = 0;
        for (const Span& sp : c.spans) {
            points.push_back(PointRecord{static_cast<INT16>(sp.x), static_cast<INT16>(sp.y)});
            widths.push_back(sp.width);
            bytes += static_cast<size_t>(sp.width);
        }
        // Every width in the table is a multiple of four, so padding each span to 32 bits would
        // add nothing and the results lie end to end. That is what lets a single index run through
        // them all.
        std::vector<std::uint8_t> out(bytes, 0);
        miBSGetSpans(win.w.drawable(), 64, points.data(), widths.data(), static_cast<int>(points.size()),
                     reinterpret_cast<char*>(out.data()));
        size_t at = 0;
        for (const Span& sp : c.spans)
            for (int i = 0; i < sp.width; ++i, ++at)
                ASSERT_EQ(out[at], WindowPixel(sp.x + i, sp.y, true)) << sp.x + i << "," << sp.y;
        EXPECT_EQ(s.screen->GetSpans, miBSGetSpans);
    }
}

// ---- A random model -------------------------------------------------------------------

// A window under random covers and uncovers by a sibling, with random
// drawing on its visible part: after each uncover every pixel of the
// window is on the screen as drawn, or in the region the exposure reports.
TEST_F(MiBStore, RandomCoverAndUncoverNeverShowsStalePixels) {
    // A fixed seed, so a failing step comes up again on the next run.
    std::mt19937 rng(4142);
    for (unsigned attribute : {static_cast<unsigned>(WhenMapped), static_cast<unsigned>(Always)}) {
        SCOPED_TRACE(attribute);
        FillValue(Box(0, 0, 128, 96), 0);
        BsWindow win(s.screen, 8, 8, 64, 48, attribute);
        miBSAllocate(win.ptr());
        // The model holds what the window should show, in window coordinates. The window sits at
        // (8, 8), hence the 8 added wherever the two are compared.
        PixelModel want(64, 48);
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x) want.Set(x, y, static_cast<std::uint8_t>(kBackgroundPixel));
        FillValue(Box(8, 8, 72, 56), static_cast<std::uint8_t>(kBackgroundPixel));
        for (int step = 0; step < 60; ++step) {
            // Draw on the whole (visible) window.
            const std::uint8_t v = static_cast<std::uint8_t>(20 + step);
            // The second corner is at least one past the first and at most the window's edge, so
            // the rectangle is never empty. With x1 at 63, 64 - 63 is 1 and x2 is 64.
            const int x1 = static_cast<int>(rng() % 64), y1 = static_cast<int>(rng() % 48);
            const int x2 = x1 + 1 + static_cast<int>(rng() % (64 - x1)),
                      y2 = y1 + 1 + static_cast<int>(rng() % (48 - y1));
            for (int y = y1; y < y2; ++y)
                for (int x = x1; x < x2; ++x) {
                    want.Set(x, y, v);
                    s.framebuffer[(y + 8) * s.width + x + 8] = v;
                }
            // Cover with a random sibling.
            const int cx1 = 8 + static_cast<int>(rng() % 60), cy1 = 8 + static_cast<int>(rng() % 44);
            // The corner is at most (67, 51) and the sizes at most 43 and 33, so the box ends by
            // (110, 84), within the framebuffer. The corner is also always inside the window, so
            // the covered part is never empty.
            const BoxRecord cover =
                Box(cx1, cy1, cx1 + 4 + static_cast<int>(rng() % 40), cy1 + 4 + static_cast<int>(rng() % 30));
            RegionHolder clip = MakeRegion({Box(8, 8, 72, 56)});
            RegionHolder covered = MakeRegion({cover});
            ASSERT_TRUE(miIntersect(covered.get(), covered.get(), clip.get()));
            // Saved while the screen still shows the window's pixels and the old clip is in force;
            // the clip shrinks and the sibling paints only afterwards.
            miBSSaveDoomedAreas(win.ptr(), covered.get(), 0, 0);
            ASSERT_TRUE(miSubtract(clip.get(), clip.get(), covered.get()));
            ASSERT_TRUE(miRegionCopy(&win.w.win.clipList, clip.get()));
            // The clip was written straight into the window, so it needs a new serial number for
            // GCs validated earlier to notice the change.
            win.w.win.header.serialNumber = NEXT_SERIAL_NUMBER();
            // Drawn values are 20 to 79 and the background is 7, so a 250 left inside the window
            // is always a stale pixel.
            FillValue(cover, 250);  // the sibling's own pixels (clipped by the screen)
            // Uncover.
            win.w.SetClip({Box(8, 8, 72, 56)});
            RegionPtr rest = miBSRestoreAreas(win.ptr(), covered.get());
            for (int y = 0; y < 48; ++y)
                for (int x = 0; x < 64; ++x) {
                    // Exposed pixels may hold anything, since the client is about to redraw them.
                    // Every other pixel has to match the model.
                    if (InRegion(rest, x + 8, y + 8)) continue;
                    ASSERT_EQ(At(x + 8, y + 8), want.Get(x, y)) << "step " << step << " at " << x << "," << y;
                }
            // The client redraws what is exposed.
            for (int y = 0; y < 48; ++y)
                for (int x = 0; x < 64; ++x)
                    if (InRegion(rest, x + 8, y + 8)) s.framebuffer[(y + 8) * s.width + x + 8] = want.Get(x, y);
            // The restore may hand back the region it was given, which covered already owns and
            // will free. Only a different one is freed here.
            if (rest != covered.get()) miRegionDestroy(rest);
        }
    }
}

}  // namespace
