// The virtual screen of a generation: pixmap formats, screen fields and
// visuals, the framebuffer block with its dump header and colormap, the
// order in which the layers wrap the screen's slots, the default colormap
// and the reuse of the block by the next generation; the two memory kinds
// that are never selected; the window name.
#include <gtest/gtest.h>

#include "screen_fixture.h"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cfb/graphics_contexts.h"
#include "cfb/get_spans.h"
#include "cfb/images.h"
#include "cfb/screen_init.h"
#include "cfb/privates.h"
#include "colormap_records.h"
#include "dix/colormaps.h"
#include "graphics_context_records.h"
#include "mfb/graphics_contexts.h"
#include "mfb/screen_init.h"
#include "mi/backing_store.h"
#include "mi/cursor_drawing.h"
#include "mi/pointer.h"
#include "mi/screen_init.h"
#include "mi/software_cursor.h"
#include "mi/zero_width_lines.h"
#include "resource_records.h"
#include "vfb/framebuffer_memory.h"
#include "vfb/screens.h"

namespace {

using screen_test::BeginGeneration;
using screen_test::EndGeneration;

// Reads 32-bit word number word, most significant byte first. Building it from bytes makes the
// result independent of the host's byte order: 00 00 05 00 gives 1280.
CARD32 Word(const unsigned char* block, int word) {
    const unsigned char* p = block + 4 * word;
    return (CARD32{p[0]} << 24) | (CARD32{p[1]} << 16) | (CARD32{p[2]} << 8) | p[3];
}

// The 16-bit counterpart of Word: bytes 12 34 give 0x1234.
CARD16 Half(const unsigned char* p) {
    return static_cast<CARD16>((p[0] << 8) | p[1]);
}

struct Entry {
    CARD32 pixel;
    CARD16 red, green, blue;
};

// Decodes one 12-byte colormap entry: the pixel at offset 0, then red, green and blue at 4, 6 and
// 8. The last two bytes are not read. Entry 5 starts at byte 60.
Entry DumpEntry(const VirtualScreenRecord& row, int i) {
    const unsigned char* p = row.dumpColormap + 12 * i;
    return Entry{(CARD32{p[0]} << 24) | (CARD32{p[1]} << 16) | (CARD32{p[2]} << 8) | p[3], Half(p + 4), Half(p + 6),
                 Half(p + 8)};
}

// The device is initialised once for the suite and given up at its end, while each test runs in a
// generation of its own. The framebuffer block outlives a generation, so pixels written by one
// test can still be there in the next; tests must not assume a cleared screen.
class VirtualScreen : public testing::Test {
protected:
    static void SetUpTestSuite() { vfbInitialize(); }
    static void TearDownTestSuite() { ddxGiveUp(); }

    void SetUp() override {
        BeginGeneration();
        InitOutput(&screenInfo, 0, nullptr);
        ASSERT_EQ(screenInfo.numScreens, 1);
        screen = screenInfo.screens[0];
    }
    void TearDown() override { EndGeneration(); }

    // Looks the map up by its id on each call, and gives null when the id is not registered as a
    // colormap.
    ColormapPtr DefaultMap() const {
        return static_cast<ColormapPtr>(LookupIDByType(screen->defaultColormap, ResourceTypeColormap));
    }

