// Multi-Buffering in process, on the virtual screen: buffers made and
// refused, every teardown order destroying each buffer pixmap exactly
// once, allocation failures while buffers are made, the resize that
// follows bit gravity, and the procedures no request reaches
// (DisplayImageBuffers, GetBufferPointer, MultibufferClobber).
#include <gtest/gtest.h>

#include "alloc_fault.h"

#include <cstring>
#include <functional>
#include <map>
#include <vector>

#include "core_services.h"
#include "dix/extensions.h"
#include "dix/graphics_contexts.h"
#include "dix/main.h"
#include "dix/resources.h"
#include "dix/utilities.h"
#include "dix/windows.h"
#include "dix/events.h"
#include "dix/pixmaps.h"
#include "event_records.h"
#include "ext/multibuffer.h"
#include "graphics_context_records.h"
#include "pixmap_records.h"
#include "screen_records.h"
#include "request_driver.h"
#include "screen_fixture.h"
#include "window_records.h"

namespace {

using screen_test::BeginGeneration;
using screen_test::EndGeneration;

// The pixel values fit in one byte because Fill and Pixel treat a pixmap as one byte per pixel.
// None of them is 0, so a pixel nobody painted can be told apart.
constexpr CARD32 kBackground = 5;
constexpr CARD32 kRed = 7;
constexpr CARD32 kGreen = 9;

// Destroy calls per pixmap, through a wrapper of the screen's procedure.
std::map<PixmapPtr, int> destroyCalls;
// SetUp saves the screen's procedure here and TearDown puts it back. CountDestroy forwards through
// it, so it must be set before the wrapper is installed.
DestroyPixmapProcPtr realDestroyPixmap = nullptr;

// Counts the call before forwarding it, while the pixmap still exists. Afterwards the pointer
// serves the tests as a map key.
Bool CountDestroy(PixmapPtr pixmap) {
    destroyCalls[pixmap]++;
    return realDestroyPixmap(pixmap);
}

// Events written to clients: (client index, event).
struct Delivered {
    int client;
    xEvent event;
};
std::vector<Delivered> delivered;

// Runs as an EventCallback. One call may carry several events, so each is copied into its own
// entry and stays valid after the callback returns.
void RecordEvents(CallbackListPtr*, pointer, pointer data) {
    auto* info = static_cast<EventInfoRec*>(data);
    for (int i = 0; i < info->count; i++) delivered.push_back({info->client->index, info->events[i]});
}

// Fixture with a fresh screen generation, a root window and two clients for each test. client[0]
// and client[1] have server indices 1 and 2, so delivered[].client is one more than the owner
// number passed to Window and Buffers.
class Mbuf : public testing::Test {
public:
    static void SetUpTestSuite() { vfbInitialize(); }
    static void TearDownTestSuite() { ddxGiveUp(); }

    void SetUp() override {
        screen_test::BeginVfbGeneration(screen);
        // A fatal assertion inside the helper returns from the helper alone, so SetUp has to stop
        // here itself before it uses screen.
        if (HasFatalFailure()) return;
        // Taken before the extension starts, since MultibufferExtensionInit replaces
        // PositionWindow. SetUp checks that it was replaced, and TearDown that it came back.
        devicePositionWindow = screen->PositionWindow;
        // Where the extension start-up runs: after the screens, before the
        // first window.
        MultibufferExtensionInit();
        ASSERT_NE(MultibufferResType, 0u);
        ASSERT_NE(screen->PositionWindow, devicePositionWindow);
        ASSERT_TRUE(CreateRootWindow(screen));
        root = WindowTable[0];
        InitRootWindow(root);
        for (int i = 0; i < 2; i++) {
            ClientRecord& c = client[i];
            c = ClientRecord{};
            c.index = i + 1;
            // These bits mark an XID as belonging to the client. NewId puts them into each id, and
            // that decides whose departure frees the resource.
            c.clientAsMask = CLIENT_BITS(i + 1);
            clients[i + 1] = &c;
            ASSERT_TRUE(InitClientResources(&c));
        }
        // Counts the server's own slot 0 as well as the two test clients.
        currentMaxClients = 3;
        destroyCalls.clear();
        realDestroyPixmap = screen->DestroyPixmap;
        // Installed after the extension and the root window are set up, so the counts start with
        // what the test itself does.
        screen->DestroyPixmap = CountDestroy;
        delivered.clear();
        ASSERT_TRUE(AddCallback(&EventCallback, RecordEvents, nullptr));
    }

