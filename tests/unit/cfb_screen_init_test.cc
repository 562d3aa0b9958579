// The colour framebuffer's screen set-up on its own, before any device
// procedure is stored: the slots it fills, backing store around them, the
// pixels it leaves for the device, and the best-size query it installs.
#include <gtest/gtest.h>

#include "screen_fixture.h"

#include <string>
#include <vector>

#include "cfb/colormaps.h"
#include "cfb/graphics_contexts.h"
#include "cfb/get_spans.h"
#include "cfb/images.h"
#include "cfb/pixmaps.h"
#include "cfb/screen_init.h"
#include "mfb/bitmap_regions.h"
#include "mfb/best_size.h"
#include "mi/backing_store.h"
#include "mi/zero_width_lines.h"
#include "vfb/screens.h"

namespace {

// One byte per pixel, 64 columns by 32 rows. The last argument of cfbScreenInit below is the row
// stride in pixels, also 64, so rows follow one another without padding.
std::vector<unsigned char> framebuffer(64 * 32);

Bool PlainInit(int, ScreenPtr screen, int, char**) {
    return cfbScreenInit(screen, framebuffer.data(), 64, 32, 100, 100, 64);
}

TEST(CfbScreenInit, FillsTheFramebufferSlotsUnderBackingStore) {
    screen_test::BeginGeneration();
    // The capture covers AddScreen alone, because PlainInit runs inside it and the trace goes to
    // stdout. It is ended before the first assertion, so a failed start cannot leave stdout
    // captured.
    testing::internal::CaptureStdout();
    const int index = AddScreen(PlainInit, 0, nullptr);
    const std::string trace = testing::internal::GetCapturedStdout();
    ASSERT_GE(index, 0);
    EXPECT_NE(trace.find("cfbScreenInit"), std::string::npos);
    ScreenPtr screen = screenInfo.screens[index];

    EXPECT_EQ(screen->QueryBestSize, mfbQueryBestSize);
    EXPECT_EQ(screen->CreatePixmap, cfbCreatePixmap);
    EXPECT_EQ(screen->DestroyPixmap, cfbDestroyPixmap);
    EXPECT_EQ(screen->CreateColormap, cfbInitializeColormap);
    EXPECT_EQ(screen->ResolveColor, cfbResolveColor);
    EXPECT_EQ(screen->BitmapToRegion, mfbPixmapToRegion);
    EXPECT_EQ(screen->whitePixel, 0u);
    EXPECT_EQ(screen->blackPixel, 0u);
    EXPECT_EQ(miGetZeroLineBias(screen), 216u) << "the generic default until the device sets its own";

    // Backing store wraps six slots and keeps the framebuffer's.
    EXPECT_EQ(screen->CloseScreen, miBSCloseScreen);
    EXPECT_EQ(screen->CreateGC, miBSCreateGC);
    EXPECT_EQ(screen->GetImage, miBSGetImage);
    // With the screen's own slots now holding the wrappers, the framebuffer's procedures are
    // looked up in the backing store private.
    BackingStoreScreenPrivate* bs = miBSGetScreenPrivate(screen);
    EXPECT_EQ(bs->savedCloseScreen, cfbCloseScreen);
    EXPECT_EQ(bs->savedCreateGC, cfbCreateGC);
    EXPECT_EQ(bs->savedGetImage, cfbGetImage);
    EXPECT_EQ(bs->savedGetSpans, cfbGetSpans);
    EXPECT_EQ(screen->SaveDoomedAreas, miBSSaveDoomedAreas);

    // devPrivate is read as a pixmap just after this call, so a failure has to end the test before
    // the cast.
    ASSERT_TRUE(screen->CreateScreenResources(screen));
    EXPECT_EQ(static_cast<PixmapPtr>(screen->devPrivate)->data, framebuffer.data());
    screen_test::EndGeneration();
}

TEST(CfbScreenInit, TwinPixmapProceduresMatch) {
    screen_test::BeginGeneration();
    ScreenRecord screen{};
    // A zeroed record is screen enough here. Five 8-bit pixels take 5 bytes, and rounding up to a
    // 4-byte word gives the 8 expected below.
    PixmapPtr p = cfb32CreatePixmap(&screen, 5, 3, 8);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->rowBytes, 8);
    EXPECT_TRUE(cfb32DestroyPixmap(p));
}

TEST(DeviceUsage, ListsTheSevenUnparsedOptions) {
    testing::internal::CaptureStderr();
    ddxUseMsg();
    const std::string text = testing::internal::GetCapturedStderr();
    int lines = 0;
    // Newlines are counted, so an option whose text wrapped onto a second line would also fail the
    // test.
    for (char ch : text) lines += ch == '\n';
    EXPECT_EQ(lines, 7);
    EXPECT_NE(text.find("-fbdir directory"), std::string::npos);
}

}  // namespace
