// Graphics contexts: the value-list rules, dashes, clip rectangles, the
// scratch pool, the default tile and the six GC requests, driven on an
// eight-bit screen through the request handlers.
// gtest comes first: the X headers define None, which gtest uses as a name.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "cfb_fixture.h"
#include "dix/graphics_contexts.h"
#include "dix/resources.h"
#include "resource_records.h"
#include "request_driver.h"

namespace {

// The fixture registers kGc and the two pixmaps, a test that needs kOtherGc creates it itself, and
// kMissing is never registered, so a request naming it must fail its lookup.
constexpr XID kGc = 0x1000;
constexpr XID kOtherGc = 0x1001;
constexpr XID kPixmap8 = 0x1002;
constexpr XID kPixmap1 = 0x1003;
constexpr XID kMissing = 0x1fff;

// A request of whole words in a heap block of exactly its size.
struct Request {
    std::vector<CARD32> words;
    // Word 0 is the request header and the body follows from word 1, so the length counts the
    // header too: {kGc, kPixmap8, 0} gives four words and length 4. Storing CARD32 words keeps the
    // block aligned for the xReq cast.
    Request(CARD8 major, CARD8 data, std::initializer_list<CARD32> body) : words(1 + body.size()) {
        auto* head = reinterpret_cast<xReq*>(words.data());
        head->reqType = major;
        head->data = data;
        head->length = static_cast<CARD16>(words.size());
        std::copy(body.begin(), body.end(), words.begin() + 1);
    }
    // Two 16-bit fields in one word, in the server's byte order.
    static CARD32 Pair(CARD16 first, CARD16 second) {
        // Copying the bytes keeps the first half at the lower address on either byte order, which
        // is how the handlers read two adjacent 16-bit fields. A shift would swap the halves on
        // one of the two.
        CARD32 w;
        CARD16 halves[2] = {first, second};
        std::memcpy(&w, halves, 4);
        return w;
    }
};

// One eight-bit screen, the server client issuing the requests, a depth-8
// and a depth-1 pixmap as resources, and a depth-8 GC kGc on the screen.
class GcRequests : public ::testing::Test {
protected:
    cfbtest::EightBitScreen screen{64, 16};
    ClientPtr client = serverClient;

    void SetUp() override {
        ASSERT_NE(screen.screen, nullptr);
        PixmapPtr p8 = screen.screen->CreatePixmap(screen.screen, 4, 4, 8);
        // The depth-1 pixmap serves both ways: as a valid clip mask, and as a tile or drawable
        // whose depth disagrees with the depth-8 GC.
        PixmapPtr p1 = screen.screen->CreatePixmap(screen.screen, 4, 4, 1);
        ASSERT_TRUE(p8 && p1);
        ASSERT_TRUE(AddResource(kPixmap8, ResourceTypePixmap, p8));
        ASSERT_TRUE(AddResource(kPixmap1, ResourceTypePixmap, p1));
        // An empty value mask leaves every component of kGc at its default, which the first
        // table's checks for GXcopy, CapButt and JoinMiter rely on.
        ASSERT_EQ(Run(Request(X_CreateGC, 0, {kGc, kPixmap8, 0})), Success);
    }