    ScreenPtr screen = nullptr;
};

TEST_F(VirtualScreen, AnnouncesTwoFormatsAndTheImageLayout) {
    ASSERT_EQ(screenInfo.numPixmapFormats, 2);
    EXPECT_EQ(screenInfo.formats[0].depth, 1);
    EXPECT_EQ(screenInfo.formats[0].bitsPerPixel, 1);
    EXPECT_EQ(screenInfo.formats[0].scanlinePad, 32);
    EXPECT_EQ(screenInfo.formats[1].depth, 8);
    EXPECT_EQ(screenInfo.formats[1].bitsPerPixel, 8);
    EXPECT_EQ(screenInfo.formats[1].scanlinePad, 32);
    // This describes image data sent to clients. The dump header is separate and is read most
    // significant byte first, as in Word.
    EXPECT_EQ(screenInfo.imageByteOrder, LSBFirst);
    EXPECT_EQ(screenInfo.bitmapBitOrder, LSBFirst);
    EXPECT_EQ(screenInfo.bitmapScanlineUnit, 32);
    EXPECT_EQ(screenInfo.bitmapScanlinePad, 32);
}

TEST_F(VirtualScreen, HasTheConfiguredGeometryAndPixels) {
    EXPECT_EQ(screen->width, 1280);
    EXPECT_EQ(screen->height, 1024);
    // The size in millimetres corresponds to about 100 dots per inch: 1280 * 25.4 / 325 and 1024 *
    // 25.4 / 260 both come to roughly 100.04.
    EXPECT_EQ(screen->mmWidth, 325);
    EXPECT_EQ(screen->mmHeight, 260);
    EXPECT_EQ(screen->rootDepth, 8);
    EXPECT_EQ(screen->minInstalledCmaps, 1);
    EXPECT_EQ(screen->maxInstalledCmaps, 1);
    EXPECT_EQ(screen->backingStoreSupport, Always);
    // White is pixel 0 and black pixel 1; the colormap tests rely on this when they look for white
    // in entry 0 and black in entry 1.
    EXPECT_EQ(screen->whitePixel, 0u);
    EXPECT_EQ(screen->blackPixel, 1u);
    EXPECT_EQ(vfbScreens[0].rowBytes, 1280);
    EXPECT_EQ(miGetZeroLineBias(screen), 0u) << "the device's bias replaces the generic 216";
}

TEST_F(VirtualScreen, OffersSixVisualsAtDepthEightInPriorityOrder) {
    // The colormap size depends on the class. DirectColor and TrueColor index each colour field
    // separately, and the widest fields (0x07 and 0x38) have three bits, hence 2^3 = 8 entries.
    // StaticColor carries the same masks but is indexed by the whole pixel, so it keeps 256.
    struct Case {
        int visualClass;
        int entries;
        CARD32 red, green, blue;
    };
    const Case expected[] = {
        {PseudoColor, 256, 0, 0, 0},          {DirectColor, 8, 0x07, 0x38, 0xC0}, {GrayScale, 256, 0, 0, 0},
        {StaticColor, 256, 0x07, 0x38, 0xC0}, {TrueColor, 8, 0x07, 0x38, 0xC0},   {StaticGray, 256, 0, 0, 0},
    };
    ASSERT_EQ(screen->numDepths, 2);
    // Depth 1 is offered without visuals, so it serves pixmaps but no windows with a visual of
    // that depth.
    EXPECT_EQ(screen->allowedDepths[0].depth, 1);
    EXPECT_EQ(screen->allowedDepths[0].numVisuals, 0);
    const DepthRecord& eight = screen->allowedDepths[1];
    EXPECT_EQ(eight.depth, 8);
    ASSERT_EQ(eight.numVisuals, 6);
    ASSERT_EQ(screen->numVisuals, 6);
    for (int i = 0; i < 6; i++) {
        SCOPED_TRACE(i);
        const VisualRecord& v = screen->visuals[i];
        EXPECT_EQ(v.visualClass, expected[i].visualClass);
        EXPECT_EQ(v.bitsPerRGBValue, 8);
        EXPECT_EQ(v.colormapEntries, expected[i].entries);
        EXPECT_EQ(v.planeCount, 8);
        EXPECT_EQ(v.redMask, expected[i].red);
        EXPECT_EQ(v.greenMask, expected[i].green);
        EXPECT_EQ(v.blueMask, expected[i].blue);
        // The depth's id list must run parallel to the screen's visual array, index for index.
        EXPECT_EQ(eight.visualIds[i], v.vid);
        // Server-made ids in creation order, right after the default
        // colormap's.
        EXPECT_EQ(v.vid, screen->defaultColormap + 1 + i);
    }
    EXPECT_EQ(screen->rootVisual, screen->visuals[0].vid);
}

TEST_F(VirtualScreen, BlockHoldsHeaderColormapAndPixels) {
    const VirtualScreenRecord& row = vfbScreens[0];
    // The total is 160 bytes of header, 256 * 12 = 3072 of colormap and 1280 * 1024 = 1310720 of
    // pixels. The pixels therefore start 160 + 3072 = 3232 bytes into the block.
    EXPECT_EQ(row.blockSize, 1313952u);
    EXPECT_EQ(row.pixelArea - row.dumpHeader, 3232);
    EXPECT_EQ(row.colormapSize, 256);
    struct Case {
        int word;
        CARD32 value;
    };
    // Word n starts at byte 4 * n, so word 24 ends at byte 100, where the window name begins.
    // Words 13 to 18 are absent here because installing a colormap sets them; the colormap tests
    // check those.
    const Case words[] = {{0, 160}, {1, 7},  {2, 2},     {3, 8},    {4, 1280},  {5, 1024},  {7, 0}, {8, 32},
                          {10, 32}, {11, 8}, {12, 1280}, {19, 256}, {20, 1280}, {21, 1024}, {24, 0}};
    for (const Case& c : words) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(Word(row.dumpHeader, c.word), c.value);
    }
    // Each entry carries its own pixel number, so the last one reads 00 00 00 FF.
    const unsigned char* entry255 = row.dumpColormap + 12 * 255;
    EXPECT_EQ(entry255[0], 0);
    EXPECT_EQ(entry255[1], 0);
    EXPECT_EQ(entry255[2], 0);
    EXPECT_EQ(entry255[3], 0xFF);
    const char* name = reinterpret_cast<const char*>(row.dumpHeader + 100);
    EXPECT_EQ(std::strncmp(name, "Kmto ", 5), 0);
    // The name field takes the 60 bytes from 100 to the header's end at 160; a length below 60
    // proves that the terminator lies inside it.
    EXPECT_LT(strnlen(name, 60), 60u);
}

