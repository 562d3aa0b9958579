// Saving window areas of a depth-1 screen into a backing pixmap and
// putting them back.
#include <gtest/gtest.h>

#include <random>

#include "mfb/backing_store.h"
#include "mfb_fixture.h"

namespace {

using bitmodel::BitModel;
using mfbtest::MakeRegion;
using mfbtest::RegionHolder;
using mfbtest::TestPixmap;
using mfbtest::TestScreen;

BoxRecord Box(int x1, int y1, int x2, int y2) {
    return BoxRecord{static_cast<short>(x1), static_cast<short>(y1), static_cast<short>(x2), static_cast<short>(y2)};
}

TEST(MfbBackingStore, SaveAndRestoreMoveExactlyTheRegion) {
    std::mt19937 rng(101);
    TestScreen screen(160, 80);
    TestPixmap backing(90, 50, 0, screen.ptr());
    bitmodel::Randomize(screen.fb().buf.words, screen.fb().buf.total, rng);
    bitmodel::Randomize(backing.buf.words, backing.buf.total, rng);
    const BitModel screenBefore = screen.fb().Model(), backingBefore = backing.Model();
    const int xorg = 37, yorg = 11;

    // Save: pixmap coordinates, screen pixels at the box moved by the origin.
    RegionHolder save = MakeRegion({Box(0, 0, 40, 10), Box(45, 0, 90, 10), Box(3, 10, 70, 50)});
    mfbSaveAreas(&backing.pix, save.get(), xorg, yorg, nullptr);
    BitModel want = backingBefore;
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 90; ++x)
            if (mfbtest::InRegion(save.get(), x, y)) want.Set(x, y, screenBefore.Get(x + xorg, y + yorg));
    EXPECT_EQ(backing.Model(), want);
    EXPECT_EQ(screen.fb().Model(), screenBefore);

    // Restore: screen coordinates, pixmap pixels at the box moved back.
    bitmodel::Randomize(screen.fb().buf.words, screen.fb().buf.total, rng);
    const BitModel screenNow = screen.fb().Model(), saved = backing.Model();
    RegionHolder restore = MakeRegion({Box(40, 12, 100, 30), Box(50, 30, 120, 60)});
    mfbRestoreAreas(&backing.pix, restore.get(), xorg, yorg, nullptr);
    BitModel wantScreen = screenNow;
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 160; ++x)
            if (mfbtest::InRegion(restore.get(), x, y)) wantScreen.Set(x, y, saved.Get(x - xorg, y - yorg));
    EXPECT_EQ(screen.fb().Model(), wantScreen);
}

}  // namespace