    // The request is taken by value, so a const table entry can be passed and the entry itself
    // stays as written.
    int Run(Request r) { return requestdriver::RunRequest(client, HandlerOf(r), r.words); }
    // The handler of each request the tests send.
    static ProcFunc HandlerOf(const Request& r) {
        // reqType is the first byte of the header, which is the low byte of word 0 on a
        // little-endian host.
        switch (r.words[0] & 0xff) {
        case X_CreateGC: return ProcCreateGC;
        case X_ChangeGC: return ProcChangeGC;
        case X_CopyGC: return ProcCopyGC;
        case X_SetDashes: return ProcSetDashes;
        case X_SetClipRectangles: return ProcSetClipRectangles;
        case X_FreeGC: return ProcFreeGC;
        default: return [](ClientPtr) { return BadImplementation; };
        }
    }
    // The id is looked up afresh at each call, so after FreeGC this yields null rather than a
    // stale pointer.
    GCPtr Gc(XID id = kGc) { return static_cast<GCPtr>(LookupIDByType(id, ResourceTypeGC)); }
};

TEST_F(GcRequests, ChangeGCAppliesUpToTheFirstBadComponent) {
    GCPtr defaults = Gc();
    // Taken before any case runs, while kGc still uses the default list. The dash cases compare
    // this address, not the contents, to tell a list of the GC's own from the shared one.
    const unsigned char* defaultDashes = defaults->dashes;
    struct Case {
        const char* name;
        CARD32 mask;
        // One word per set mask bit, in ascending bit order, because the handler assigns values to
        // components in that order.
        std::vector<CARD32> values;
        int error;
        // Zero means the error value is not compared; a null check means only the status and the
        // serial bit are tested.
        XID errorValue;
        void (*check)(GCPtr gc, const unsigned char* defaultDashes);
    };
    // The cases run in order on the same GC and build on each other: "dashes 4" needs the private
    // list left by 0x105, the refused depth-8 mask expects that no clip has been set yet, and None
    // removes the clip set by the depth-1 mask. Reordering them can make a check pass for nothing
    // or fail.
    const Case cases[] = {
        {"function 16 is refused",
         GCFunction,
         {16},
         BadValue,
         16,
         [](GCPtr gc, const unsigned char*) { EXPECT_EQ(gc->alu, GXcopy); }},
        {"function 0x110 is refused by its low byte", GCFunction, {0x110}, BadValue, 16, nullptr},
        {"function takes its low byte",
         GCFunction,
         {0x106},
         Success,
         0,
         [](GCPtr gc, const unsigned char*) { EXPECT_EQ(gc->alu, 6); }},
        {"line style stays applied before a bad cap style",
         GCLineStyle | GCCapStyle | GCJoinStyle,
         {1, 7, 2},
         BadValue,
         7,
         [](GCPtr gc, const unsigned char*) {
             // The bits are taken from lowest to highest: line style gets 1, cap style refuses 7,
             // and join style is never reached. Its value 2 differs from JoinMiter, so applying it
             // by mistake would show.
             EXPECT_EQ(gc->lineStyle, 1u);
             EXPECT_EQ(gc->capStyle, unsigned{CapButt});
             EXPECT_EQ(gc->joinStyle, unsigned{JoinMiter});
             EXPECT_FALSE(gc->changeMask & GCJoinStyle);
         }},
        {"a bit above arc mode answers the whole mask",
         GCFunction | 0x800000u,
         {GXxor, 0},
         BadValue,
         GCFunction | 0x800000u,
         [](GCPtr gc, const unsigned char*) { EXPECT_EQ(gc->alu, GXxor); }},
        {"dashes 0 is refused", GCDashList, {0}, BadValue, 0, nullptr},
        {"dashes 0x105 makes {5, 5}",
         GCDashList,
         {0x105},
         Success,
         0,
         [](GCPtr gc, const unsigned char* shared) {
             // The assertion leaves the lambda on a wrong count, before the two entries are read.
             ASSERT_EQ(gc->dashCount, 2);
             EXPECT_NE(gc->dashes, shared);
             EXPECT_EQ(gc->dashes[0], 5);
             EXPECT_EQ(gc->dashes[1], 5);
         }},
        {"dashes 4 restores the shared list",
         GCDashList,
         {4},
         Success,
         0,
         [](GCPtr gc, const unsigned char* shared) { EXPECT_EQ(gc->dashes, shared); }},
        {"a depth-8 clip mask does not match",
         GCClipMask,
         {kPixmap8},
         BadMatch,
         0,
         [](GCPtr gc, const unsigned char*) { EXPECT_EQ(gc->clientClipType, unsigned{CT_NONE}); }},
        {"a depth-1 clip mask is taken",
         GCClipMask,
         {kPixmap1},
         Success,
         0,
         [](GCPtr gc, const unsigned char*) { EXPECT_NE(gc->clientClipType, unsigned{CT_NONE}); }},
        {"None removes the clip",
         GCClipMask,
         {None},
         Success,
         0,
         [](GCPtr gc, const unsigned char*) { EXPECT_EQ(gc->clientClipType, unsigned{CT_NONE}); }},
        {"an unknown tile is BadPixmap with its id", GCTile, {kMissing}, BadPixmap, kMissing, nullptr},
        {"a depth-1 tile does not match", GCTile, {kPixmap1}, BadMatch, 0, nullptr},
        {"an unknown font is BadFont", GCFont, {kMissing}, BadFont, kMissing, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing both fields removes what the previous case left, so a change bit or serial bit
        // seen afterwards was set by this request.
        Gc()->changeMask = 0;
        Gc()->serialNumber = 0;
        Request r(X_ChangeGC, 0, {kGc, c.mask});
        r.words.insert(r.words.end(), c.values.begin(), c.values.end());
        // The constructor counted only the header, the id and the mask. The insert may also have
        // moved the block, so the header is located again before its length is rewritten: three
        // values make it 6.
        reinterpret_cast<xReq*>(r.words.data())->length = static_cast<CARD16>(r.words.size());
        EXPECT_EQ(Run(r), c.error);
        if (c.error != Success && c.errorValue) {
            EXPECT_EQ(client->errorValue, c.errorValue);
        }
        // Every change, failed or not, marks the GC for validation.
        EXPECT_TRUE(Gc()->serialNumber & GC_CHANGE_SERIAL_BIT);
        if (c.check) c.check(Gc(), defaultDashes);
    }
}

TEST_F(GcRequests, RequestChecksAnswerTheirErrors) {
    // A depth-1 GC gives CopyGC a source that exists but cannot match kGc.
    ASSERT_EQ(Run(Request(X_CreateGC, 0, {kOtherGc, kPixmap1, 0})), Success);
    struct Case {
        const char* name;
        Request request;
        int error;
        XID errorValue;
    };
    // Each request breaks a rule by a small margin. A mask with one bit and no value is a word
    // short; five dashes need two words but get one; one word after the clip origin is half a
    // rectangle. The YXBanded pair shares y 0 with heights 2 and 3. SetDashes with n 0 also names
    // a missing GC, so BadValue rather than BadGC proves the order of the checks.
    const Case cases[] = {
        {"CreateGC length must match the mask", Request(X_CreateGC, 0, {0x1010, kPixmap8, GCFunction}), BadLength, 0},
        {"CreateGC on an unknown drawable", Request(X_CreateGC, 0, {0x1010, kMissing, 0}), BadDrawable, kMissing},
        {"CreateGC with an id in use", Request(X_CreateGC, 0, {kGc, kPixmap8, 0}), BadIDChoice, kGc},
        {"ChangeGC on an unknown GC", Request(X_ChangeGC, 0, {kMissing, 0}), BadGC, kMissing},
        {"CopyGC between depths 1 and 8", Request(X_CopyGC, 0, {kOtherGc, kGc, GCFunction}), BadMatch, 0},
        {"CopyGC of an unknown source", Request(X_CopyGC, 0, {kMissing, kGc, 0}), BadGC, kMissing},
        {"SetDashes n 0 comes before the GC lookup", Request(X_SetDashes, 0, {kMissing, Request::Pair(0, 0)}), BadValue,
         0},
        {"SetDashes length must cover n", Request(X_SetDashes, 0, {kGc, Request::Pair(0, 5), 0x01010101}), BadLength,
         0},
        {"SetDashes with a zero entry", Request(X_SetDashes, 0, {kGc, Request::Pair(0, 2), 0x00000001}), BadValue, 0},
        {"SetClipRectangles ordering 4", Request(X_SetClipRectangles, 4, {kGc, 0}), BadValue, 4},
        {"SetClipRectangles even length", Request(X_SetClipRectangles, 0, {kGc, 0, 0}), BadLength, 0},
        {"SetClipRectangles YXBanded heights differ in a band",
         Request(X_SetClipRectangles, YXBanded,
                 {kGc, 0, Request::Pair(0, 0), Request::Pair(2, 2), Request::Pair(4, 0), Request::Pair(2, 3)}),
         BadMatch, 0},
        {"FreeGC of an unknown GC", Request(X_FreeGC, 0, {kMissing}), BadGC, kMissing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Run(c.request), c.error);
        if (c.errorValue) {
            EXPECT_EQ(client->errorValue, c.errorValue);
        }
    }
}

TEST_F(GcRequests, DashesAndClipRectanglesAreStored) {
    // {1, 2, 3}: odd, so stored twice.
    Request dashes(X_SetDashes, 0, {kGc, Request::Pair(7, 3), 0x00030201});
    ASSERT_EQ(Run(dashes), Success);
    // An odd list would swap its on and off entries at each repeat; doubling it makes one full
    // cycle of even length. The assertion also guards the six-byte compare below.
    ASSERT_EQ(Gc()->dashCount, 6);
    const unsigned char expected[6] = {1, 2, 3, 1, 2, 3};
    EXPECT_EQ(std::memcmp(Gc()->dashes, expected, 6), 0);
    EXPECT_EQ(Gc()->dashOffset, 7);

    // Zero rectangles make an empty client clip at the origin.
    ASSERT_EQ(Run(Request(X_SetClipRectangles, Unsorted, {kGc, Request::Pair(3, 4)})), Success);
    EXPECT_EQ(Gc()->clipOrigin.x, 3);
    EXPECT_EQ(Gc()->clipOrigin.y, 4);
    // A region with no rectangles clips out all drawing, whereas CT_NONE would let everything
    // through, so the two must stay distinct.
    EXPECT_EQ(Gc()->clientClipType, unsigned{CT_REGION});

    ASSERT_EQ(Run(Request(X_FreeGC, 0, {kGc})), Success);
    EXPECT_EQ(Gc(), nullptr);
}

TEST(GcRecord, ForegroundWithTiledFillMakesAPixelTile) {
    cfbtest::EightBitScreen screen(16, 4);
    cfbtest::TestPixmap target(screen.screen, 4, 4);
    // In ascending bit order, foreground comes before fill style.
    XID values[2] = {5, FillTiled};
    // Starting from a value other than Success shows that CreateGC itself wrote the status.
    int status = -1;
    GCPtr gc = CreateGC(target.drawable(), GCForeground | GCFillStyle, values, &status);
    ASSERT_EQ(status, Success);
    ASSERT_NE(gc, nullptr);
    // The tile field holds either a pixel or a pixmap, and this flag says which, so it is tested
    // before the pixmap member is read.
    ASSERT_FALSE(gc->tileIsPixel);
    PixmapPtr tile = gc->tile.pixmap;
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(tile->header.depth, 8);
    EXPECT_EQ(static_cast<unsigned char*>(tile->data)[0], 5);
    // A later foreground leaves the made tile alone.
    XID foreground = 9;
    EXPECT_EQ(ChangeGC(gc, GCForeground, &foreground), Success);
    EXPECT_EQ(gc->tile.pixmap, tile);
    EXPECT_EQ(static_cast<unsigned char*>(tile->data)[0], 5);
    (void)FreeGC(gc, 0);
}

TEST(GcRecord, ScratchPoolLendsOneGcPerDepthThenMakesFreshOnes) {
    cfbtest::EightBitScreen screen(16, 4);
    ScreenPtr s = screen.screen;
    // The pool has to exist before anything is borrowed from it, and it is released at the end of
    // the test once the entry has been handed back.
    ASSERT_TRUE(CreateGCperDepth(s->index));
    GCPtr first = GetScratchGC(8, s);
    // The depth-8 entry is still on loan here, so this call has to make a GC outside the pool.
    GCPtr second = GetScratchGC(8, s);
    ASSERT_TRUE(first && second);
    EXPECT_NE(first, second);
    bool firstPooled = false, secondPooled = false;
    for (GCPtr pooled : s->scratchGCs) {
        firstPooled |= pooled == first;
        secondPooled |= pooled == second;
    }
    EXPECT_TRUE(firstPooled);
    EXPECT_FALSE(secondPooled);
    EXPECT_FALSE(first->graphicsExposures);
    FreeScratchGC(second);
    FreeScratchGC(first);
    // The pool entry is free again.
    EXPECT_EQ(GetScratchGC(8, s), first);
    FreeScratchGC(first);
    FreeGCperDepth(s->index);
}

TEST(GcRecord, AChangeAfterValidationForcesAnotherOnTheSameDrawable) {
    cfbtest::EightBitScreen screen(16, 4);
    cfbtest::TestPixmap target(screen.screen, 4, 4);
    // Validation copies this number into the GC, so equal numbers mean the GC is up to date for
    // this drawable.
    target.pixmap->header.serialNumber = 0x10000000;
    GCPtr gc = CreateScratchGC(screen.screen, 8);
    ASSERT_NE(gc, nullptr);
    ValidateGC(target.drawable(), gc);
    EXPECT_EQ(gc->serialNumber, target.drawable()->serialNumber);
    EXPECT_EQ(gc->changeMask, 0u);
    XID alu = GXxor;
    ASSERT_EQ(ChangeGC(gc, GCFunction, &alu), Success);
    // The drawable has not changed, so only the GC's altered serial number can reveal that it must
    // be validated again.
    EXPECT_NE(gc->serialNumber, target.drawable()->serialNumber);
    EXPECT_EQ(gc->changeMask, CARD32{GCFunction});
    (void)FreeGC(gc, 0);
}

// SetGCMask rewrites only the selected bits of the change mask and marks
// the GC changed only when one of them is now set.
TEST(GcRecord, SetGCMaskReplacesTheSelectedChangeBits) {
    cfbtest::EightBitScreen screen(16, 4);
    cfbtest::TestPixmap target(screen.screen, 4, 4);
    target.pixmap->header.serialNumber = 0x10000000;
    GCPtr gc = CreateScratchGC(screen.screen, 8);
    ASSERT_NE(gc, nullptr);
    struct Case {
        const char* name;
        // The expected result is (before & ~select) | (data & select).
        CARD32 before, select, data, after;
        bool changed;
    };
    // In the first row GCBackground is in the data but not selected, so it is dropped. In the
    // last, GCFont stays set yet the GC is not marked, since a leftover bit outside the selection
    // does not count as a change.
    const Case cases[] = {
        {"set selected bits", 0, GCFunction | GCForeground, GCForeground | GCBackground, GCForeground, true},
        {"clear selected bits", GCFunction | GCFont, GCFont | GCTile, 0, GCFunction, false},
        {"unselected bits kept", GCLineWidth, GCFunction, GCFunction, GCLineWidth | GCFunction, true},
        {"empty selection", GCFont, 0, 0x7FFFFF, GCFont, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Validation makes the serial numbers equal again, so a difference afterwards comes from
        // SetGCMask. It also clears the change mask, so it has to run before the starting mask is
        // stored.
        ValidateGC(target.drawable(), gc);
        gc->changeMask = c.before;
        SetGCMask(gc, c.select, c.data);
        EXPECT_EQ(gc->changeMask, c.after);
        EXPECT_EQ(gc->serialNumber != target.drawable()->serialNumber, c.changed);
    }
    (void)FreeGC(gc, 0);
}

}  // namespace
