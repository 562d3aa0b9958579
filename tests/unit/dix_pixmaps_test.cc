// Pixmaps: the order of CreatePixmap's checks, what a refused request
// leaves behind, FreePixmap, the scratch-header cache and the size checks
// of the allocation.
// gtest comes first: the X headers define None, which gtest uses as a name.
#include <gtest/gtest.h>

#include "dix/pixmaps.h"

#include <cstdint>

#include "core_services.h"
#include "dix/resources.h"
#include "operating_system.h"
#include "request_driver.h"
#include "screen_records.h"
#include "window_records.h"

namespace {

// Counts only pixmaps actually made, so 0 after a refused request shows that the screen's
// procedure made none.
int created = 0;
// Counts calls, including those that leave other references to the pixmap in place.
int destroyed = 0;
bool refuseCreate = false;

// Leaves the id and serial number at their initial values, so the test that reads them back sees
// what ProcCreatePixmap itself filled in.
PixmapPtr FakeCreatePixmap(ScreenPtr screen, int width, int height, int depth) {
    if (refuseCreate) return nullptr;
    created++;
    auto* p = static_cast<PixmapPtr>(Xalloc(sizeof(PixmapRecord)));
    *p = PixmapRecord{};
    p->header.kind = DRAWABLE_PIXMAP;
    p->header.screen = screen;
    p->header.width = static_cast<CARD16>(width);
    p->header.height = static_cast<CARD16>(height);
    p->header.depth = static_cast<CARD8>(depth);
    p->refCount = 1;
    return p;
}

Bool FakeDestroyPixmap(PixmapPtr pixmap) {
    destroyed++;
    // The record goes only with its last reference; a pixmap held elsewhere survives the call.
    if (--pixmap->refCount == 0) DeallocatePixmap(pixmap);
    return TRUE;
}

// Rewrites the whole geometry and the data pointer, so a reused scratch header shows nothing of
// its previous borrower.
Bool FakeModifyPixmapHeader(PixmapPtr p, int width, int height, int depth, int bpp, int rowBytes, pointer data) {
    p->header.width = static_cast<CARD16>(width);
    p->header.height = static_cast<CARD16>(height);
    p->header.depth = static_cast<CARD8>(depth);
    p->header.bitsPerPixel = static_cast<CARD8>(bpp);
    p->rowBytes = rowBytes;
    p->data = data;
    p->refCount = 1;
    return TRUE;
}

constexpr XID kWindow = 0x40;  // the server client's root
constexpr XID kInputOnly = 0x41;
constexpr XID kUsed = (1u << 22) | 7;  // a pixmap client 1 holds
// Has the same client bits as kUsed, so client 1 may use it, but nobody holds it until a test
// creates it.
constexpr XID kNew = (1u << 22) | 8;
constexpr XID kUnregistered = 0x77;  // only ever in the drawable cache

class Pixmaps : public testing::Test {
protected:
    void SetUp() override {
        created = destroyed = 0;
        refuseCreate = false;
        depth8 = DepthRecord{8, 0, nullptr};
        screen.numDepths = 1;  // no depth-1 entry: depth 1 is accepted anyway
        screen.allowedDepths = &depth8;
        screen.CreatePixmap = FakeCreatePixmap;
        screen.DestroyPixmap = FakeDestroyPixmap;
        screen.ModifyPixmapHeader = FakeModifyPixmapHeader;
        window.header.screen = &screen;
        window.header.kind = DRAWABLE_WINDOW;
        inputOnly.header.screen = &screen;
        inputOnly.header.kind = UNDRAWABLE_WINDOW;

        server.index = 0;
        serverClient = &server;
        clients[0] = &server;
        client.index = 1;
        client.clientAsMask = CLIENT_BITS(1);
        clients[1] = &client;
        currentMaxClients = 2;
        // Order matters from here on: the resource tables must exist before the windows are
        // registered, and kWindow must be registered before Create can name it as the drawable.
        ASSERT_TRUE(InitClientResources(&server));
        ASSERT_TRUE(InitClientResources(&client));
        ASSERT_TRUE(AddResource(kWindow, ResourceTypeWindow, &window));
        ASSERT_TRUE(AddResource(kInputOnly, ResourceTypeWindow, &inputOnly));
        ASSERT_EQ(Create(kUsed, kWindow, 2, 2, 8), Success);
        // Making the kUsed pixmap went through the same fake, so its count is cleared before the
        // test body starts.
        created = 0;
    }
    void TearDown() override {
        // The windows are the test's own records: their entries go without
        // the window delete procedure.
        for (XID id : {kWindow, kInputOnly}) FreeResourceByType(id, ResourceTypeWindow, TRUE);
        // Runs while the client slots and the fixture's screen are still in place, because freeing
        // the kUsed pixmap calls the screen's DestroyPixmap.
        FreeAllResources();
        clients[0] = clients[1] = nullptr;
        serverClient = nullptr;
        currentMaxClients = 0;
    }

