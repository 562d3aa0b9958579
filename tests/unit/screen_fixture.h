// A server generation in miniature for the screen tests: the server's own
// client with its resource table, fresh private indices, the window table
// and the two pixmap formats, then (on request) the virtual device's screen.
// Closing runs every screen's CloseScreen chain and frees the records, as
// the end of a generation does.
#ifndef QZ_TESTS_UNIT_SCREEN_FIXTURE_H
#define QZ_TESTS_UNIT_SCREEN_FIXTURE_H

#include <gtest/gtest.h>

#include "core_services.h"
#include "dix/graphics_contexts.h"
#include "dix/main.h"
#include "dix/privates.h"
#include "dix/resources.h"
#include "dix/events.h"
#include "dix/pixmaps.h"
#include "dix/windows.h"
#include "screen_records.h"
#include "vfb/screens.h"
#include "window_records.h"

namespace screen_test {

inline ClientRecord serverRecord;
inline WindowPtr windowTable[MAXSCREENS];

// Starts a generation: counters reset, the server client's table made
// (server ids from 0x20 again), no screens, the padding of depths 1 and 8.
inline void BeginGeneration() {
    serverGeneration++;
    serverRecord = ClientRecord{};
    serverRecord.index = 0;
    serverClient = &serverRecord;
    clients[0] = &serverRecord;
    currentMaxClients = 1;
    ResetScreenPrivates();
    ResetWindowPrivates();
    ResetGCPrivates();
    ResetColormapPrivates();
    ResetClientPrivates();
    ASSERT_TRUE(InitClientResources(&serverRecord));
    for (auto& w : windowTable) w = nullptr;
    WindowTable = windowTable;
    screenInfo.numScreens = 0;
    screenInfo.arraySize = MAXSCREENS;
    screenInfo.numPixmapFormats = 2;
    screenInfo.formats[0] = PixmapFormatRecord{1, 1, 32};
    screenInfo.formats[1] = PixmapFormatRecord{8, 8, 32};
    PixmapWidthPaddingInfo[1] = PixmapPaddingRecord{31, 5, 2};
    PixmapWidthPaddingInfo[8] = PixmapPaddingRecord{3, 2, 2};
}

// Starts a generation with the virtual device's screen, as the server's
// start-up does it up to the root window: events, InitOutput, scratch
// pixmaps, screen resources, the per-depth GCs and the default stipple.
inline void BeginVfbGeneration(ScreenPtr& screen) {
    BeginGeneration();
    InitEvents();
    InitOutput(&screenInfo, 0, nullptr);
    ASSERT_EQ(screenInfo.numScreens, 1);
    screen = screenInfo.screens[0];
    ASSERT_TRUE(CreateScratchPixmapsForScreen(0));
    ASSERT_TRUE(screen->CreateScreenResources(screen));
    ASSERT_TRUE(CreateGCperDepth(0));
    ASSERT_TRUE(CreateDefaultStipple(0));
}

// Starts a generation as BeginVfbGeneration does and makes the screen's
// root window, initialised as at server start.
inline void BeginVfbGenerationWithRoot(ScreenPtr& screen, WindowPtr& root) {
    BeginVfbGeneration(screen);
    if (testing::Test::HasFatalFailure()) return;
    ASSERT_TRUE(CreateRootWindow(screen));
    root = WindowTable[0];
    InitRootWindow(root);
}

// Makes the record the test's client: client 1 of the table, with its
// resource table.
inline void BeginTestClient(ClientRecord& client) {
    client = ClientRecord{};
    client.index = 1;
    client.clientAsMask = CLIENT_BITS(1);
    clients[1] = &client;
    currentMaxClients = 2;
    ASSERT_TRUE(InitClientResources(&client));
}

// Frees the test client's resources and takes it out of the table.
inline void EndTestClient(ClientRecord& client) {
    FreeClientResources(&client);
    clients[1] = nullptr;
    currentMaxClients = 1;
}

// Ends the generation: resources first, then every screen from the last,
// its cached scratch pixmap header, per-depth GCs and default stipple
// before its CloseScreen chain, as the server's end of a generation does.
inline void EndGeneration() {
    FreeAllResources();
    for (int i = screenInfo.numScreens - 1; i >= 0; i--) {
        ScreenPtr screen = screenInfo.screens[i];
        FreeScratchPixmapsForScreen(i);
        FreeGCperDepth(i);
        FreeDefaultStipple(i);
        if (screen->CloseScreen) screen->CloseScreen(i, screen);
        FreeScreen(screen);
        screenInfo.screens[i] = nullptr;
    }
    screenInfo.numScreens = 0;
}

// A test on the virtual screen with its root window and the test client,
// each test in a generation of its own. A test that adds to SetUp or
// TearDown calls these first and last.
class VfbRootTest : public testing::Test {
protected:
    static void SetUpTestSuite() { vfbInitialize(); }
    static void TearDownTestSuite() { ddxGiveUp(); }
    void SetUp() override {
        BeginVfbGenerationWithRoot(screen, root);
        if (HasFatalFailure()) return;
        BeginTestClient(client);
    }
    void TearDown() override {
        EndTestClient(client);
        FreeAllResources();
        EndGeneration();
    }
    ScreenPtr screen = nullptr;
    WindowPtr root = nullptr;
    ClientRecord client{};
};

}  // namespace screen_test

#endif
