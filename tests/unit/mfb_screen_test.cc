// A depth-1 screen made by mfbScreenInit over a heap framebuffer: its
// slots and visual, its default colormap and the renaming installs, the
// nearest-colour rule and the best-size query.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "screen_fixture.h"

#include "colormap_records.h"
#include "dix/colormaps.h"
#include "dix/main.h"
#include "dix/resources.h"
#include "dix/utilities.h"
#include "mfb/colormaps.h"
#include "mfb/graphics_contexts.h"
#include "mfb/best_size.h"
#include "mfb/screen_init.h"
#include "resource_records.h"

namespace {

// Brings up a 96x40 depth-1 screen through AddScreen and checks what mfbScreenInit put in it, then
// how the installed colormap changes as maps are installed and uninstalled. The fixture allocates
// the framebuffer before adding the screen, and ends the generation before freeing it. Two plain
// tests need no such screen: they call the colour rule and the best-size query directly on tables
// of values.
constexpr int kWidth = 96, kHeight = 40;
// Global because the init callback's parameters have no room for it. It must be set before
// AddScreen is called.
std::uint32_t* framebuffer = nullptr;

// Passes the width again as the last argument, as the rows lie one after another without padding.
Bool InitOneBitScreen(int, ScreenPtr screen, int, char**) {
    return mfbScreenInit(screen, framebuffer, kWidth, kHeight, 100, 100, kWidth);
}

class MfbScreen : public testing::Test {
protected:
    void SetUp() override {
        // 96 / 32 = 3 words a row, 120 words in all. The division is exact only while kWidth is a
        // multiple of 32: a width of 100 would also give 3 words and leave the rows short.
        framebuffer = static_cast<std::uint32_t*>(std::calloc(kWidth / 32 * kHeight, 4));
        screen_test::BeginGeneration();
        const int index = AddScreen(InitOneBitScreen, 0, nullptr);
        ASSERT_GE(index, 0);
        screen = screenInfo.screens[index];
        ASSERT_TRUE(screen->CreateScreenResources(screen));
    }
    void TearDown() override {
        // The screen draws into the framebuffer, so it has to be gone before the memory is freed.
        screen_test::EndGeneration();
        std::free(framebuffer);
    }
    // Gives null when the id names no colormap, so callers assert on the result before using it.
    ColormapPtr Map(Colormap id) { return static_cast<ColormapPtr>(LookupIDByType(id, ResourceTypeColormap)); }
    // One id is enough room because exactly one map is expected to be installed at a time. If
    // nothing is written, the result is 0.
    Colormap Installed() {
        Colormap id = 0;
        EXPECT_EQ(screen->ListInstalledColormaps(screen, &id), 1);
        return id;
    }
    ScreenPtr screen = nullptr;
};

TEST_F(MfbScreen, SlotsVisualAndDefaultColormap) {
    EXPECT_EQ(screen->rootDepth, 1);
    EXPECT_EQ(screen->numVisuals, 1);
    EXPECT_EQ(screen->visuals[0].visualClass, StaticGray);
    EXPECT_EQ(screen->rootVisual, mfbVID);
    EXPECT_EQ(screen->QueryBestSize, mfbQueryBestSize);
    EXPECT_EQ(screen->ResolveColor, mfbResolveColor);
    EXPECT_EQ(screen->InstallColormap, mfbInstallColormap);
    // A StaticGray visual has read-only colours, so there is nothing to store and the slot holds
    // the no-op.
    EXPECT_EQ(screen->StoreColors, static_cast<StoreColorsProcPtr>(NoopDDA));
    EXPECT_NE(screen->defaultColormap, 0u);

    // The pixels are fixed before the colormap is made, because the query below expects black at 0
    // and white at 1.
    screen->whitePixel = 1;
    screen->blackPixel = 0;
    ASSERT_TRUE(mfbCreateDefColormap(screen));
    ColormapPtr def = Map(screen->defaultColormap);
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(Installed(), screen->defaultColormap);
    const CARD32 pixels[] = {0, 1};
    xrgb rgb[2]{};
    ASSERT_EQ(QueryColors(def, 2, pixels, rgb), Success);
    EXPECT_EQ(rgb[0].red, 0);
    EXPECT_EQ(rgb[1].red, 0xFFFF) << "white at the white pixel";
}

TEST_F(MfbScreen, InstallsRenameAndTheDefaultStays) {
    ASSERT_TRUE(mfbCreateDefColormap(screen));
    ColormapPtr def = Map(screen->defaultColormap);
    ASSERT_NE(def, nullptr);
    // Client 0 is the server itself, so the new map's id cannot clash with the default's.
    const Colormap otherId = FakeClientID(0);
    ColormapPtr other = nullptr;
    ASSERT_EQ(CreateColormap(otherId, screen, &screen->visuals[0], &other, AllocNone, 0), Success);

    // The steps build on one another. The installed map stays the default through the first two,
    // becomes the other map, survives an uninstall of the default, and falls back to the default
    // at the end.
    screen->UninstallColormap(def);
    EXPECT_EQ(Installed(), screen->defaultColormap) << "uninstalling the default leaves it installed";
    screen->InstallColormap(def);
    EXPECT_EQ(Installed(), screen->defaultColormap);
    screen->InstallColormap(other);
    EXPECT_EQ(Installed(), otherId);
    screen->UninstallColormap(def);
    EXPECT_EQ(Installed(), otherId) << "a map that is not installed changes nothing";
    screen->UninstallColormap(other);
    EXPECT_EQ(Installed(), screen->defaultColormap) << "the default comes back";
}

TEST(MfbResolveColor, RoundsByLuminance) {
    struct Case {
        unsigned short r, g, b, want;
    };
    // For a grey the luminance is the level times 100 over 256: 32768 gives 12800 and is light,
    // 32639 gives 12749 and is dark. The turning point therefore lies above 12749 and no higher
    // than 12800. Full white sums to 6553500, far beyond 16 bits.
    const Case cases[] = {
        {32768, 32768, 32768, 0xFFFF},     // luminance 12800
        {32639, 32639, 32639, 0},          // 12749
        {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF},  // no 16-bit overflow in the sum
        {0xFFFF, 0, 0, 0},                 // red alone is dark
        {0, 0xFFFF, 0, 0xFFFF},            // green alone is light
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.r << "," << c.g << "," << c.b);
        // The three values are overwritten in place, so copies are passed, and each must come back
        // as the same black or white level.
        unsigned short r = c.r, g = c.g, b = c.b;
        mfbResolveColor(&r, &g, &b, nullptr);
        EXPECT_EQ(r, c.want);
        EXPECT_EQ(g, c.want);
        EXPECT_EQ(b, c.want);
    }
}