    // Undoes SetUp in an order that matters: clients go while the extension still runs, the
    // extension then unhooks itself, and the remaining resources are freed while CountDestroy and
    // the saved procedure are still in place.
    void TearDown() override {
        (void)DeleteCallback(&EventCallback, RecordEvents, nullptr);
        for (int i = 1; i >= 0; i--) {
            FreeClientResources(&client[i]);
            clients[i + 1] = nullptr;
        }
        currentMaxClients = 1;
        // Must come before the check below, because closing the extension is what restores
        // PositionWindow.
        CloseDownExtensions();
        EXPECT_EQ(screen->PositionWindow, devicePositionWindow) << "the reset puts the procedure back";
        FreeAllResources();
        screen->DestroyPixmap = realDestroyPixmap;
        EndGeneration();
    }

    // One counter serves both clients, so no id repeats within a test even if the owner bits are
    // ignored.
    XID NewId(int owner) { return client[owner].clientAsMask | nextId++; }

    // A mapped window of the client with a background pixel (or none).
    WindowPtr Window(int owner, unsigned w = 32, unsigned h = 32, bool background = true,
                     unsigned gravity = NorthWestGravity) {
        const XID id = NewId(owner);
        std::vector<CARD32> values;
        Mask mask = CWBitGravity;
        if (background) {
            // CreateWindow reads its values in ascending order of mask bits. CWBackPixel is the
            // lower bit, so the background has to be pushed before the gravity.
            mask |= CWBackPixel;
            values.push_back(kBackground);
        }
        values.push_back(gravity);
        int error = -1;
        // Side by side, so that no test window covers another.
        const int x = nextX;
        // A default window is 32 wide, which leaves 8 pixels free in its 40-pixel slot. After 25
        // windows x is back at 0.
        nextX = (nextX + 40) % 1000;
        WindowPtr window = CreateWindow(id, root, x, 100, w, h, 0, InputOutput, mask, values.data(), 0, &client[owner],
                                        CopyFromParent, &error);
        EXPECT_EQ(error, Success);
        if (!window) return nullptr;
        // The window is entered under its id here, so that freeing the id or the client's
        // resources destroys it, and lookups by id find it.
        EXPECT_TRUE(AddResource(id, ResourceTypeWindow, window));
        EXPECT_EQ(MapWindow(window, &client[owner]), Success);
        return window;
    }

    // The ids carry the bits of owner, who need not own the window. The teardown tests use this to
    // let the two clients leave separately.
    std::vector<XID> Buffers(WindowPtr window, int owner, int count, int action = MultibufferUpdateActionUndefined) {
        std::vector<XID> ids;
        for (int i = 0; i < count; i++) ids.push_back(NewId(owner));
        EXPECT_EQ(CreateImageBuffers(window, count, ids.data(), action, 0), Success);
        return ids;
    }

    // The pixmaps behind the window's buffers now.
    std::vector<PixmapPtr> Pixmaps(WindowPtr window) {
        std::vector<PixmapPtr> out;
        for (int i = 0; GetBufferPointer(window, i); i++) out.push_back(GetBufferPointer(window, i));
        return out;
    }

    // Writes straight into the pixmap's memory, row by row at rowBytes apart, without a graphics
    // context or clipping. The rectangle must therefore lie inside the pixmap.
    void Fill(PixmapPtr pixmap, CARD32 pixel, int x, int y, int w, int h) {
        for (int r = y; r < y + h; r++)
            std::memset(static_cast<unsigned char*>(pixmap->data) + static_cast<size_t>(r) * pixmap->rowBytes + x,
                        static_cast<int>(pixel), static_cast<size_t>(w));
    }

    static CARD32 Pixel(PixmapPtr pixmap, int x, int y) {
        return static_cast<unsigned char*>(pixmap->data)[static_cast<size_t>(y) * pixmap->rowBytes + x];
    }

