// Time stamps from protocol times, lookups through the client's cache, and
// save sets.
// gtest comes first: the X headers define None, which gtest uses as a name.
#include <gtest/gtest.h>

#include "dix/utilities.h"

#include "dix/resources.h"
#include "operating_system.h"
#include "pixmap_records.h"
#include "window_records.h"

namespace {

// A client time more than half the 32-bit range away from now is taken to lie across a wrap. With
// now {3, 100}, 0xFFFFFF00 is far above, so it belongs to month 2. 0x80000064 is 100 + 0x80000000,
// exactly half the range, and stays in month 3, so the comparison is strict in both directions.
TEST(DxUtilsTime, ClientTimeToServerTimeFindsTheMonth) {
    struct Case {
        const char* name;
        TimeStamp now;
        CARD32 client;
        TimeStamp expected;
    };
    const Case cases[] = {
        {"CurrentTime is the current time", {3, 100}, 0, {3, 100}},
        {"a near time stays in the month", {3, 100}, 5000, {3, 5000}},
        {"far above: before the last wrap", {3, 100}, 0xFFFFFF00, {2, 0xFFFFFF00}},
        {"far below: after the next wrap", {3, 0xFFFFFF00}, 100, {4, 100}},
        {"exactly half the range below stays", {3, 0x80000064}, 100, {3, 100}},
        {"exactly half the range above stays", {3, 100}, 0x80000064, {3, 0x80000064}},
    };
    // currentTime is a global shared with the other tests of the binary. The loop uses EXPECT and
    // not ASSERT, so a failed case still reaches the restore below.
    const TimeStamp saved = currentTime;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        currentTime = c.now;
        const TimeStamp got = ClientTimeToServerTime(c.client);
        EXPECT_EQ(got.months, c.expected.months);
        EXPECT_EQ(got.milliseconds, c.expected.milliseconds);
    }
    currentTime = saved;
}

// Client 1 with a table holding a window, an input-only window and a
// pixmap.
class Lookups : public testing::Test {
protected:
    // The client table is filled before resources are added, because the owner of a resource is
    // found from the client bits of its id. The ids built with 1u << 22 belong to index 1.
    void SetUp() override {
        server.index = 0;
        serverClient = &server;
        clients[0] = &server;
        client.index = 1;
        client.clientAsMask = CLIENT_BITS(1);
        clients[1] = &client;
        currentMaxClients = 2;
        ASSERT_TRUE(InitClientResources(&server));
        ASSERT_TRUE(InitClientResources(&client));
        window.header.kind = DRAWABLE_WINDOW;
        inputOnly.header.kind = UNDRAWABLE_WINDOW;
        pixmap.header.kind = DRAWABLE_PIXMAP;
        ASSERT_TRUE(AddResource(kWindow, ResourceTypeWindow, &window));
        ASSERT_TRUE(AddResource(kInputOnly, ResourceTypeWindow, &inputOnly));
        // The pixmap's delete procedure is not run: the test frees its
        // entries by skipping the type.
        ASSERT_TRUE(AddResource(kPixmap, ResourceTypePixmap, &pixmap));
        // The same record goes in under three ids. Letting the delete procedures run would destroy
        // one member object three times over.
        ASSERT_TRUE(AddResource(kServerMade, ResourceTypeWindow, &window));
        ASSERT_TRUE(AddResource(kOfServer, ResourceTypeWindow, &window));
    }
    void TearDown() override {
        // The records are the test's own: their entries go without their
        // delete procedures.
        FreeResource(kPixmap, ResourceTypePixmap);
        // TRUE takes the entry out without calling its delete procedure. This comes before
        // FreeAllResources, which would otherwise run the procedures on records that are members
        // of the fixture.
        for (XID id : {kWindow, kInputOnly, kServerMade, kOfServer}) FreeResourceByType(id, ResourceTypeWindow, TRUE);
        FreeAllResources();
        clients[0] = clients[1] = nullptr;
        serverClient = nullptr;
        currentMaxClients = 0;
        Xfree(client.saveSet);
    }

