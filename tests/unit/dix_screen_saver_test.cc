// The screen saver on the virtual screen: the kind each setting gives and
// what turning it off undoes, the cycle that moves the tiled saver window,
// forced activation, and a saver window destroyed by a client.
#include <gtest/gtest.h>

#include <vector>

#include "cursor_records.h"
#include "core_services.h"
#include "dix/graphics_contexts.h"
#include "dix/main.h"
#include "dix/resources.h"
#include "dix/screen_saver.h"
#include "dix/utilities.h"
#include "dix/windows.h"
#include "dix/events.h"
#include "dix/pixmaps.h"
#include "region/regions.h"
#include "screen_records.h"
#include "screen_fixture.h"
#include "window_records.h"

namespace {

using screen_test::BeginGeneration;
using screen_test::EndGeneration;

// What the screen's SaveScreen was asked, and what it answers.
std::vector<int> saveScreenCalls;
// The answer the tests choose for the next SaveScreen calls. TRUE lets the screen blank itself;
// FALSE refuses, which makes the saver put up a black window if exposures are allowed.
Bool saveScreenAnswer = TRUE;

// Stands in for the screen's own SaveScreen hook. It logs the argument of each call in order, so a
// test can compare the whole sequence and notice a call too many as well as one missing.
Bool RecordSaveScreen(ScreenPtr, int on) {
    saveScreenCalls.push_back(on);
    return saveScreenAnswer;
}

// Each test gets a fresh server generation with a root window and one client, and the recording
// hook in place of the real one. The saver's settings and state are globals, so SetUp and TearDown
// both put the settings back to their defaults.
class Saver : public testing::Test {
protected:
    // The virtual screen is set up once for the suite; what changes per test is the generation
    // begun in SetUp.
    static void SetUpTestSuite() { vfbInitialize(); }
    static void TearDownTestSuite() { ddxGiveUp(); }

    void SetUp() override {
        screen_test::BeginVfbGenerationWithRoot(screen, root);
        // A fatal failure inside a helper returns from that helper only, so it has to be checked
        // here before screen is dereferenced.
        if (HasFatalFailure()) return;

        screen_test::BeginTestClient(client);
        if (HasFatalFailure()) return;

        // Kept before the hook is replaced, so that TearDown can put it back.
        realSaveScreen = screen->SaveScreen;
        screen->SaveScreen = RecordSaveScreen;
        saveScreenCalls.clear();
        saveScreenAnswer = TRUE;
        ScreenSaverBlanking = defaultScreenSaverBlanking;
        ScreenSaverAllowExposures = defaultScreenSaverAllowExposures;
    }

    void TearDown() override {
        // A test that failed halfway may leave the saver on. It is turned off while the root, the
        // saver window's resource and the recording hook still exist, hence before the hook is
        // restored and the resources are freed.
        if (screenIsSaved == SaverOn) SaveScreens(SaverOff, ScreenSaverReset);
        screen->SaveScreen = realSaveScreen;
        screen_test::EndTestClient(client);
        FreeAllResources();
        EndGeneration();
        ScreenSaverBlanking = defaultScreenSaverBlanking;
        ScreenSaverAllowExposures = defaultScreenSaverAllowExposures;
    }

    // Makes a mapped window as a child of the root and registers it under the test client's id
    // range. Returns null, with a failure recorded, if it can't be created.
    WindowPtr Make(int x, int y, unsigned w, unsigned h) {
        // The client's bits joined with a counter: the first window of a test gets mask | 1, the
        // second mask | 2. The counter starts at 1 in every test because gtest builds a new
        // fixture object each time.
        const XID id = client.clientAsMask | nextId++;
        // Starts at a value other than Success, so a creation that never sets it does not pass the
        // check below.
        int error = -1;
        WindowPtr window =
            CreateWindow(id, root, x, y, w, h, 0, InputOutput, 0, nullptr, 0, &client, CopyFromParent, &error);
        EXPECT_EQ(error, Success);
        if (!window) return nullptr;
        // Registration is what lets FreeResource and the final FreeAllResources find the window.
        EXPECT_TRUE(AddResource(id, ResourceTypeWindow, window));
        (void)MapWindow(window, &client);
        return window;
    }

    // Goes through the resource table and not the saverWindow pointer, so the tests can check that
    // the two agree. Null when no window is registered under the saver's id.
    WindowPtr SaverWindow() const {
        return static_cast<WindowPtr>(LookupIDByType(savedScreenInfo[0].saverWindowId, ResourceTypeWindow));
    }

    // The tiled saver, on.
    void TurnOnTiled() {
        // Only blanking is changed; the tiled kind also needs exposures allowed, as the asserts
        // below would show. Those asserts end this helper alone, not the test that called it.
        ScreenSaverBlanking = DontPreferBlanking;
        SaveScreens(SaverOn, ScreenSaverActive);
        ASSERT_EQ(savedScreenInfo[0].saveKind, SaverTiled);
        ASSERT_NE(SaverWindow(), nullptr);
    }

