// The generic screen set-up: data fields, empty and default slots, the
// screen pixmap, pixmap headers, the per-screen line bias and the order in
// which the extensions start.
#include <gtest/gtest.h>

#include "screen_fixture.h"

#include <cstring>
#include <iterator>
#include <string>

#include "cfb/pixmaps.h"
#include "ext/application_groups.h"
#include "ext/big_requests.h"
#include "ext/sundry_nonstandard.h"
#include "ext/xc_misc.h"
#include "ext/shape.h"
#include "ext/shared_memory.h"
#include "ext/sync.h"
#include "ext/xtest.h"
#include "mi/exposures.h"
#include "ext/extension_init.h"
#include "region/regions.h"
#include "mi/screen_init.h"
#include "mi/clip_validation.h"
#include "mi/window_management.h"
#include "mi/zero_width_lines.h"
#include "operating_system.h"

namespace {

// Does nothing; its address lets the tests see whether miScreenInit has replaced the CloseScreen
// it found.
Bool SentinelClose(int, ScreenPtr) {
    return TRUE;
}

// Sets only the pixmap calls and the sentinel. miScreenInit is left to the tests, which call it
// through Init with their own sizes.
Bool BareScreen(int, ScreenPtr screen, int, char**) {
    screen->CreatePixmap = cfbCreatePixmap;
    screen->DestroyPixmap = cfbDestroyPixmap;
    screen->CloseScreen = SentinelClose;
    return TRUE;
}

class MiScreenInit : public testing::Test {
protected:
    void SetUp() override {
        screen_test::BeginGeneration();
        const int index = AddScreen(BareScreen, 0, nullptr);
        ASSERT_GE(index, 0);
        screen = screenInfo.screens[index];
    }
    void TearDown() override {
        // Some tests have already freed or closed what their screen held, so no close routine is
        // left in place for the end of the generation.
        for (int i = 0; i < screenInfo.numScreens; i++) screenInfo.screens[i]->CloseScreen = nullptr;
        screen_test::EndGeneration();
    }

    // The one dpi serves both axes. The width is the framebuffer's row length in pixels, and 0
    // selects the set-up in which no screen pixmap is made.
    Bool Init(int xsize, int ysize, int dpi, int width) {
        depth.depth = 8;
        depth.numVisuals = 1;
        // The depth points at the visual's id, and miScreenInit gets pointers to both records, so
        // they are fixture members that last as long as the test.
        depth.visualIds = &visual.vid;
        visual.vid = 0x77;
        return miScreenInit(screen, framebuffer, xsize, ysize, dpi, dpi, width, 8, 1, &depth, visual.vid, 1, &visual,
                            nullptr);
    }

