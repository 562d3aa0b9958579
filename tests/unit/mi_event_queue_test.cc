// The input event queue and the pointer layer, driven with recording fake
// devices and two fake screens.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core_services.h"
#include "input_device_records.h"
#include "mi/event_queue.h"
#include "mi/pointer.h"
#include "operating_system.h"
#include "screen_records.h"

namespace {

// What a device received, copied field by field at delivery, so the checks don't depend on how
// long the event itself lives.
struct Delivered {
    DeviceIntPtr device;
    int type;
    CARD32 time;
    int x;
};
// Global because the input procedure is a plain function pointer with no room for a test object.
// Tests clear it between cases.
std::vector<Delivered> delivered;

// Installed on both devices; the device argument tells which one was addressed. The
// keyButtonPointer view is read for motions too, matching how Event fills them in.
void RecordInput(ProtocolEvent* event, DeviceIntPtr device, int count) {
    ASSERT_EQ(count, 1);
    delivered.push_back({device, event->u.u.type, event->u.keyButtonPointer.time, event->u.keyButtonPointer.rootX});
}

// Gives each test a freshly initialized queue, two recording devices and two fake screens, and
// puts back the global server state it borrows.
struct EqFixture : ::testing::Test {
    ScreenRecord screenA{}, screenB{};
    // Each screen has its own zeroed slots, so a private index used on these screens has to stay
    // below 64.
    PrivateSlot privA[64]{}, privB[64]{};
    InputDeviceRecord keyboard{}, pointerDev{};
    int savedNumScreens = 0;
    ScreenPtr savedScreen0 = nullptr;

    void SetUp() override {
        delivered.clear();
        screenA.index = 0;
        screenB.index = 1;
        screenA.width = screenB.width = 1280;
        screenA.height = screenB.height = 1024;
        screenA.privates = privA;
        screenB.privates = privB;
        keyboard.processInputProc = RecordInput;
        pointerDev.processInputProc = RecordInput;
        // The core's screen table holds no screen, so the saver and the
        // private allocator touch nothing of the fakes.
        savedNumScreens = screenInfo.numScreens;
        savedScreen0 = screenInfo.screens[0];
        screenInfo.numScreens = 0;
        screenInfo.screens[0] = &screenA;
        ASSERT_TRUE(mieqInit(&keyboard, &pointerDev));
    }
    // The screen table and the saver state are process-wide; left changed, they would leak into
    // later tests, and slot 0 would point at a destroyed fixture member.
    void TearDown() override {
        screenInfo.numScreens = savedNumScreens;
        screenInfo.screens[0] = savedScreen0;
        screenIsSaved = SaverOff;
    }