    int Create(XID pid, XID drawable, unsigned width, unsigned height, unsigned depth) {
        request = xCreatePixmapReq{};
        request.reqType = X_CreatePixmap;
        request.depth = static_cast<CARD8>(depth);
        // Request lengths count 4-byte units: CreatePixmap takes 16 bytes, and FreePixmap below
        // takes 8.
        request.length = 4;
        request.pid = static_cast<CARD32>(pid);
        request.drawable = static_cast<CARD32>(drawable);
        request.width = static_cast<CARD16>(width);
        request.height = static_cast<CARD16>(height);
        return requestdriver::RunRequest(&client, ProcCreatePixmap, &request, 4);
    }

    int Free(XID pid) {
        free = xResourceReq{};
        free.reqType = X_FreePixmap;
        free.length = 2;
        free.id = static_cast<CARD32>(pid);
        return requestdriver::RunRequest(&client, ProcFreePixmap, &free, 2);
    }

    ScreenRecord screen{};
    DepthRecord depth8{};
    WindowRecord window{}, inputOnly{};
    ClientRecord server{}, client{};
    xCreatePixmapReq request{};
    xResourceReq free{};
};

TEST_F(Pixmaps, CreatePixmapChecksInOrderAndKeepsNothingItRefuses) {
    struct Case {
        const char* name;
        XID pid, drawable;
        unsigned width, height, depth;
        int expected;
        XID errorValue;
    };
    // Several rows break more than one rule, and the reported error shows which check came first.
    // An unknown drawable with width 0 gives BadDrawable, so the drawable precedes the size; width
    // 0 with depth 4 reports the value 0 and not 4, so the size precedes the depth. 32768 is one
    // more than the largest side accepted, 32767.
    const Case cases[] = {
        {"an id in use comes before every other check", kUsed, 0x999, 0, 0, 4, BadIDChoice, kUsed},
        {"another client's id", (2u << 22) | 8, kWindow, 1, 1, 8, BadIDChoice, (2u << 22) | 8},
        {"the server bit", kNew | 0x20000000, kWindow, 1, 1, 8, BadIDChoice, kNew | 0x20000000},
        {"no such drawable", kNew, 0x999, 0, 1, 8, BadDrawable, 0x999},
        {"width 0", kNew, kWindow, 0, 1, 4, BadValue, 0},
        {"height 0", kNew, kWindow, 1, 0, 8, BadValue, 0},
        {"depth 4", kNew, kWindow, 1, 1, 4, BadValue, 4},
        {"depth 24", kNew, kWindow, 1, 1, 24, BadValue, 24},
        {"width 32768", kNew, kWindow, 32768, 1, 8, BadAlloc, kNew},
        {"height 65535", kNew, kWindow, 1, 65535, 1, BadAlloc, kNew},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        created = 0;
        // A marker that no row expects, so a handler that forgets to set the error value is caught
        // even where 0 is the right answer.
        client.errorValue = 12345;
        EXPECT_EQ(Create(c.pid, c.drawable, c.width, c.height, c.depth), c.expected);
        EXPECT_EQ(client.errorValue, c.errorValue);
        EXPECT_EQ(created, 0);
        EXPECT_EQ(LookupIDByType(kNew, ResourceTypePixmap), nullptr);
    }
    // Here the request passes all the checks and the screen itself fails; the id must still end up
    // unregistered.
    refuseCreate = true;
    EXPECT_EQ(Create(kNew, kWindow, 1, 1, 8), BadAlloc);
    EXPECT_EQ(LookupIDByType(kNew, ResourceTypePixmap), nullptr);
}

TEST_F(Pixmaps, CreatedPixmapIsAResourceUntilFreed) {
    struct Case {
        const char* name;
        XID drawable;
        unsigned width, height, depth;
        bool cacheInputOnly;  // the input-only window is the client's cached drawable
    };
    const Case cases[] = {
        {"depth 8 on a window", kWindow, 32767, 1, 8, false},
        {"depth 1 on a screen that lists no depth 1", kWindow, 1, 32767, 1, false},
        {"an input-only window names the screen too", kInputOnly, 3, 3, 8, false},
        {"a cached drawable is used without a lookup", kUnregistered, 3, 3, 8, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the last row fills the cache. Its id is in no resource table, so Success there
        // proves that the cached drawable was used. The other rows clear the cache and have to
        // find their drawable by lookup.
        client.lookupCache.drawable = c.cacheInputOnly ? &inputOnly.header : nullptr;
        client.lookupCache.drawableId = c.cacheInputOnly ? kUnregistered : 0;
        const CARD32 serialBefore = globalSerialNumber;
        ASSERT_EQ(Create(kNew, c.drawable, c.width, c.height, c.depth), Success);
        auto* pixmap = static_cast<PixmapPtr>(LookupIDByType(kNew, ResourceTypePixmap));
        ASSERT_NE(pixmap, nullptr);
        EXPECT_EQ(pixmap->header.id, kNew);
        // Creating a pixmap uses exactly one new serial number.
        EXPECT_EQ(pixmap->header.serialNumber, SerialNumberAfter(serialBefore));
        EXPECT_EQ(pixmap->header.width, c.width);
        EXPECT_EQ(pixmap->header.depth, c.depth);
        destroyed = 0;
        EXPECT_EQ(Free(kNew), Success);
        EXPECT_EQ(destroyed, 1);
        // The first free removed the entry, so the same id is now unknown. That also lets the next
        // row use kNew again.
        EXPECT_EQ(Free(kNew), BadPixmap);
        EXPECT_EQ(client.errorValue, kNew);
    }
}

// The budget is asked before the screen makes anything, and the bytes come
// back when the pixels go.
TEST_F(Pixmaps, PixmapsPastTheBudgetAnswerBadAllocUntilOneIsFreed) {
    const size_t each = static_cast<size_t>(PixmapBytePad(100, 8)) * 100;
    const size_t saved = clientPixmapBudget;
    // Set relative to the bytes already counted, since the kUsed pixmap exists. If a row takes 100
    // bytes, each pixmap needs 10000 and 25000 are left: two fit, and a third would need 30000.
    clientPixmapBudget = ClientPixmapBytes() + 2 * each + each / 2;
    const XID third = kNew + 2;
    EXPECT_EQ(Create(kNew, kWindow, 100, 100, 8), Success);
    EXPECT_EQ(Create(kNew + 1, kWindow, 100, 100, 8), Success);
    EXPECT_EQ(Create(third, kWindow, 100, 100, 8), BadAlloc);
    EXPECT_EQ(created, 2) << "the screen was asked for a pixmap past the budget";
    EXPECT_EQ(LookupIDByType(third, ResourceTypePixmap), nullptr);
    EXPECT_EQ(Free(kNew), Success);
    // Freeing the first pixmap returned its bytes, so the request refused above now fits.
    EXPECT_EQ(Create(third, kWindow, 100, 100, 8), Success);
    // A refused screen gives the bytes back.
    refuseCreate = true;
    EXPECT_EQ(Create(kNew + 3, kWindow, 100, 100, 8), BadAlloc);
    refuseCreate = false;
    EXPECT_EQ(Free(third), Success);
    EXPECT_EQ(Create(kNew + 4, kWindow, 100, 100, 8), Success);
    EXPECT_EQ(Free(kNew + 1), Success);
    EXPECT_EQ(Free(kNew + 4), Success);
    // The budget is global. The checks above are all EXPECTs, which do not leave the test early,
    // so it is restored even after a failure.
    clientPixmapBudget = saved;
}

// The id exists but names a window, so the lookup for a pixmap must fail and the window must stay
// registered.
TEST_F(Pixmaps, FreePixmapOfAWindowIsBadPixmap) {
    EXPECT_EQ(Free(kWindow), BadPixmap);
    EXPECT_EQ(client.errorValue, kWindow);
    EXPECT_NE(LookupIDByType(kWindow, ResourceTypeWindow), nullptr);
}

TEST_F(Pixmaps, TheScratchCacheHoldsOneHeader) {
    static unsigned char pixels[2][64];
    // 8 rows of 8 bytes fill one 64-byte buffer exactly. The header borrows this memory and does
    // not own it.
    PixmapPtr first = GetScratchPixmapHeader(&screen, 8, 8, 8, 8, 8, pixels[0]);
    PixmapPtr second = GetScratchPixmapHeader(&screen, 4, 4, 1, 1, 4, pixels[1]);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(created, 2);  // the second borrower gets a new one
    EXPECT_EQ(second->data, pixels[1]);
    // The first header returned goes into the empty cache, so the second finds it full and has to
    // be destroyed.
    FreeScratchPixmapHeader(first);
    EXPECT_EQ(screen.scratchPixmap, first);
    EXPECT_EQ(first->data, nullptr);  // nothing reaches the borrowed memory
    destroyed = 0;
    FreeScratchPixmapHeader(second);
    EXPECT_EQ(destroyed, 1);  // the cache was full
    EXPECT_EQ(screen.scratchPixmap, first);
    PixmapPtr again = GetScratchPixmapHeader(&screen, 2, 2, 8, 8, 4, pixels[0]);
    EXPECT_EQ(again, first);  // taken from the cache
    // Lending the header empties the cache, so two borrowers cannot end up with the same one.
    EXPECT_EQ(screen.scratchPixmap, nullptr);
    EXPECT_EQ(again->header.width, 2);
    FreeScratchPixmapHeader(again);
    // A null header must be accepted, so callers need no check of their own.
    FreeScratchPixmapHeader(nullptr);
    // The cleanup takes a screen number, so the fixture's screen is put in slot 0 for the call. It
    // is taken out again afterwards because it is destroyed with the test.
    screenInfo.screens[0] = &screen;
    FreeScratchPixmapsForScreen(0);
    EXPECT_EQ(screen.scratchPixmap, nullptr);
    screenInfo.screens[0] = nullptr;
}

TEST(PixmapAllocation, ASumThatOverflowsIsRefused) {
    EXPECT_EQ(AllocatePixmap(nullptr, SIZE_MAX), nullptr);
    // The smallest size whose sum wraps: adding sizeof(PixmapRecord) gives SIZE_MAX + 1, which
    // becomes 0. Unchecked, the allocation would be far too small for the record.
    EXPECT_EQ(AllocatePixmap(nullptr, SIZE_MAX - sizeof(PixmapRecord) + 1), nullptr);
    PixmapPtr p = AllocatePixmap(nullptr, 16);
    ASSERT_NE(p, nullptr);
    Xfree(p);
}

}  // namespace