    ScreenPtr screen = nullptr;
    DepthRecord depth{};
    VisualRecord visual{};
    unsigned char framebuffer[64 * 16] = {};
};

TEST_F(MiScreenInit, FillsDataFieldsAndMillimetres) {
    struct Case {
        int pixels, dpi, mm;
    };
    // Millimetres are pixels * 254 / (dpi * 10) with the fraction dropped: 1280 at 100 dpi gives
    // 325.12, so 325, and a single pixel gives 0.
    for (const Case& c : {Case{1280, 100, 325}, Case{1024, 100, 260}, Case{1, 100, 0}, Case{100, 254, 10}}) {
        SCOPED_TRACE(testing::Message() << c.pixels << " at " << c.dpi);
        ASSERT_TRUE(Init(c.pixels, c.pixels, c.dpi, 0));
        EXPECT_EQ(screen->mmWidth, c.mm);
        EXPECT_EQ(screen->mmHeight, c.mm);
        // CreateScreenResources is not called here, so the block that Init left in devPrivate is
        // still the test's to free before the next round overwrites the pointer.
        Xfree(screen->devPrivate);
    }
    ASSERT_TRUE(Init(1280, 1024, 100, 0));
    EXPECT_EQ(screen->width, 1280);
    EXPECT_EQ(screen->height, 1024);
    EXPECT_EQ(screen->rootDepth, 8);
    EXPECT_EQ(screen->rootVisual, 0x77u);
    EXPECT_EQ(screen->minInstalledCmaps, 1);
    EXPECT_EQ(screen->maxInstalledCmaps, 1);
    EXPECT_EQ(screen->backingStoreSupport, Always);
    EXPECT_EQ(screen->saveUnderSupport, NotUseful);
    // These slots are optional and have to be null, while the ones after them must hold the mi
    // defaults.
    EXPECT_EQ(screen->PointerNonInterestBox, nullptr);
    EXPECT_EQ(screen->SourceValidate, nullptr);
    EXPECT_EQ(screen->PostValidateTree, nullptr);
    EXPECT_EQ(screen->ClipNotify, nullptr);
    EXPECT_EQ(screen->ReparentWindow, nullptr);
    EXPECT_EQ(screen->ValidateTree, miValidateTree);
    EXPECT_EQ(screen->WindowExposures, miWindowExposures);
    EXPECT_EQ(screen->ResizeWindow, miSlideAndSizeWindow);
    EXPECT_EQ(screen->RectIn, miRectIn);
    EXPECT_EQ(screen->ModifyPixmapHeader, miModifyPixmapHeader);
    // 216 sets bits 3, 4, 6 and 7. With one bit per octant code, as in BresenhamWalk of
    // mi_reference.h, those are the octants whose ties are biased by default.
    EXPECT_EQ(miGetZeroLineBias(screen), 216u);
    Xfree(screen->devPrivate);
}

TEST_F(MiScreenInit, WithoutFramebufferMemoryNoPixmapIsMade) {
    ASSERT_TRUE(Init(64, 16, 100, 0));
    EXPECT_EQ(screen->CloseScreen, SentinelClose) << "CloseScreen keeps what the framebuffer set";
    ASSERT_TRUE(screen->CreateScreenResources(screen));
    // With width 0 devPrivate ends up as the bare framebuffer address, not a PixmapRec. It is
    // cleared below because it points into the fixture and not at heap memory.
    EXPECT_EQ(screen->devPrivate, framebuffer);
    screen->devPrivate = nullptr;
}

TEST_F(MiScreenInit, ScreenPixmapFollowsTheFramebufferRow) {
    // A framebuffer 64 pixels wide under a 40-pixel screen.
    ASSERT_TRUE(Init(40, 16, 100, 64));
    // A nonzero width brings a screen pixmap that has to be released, so the sentinel gives way to
    // miCloseScreen.
    EXPECT_EQ(screen->CloseScreen, miCloseScreen);
    ASSERT_TRUE(screen->CreateScreenResources(screen));
    auto* pixmap = static_cast<PixmapPtr>(screen->devPrivate);
    EXPECT_EQ(pixmap->header.width, 40);
    EXPECT_EQ(pixmap->header.height, 16);
    // The row length comes from the framebuffer: 64 pixels of 8 bits are 64 bytes, although the
    // pixmap is only 40 wide.
    EXPECT_EQ(pixmap->rowBytes, 64);
    EXPECT_EQ(pixmap->data, framebuffer);
    EXPECT_EQ(pixmap->header.bitsPerPixel, 8);
    // Closing by hand gives up the pixmap; the pointer is then stale and is cleared before
    // TearDown.
    EXPECT_TRUE(screen->CloseScreen(screen->index, screen));
    screen->devPrivate = nullptr;
}

TEST_F(MiScreenInit, PixmapHeadersStayInsideA16BitBox) {
    EXPECT_FALSE(miModifyPixmapHeader(nullptr, 1, 1, 8, 8, 4, nullptr));
    // Made with size 0 x 0 so that the calls below can give it a size and point it at other
    // memory.
    PixmapPtr p = cfbCreatePixmap(screen, 0, 0, 8);
    ASSERT_NE(p, nullptr);
    struct Case {
        int width, height;
        bool ok;
    };
    // 32767 is the largest side accepted. Only the header changes, so the small framebuffer behind
    // these sizes is never touched.
    for (const Case& c : {Case{32767, 1, true}, Case{32768, 1, false}, Case{1, 65535, false}, Case{-1, 1, false}}) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        EXPECT_EQ(miModifyPixmapHeader(p, c.width, c.height, 8, 8, 32768, framebuffer) != 0, c.ok);
    }
    // Puts the counter at its top value, so that the next serial number has to wrap round to 1.
    globalSerialNumber = 0x10000000;
    ASSERT_TRUE(miModifyPixmapHeader(p, 3, 2, 8, 8, 4, framebuffer));
    EXPECT_EQ(p->header.serialNumber, 1u);
    EXPECT_EQ(p->header.width, 3);
    EXPECT_EQ(p->rowBytes, 4);
    EXPECT_EQ(p->data, framebuffer);
    EXPECT_EQ(p->refCount, 1);
    EXPECT_EQ(p->header.kind, DRAWABLE_PIXMAP) << "the kind is left as it was";
    cfbDestroyPixmap(p);
}