TEST_F(VirtualScreen, ScreenPixmapIsTheFramebuffer) {
    // Has to come first: only after this call is devPrivate the screen pixmap, so the cast below
    // would otherwise read a different kind of record.
    ASSERT_TRUE(screen->CreateScreenResources(screen));
    auto* pixmap = static_cast<PixmapPtr>(screen->devPrivate);
    EXPECT_EQ(pixmap->data, vfbScreens[0].pixelArea);
    EXPECT_EQ(pixmap->rowBytes, 1280);
    EXPECT_EQ(pixmap->header.width, 1280);
    EXPECT_EQ(pixmap->header.height, 1024);
    EXPECT_EQ(pixmap->header.bitsPerPixel, 8);

    // A read through the screen's GetImage passes the cursor layer and the
    // device's dispatch and returns the framebuffer's bytes.
    vfbScreens[0].pixelArea[5 * 1280 + 7] = 0x5A;
    // With one byte per pixel, pixel (x, y) is at y * 1280 + x, so the two bytes set here are (7,
    // 5) and (8, 5), the pair requested from GetImage.
    vfbScreens[0].pixelArea[5 * 1280 + 8] = 0xC3;
    // A row of two 8-bit pixels is padded to 32 bits, so the buffer needs four bytes. The filler
    // of 1 differs from every expected result.
    unsigned char out[4] = {1, 1, 1, 1};
    screen->GetImage(&pixmap->header, 7, 5, 2, 1, ZPixmap, 0xFF, reinterpret_cast<char*>(out));
    EXPECT_EQ(out[0], 0x5A);
    EXPECT_EQ(out[1], 0xC3);
    // The plane mask keeps the low four bits: 0x5A becomes 0x0A and 0xC3 becomes 0x03.
    screen->GetImage(&pixmap->header, 7, 5, 2, 1, ZPixmap, 0x0F, reinterpret_cast<char*>(out));
    EXPECT_EQ(out[0], 0x0A);
    EXPECT_EQ(out[1], 0x03);
}

