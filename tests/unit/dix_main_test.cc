// AddScreen: the padding table it fills from the pixmap formats, and the
// screen list a failing initialisation must leave as it was.
// gtest comes first: the X headers define None, which gtest uses as a name.
#include <gtest/gtest.h>

#include "dix/main.h"

#include "dix/privates.h"

namespace {

// Tells two kinds of refusal apart: 0 calls means AddScreen gave up before running the init
// procedure, 1 means the procedure was reached.
int initCalls = 0;
int lastInitIndex = -1;

// Succeeds only if the screen already carries the index passed in, so AddScreen has to number the
// screen before it calls the init procedure.
Bool AcceptingInit(int index, ScreenPtr screen, int, char**) {
    initCalls++;
    lastInitIndex = index;
    return screen->index == index;
}

Bool FailingInit(int index, ScreenPtr, int, char**) {
    initCalls++;
    lastInitIndex = index;
    return FALSE;
}

// Starts each test from an empty screen list with the given formats.
void ResetScreens(std::initializer_list<PixmapFormatRecord> formats) {
    for (int i = screenInfo.numScreens - 1; i >= 0; i--) {
        FreeScreen(screenInfo.screens[i]);
        // The refusal test compares slots by pointer, so a freed screen must not stay behind in
        // its slot.
        screenInfo.screens[i] = nullptr;
    }
    screenInfo.numScreens = 0;
    screenInfo.numPixmapFormats = 0;
    // The count doubles as the write position, so it has to be 0 before this loop starts.
    for (const PixmapFormatRecord& f : formats) screenInfo.formats[screenInfo.numPixmapFormats++] = f;
    screenPrivateCount = 0;
    initCalls = 0;
    lastInitIndex = -1;
}

TEST(DxMain, AddScreenFillsThePaddingTable) {
    // Each format gives depth, bits per pixel and scanline pad in bits. For {24, 32, 64} one pad
    // unit holds 2 pixels in 8 bytes, which gives {1, 1, 3}; a row of 3 pixels then takes ((3 + 1)
    // >> 1) << 3 = 16 bytes.
    ResetScreens({{1, 1, 32}, {8, 8, 32}, {4, 4, 8}, {16, 16, 16}, {24, 32, 64}, {12, 16, 32}});
    ASSERT_EQ(AddScreen(AcceptingInit, 0, nullptr), 0);

    struct Case {
        int depth;
        PixmapPaddingRecord expected;
        int width;
        int rowBytes;
    };
    const Case cases[] = {
        {8, {3, 2, 2}, 1281, 1284}, {8, {3, 2, 2}, 1280, 1280}, {1, {31, 5, 2}, 33, 8}, {1, {31, 5, 2}, 32, 4},
        {4, {1, 1, 0}, 3, 2},       {16, {0, 0, 1}, 5, 10},     {24, {1, 1, 3}, 3, 16}, {12, {1, 1, 2}, 3, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "depth " << c.depth << " width " << c.width);
        const PixmapPaddingRecord& p = PixmapWidthPaddingInfo[c.depth];
        EXPECT_EQ(p.padRoundUp, c.expected.padRoundUp);
        EXPECT_EQ(p.padPixelsLog2, c.expected.padPixelsLog2);
        EXPECT_EQ(p.padBytesLog2, c.expected.padBytesLog2);
        EXPECT_EQ(PixmapBytePad(c.width, c.depth), c.rowBytes);
    }
    ResetScreens({});
}

TEST(DxMain, AddScreenRefusalsLeaveTheListAsItWas) {
    struct Case {
        const char* name;
        std::initializer_list<PixmapFormatRecord> formats;
        int screensBefore;
        ScreenInitProcPtr init;
        int privateCount;
        int expectedIndex;
        int expectedInitCalls;
    };
    // Among the refusals only "failing init" expects a call; a full list or a bad format has to be
    // refused before the init procedure runs.
    const Case cases[] = {
        {"first screen", {{8, 8, 32}}, 0, AcceptingInit, 0, 0, 1},
        {"third screen with privates", {{8, 8, 32}}, 2, AcceptingInit, 3, 2, 1},
        {"failing init", {{8, 8, 32}}, 1, FailingInit, 0, -1, 1},
        {"fourth screen", {{8, 8, 32}}, 3, AcceptingInit, 0, -1, 0},
        {"pad narrower than a pixel", {{16, 16, 8}}, 0, AcceptingInit, 0, -1, 0},
        {"unknown bits per pixel", {{8, 7, 32}}, 0, AcceptingInit, 0, -1, 0},
        {"depth beyond the table", {{33, 32, 32}}, 0, AcceptingInit, 0, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The earlier screens are added with a valid format, and the case's own formats go in
        // afterwards; a bad format here would already refuse the setup.
        ResetScreens({{8, 8, 32}});
        for (int i = 0; i < c.screensBefore; i++) ASSERT_EQ(AddScreen(AcceptingInit, 0, nullptr), i);
        ScreenPtr before[MAXSCREENS];
        for (int i = 0; i < MAXSCREENS; i++) before[i] = screenInfo.screens[i];
        screenInfo.numPixmapFormats = 0;
        for (const PixmapFormatRecord& f : c.formats) screenInfo.formats[screenInfo.numPixmapFormats++] = f;
        // The row with {16, 16, 8} would write this entry if its format were stored before being
        // checked.
        const PixmapPaddingRecord depth16 = PixmapWidthPaddingInfo[16];
        screenPrivateCount = c.privateCount;
        // Adding the earlier screens ran the init procedure too, so the count restarts just before
        // the call under test.
        initCalls = 0;

        const int index = AddScreen(c.init, 0, nullptr);
        EXPECT_EQ(index, c.expectedIndex);
        EXPECT_EQ(initCalls, c.expectedInitCalls);
        if (index < 0) {
            EXPECT_EQ(screenInfo.numScreens, c.screensBefore);
            // Slots past numScreens are compared as well: with one screen before, a failed init
            // that left its screen in slot 1 would show up here.
            for (int i = 0; i < MAXSCREENS; i++) EXPECT_EQ(screenInfo.screens[i], before[i]) << "slot " << i;
            EXPECT_EQ(PixmapWidthPaddingInfo[16].padBytesLog2, depth16.padBytesLog2);
        } else {
            EXPECT_EQ(screenInfo.numScreens, c.screensBefore + 1);
            ScreenPtr screen = screenInfo.screens[index];
            ASSERT_NE(screen, nullptr);
            EXPECT_EQ(screen->index, index);
            EXPECT_EQ(screen->privates != nullptr, c.privateCount > 0);
            EXPECT_EQ(screen->scratchGCsInUse, ~CARD32{0});
            EXPECT_EQ(screen->CreateScreenResources, nullptr);
            EXPECT_EQ(screen->ClipNotify, nullptr);
        }
    }
    ResetScreens({});
}

}  // namespace