    // Reads what is on the screen, not a buffer's pixmap. A ZPixmap row is padded, so one pixel
    // needs room for four bytes, and the first holds the value.
    CARD32 WindowPixel(WindowPtr window, int x, int y) {
        char row[4] = {};
        screen->GetImage(&window->header, x, y, 1, 1, ZPixmap, ~CARD32{0}, row);
        return static_cast<unsigned char>(row[0]);
    }

    // Every pixmap of the list was destroyed exactly once.
    void ExpectDestroyedOnce(const std::vector<PixmapPtr>& pixmaps) {
        for (size_t i = 0; i < pixmaps.size(); i++) {
            SCOPED_TRACE(i);
            EXPECT_EQ(destroyCalls[pixmaps[i]], 1);
        }
    }

    ScreenPtr screen = nullptr;
    WindowPtr root = nullptr;
    ClientRecord client[2];
    PositionWindowProcPtr devicePositionWindow = nullptr;
    XID nextId = 1;
    int nextX = 0;
};

TEST_F(Mbuf, CreateAliasesTheFirstAndPaintsTheOthers) {
    WindowPtr window = Window(0);
    const std::vector<XID> ids = Buffers(window, 0, 3);
    MultibuffersRecord* record = MultibuffersOfWindow(window);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->count, 3);
    EXPECT_EQ(record->displayed, 0);
    // The displayed buffer has no drawable of its own to offer: its id resolves to the window, so
    // drawing to it goes to the screen.
    EXPECT_EQ(LookupIDByClass(ids[0], ResourceClassDrawable), window);
    const std::vector<PixmapPtr> pixmaps = Pixmaps(window);
    ASSERT_EQ(pixmaps.size(), 3u);
    EXPECT_EQ(Pixel(pixmaps[0], 5, 5), 0u) << "the shown buffer's pixmap is not painted";
    for (int i = 1; i < 3; i++) {
        EXPECT_EQ(LookupIDByClass(ids[i], ResourceClassDrawable), pixmaps[i]);
        EXPECT_EQ(pixmaps[i]->header.id, ids[i]);
        // The far corner of the 32 by 32 pixmap shows that the background reached the whole of it.
        EXPECT_EQ(Pixel(pixmaps[i], 31, 31), kBackground);
    }
    // A second create replaces the buffers, whoever made them.
    const std::vector<XID> again = Buffers(window, 1, 2);
    ExpectDestroyedOnce(pixmaps);
    EXPECT_EQ(LookupIDByType(ids[1], MultibufferResType), nullptr);
    EXPECT_EQ(MultibuffersOfWindow(window)->count, 2);
}

// The limits have to be checked before the old buffers are freed. Each case first makes one good
// buffer and then expects it to be untouched after the refusal.
TEST_F(Mbuf, OversizedCreateIsRefusedBeforeTheOldBuffersGo) {
    struct Case {
        const char* name;
        unsigned width, height;
        int count;
    };
    // 1024 x 1024: 255 buffers fit the 256 MiB with their records, 256 do not.
    const Case cases[] = {
        {"more buffers than a reply can count", 1, 1, kMultibufferMaxCount + 1},
        {"pixels past the limit", 1024, 1024, 256},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WindowPtr window = Window(0, c.width, c.height);
        ASSERT_NE(window, nullptr);
        const std::vector<XID> old = Buffers(window, 0, 1);
        const std::vector<PixmapPtr> pixmaps = Pixmaps(window);
        ASSERT_EQ(pixmaps.size(), 1u);
        std::vector<XID> ids;
        for (int i = 0; i < c.count; i++) ids.push_back(NewId(0));
        EXPECT_EQ(CreateImageBuffers(window, c.count, ids.data(), 0, 0), BadAlloc);
        EXPECT_EQ(Pixmaps(window), pixmaps);
        EXPECT_EQ(destroyCalls[pixmaps[0]], 0);
        EXPECT_EQ(LookupIDByClass(old[0], ResourceClassDrawable), window);
        // No id of the refused request may stay registered; the first one would be the earliest to
        // be left behind.
        EXPECT_EQ(LookupIDByType(ids[0], MultibufferResType), nullptr);
    }
    // One buffer of the largest window is past the limit by itself; so is
    // a resize that would take two buffers there: the window loses them.
    WindowPtr huge = Window(0, 32767, 32767);
    const XID id = NewId(0);
    // 32767 x 32767 is about 1 GiB at one byte per pixel, four times the limit. The window had no
    // buffers before and must not get an empty record from the attempt.
    EXPECT_EQ(CreateImageBuffers(huge, 1, &id, 0, 0), BadAlloc);
    EXPECT_EQ(MultibuffersOfWindow(huge), nullptr);
    WindowPtr growing = Window(0);
    Buffers(growing, 0, 2);
    const std::vector<PixmapPtr> pixmaps = Pixmaps(growing);
    // 32767 x 8193 makes 268,460,031 pixels, just above the 268,435,456 bytes of 256 MiB, so not
    // even one of the two buffers would fit.
    CARD32 size[2] = {32767, 8193};
    // The resize itself succeeds. The buffers are given up rather than the window refusing its new
    // size.
    ASSERT_EQ(ConfigureWindow(growing, CWWidth | CWHeight, size, &client[0]), Success);
    EXPECT_EQ(MultibuffersOfWindow(growing), nullptr);
    ExpectDestroyedOnce(pixmaps);
}