    static constexpr XID kWindow = (1u << 22) | 1;
    static constexpr XID kInputOnly = (1u << 22) | 2;
    static constexpr XID kPixmap = (1u << 22) | 3;
    // Client 1's bits plus bit 29, which marks an id the server made in that client's space.
    static constexpr XID kServerMade = (1u << 22) | 0x20000004;
    static constexpr XID kOfServer = 0x44;
    ClientRecord server{}, client{};
    WindowRecord window{}, inputOnly{};
    PixmapRecord pixmap{};
};

// Each case starts from a chosen cache, and the fields afterwards show what the lookup wrote. A
// drawable window replaces the cached drawable; an input-only window is returned with the cache
// left alone, since requests that draw must not find it there.
TEST_F(Lookups, LookupWindowCachesOnlyDrawableWindows) {
    struct Case {
        const char* name;
        XID cachedId;  // the drawable cache before
        DrawablePtr cached;
        XID id;
        WindowPtr expected;
        XID cachedAfter;
    };
    const Case cases[] = {
        {"a window is cached", 0, nullptr, kWindow, &window, kWindow},
        {"an input-only window is answered, not cached", 0, nullptr, kInputOnly, &inputOnly, 0},
        {"a cached pixmap is no window", kPixmap, &pixmap.header, kPixmap, nullptr, kPixmap},
        {"a pixmap looked up is no window", 0, nullptr, kPixmap, nullptr, 0},
        {"id 0", 0, nullptr, 0, nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        client.lookupCache.drawableId = c.cachedId;
        client.lookupCache.drawable = c.cached;
        client.lookupCache.gcId = 77;
        client.errorValue = 0;
        EXPECT_EQ(LookupWindow(c.id, &client), c.expected);
        // The id is stored as the error value even when the lookup succeeds, so a changed
        // errorValue does not mean failure.
        EXPECT_EQ(client.errorValue, c.id);
        EXPECT_EQ(client.lookupCache.drawableId, c.cachedAfter);
        // The 77 set above survives unless a window went into the cache, which resets gcId to 0.
        EXPECT_EQ(client.lookupCache.gcId, c.cachedAfter == kWindow ? 0u : 77u);
    }
}

// The cache is emptied first so the answers come from the resource table. Unlike LookupWindow, a
// hit here does not enter the cache: drawableId is still 0 after two successful lookups.
TEST_F(Lookups, LookupDrawableSkipsInputOnlyWindows) {
    client.lookupCache.drawableId = 0;
    client.lookupCache.drawable = nullptr;
    EXPECT_EQ(LookupDrawable(kPixmap, &client), &pixmap.header);
    EXPECT_EQ(LookupDrawable(kWindow, &client), &window.header);
    EXPECT_EQ(LookupDrawable(kInputOnly, &client), nullptr);
    EXPECT_EQ(LookupDrawable(0, &client), nullptr);
    EXPECT_EQ(client.lookupCache.drawableId, 0u);
}

// The cache is matched by id alone: the first case stores the pixmap under the window's id and
// gets the pixmap back. A null pointer under a matching id counts as a miss. A missing id gives
// BadDrawable and sets errorValue, while a refused input-only window gives BadMatch and leaves it.
TEST_F(Lookups, RequestDrawableAnswersTheCacheFirstAndReportsWhatIsMissing) {
    constexpr XID kMissing = (1u << 22) | 9;
    struct Case {
        const char* name;
        XID cachedId;
        DrawablePtr cached;
        XID id;
        InputOnlyWindows inputOnly;
        int status;
        DrawablePtr expected;
        XID errorValue;  // 5 stands for "left as it was"
    };
    const Case cases[] = {
        {"the cached drawable, though the id names another", kWindow, &pixmap.header, kWindow,
         InputOnlyWindows::Refused, Success, &pixmap.header, 5},
        {"an empty cache under the id is looked up", kPixmap, nullptr, kPixmap, InputOnlyWindows::Refused, Success,
         &pixmap.header, 5},
        {"a window from the resources", 0, nullptr, kWindow, InputOnlyWindows::Refused, Success, &window.header, 5},
        {"a missing id", 0, nullptr, kMissing, InputOnlyWindows::Answered, BadDrawable, nullptr, kMissing},
        {"id 0", 0, nullptr, 0, InputOnlyWindows::Answered, BadDrawable, nullptr, 0},
        {"an input-only window answered", 0, nullptr, kInputOnly, InputOnlyWindows::Answered, Success,
         &inputOnly.header, 5},
        {"an input-only window refused", 0, nullptr, kInputOnly, InputOnlyWindows::Refused, BadMatch, nullptr, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        client.lookupCache.drawableId = c.cachedId;
        client.lookupCache.drawable = c.cached;
        client.errorValue = 5;
        DrawablePtr found = nullptr;
        EXPECT_EQ(LookupRequestDrawable(&client, c.id, &found, c.inputOnly), c.status);
        EXPECT_EQ(found, c.expected);
        EXPECT_EQ(client.errorValue, c.errorValue);
        EXPECT_EQ(client.lookupCache.drawableId, c.cachedId);
        EXPECT_EQ(client.lookupCache.drawable, c.cached);
    }
}

// Having an entry in the table is not enough: ids with the server-made bit or with client index 0
// are refused although SetUp registered both.
TEST_F(Lookups, LookupClientNamesOnlyClientMadeIds) {
    struct Case {
        const char* name;
        XID id;
        ClientPtr expected;
    };
    const Case cases[] = {
        {"a client's resource", kWindow, &client},
        {"a server-made id in its space", kServerMade, nullptr},
        {"an id of the server's client", kOfServer, nullptr},
        {"an id without a resource", (1u << 22) | 99, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LookupClient(c.id, &server), c.expected);
    }
}

TEST_F(Lookups, SaveSetKeepsInsertionOrderAndOneEntryPerWindow) {
    WindowRecord a{}, b{}, c{};
    EXPECT_EQ(AlterSaveSetForClient(&client, &a, SetModeInsert), Success);
    EXPECT_EQ(AlterSaveSetForClient(&client, &b, SetModeInsert), Success);
    // Inserting a again succeeds without a second entry and without moving it, so four inserts
    // leave a count of 3.
    EXPECT_EQ(AlterSaveSetForClient(&client, &a, SetModeInsert), Success);
    EXPECT_EQ(AlterSaveSetForClient(&client, &c, SetModeInsert), Success);
    ASSERT_EQ(client.numSaved, 3);
    EXPECT_EQ(client.saveSet[0], &a);
    EXPECT_EQ(client.saveSet[1], &b);
    EXPECT_EQ(client.saveSet[2], &c);

    // Removal closes the gap: c slides from index 2 to index 1.
    EXPECT_EQ(AlterSaveSetForClient(&client, &b, SetModeDelete), Success);
    ASSERT_EQ(client.numSaved, 2);
    EXPECT_EQ(client.saveSet[1], &c);
    EXPECT_EQ(AlterSaveSetForClient(&client, &b, SetModeDelete), Success);  // absent: nothing
    EXPECT_EQ(client.numSaved, 2);

    // No client is passed, so the routine has to reach client 1 through the global table that
    // SetUp fills.
    DeleteWindowFromAnySaveSet(&a);
    DeleteWindowFromAnySaveSet(&c);
    EXPECT_EQ(client.numSaved, 0);
    // Removing the last entry frees the array and clears the pointer, so TearDown does not free it
    // twice.
    EXPECT_EQ(client.saveSet, nullptr);
}

}  // namespace