TEST_F(VirtualScreen, DefaultColormapIsInstalledIntoTheHeader) {
    ColormapPtr map = DefaultMap();
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->visualClass, PseudoColor);
    // Of the 256 cells, white and black take one each, which leaves 254 free.
    EXPECT_EQ(map->freeRed, 254);
    EXPECT_EQ(map->redCells[0].color.local.red, 0xFFFF);
    EXPECT_EQ(map->redCells[1].color.local.red, 0);
    EXPECT_GT(map->redCells[0].refCount, 0);
    EXPECT_GT(map->redCells[1].refCount, 0);
    EXPECT_EQ(InstalledMaps[0], map);

    const VirtualScreenRecord& row = vfbScreens[0];
    // Installing a map copies its visual into the header: the class in word 13, the bits per
    // colour value in word 17 and the number of entries in word 18.
    EXPECT_EQ(Word(row.dumpHeader, 13), static_cast<CARD32>(PseudoColor));
    EXPECT_EQ(Word(row.dumpHeader, 17), 8u);
    EXPECT_EQ(Word(row.dumpHeader, 18), 256u);
    const Entry white = DumpEntry(row, 0);
    const Entry black = DumpEntry(row, 1);
    EXPECT_EQ(white.pixel, 0u);
    EXPECT_EQ(white.red, 0xFFFF);
    EXPECT_EQ(white.green, 0xFFFF);
    EXPECT_EQ(white.blue, 0xFFFF);
    EXPECT_EQ(black.pixel, 1u);
    EXPECT_EQ(black.red, 0);
    EXPECT_EQ(black.green, 0);
    EXPECT_EQ(black.blue, 0);

    // One slot is enough, because the screen never has more than maxInstalledCmaps = 1 map
    // installed.
    Colormap ids[1] = {0};
    EXPECT_EQ(screen->ListInstalledColormaps(screen, ids), 1);
    EXPECT_EQ(ids[0], screen->defaultColormap);
}

TEST_F(VirtualScreen, StoreColorsReachesOnlyTheInstalledMap) {
    const VirtualScreenRecord& row = vfbScreens[0];
    ColormapPtr other = nullptr;
    // Creating a map does not install it, so this one can serve as the map whose changes must not
    // reach the header.
    ASSERT_EQ(CreateColormap(FakeClientID(0), screen, &screen->visuals[0], &other, AllocNone, 0), Success);
    unsigned char before[12 * 256];
    std::memcpy(before, row.dumpColormap, sizeof before);

    xColorItem item{};
    item.pixel = 5;
    item.red = 0x1111;
    item.green = 0x2222;
    item.blue = 0x3333;
    item.flags = DoRed | DoGreen | DoBlue;
    screen->StoreColors(other, 1, &item);
    EXPECT_EQ(std::memcmp(before, row.dumpColormap, sizeof before), 0) << "a map not installed changes nothing";

    // Only green is flagged now, although the item still holds red and blue values. Those must be
    // ignored, so entry 5 keeps 0 in both.
    item.flags = DoGreen;
    screen->StoreColors(DefaultMap(), 1, &item);
    const Entry e = DumpEntry(row, 5);
    EXPECT_EQ(e.red, 0);
    EXPECT_EQ(e.green, 0x2222);
    EXPECT_EQ(e.blue, 0);

    // Installing the installed map again writes nothing.
    row.dumpColormap[12 * 9 + 4] = 0xAB;
    // The marker sits in the high byte of red in entry 9 (12 * 9 + 4 = 112). If installing an
    // already installed map rewrote the colours, it would be lost.
    screen->InstallColormap(DefaultMap());
    EXPECT_EQ(row.dumpColormap[12 * 9 + 4], 0xAB);

    // Uninstalling the default map leaves it installed; installing another
    // map and uninstalling it puts the default back.
    screen->UninstallColormap(DefaultMap());
    EXPECT_EQ(InstalledMaps[0], DefaultMap());
    screen->InstallColormap(other);
    EXPECT_EQ(InstalledMaps[0], other);
    screen->UninstallColormap(other);
    EXPECT_EQ(InstalledMaps[0], DefaultMap());
}

TEST_F(VirtualScreen, TrueColorInstallWritesVisualButNotColours) {
    const VirtualScreenRecord& row = vfbScreens[0];
    ColormapPtr trueColor = nullptr;
    // Index 4 is the TrueColor visual in the order that the visuals test establishes.
    ASSERT_EQ(CreateColormap(FakeClientID(0), screen, &screen->visuals[4], &trueColor, AllocAll, 0), Success);
    unsigned char before[12 * 256];
    std::memcpy(before, row.dumpColormap, sizeof before);
    screen->InstallColormap(trueColor);
    EXPECT_EQ(Word(row.dumpHeader, 13), static_cast<CARD32>(TrueColor));
    // The masks come from the visual, and the 8 in word 18 is its entry count, while the 256
    // colour entries in the block keep what the previous map put there.
    EXPECT_EQ(Word(row.dumpHeader, 14), 0x07u);
    EXPECT_EQ(Word(row.dumpHeader, 15), 0x38u);
    EXPECT_EQ(Word(row.dumpHeader, 16), 0xC0u);
    EXPECT_EQ(Word(row.dumpHeader, 18), 8u);
    EXPECT_EQ(std::memcmp(before, row.dumpColormap, sizeof before), 0);
}