// A buffer can be reached from several resource entries: its own, its drawable entry, and the
// record kept under the window's id. Whichever goes first, the others must not destroy the pixmap
// again or leave an id behind.
TEST_F(Mbuf, EveryTeardownOrderDestroysEachPixmapOnce) {
    struct Case {
        const char* name;
        int windowOwner, bufferOwner;
        std::function<void(Mbuf*, WindowPtr, const std::vector<XID>&)> teardown;
        bool windowSurvives;
    };
    const Case cases[] = {
        {"window destroyed while buffer 1 is shown", 0, 0,
         [](Mbuf*, WindowPtr w, const std::vector<XID>&) { FreeResource(w->header.id, ResourceTypeNone); }, false},
        {"creator of window and buffers leaves", 0, 0,
         [](Mbuf* t, WindowPtr, const std::vector<XID>&) { FreeClientResources(&t->client[0]); }, false},
        {"buffer creator leaves, window stays", 0, 1,
         [](Mbuf* t, WindowPtr, const std::vector<XID>&) { FreeClientResources(&t->client[1]); }, true},
        {"window owner leaves, buffer creator stays", 0, 1,
         [](Mbuf* t, WindowPtr, const std::vector<XID>&) { FreeClientResources(&t->client[0]); }, false},
        {"buffer entries before drawable entries, then the window", 0, 1,
         [](Mbuf*, WindowPtr w, const std::vector<XID>& ids) {
             // FALSE lets the delete procedure run. Buffer 1, the shown one, goes first, then
             // buffer 0; buffer 2 is left for the window's destruction to clean up.
             FreeResourceByType(ids[1], MultibufferResType, FALSE);
             FreeResourceByType(ids[0], MultibufferResType, FALSE);
             FreeResource(w->header.id, ResourceTypeNone);
         },
         false},
        {"drawable entry of the shown buffer alone, then the buffers' client", 0, 1,
         [](Mbuf* t, WindowPtr, const std::vector<XID>& ids) {
             // The shown buffer's drawable entry refers to the window, so freeing it must not
             // destroy the window, which this case expects to survive.
             FreeResourceByType(ids[1], MultibufferDrawableResType, FALSE);
             FreeClientResources(&t->client[1]);
         },
         true},
        {"destroy request", 0, 1, [](Mbuf*, WindowPtr w, const std::vector<XID>&) { DestroyImageBuffers(w); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A teardown may have emptied either client's table, so both are freed and set up again to
        // start each case alike.
        for (ClientRecord& r : client) {
            FreeClientResources(&r);
            ASSERT_TRUE(InitClientResources(&r));
        }
        destroyCalls.clear();
        WindowPtr window = Window(c.windowOwner);
        // Copied now, because the window may be gone by the time its id is looked up.
        const XID wid = window->header.id;
        const std::vector<XID> ids = Buffers(window, c.bufferOwner, 3);
        const std::vector<PixmapPtr> pixmaps = Pixmaps(window);
        ASSERT_EQ(pixmaps.size(), 3u);
        // Showing buffer 1 moves the window alias away from buffer 0, so the teardown cannot
        // depend on the first buffer being the displayed one.
        ASSERT_EQ(DisplayImageBuffers(&ids[1], 1), Success);
        c.teardown(this, window, ids);
        ExpectDestroyedOnce(pixmaps);
        for (XID id : ids) {
            EXPECT_EQ(LookupIDByType(id, MultibufferResType), nullptr);
            EXPECT_EQ(LookupIDByClass(id, ResourceClassDrawable), nullptr);
        }
        // This is the window's record of its whole set, kept under the window's id, unlike the
        // per-buffer entries checked in the loop.
        EXPECT_EQ(LookupIDByType(wid, MultibuffersResType), nullptr);
        if (c.windowSurvives) {
            // The lookup has to prove that the window still exists before MultibuffersOfWindow is
            // given the pointer.
            ASSERT_EQ(LookupIDByType(wid, ResourceTypeWindow), window);
            EXPECT_EQ(MultibuffersOfWindow(window), nullptr);
        }
    }
}

TEST_F(Mbuf, OtherClientSelectionsGoWithTheBuffer) {
    WindowPtr window = Window(0);
    const std::vector<XID> ids = Buffers(window, 0, 2);
    // Client 2 selects UpdateNotify on buffer 1 by request.
    CARD32 request[4] = {};
    // The request is built by hand in host byte order: opcode and minor code in the first two
    // bytes, the length of 4 words in the next two, then the buffer, the value mask and one value.
    auto* head = reinterpret_cast<CARD8*>(request);
    head[0] = MultibufferReqCode;
    head[1] = 6;  // SetBufferAttributes
    reinterpret_cast<CARD16*>(request)[1] = 4;
    request[1] = static_cast<CARD32>(ids[1]);
    request[2] = 1;
    request[3] = MultibufferUpdateNotifyMask;
    ASSERT_EQ(requestdriver::RunRequest(&client[1], ProcMultibufferDispatch, request, 4), Success);
    auto* buffer = static_cast<MultibufferRecord*>(LookupIDByType(ids[1], MultibufferResType));
    ASSERT_NE(buffer, nullptr);
    // Client 2 did not create the buffer, so its selection shows up in otherEventMask. The
    // creator's own selection is kept in eventMask.
    EXPECT_EQ(buffer->otherEventMask, MultibufferUpdateNotifyMask);
    ASSERT_EQ(DisplayImageBuffers(&ids[1], 1), Success);
    // One event and no more: the creator selected nothing, so client 2 is the sole receiver.
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].client, 2);
    EXPECT_EQ(delivered[0].event.u.u.type, MultibufferEventBase + 1);

    // The buffers' creator leaves: the selection that points at the buffer
    // goes with it, so client 2 leaving later touches nothing freed.
    FreeClientResources(&client[0]);
    EXPECT_EQ(clientTable[2].elements, 0);
    FreeClientResources(&client[1]);
    // TearDown frees both clients again, so they need valid tables.
    ASSERT_TRUE(InitClientResources(&client[0]));
    ASSERT_TRUE(InitClientResources(&client[1]));
}