TEST(MfbQueryBestSizes, PatternsRoundUpCursorsFitTheScreen) {
    // Zeroed apart from the size, which the cursor cases need as their upper limit.
    ScreenRecord screen{};
    screen.width = 1280;
    screen.height = 1024;
    struct Case {
        int cls;
        unsigned short width, height, bestWidth, bestHeight;
    };
    // Pattern widths go up to a power of two while heights stay as asked: 17 becomes 32, 16 stays,
    // and 0 stays 0. 32768 is the largest power of two that fits in 16 bits. A cursor is cut to
    // the screen in both directions, or kept if it already fits.
    const Case cases[] = {
        {TileShape, 17, 5, 32, 5},
        {TileShape, 16, 5, 16, 5},
        {StippleShape, 1, 1, 1, 1},
        {StippleShape, 0, 3, 0, 3},
        {CursorShape, 5000, 5000, 1280, 1024},
        {CursorShape, 16, 16, 16, 16},
        {StippleShape, 32768, 2, 32768, 2},
        {TileShape, 40000, 1, 40000, 1},  // no 16-bit power of two above: answered as asked
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "class " << c.cls << " " << c.width << "x" << c.height);
        unsigned short w = c.width, h = c.height;
        mfbQueryBestSize(c.cls, &w, &h, &screen);
        EXPECT_EQ(w, c.bestWidth);
        EXPECT_EQ(h, c.bestHeight);
    }
}

}  // namespace