// Each layer saves the procedure it finds in a slot and puts its own there, so the test follows
// the saved pointers downwards. For CreateGC the path is the software cursor, then backing store,
// then the device's choice by depth. Setting up the layers in another order would change these
// chains and fail here.
TEST_F(VirtualScreen, LayersWrapTheSlotsInInstallationOrder) {
    // The cursor layer wraps what the device stored...
    SoftCursorScreenPrivate* sprite = miSpriteGetScreenPrivate(screen);
    EXPECT_EQ(screen->CreateGC, miSpriteCreateGC);
    EXPECT_EQ(screen->GetImage, miSpriteGetImage);
    EXPECT_EQ(screen->GetSpans, miSpriteGetSpans);
    EXPECT_EQ(screen->InstallColormap, miSpriteInstallColormap);
    EXPECT_EQ(screen->StoreColors, miSpriteStoreColors);
    EXPECT_EQ(sprite->CreateGC, miBSCreateGC);
    EXPECT_EQ(sprite->GetImage, vfbMultiDepthGetImage);
    EXPECT_EQ(sprite->GetSpans, vfbMultiDepthGetSpans);
    EXPECT_EQ(sprite->InstallColormap, vfbInstallColormap);
    EXPECT_EQ(sprite->StoreColors, vfbStoreColors);
    // The cursor layer does not take over these three slots, so the device's procedures are called
    // directly.
    EXPECT_EQ(screen->UninstallColormap, vfbUninstallColormap);
    EXPECT_EQ(screen->ListInstalledColormaps, vfbListInstalledColormaps);
    EXPECT_EQ(screen->SaveScreen, vfbSaveScreen);

    // ...backing store makes GCs through the device's CreateGC below it,
    // and kept the framebuffer's procedures for the two read slots the
    // device replaced.
    BackingStoreScreenPrivate* bs = miBSGetScreenPrivate(screen);
    EXPECT_EQ(bs->savedCreateGC, vfbMultiDepthCreateGC);
    EXPECT_TRUE(bs->wrapNewGCs);
    // Backing store was set up before the device replaced GetImage and GetSpans, so its saved
    // pointers lead to the framebuffer's versions and not through the device's depth dispatch.
    EXPECT_EQ(bs->savedGetImage, cfbGetImage);
    EXPECT_EQ(bs->savedGetSpans, cfbGetSpans);
    EXPECT_EQ(bs->savedCloseScreen, cfbCloseScreen);
    EXPECT_EQ(sprite->SaveDoomedAreas, miBSSaveDoomedAreas);
    EXPECT_EQ(sprite->RestoreAreas, miBSRestoreAreas);

    // CloseScreen runs sprite, pointer, cursor drawing, backing store, then
    // the framebuffer.
    EXPECT_EQ(screen->CloseScreen, miSpriteCloseScreen);
    // The chain runs opposite to the order of installation: the layer wrapped last closes first
    // and then hands over to the procedure it saved.
    EXPECT_EQ(sprite->CloseScreen, miPointerCloseScreen);
    EXPECT_EQ(miPointerGetScreenPrivate(screen)->CloseScreen, miDCCloseScreen);
    EXPECT_EQ(miDCGetScreenPrivate(screen)->CloseScreen, miBSCloseScreen);

    // The pointer layer filled the device's empty slots with the queue's.
    EXPECT_NE(vfbPointerCursorFuncs.EnqueueEvent, nullptr);
    EXPECT_NE(vfbPointerCursorFuncs.NewEventScreen, nullptr);
    EXPECT_EQ(screen->SetCursorPosition, miPointerSetCursorPosition);
}