// Fails the first allocation, then the second, and so on, until a run finishes with no failure.
// Creation may answer BadAlloc with no record, or Success with fewer than three buffers, but each
// buffer must be complete or absent.
TEST_F(Mbuf, AllocationFailuresWhileMakingBuffersLeaveNothingHalfMade) {
    WindowPtr window = Window(0);
    bool injected = false;
    for (long n = 1;; n++) {
        SCOPED_TRACE(n);
        // Removes what the previous round made before the counts are cleared, so that destroyCalls
        // covers this round's attempt alone.
        DestroyImageBuffers(window);
        destroyCalls.clear();
        std::vector<XID> ids;
        for (int i = 0; i < 3; i++) ids.push_back(NewId(0));
        const long before = allocfault::Injected();
        // Armed after the ids are built, so the vector's own allocations do not use up the count.
        allocfault::FailNth(n);
        const int result = CreateImageBuffers(window, 3, ids.data(), 0, 0);
        // Disarmed at once, because the test's own checks below may allocate.
        allocfault::FailNth(0);
        const bool failed = allocfault::Injected() != before;
        injected |= failed;
        MultibuffersRecord* record = MultibuffersOfWindow(window);
        if (result != Success) {
            EXPECT_EQ(result, BadAlloc);
            EXPECT_EQ(record, nullptr);
        } else {
            ASSERT_NE(record, nullptr);
            // The buffers made are complete; the rest do not exist.
            for (int i = 0; i < 3; i++) {
                // Buffers are made in order, so with a count of 2 the first two ids must exist in
                // both lookups and the third in neither.
                const bool made = i < record->count;
                EXPECT_EQ(LookupIDByType(ids[i], MultibufferResType) != nullptr, made) << i;
                EXPECT_EQ(LookupIDByClass(ids[i], ResourceClassDrawable) != nullptr, made) << i;
            }
            // Success with a count of 0 is accepted as well, and then there is no first buffer to
            // name the window.
            if (record->count > 0) {
                EXPECT_EQ(LookupIDByClass(ids[0], ResourceClassDrawable), window);
            }
        }
        // Pixmaps destroyed while a failed creation cleaned up must have been destroyed once each.
        for (const auto& [pixmap, calls] : destroyCalls) EXPECT_EQ(calls, 1);
        // With no failure injected, n has passed the last allocation of the call, so this round
        // must give the full result and the loop ends.
        if (!failed) {
            ASSERT_EQ(result, Success);
            EXPECT_EQ(record->count, 3);
            break;
        }
    }
    if (!injected) GTEST_SKIP() << "the server's own allocator is linked in: no fault was injected";
}