    // Starts from a zeroed event. The tests use x as a tag to recognize events after delivery; it
    // is stored as INT16, so tags must stay within 32767.
    static ProtocolEvent Event(int type, CARD32 time, int x = 0) {
        ProtocolEvent e{};
        e.u.u.type = static_cast<BYTE>(type);
        e.u.keyButtonPointer.time = time;
        e.u.keyButtonPointer.rootX = static_cast<INT16>(x);
        return e;
    }
    // Adding QUEUE_SIZE before the modulo keeps the difference from going negative once tail has
    // wrapped: with size 256, head 250 and tail 4 give 10.
    static int Queued() { return int((miEventQueue.tail + QUEUE_SIZE - miEventQueue.head) % QUEUE_SIZE); }
};

TEST_F(EqFixture, CoalescingAndFullQueue) {
    const CARD32 now = miEventQueue.referenceTime;
    struct Case {
        const char* name;
        std::vector<int> types;  // enqueued in order, x = position in the list
        int queued;
        std::vector<int> deliveredX;
    };
    // A motion replaces the queued entry before it when that is a motion too. For key, motion,
    // motion, the tags 0, 1, 2 end as 0 and 2 in two entries.
    const Case cases[] = {
        {"three motions leave the last", {MotionNotify, MotionNotify, MotionNotify}, 1, {2}},
        {"motion after a button is appended", {ButtonPress, MotionNotify}, 2, {0, 1}},
        {"motion after a key, then merged", {KeyPress, MotionNotify, MotionNotify}, 2, {0, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts each case with an empty queue, so the last entry of the previous case can't take
        // part in merging.
        ASSERT_TRUE(mieqInit(&keyboard, &pointerDev));
        delivered.clear();
        for (size_t i = 0; i < c.types.size(); i++) {
            ProtocolEvent e = Event(c.types[i], now + 1, int(i));
            mieqEnqueue(&e);
        }
        EXPECT_EQ(Queued(), c.queued);
        mieqProcessInputEvents();
        ASSERT_EQ(delivered.size(), c.deliveredX.size());
        for (size_t i = 0; i < delivered.size(); i++) EXPECT_EQ(delivered[i].x, c.deliveredX[i]);
        for (const Delivered& d : delivered) {
            // Routing goes by event type: key events reach the keyboard, the rest the pointer
            // device.
            EXPECT_EQ(d.device, (d.type == KeyPress || d.type == KeyRelease) ? &keyboard : &pointerDev);
        }
    }

    // 254 buttons and a motion fill the queue: a button is dropped, a motion
    // still replaces the queued one.
    ASSERT_TRUE(mieqInit(&keyboard, &pointerDev));
    delivered.clear();
    // The ring holds QUEUE_SIZE - 1 entries, since head equal to tail means empty. These 254
    // buttons leave one place, which the motion below takes.
    for (int i = 0; i < QUEUE_SIZE - 2; i++) {
        ProtocolEvent e = Event(ButtonPress, now, i);
        mieqEnqueue(&e);
    }
    ProtocolEvent m = Event(MotionNotify, now, 1000);
    mieqEnqueue(&m);
    ASSERT_EQ(Queued(), QUEUE_SIZE - 1);
    ProtocolEvent b = Event(ButtonRelease, now, 2000);
    mieqEnqueue(&b);
    EXPECT_EQ(Queued(), QUEUE_SIZE - 1);
    ProtocolEvent m2 = Event(MotionNotify, now, 3000);
    // Merging needs no new slot, so it works on a full queue: the last entry's x changes from 1000
    // to 3000 while the count stays 255.
    mieqEnqueue(&m2);
    EXPECT_EQ(Queued(), QUEUE_SIZE - 1);
    mieqProcessInputEvents();
    ASSERT_EQ(delivered.size(), size_t(QUEUE_SIZE - 1));
    EXPECT_EQ(delivered.back().type, MotionNotify);
    EXPECT_EQ(delivered.back().x, 3000);
}

TEST_F(EqFixture, LateTimesAndWrap) {
    const CARD32 ref = miEventQueue.referenceTime;
    struct Case {
        CARD32 time;
        CARD32 expect;
    };
    // A time 5000 behind the reference is raised to it, while one 20000 behind is kept, so the
    // correction reaches back only a limited distance. Later times pass unchanged.
    const Case cases[] = {
        {ref - 5000, ref},
        {ref - 20000, ref - 20000},
        {ref + 7, ref + 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time);
        delivered.clear();
        ProtocolEvent e = Event(ButtonPress, c.time);
        mieqEnqueue(&e);
        mieqProcessInputEvents();
        ASSERT_EQ(delivered.size(), 1u);
        EXPECT_EQ(delivered[0].time, c.expect);
    }
    // Indices wrap: 600 events in batches keep order and count.
    delivered.clear();
    // Keys and buttons alternate and no motions occur, so nothing merges. Batches of 100 fit the
    // 255 places, and 600 entries carry the indices past the end of the ring twice.
    for (int i = 0; i < 600; i++) {
        ProtocolEvent e = Event(i % 2 ? ButtonPress : KeyPress, ref, i);
        mieqEnqueue(&e);
        if (i % 100 == 99) mieqProcessInputEvents();
    }
    ASSERT_EQ(delivered.size(), 600u);
    for (int i = 0; i < 600; i++) EXPECT_EQ(delivered[size_t(i)].x, i);
}

TEST_F(EqFixture, ScreenSwitchAndSaver) {
    const CARD32 ref = miEventQueue.referenceTime;
    ProtocolEvent first = Event(ButtonPress, ref, 1);
    mieqEnqueue(&first);
    // FALSE changes the screen for events still to be queued; entries already waiting keep theirs,
    // so the first button is still delivered on screenA.
    mieqSwitchScreen(&screenB, FALSE);
    ProtocolEvent second = Event(ButtonPress, ref, 2);
    mieqEnqueue(&second);
    ProtocolEvent third = Event(KeyPress, ref, 3);
    mieqEnqueue(&third);
    // Set just before processing, to show that handling input ends the screen saver.
    screenIsSaved = SaverOn;
    mieqProcessInputEvents();
    EXPECT_EQ(screenIsSaved, SaverOff);
    // The entry of the other screen switches the screen and is not delivered.
    ASSERT_EQ(delivered.size(), 2u);
    EXPECT_EQ(delivered[0].x, 1);
    EXPECT_EQ(delivered[1].x, 3);
    // The second button, queued for screenB, was used up making this switch. The key after it then
    // matched the current screen and was delivered.
    EXPECT_EQ(miEventQueue.dequeueScreen, &screenB);
    // From the core both screens move at once.
    mieqSwitchScreen(&screenA, TRUE);
    EXPECT_EQ(miEventQueue.enqueueScreen, &screenA);
    EXPECT_EQ(miEventQueue.dequeueScreen, &screenA);
}

// ---- The pointer layer ---------------------------------------------------------

struct SpriteCall {
    char what;  // 'S' SetCursor, 'M' MoveCursor
    ScreenPtr screen;
    int x, y;
};
std::vector<SpriteCall> spriteCalls;
// Holds copies of the events, because RecordEnqueue is only handed a pointer.
std::vector<ProtocolEvent> enqueued;

Bool FakeRealize(ScreenPtr, CursorPtr) {
    return TRUE;
}
void FakeSetCursor(ScreenPtr s, CursorPtr, int x, int y) {
    spriteCalls.push_back({'S', s, x, y});
}
void FakeMoveCursor(ScreenPtr s, int x, int y) {
    spriteCalls.push_back({'M', s, x, y});
}
// FakeRealize fills the first two slots, which share a signature; it succeeds without recording,
// so spriteCalls holds just set and move calls.
const PointerSpriteFuncs kFakeSprite = {FakeRealize, FakeRealize, FakeSetCursor, FakeMoveCursor};
Bool NoOffScreen(ScreenPtr*, int*, int*) {
    return FALSE;
}
void NoCross(ScreenPtr, Bool) {}
// Takes the place of the real enqueue function, so the pointer tests inspect generated events
// directly and the event queue isn't involved.
void RecordEnqueue(ProtocolEvent* e) {
    enqueued.push_back(*e);
}
Bool CloseNothing(int, ScreenPtr) {
    return TRUE;
}

// Adds an initialized pointer layer on screenA to the queue fixture, with its sprite and enqueue
// calls recorded.
struct PointerFixture : EqFixture {
    // The last entry is left null; miPointerInitialize fills in mieqSwitchScreen, as SetUp checks.
    PointerScreenFuncs funcs{NoOffScreen, NoCross, miPointerWarpCursor, RecordEnqueue, nullptr};
    void SetUp() override {
        EqFixture::SetUp();
        spriteCalls.clear();
        enqueued.clear();
        // Must be set before miPointerInitialize, which wraps the screen's CloseScreen; TearDown
        // then calls through the wrapper to this function.
        screenA.CloseScreen = CloseNothing;
        ASSERT_TRUE(miPointerInitialize(&screenA, &kFakeSprite, &funcs, TRUE));
        EXPECT_EQ(funcs.NewEventScreen, mieqSwitchScreen);
    }
    void TearDown() override {
        // Closes the pointer layer while the fixture's screen and globals are still in place,
        // before the base class restores them.
        EXPECT_TRUE(screenA.CloseScreen(0, &screenA));
        EqFixture::TearDown();
    }
};

TEST_F(PointerFixture, HistoryRules) {
    // Position and time all derive from i, so an entry's x also tells its y (x + 1) and its time
    // (1000 + x).
    for (int i = 0; i < 300; i++) miPointerMove(&screenA, i, i + 1, CARD32(1000 + i));
    EXPECT_EQ(miPointerGetMotionBufferSize(), 256);
    std::vector<xTimecoord> coords(MOTION_SIZE);
    struct Case {
        const char* name;
        CARD32 start, stop;
        int count;
        int firstX;
    };
    // The ring has 256 slots but yields at most 255 entries, so of 300 moves x = 45 to 299 remain.
    // The start is inclusive and the stop exclusive: 1100 to 1103 returns the times 1100, 1101 and
    // 1102, beginning at x = 100.
    const Case cases[] = {
        {"everything: the last 255", 0, 0xFFFFFFFFu, 255, 45},
        {"start after stop", 1200, 1100, 0, -1},
        {"stop before every entry", 0, 1000, 0, -1},
        {"a window", 1100, 1103, 3, 100},
        {"start at 0x80000000 compares unsigned", 0x80000000u, 0xFFFFFFFFu, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int n = miPointerGetMotionEvents(nullptr, coords.data(), c.start, c.stop, &screenA);
        EXPECT_EQ(n, c.count);
        // An empty result writes no entry to look at, and its firstX of -1 is just a filler.
        if (n > 0) {
            EXPECT_EQ(coords[0].x, c.firstX);
            EXPECT_EQ(coords[0].y, c.firstX + 1);
            EXPECT_EQ(coords[0].time, CARD32(1000 + c.firstX));
        }
    }
    // Each move queued one motion with its position.
    ASSERT_EQ(enqueued.size(), 300u);
    EXPECT_EQ(enqueued.back().u.u.type, MotionNotify);
    EXPECT_EQ(enqueued.back().u.keyButtonPointer.rootX, 299);
}

TEST_F(PointerFixture, SameMillisecondSharesAnEntry) {
    miPointerMove(&screenA, 1, 2, 500);
    miPointerMove(&screenA, 3, 4, 500);
    xTimecoord coords[4];
    // The second move at time 500 overwrites the first one's entry instead of adding another, so a
    // single entry with the later position comes back.
    ASSERT_EQ(miPointerGetMotionEvents(nullptr, coords, 0, 1000, &screenA), 1);
    EXPECT_EQ(coords[0].x, 3);
    EXPECT_EQ(coords[0].y, 4);
}

TEST_F(PointerFixture, WarpQueuesAndImageWaitsForUpdate) {
    // Both cursors are zeroed and differ only by address, which is enough for the layer to see a
    // change.
    CursorRecord one{}, two{};
    ASSERT_TRUE(screenA.DisplayCursor(&screenA, &one));
    ASSERT_EQ(spriteCalls.size(), 1u);
    EXPECT_EQ(spriteCalls[0].what, 'S');
    spriteCalls.clear();

    // A client's warp: one motion queued, the image unmoved until update.
    ASSERT_TRUE(screenA.SetCursorPosition(&screenA, 40, 50, TRUE));
    EXPECT_EQ(enqueued.size(), 1u);
    EXPECT_TRUE(spriteCalls.empty());
    // Brings the image to the warped position. The cursor is still the same one, so this is a move
    // rather than a set.
    miPointerUpdate();
    ASSERT_EQ(spriteCalls.size(), 1u);
    EXPECT_EQ(spriteCalls[0].what, 'M');
    EXPECT_EQ(spriteCalls[0].x, 40);
    spriteCalls.clear();

    // Placement without an event moves the image at once and queues nothing.
    ASSERT_TRUE(screenA.SetCursorPosition(&screenA, 7, 8, FALSE));
    // Still 1, from the warp before; this placement added no motion.
    EXPECT_EQ(enqueued.size(), 1u);
    ASSERT_EQ(spriteCalls.size(), 1u);
    EXPECT_EQ(spriteCalls[0].what, 'M');
    spriteCalls.clear();

    // Another cursor at the same place goes through SetCursor.
    ASSERT_TRUE(screenA.DisplayCursor(&screenA, &two));
    ASSERT_EQ(spriteCalls.size(), 1u);
    EXPECT_EQ(spriteCalls[0].what, 'S');
    // The new cursor appears at the position of the last placement, so changing cursors doesn't
    // reset it.
    EXPECT_EQ(spriteCalls[0].x, 7);
}

}  // namespace