TEST_F(VirtualScreen, GCsAreMadeByTheFramebufferOfTheirDepth) {
    struct Case {
        int depth;
        Bool made;
        const GCFuncs* funcs;
    };
    // Depth 1 goes to the monochrome framebuffer and depth 8 to the colour one. Depth 16 has no
    // framebuffer, so creation must fail.
    const Case cases[] = {{1, TRUE, &mfbFuncs}, {8, TRUE, &cfbGCFuncs}, {16, FALSE, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.depth);
        // The GC is built by hand, so the test supplies the private slots that an allocator would
        // normally attach. The index assertions below keep the writes within the 16 slots.
        PrivateSlot slots[16] = {};
        // One buffer serves both depths: its size is the sum of the two private records, so it
        // holds whichever layout the chosen framebuffer uses.
        alignas(8) unsigned char area[sizeof(CfbGCPrivate) + sizeof(MfbGCPrivate)] = {};
        SoftCursorGCPrivate sprite{};
        ASSERT_LT(cfbGCPrivateIndex, 16);
        ASSERT_LT(miSpriteGCIndex, 16);
        ASSERT_LT(miBSGCIndex, 16);
        slots[cfbGCPrivateIndex].ptr = area;
        slots[miSpriteGCIndex].ptr = &sprite;
        GCRecord gc{};
        gc.screen = screen;
        gc.depth = static_cast<CARD8>(c.depth);
        gc.alu = GXcopy;
        gc.privates = slots;
        EXPECT_EQ(screen->CreateGC(&gc), c.made);
        if (c.made) {
            // The software cursor's GC wrapper sits on top of backing
            // store's cheap mode, which holds the framebuffer's functions.
            EXPECT_EQ(gc.funcs, &miSpriteGCFuncs);
            EXPECT_EQ(miSpriteGetGCPrivate(&gc)->wrapFuncs, &miBSCheapGCFuncs);
            EXPECT_EQ(miBSGetCheapFuncs(&gc), c.funcs);
        }
        // Checked for depth 16 as well: the wrapper must return to the slot even when the creation
        // below it fails.
        EXPECT_EQ(screen->CreateGC, miSpriteCreateGC) << "the wrapper is back in place";
    }
}

TEST_F(VirtualScreen, NextGenerationReusesTheBlockAndRewritesTheHeader) {
    // The pointer, the two ids and one pixel are recorded before the restart, as the old screen
    // record must not be used after EndGeneration.
    unsigned char* pixels = vfbScreens[0].pixelArea;
    const Colormap firstMap = screen->defaultColormap;
    const VisualID firstVisual = screen->rootVisual;
    pixels[100] = 0x77;
    // Byte 3 is the low byte of word 0, which holds 160, so the word now reads 0. Finding 160
    // again proves that the header is written anew although the block is kept.
    vfbScreens[0].dumpHeader[3] = 0;  // word 0 spoiled

    EndGeneration();
    BeginGeneration();
    InitOutput(&screenInfo, 0, nullptr);
    ASSERT_EQ(screenInfo.numScreens, 1);
    // The fixture's pointer must move to the new generation's screen; the checks below use it.
    screen = screenInfo.screens[0];
    EXPECT_EQ(vfbScreens[0].pixelArea, pixels);
    EXPECT_EQ(pixels[100], 0x77) << "pixels carry over";
    EXPECT_EQ(Word(vfbScreens[0].dumpHeader, 0), 160u);
    EXPECT_EQ(Word(vfbScreens[0].dumpHeader, 13), static_cast<CARD32>(PseudoColor));
    EXPECT_EQ(DumpEntry(vfbScreens[0], 0).red, 0xFFFF);
    // Server ids start over with each generation, so the same creation order gives the same ids.
    EXPECT_EQ(screen->defaultColormap, firstMap);
    EXPECT_EQ(screen->rootVisual, firstVisual);
    EXPECT_EQ(miGetZeroLineBias(screen), 0u);
}

TEST(VirtualScreenInit, RefusesDeeperPixelsBeforeTakingMemory) {
    vfbInitialize();
    vfbScreens[1].depth = 16;
    ScreenRecord screen{};
    screen.index = 1;
    EXPECT_FALSE(vfbScreenInit(1, &screen, 0, nullptr));
    // No memory may be taken for a refused depth, and the null CreateGC below shows that no layer
    // has begun to fill the screen either.
    EXPECT_EQ(vfbScreens[1].pixelArea, nullptr);
    EXPECT_EQ(screen.CreateGC, nullptr);
    // The configuration table is global, so the depth is put back for the tests that follow.
    vfbScreens[1].depth = 8;
}