TEST_F(MiScreenInit, BiasIndexIsSharedByScreensAndRenewedPerGeneration) {
    ASSERT_TRUE(Init(64, 16, 100, 0));
    Xfree(screen->devPrivate);
    const int index = miZeroLineScreenIndex;
    // This screen is added after Init has already taken the index, yet it has to work with that
    // same index.
    const int second = AddScreen(BareScreen, 0, nullptr);
    ASSERT_GE(second, 0);
    ScreenPtr other = screenInfo.screens[second];
    // Different values show that each screen stores its own bias, and 0 shows that a cleared bias
    // is kept and not replaced by the default.
    miSetZeroLineBias(other, 5);
    miSetZeroLineBias(screen, 0);
    EXPECT_EQ(miZeroLineScreenIndex, index);
    EXPECT_EQ(miGetZeroLineBias(other), 5u);
    EXPECT_EQ(miGetZeroLineBias(screen), 0u);
    other->CloseScreen = nullptr;

    // Imitates a server reset: the generation moves on and the private indices start afresh.
    serverGeneration++;
    ResetScreenPrivates();
    // Taking an index first shifts the next one, so the expected taken + 1 can only come from a
    // fresh allocation in the new generation.
    const int taken = AllocateScreenPrivateIndex();
    ASSERT_GE(taken, 0);
    miSetZeroLineBias(screen, 3);
    EXPECT_EQ(miZeroLineScreenIndex, taken + 1) << "a new generation takes a new index";
    EXPECT_EQ(miGetZeroLineBias(screen), 3u);
    // The block was freed right after Init, so the pointer must not outlive the test.
    screen->devPrivate = nullptr;
    screen->CloseScreen = nullptr;
}

TEST(InitExtensions, StartsTheEightInTheirFixedOrder) {
    struct Case {
        const char* name;
        void (*init)();
    };
    const Case expected[] = {
        {"SHAPE", ShapeExtensionInit},
        {"MIT-SHM", ShmExtensionInit},
        {"XTEST", XTestExtensionInit},
        {"BIG-REQUESTS", BigReqExtensionInit},
        {"MIT-SUNDRY-NONSTANDARD", MITMiscExtensionInit},
        {"SYNC", SyncExtensionInit},
        {"XC-MISC", XCMiscExtensionInit},
        {"XC-APPGROUP", XagExtensionInit},
    };
    // Entries are compared by position, so swapping two in miExtensionInits fails here even if
    // both are still present.
    for (size_t i = 0; i < std::size(expected); i++) {
        SCOPED_TRACE(expected[i].name);
        // Wrapped in std::string to compare the text; two char pointers would be compared by
        // address.
        EXPECT_EQ(std::string(miExtensionInits[i].name), expected[i].name);
        EXPECT_EQ(miExtensionInits[i].init, expected[i].init);
    }
    // InitExtensions itself runs in the server (the extensions make resources
    // and wrap screens): the end-to-end extension tests check what it
    // registers.
}

}  // namespace