TEST_F(Mbuf, ResizeFollowsBitGravity) {
    // Buffer 1 holds red with a green top-left pixel and is resized from
    // 32 x 32; want(x, y) is the expected pixel of the new pixmap.
    struct Case {
        const char* name;
        unsigned gravity;
        bool background;
        int width, height;
        std::function<CARD32(int, int)> want;
    };
    // The single green corner shows where the image landed; plain red would look the same after a
    // wrong shift.
    auto old = [](int x, int y) { return x == 0 && y == 0 ? kGreen : kRed; };
    // South-east gravity moves the image by the change in size. Growing 32 x 32 to 40 x 36 shifts
    // it by 8 and 4, so new (8, 4) is old (0, 0). Shrinking to 20 x 10 makes new (0, 0) old (12,
    // 22), and the green corner is cut off.
    const Case cases[] = {
        {"north-west grow keeps the top-left", NorthWestGravity, true, 40, 36,
         [&](int x, int y) { return x < 32 && y < 32 ? old(x, y) : kBackground; }},
        {"south-east grow moves the image", SouthEastGravity, true, 40, 36,
         [&](int x, int y) { return x >= 8 && y >= 4 ? old(x - 8, y - 4) : kBackground; }},
        {"north-west shrink keeps the top-left", NorthWestGravity, true, 20, 10,
         [&](int x, int y) { return old(x, y); }},
        {"south-east shrink keeps the bottom-right", SouthEastGravity, true, 20, 10,
         [&](int x, int y) { return old(x + 12, y + 22); }},
        {"forget clears", ForgetGravity, true, 40, 36, [](int, int) { return kBackground; }},
        {"no background: the image is still copied", NorthWestGravity, false, 40, 36,
         [&](int x, int y) { return x < 32 && y < 32 ? old(x, y) : 0u; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Freed pixmaps' addresses come back: count afresh for each case.
        destroyCalls.clear();
        WindowPtr window = Window(0, 32, 32, c.background, c.gravity);
        Buffers(window, 0, 2);
        // Buffer 1 is not displayed, so it has its own pixmap contents to carry over. After the
        // resize this pointer is used as a key to the counts and not read through.
        PixmapPtr before = GetBufferPointer(window, 1);
        Fill(before, kRed, 0, 0, 32, 32);
        Fill(before, kGreen, 0, 0, 1, 1);
        CARD32 values[2] = {static_cast<CARD32>(c.width), static_cast<CARD32>(c.height)};
        ASSERT_EQ(ConfigureWindow(window, CWWidth | CWHeight, values, &client[0]), Success);
        PixmapPtr after = GetBufferPointer(window, 1);
        ASSERT_NE(after, nullptr);
        EXPECT_EQ(destroyCalls[before], 1);
        EXPECT_EQ(after->header.width, c.width);
        EXPECT_EQ(after->header.height, c.height);
        // The replacement pixmap takes over the buffer's id, so clients go on drawing to the same
        // drawable.
        EXPECT_EQ(LookupIDByClass(after->header.id, ResourceClassDrawable), after);
        // Counts wrong pixels so that at most three are reported for a case, rather than up to
        // 1440 for a 40 x 36 pixmap.
        int wrong = 0;
        for (int y = 0; y < c.height; y++)
            for (int x = 0; x < c.width; x++)
                if (Pixel(after, x, y) != c.want(x, y) && wrong++ < 3)
                    ADD_FAILURE() << "pixel " << x << "," << y << " is " << Pixel(after, x, y) << " not "
                                  << c.want(x, y);
        // The shown buffer still names the window; a move alone keeps the pixmaps.
        EXPECT_EQ(LookupIDByClass(MultibuffersOfWindow(window)->buffers[0].id, ResourceClassDrawable), window);
        CARD32 position[2] = {5, 6};
        ASSERT_EQ(ConfigureWindow(window, CWX | CWY, position, &client[0]), Success);
        EXPECT_EQ(GetBufferPointer(window, 1), after);
    }
}

// The whole list is checked before anything is shown: one bad id refuses the request, names that
// id, and leaves the windows on the buffers they had.
TEST_F(Mbuf, DisplayImageBuffersShowsAtOnceOrRefuses) {
    WindowPtr window = Window(0);
    WindowPtr other = Window(0);
    const std::vector<XID> ids = Buffers(window, 0, 3, MultibufferUpdateActionCopied);
    const std::vector<XID> otherIds = Buffers(other, 0, 2);
    Fill(GetBufferPointer(window, 2), kRed, 0, 0, 32, 32);

    struct Case {
        const char* name;
        std::vector<XID> ids;
        int result;
        XID bad;
    };
    const XID unknown = NewId(0);
    // Each list starts with a usable id, so acting before the check was complete would show in
    // displayed. In the second, another window's buffer stands between the two that clash, so
    // comparing neighbours would not be enough.
    const Case refused[] = {
        {"unknown buffer", {otherIds[1], unknown}, MultibufferErrorBase, unknown},
        {"two buffers of one window", {ids[2], otherIds[1], ids[1]}, BadMatch, ids[1]},
        {"one buffer twice", {ids[2], ids[2]}, BadMatch, ids[2]},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        XID bad = 0;
        EXPECT_EQ(DisplayImageBuffers(c.ids.data(), static_cast<int>(c.ids.size()), &bad), c.result);
        EXPECT_EQ(bad, c.bad);
        EXPECT_EQ(MultibuffersOfWindow(window)->displayed, 0);
        EXPECT_EQ(MultibuffersOfWindow(other)->displayed, 0);
    }

    const XID shown[] = {ids[2], otherIds[1]};
    ASSERT_EQ(DisplayImageBuffers(shown, 2), Success);
    EXPECT_EQ(MultibuffersOfWindow(window)->displayed, 2);
    EXPECT_EQ(MultibuffersOfWindow(other)->displayed, 1);
    EXPECT_EQ(WindowPixel(window, 3, 4), kRed);
    // The window alias moves with the display: the shown id now names the window, and the id that
    // left names its own pixmap again.
    EXPECT_EQ(LookupIDByClass(ids[2], ResourceClassDrawable), window);
    EXPECT_EQ(LookupIDByClass(ids[0], ResourceClassDrawable), GetBufferPointer(window, 0));
    // Copied: the buffer that left holds the new image.
    EXPECT_EQ(Pixel(GetBufferPointer(window, 0), 3, 4), kRed);
    EXPECT_NE(MultibuffersOfWindow(window)->lastUpdate.milliseconds, 0u);

    // Update action Background on a window without a background: the
    // buffer that leaves keeps its pixels and the new one is still shown.
    WindowPtr bare = Window(0, 32, 32, false);
    const std::vector<XID> bareIds = Buffers(bare, 0, 2, MultibufferUpdateActionBackground);
    // The green goes into buffer 0's pixmap and not to the screen. Finding it there after the
    // switch shows that the pixmap was neither painted nor overwritten from the window.
    Fill(GetBufferPointer(bare, 0), kGreen, 0, 0, 32, 32);
    Fill(GetBufferPointer(bare, 1), kRed, 0, 0, 32, 32);
    ASSERT_EQ(DisplayImageBuffers(&bareIds[1], 1), Success);
    EXPECT_EQ(WindowPixel(bare, 3, 4), kRed);
    EXPECT_EQ(Pixel(GetBufferPointer(bare, 0), 3, 4), kGreen);
}

TEST_F(Mbuf, GetBufferPointerAnswersOnlyExistingBuffers) {
    WindowPtr window = Window(0);
    EXPECT_EQ(GetBufferPointer(window, 0), nullptr);
    const std::vector<XID> ids = Buffers(window, 0, 2);
    MultibuffersRecord* record = MultibuffersOfWindow(window);
    // Compared with the record and not with a lookup, because the id of the displayed buffer gives
    // the window instead of the pixmap.
    EXPECT_EQ(GetBufferPointer(window, 0), record->buffers[0].pixmap);
    EXPECT_EQ(GetBufferPointer(window, 1), LookupIDByClass(ids[1], ResourceClassDrawable));
    // The index equal to the count is the first invalid one, and Pixmaps depends on null here to
    // end its loop.
    EXPECT_EQ(GetBufferPointer(window, 2), nullptr);
    EXPECT_EQ(GetBufferPointer(window, -1), nullptr);
}

TEST_F(Mbuf, ClobberNotifyGoesToTheClientsThatSelectedIt) {
    WindowPtr window = Window(0);
    const std::vector<XID> ids = Buffers(window, 0, 2);
    auto* buffer = static_cast<MultibufferRecord*>(LookupIDByType(ids[1], MultibufferResType));
    ASSERT_NE(buffer, nullptr);
    MultibufferClobber(buffer);
    EXPECT_TRUE(delivered.empty()) << "nobody selected it";
    // Set directly in the record. This is the creator's mask, so the event is expected at client
    // 1.
    buffer->eventMask = MultibufferClobberNotifyMask;
    buffer->clobber = 1;
    // The event must carry the receiving client's current sequence number, so a recognisable one
    // is set first.
    client[0].sequence = 0x1234;
    MultibufferClobber(buffer);
    ASSERT_EQ(delivered.size(), 1u);
    const auto* raw = reinterpret_cast<const unsigned char*>(&delivered[0].event);
    EXPECT_EQ(delivered[0].client, 1);
    EXPECT_EQ(raw[0], MultibufferEventBase);
    EXPECT_EQ(delivered[0].event.u.u.sequenceNumber, 0x1234);
    CARD32 id = 0;
    // Bytes 4 to 7 hold the buffer id and byte 8 the clobber state. Copying avoids reading a
    // CARD32 through a byte pointer.
    std::memcpy(&id, raw + 4, 4);
    EXPECT_EQ(id, ids[1]);
    EXPECT_EQ(raw[8], 1);
}

// Two-byte and four-byte fields are reversed and single bytes stay. In the clobber event byte 8 is
// such a single byte; in the update event bytes 8 to 11 are one four-byte field.
TEST(MbufEvents, SwappersTurnEveryField) {
    struct Case {
        const char* name;
        void (*swap)(xEvent*, xEvent*);
        unsigned char from[32];
        unsigned char want[32];
    };
    const Case cases[] = {
        {"clobber", SClobberNotifyEvent, {70, 0, 0x12, 0x34, 1, 2, 3, 4, 2}, {70, 0, 0x34, 0x12, 4, 3, 2, 1, 2}},
        {"update",
         SUpdateNotifyEvent,
         {71, 0, 0x12, 0x34, 1, 2, 3, 4, 5, 6, 7, 8},
         {71, 0, 0x34, 0x12, 4, 3, 2, 1, 8, 7, 6, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        xEvent from;
        xEvent to;
        std::memcpy(&from, c.from, sizeof from);
        // A filler that differs from the expected bytes makes the full 32-byte comparison catch
        // any byte the swapper leaves unwritten, padding included.
        std::memset(&to, 0xAA, sizeof to);
        c.swap(&from, &to);
        EXPECT_EQ(std::memcmp(&to, c.want, sizeof to), 0);
    }
}

}  // namespace