// A screen configured at depth 1 is a monochrome screen over rows of
// rowBytes * 8 pixels.
TEST(VirtualScreenInit, DepthOneScreenIsMonochrome) {
    vfbInitialize();
    vfbScreens[0].depth = 1;
    BeginGeneration();
    InitOutput(&screenInfo, 0, nullptr);
    // The table entry is restored as soon as the screen exists. The checks below still see depth
    // 1, because the screen and bitsPerPixel were set during InitOutput.
    vfbScreens[0].depth = 8;
    ASSERT_EQ(screenInfo.numScreens, 1);
    ScreenPtr screen = screenInfo.screens[0];
    EXPECT_EQ(screen->rootDepth, 1);
    ASSERT_GE(screen->numVisuals, 1);
    EXPECT_EQ(screen->visuals[0].visualClass, StaticGray);
    EXPECT_EQ(vfbScreens[0].bitsPerPixel, 1);
    // The screen pixmap replaces the set-up record, as the server's
    // start-up does before a screen is ever closed.
    ASSERT_TRUE(screen->CreateScreenResources(screen));
    EndGeneration();
    // This test does not use the fixture, so it gives up the device itself instead of leaving a
    // monochrome screen's block for later tests.
    ddxGiveUp();
}

TEST(VirtualScreenInit, DeviceSlotsAnswerAsTheDeviceDoes) {
    EXPECT_TRUE(vfbSaveScreen(nullptr, 0));
    EXPECT_TRUE(vfbSaveScreen(nullptr, 1));
    ScreenPtr s = nullptr;
    int x = 5, y = 6;
    // FALSE means that the cursor stays on this screen, and the coordinates must come back
    // unchanged.
    EXPECT_FALSE(vfbCursorOffScreen(&s, &x, &y));
    EXPECT_EQ(x, 5);
    EXPECT_EQ(y, 6);
    struct Case {
        int depth, bpp;
    };
    // Depths are rounded up to a storage size: 4 takes 8 bits, 15 takes 16 and 24 takes 32.
    for (const Case& c : {Case{1, 1}, Case{4, 8}, Case{8, 8}, Case{15, 16}, Case{16, 16}, Case{24, 32}}) {
        EXPECT_EQ(vfbBitsPerPixel(c.depth), c.bpp) << c.depth;
    }
    EXPECT_EQ(compare(3, 2), 1);
    EXPECT_EQ(compare(2, 3), -1);
    EXPECT_EQ(compare(3, 3), 0);
}

// A row for the memory kinds: a small depth-8 screen.
VirtualScreenRecord SmallRow(int index) {
    // At 64 bytes a row and 8 rows the pixels take 512 bytes, the figure used in the size checks.
    // Memory kind -1 marks a row that has no memory yet.
    VirtualScreenRecord row{};
    row.screenIndex = index;
    row.width = 64;
    row.height = 8;
    row.depth = 8;
    row.rowBytes = 64;
    row.bitsPerPixel = 8;
    row.memoryKind = -1;
    return row;
}

class MemoryKind : public testing::Test {
protected:
    // Runs even when a fatal assertion ends the test early, so the selected kind and directory do
    // not leak into later tests.
    void TearDown() override {
        fbmemtype = 0;
        pfbdir = nullptr;
    }
};

TEST_F(MemoryKind, SharedMemoryLeavesNoSegmentBehind) {
    fbmemtype = 1;
    VirtualScreenRecord row = SmallRow(2);
    unsigned char* pixels = vfbAllocateFramebufferMemory(&row);
    ASSERT_NE(pixels, nullptr);
    // The block has the same layout for each memory kind: 160 + 3072 = 3232 bytes come before the
    // pixels.
    EXPECT_EQ(pixels - row.dumpHeader, 160 + 12 * 256);
    EXPECT_EQ(row.blockSize, 160u + 3072u + 512u);
    shmid_ds info{};
    ASSERT_EQ(shmctl(row.segmentId, IPC_STAT, &info), 0);
    EXPECT_EQ(info.shm_perm.mode & 0777, 0600u);
    // A segment marked this way lives only as long as someone is attached, so it disappears even
    // if the server dies without cleaning up.
    EXPECT_NE(info.shm_perm.mode & SHM_DEST, 0u) << "marked for removal while attached";
    EXPECT_EQ(pixels[0], 0);
    // Index 511 is the last pixel byte, so the write shows that the attached segment reaches the
    // end of the block.
    pixels[511] = 1;
    // Kept apart from the row, because the release may reset the row's fields and the id is needed
    // afterwards.
    const int id = row.segmentId;
    vfbReleaseFramebufferMemory(&row);
    EXPECT_EQ(row.pixelArea, nullptr);
    EXPECT_NE(shmctl(id, IPC_STAT, &info), 0) << "gone with the last detach";
}