    ScreenPtr screen = nullptr;
    WindowPtr root = nullptr;
    SaveScreenProcPtr realSaveScreen = nullptr;
    ClientRecord client{};
    XID nextId = 1;
};

// Each setting's kind, the window it makes, and what turning off asks of
// the screen.
TEST_F(Saver, KindFollowsSettingsAndOffUndoesIt) {
    struct Case {
        const char* name;
        int blanking, exposures;
        Bool screenBlanks;
        SaveKind kind;
        bool window;
        unsigned background;                 // of the saver window
        // The log is not cleared between on and off, so callsOff begins with callsOn. For a
        // blanked screen it grows from {SaverOn} to {SaverOn, SaverOff}; for the black window it
        // stays {SaverOn}, since turning off then removes a window and asks nothing of the screen.
        std::vector<int> callsOn, callsOff;  // SaveScreen's arguments
    };
    const Case cases[] = {
        {"built-in: the screen blanks",
         PreferBlanking,
         AllowExposures,
         TRUE,
         SaverBlanked,
         false,
         0,
         {SaverOn},
         {SaverOn, SaverOff}},
        {"blanking refused: black window",
         PreferBlanking,
         AllowExposures,
         FALSE,
         SaverBlack,
         true,
         BackgroundPixel,
         {SaverOn},
         {SaverOn}},
        {"no blanking: tiled window",
         DontPreferBlanking,
         AllowExposures,
         TRUE,
         SaverTiled,
         true,
         BackgroundPixmap,
         {},
         {}},
        {"no blanking, no exposures", DontPreferBlanking, DontAllowExposures, TRUE, SaverNotSaved, false, 0, {}, {}},
        {"blanking refused, no exposures",
         PreferBlanking,
         DontAllowExposures,
         FALSE,
         SaverNotSaved,
         false,
         0,
         {SaverOn},
         {SaverOn}},
    };
    // One window serves all the cases. Whether its clip list is empty tells whether the saver
    // covers it, so each case has to leave it uncovered for the next.
    WindowPtr below = Make(10, 10, 100, 100);
    ASSERT_NE(below, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScreenSaverBlanking = c.blanking;
        ScreenSaverAllowExposures = c.exposures;
        saveScreenAnswer = c.screenBlanks;
        saveScreenCalls.clear();

        SaveScreens(SaverOn, ScreenSaverActive);
        EXPECT_EQ(screenIsSaved, SaverOn);
        EXPECT_EQ(savedScreenInfo[0].saveKind, c.kind);
        EXPECT_EQ(saveScreenCalls, c.callsOn);
        WindowPtr saver = SaverWindow();
        EXPECT_EQ(saver != nullptr, c.window);
        // Pointer and table must agree, and both are null for the kinds without a window.
        EXPECT_EQ(savedScreenInfo[0].saverWindow, saver);
        if (saver) {
            EXPECT_EQ(saver->parent, root);
            EXPECT_EQ(root->firstChild, saver) << "on top of every window";
            EXPECT_EQ(RealChildHead(root), saver) << "hidden from QueryTree";
            EXPECT_TRUE(saver->mapped && saver->realized);
            EXPECT_TRUE(saver->overrideRedirect);
            EXPECT_EQ(saver->backgroundKind, c.background);
            if (c.background == BackgroundPixel) {
                EXPECT_EQ(saver->background.pixel, screen->blackPixel);
            }
            // Starting at -32 with 32 extra pixels, the window ends exactly at the screen's far
            // edge: on a 1000-pixel-wide screen it would span -32 to 1000. The margin is what lets
            // a cycle shift the window without baring an edge.
            EXPECT_EQ(saver->header.x, -32);
            EXPECT_EQ(saver->header.y, -32);
            EXPECT_EQ(saver->header.width, screen->width + 32);
            EXPECT_EQ(saver->header.height, screen->height + 32);
            // A fatal check, because the cursor is read through this pointer next.
            ASSERT_NE(saver->optional, nullptr);
            ASSERT_NE(saver->optional->cursor, nullptr) << "an invisible cursor of its own";
            EXPECT_EQ(saver->optional->cursor->image->width, 16);
            EXPECT_FALSE(miRegionNotEmpty(&below->clipList)) << "the window below is covered";
        } else {
            EXPECT_EQ(RealChildHead(root), nullptr);
            EXPECT_TRUE(miRegionNotEmpty(&below->clipList));
        }

        SaveScreens(SaverOff, ScreenSaverReset);
        EXPECT_EQ(screenIsSaved, SaverOff);
        EXPECT_EQ(saveScreenCalls, c.callsOff);
        EXPECT_EQ(SaverWindow(), nullptr);
        EXPECT_EQ(savedScreenInfo[0].saverWindow, nullptr);
        EXPECT_EQ(root->firstChild, below);
        EXPECT_TRUE(miRegionNotEmpty(&below->clipList)) << "uncovered again";
    }
}

// Each further "on" while the tiled saver shows moves its window to an
// offset between -31 and 0, keeping its size and its place on top.
TEST_F(Saver, CycleMovesTheTiledWindowWithinItsMargin) {
    ASSERT_NE(Make(0, 0, 50, 50), nullptr);
    TurnOnTiled();
    WindowPtr saver = SaverWindow();
    bool moved = false;
    // The bounds are checked after each of 20 moves, so the test holds whatever offsets the cycle
    // picks.
    for (int i = 0; i < 20; i++) {
        SaveScreens(SaverOn, ScreenSaverActive);
        ASSERT_EQ(SaverWindow(), saver) << "the same window moves";
        EXPECT_EQ(screenIsSaved, SaverOn);
        EXPECT_GE(saver->header.x, -31);
        EXPECT_LE(saver->header.x, 0);
        EXPECT_GE(saver->header.y, -31);
        EXPECT_LE(saver->header.y, 0);
        // With this width even the leftmost offset suffices: x = -31 puts the right edge at screen
        // width + 1, and x = 0 puts it at screen width + 32.
        EXPECT_EQ(saver->header.width, screen->width + 32);
        EXPECT_EQ(root->firstChild, saver);
        const BoxRecord& box = saver->clipList.extents;
        EXPECT_TRUE(box.x1 == 0 && box.y1 == 0 && box.x2 == screen->width && box.y2 == screen->height)
            << "still covers the whole screen";
        // The window is created at x = -32, outside the range allowed to a cycle, so leaving that
        // value proves a move.
        moved = moved || saver->header.x != -32;
    }
    EXPECT_TRUE(moved);
}

// Forced activation asks the screen first, restarts the timeout, and
// changes nothing while the saver is already on; forced reset turns it off.
TEST_F(Saver, ForcedActivationAndReset) {
    // Set to zero so that the comparison with currentTime below shows the activation has written
    // it.
    lastDeviceEventTime = TimeStamp{0, 0};
    SaveScreens(SaverForced, ScreenSaverActive);
    // First the forced request itself, then the ordinary blanking that follows under the default
    // settings with an answer of TRUE.
    EXPECT_EQ(saveScreenCalls, (std::vector<int>{SaverForced, SaverOn}));
    EXPECT_EQ(screenIsSaved, SaverOn);
    EXPECT_EQ(CompareTimeStamps(lastDeviceEventTime, currentTime), SAMETIME);

    saveScreenCalls.clear();
    SaveScreens(SaverForced, ScreenSaverActive);
    EXPECT_EQ(saveScreenCalls, std::vector<int>{SaverForced}) << "already on: no second blanking";
    EXPECT_EQ(screenIsSaved, SaverOn);

    saveScreenCalls.clear();
    SaveScreens(SaverForced, ScreenSaverReset);
    EXPECT_EQ(saveScreenCalls, (std::vector<int>{SaverForced, SaverOff}));
    EXPECT_EQ(screenIsSaved, SaverOff);
}

// A client may destroy the saver window, alone or with the root's other
// children; the saver forgets it, the next cycle and turning off touch
// nothing, and the next activation makes a new window under the same id.
TEST_F(Saver, DestroyedSaverWindowIsForgotten) {
    struct Case {
        const char* name;
        bool allChildren;
    };
    const Case cases[] = {{"DestroyWindow of its id", false}, {"DestroySubwindows of the root", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew in each round, because the round that destroys all the root's children takes
        // this window along.
        WindowPtr below = Make(0, 0, 50, 50);
        ASSERT_NE(below, nullptr);
        TurnOnTiled();
        if (c.allChildren)
            DestroySubwindows(root, &client);
        else
            FreeResource(savedScreenInfo[0].saverWindowId, ResourceTypeNone);
        EXPECT_EQ(savedScreenInfo[0].saverWindow, nullptr);
        EXPECT_EQ(RealChildHead(root), nullptr);
        EXPECT_EQ(screenIsSaved, SaverOn) << "still on until input";
        // After DestroySubwindows the pointer below is stale and must not be used again, here or
        // at the end of the round.
        if (!c.allChildren) {
            EXPECT_EQ(root->firstChild, below);
        }

        SaveScreens(SaverOn, ScreenSaverActive);  // a cycle
        EXPECT_EQ(SaverWindow(), nullptr);
        SaveScreens(SaverOff, ScreenSaverReset);  // input
        EXPECT_EQ(screenIsSaved, SaverOff);

        TurnOnTiled();
        EXPECT_EQ(SaverWindow()->header.id, savedScreenInfo[0].saverWindowId);
        SaveScreens(SaverOff, ScreenSaverReset);
        if (!c.allChildren) FreeResource(below->header.id, ResourceTypeNone);
    }
}

// A window made while the saver shows goes below it.
TEST_F(Saver, NewWindowsStayBelowTheSaver) {
    TurnOnTiled();
    WindowPtr saver = SaverWindow();
    WindowPtr late = Make(0, 0, 40, 40);
    ASSERT_NE(late, nullptr);
    EXPECT_EQ(root->firstChild, saver);
    // Siblings run from top to bottom, so the new window comes directly under the saver although
    // it was mapped later.
    EXPECT_EQ(saver->nextSibling, late);
    EXPECT_FALSE(miRegionNotEmpty(&late->clipList));
}

}  // namespace