TEST_F(MemoryKind, MappedFileIsPrivateAndRefusesAPlantedLink) {
    char dir[] = "/tmp/qzfbtest.XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    pfbdir = dir;
    fbmemtype = 2;

    // A link planted at the file's name is not followed.
    const std::string target = std::string(dir) + "/target";
    // Must match the name the allocator builds for screen index 2, or the link would not be in its
    // way and the refusal would not be tested.
    const std::string link = std::string(dir) + "/Kmto_screen2";
    {
        FILE* f = fopen(target.c_str(), "w");
        ASSERT_NE(f, nullptr);
        fclose(f);
    }
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    VirtualScreenRecord planted = SmallRow(2);
    EXPECT_EQ(vfbAllocateFramebufferMemory(&planted), nullptr);
    struct stat st {};
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    // The target was created empty, so any growth would mean that the allocator had followed the
    // link and sized the file for the framebuffer.
    EXPECT_EQ(st.st_size, 0) << "the link's target is untouched";
    // The link has to go before the second attempt, which needs the same file name to be free.
    unlink(link.c_str());
    unlink(target.c_str());

    VirtualScreenRecord row = SmallRow(2);
    unsigned char* pixels = vfbAllocateFramebufferMemory(&row);
    ASSERT_NE(pixels, nullptr);
    ASSERT_EQ(stat(row.mappedFileName, &st), 0);
    // Only the owner may read or write the file, since it exposes the screen's contents.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(static_cast<size_t>(st.st_size), row.blockSize);
    pixels[3] = 9;
    // Copied before the release, which may clear the name in the row.
    const std::string file = row.mappedFileName;
    vfbReleaseFramebufferMemory(&row);
    EXPECT_NE(access(file.c_str(), F_OK), 0) << "the file is unlinked";
    rmdir(dir);
}

TEST(WindowName, IsCutToTheField) {
    struct Case {
        const char* name;
        std::string host;
        const char* display;
        int screen;
        std::string expected;
    };
    // "Kmto " takes 5 characters, so with this host the name is already 64 long before ":1.0" is
    // added. The field has room for 59 and a terminator, which leaves the prefix, 54 characters of
    // the host and no display number.
    const std::string host59(59, 'h');
    const Case cases[] = {
        {"short host", "box", "1", 0, "Kmto box:1.0"},
        {"empty host", "", "12", 2, "Kmto :12.2"},
        {"59-character host", host59, "1", 0, ("Kmto " + host59).substr(0, 59)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        char out[XWD_WINDOW_NAME_SIZE];
        // Filling the buffer first means that a missing terminator is not hidden by a zero that
        // happened to be there.
        std::memset(out, 'x', sizeof out);
        vfbFormatWindowName(out, c.host.c_str(), c.display, c.screen);
        EXPECT_EQ(std::string(out), c.expected);
        EXPECT_LT(strnlen(out, sizeof out), sizeof out);
    }
}

}  // namespace

namespace {

// Selects no memory kind itself and so uses fbmemtype as it stands, which is 0 after the
// MemoryKind tests have put it back.
TEST(MemoryKindZero, BlockStartsCleared) {
    VirtualScreenRecord row{};
    row.screenIndex = 2;
    row.width = 64;
    row.height = 8;
    row.depth = 8;
    row.rowBytes = 64;
    row.bitsPerPixel = 8;
    row.memoryKind = -1;
    ASSERT_NE(vfbAllocateFramebufferMemory(&row), nullptr);
    // Covers the whole block from its first header byte: 3744 bytes for this row. The assertion is
    // fatal, so the first byte that is not zero ends the test instead of giving thousands of
    // failures.
    for (size_t i = 0; i < row.blockSize; i++) ASSERT_EQ(row.dumpHeader[i], 0) << i;
    vfbReleaseFramebufferMemory(&row);
}

}  // namespace
