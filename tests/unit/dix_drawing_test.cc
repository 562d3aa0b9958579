// The drawing requests: their argument checks in order, the prologue's
// cache, and pixels drawn by PolyFillRectangle, PutImage and CopyArea read
// back through DoGetImage, against a brute-force pixel model.
// gtest comes first: the X headers define None, which gtest uses as a name.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "cfb_fixture.h"
#include "dix/drawing.h"
#include "dix/graphics_contexts.h"
#include "dix/resources.h"
#include "dix/swap_requests.h"
#include "resource_records.h"
#include "request_driver.h"

namespace {

constexpr XID kPix8 = 0x2000;  // 16 x 8, depth 8
constexpr XID kPix1 = 0x2001;  // 16 x 8, depth 1
constexpr XID kGc8 = 0x2002;
constexpr XID kGc1 = 0x2003;
// No resource is ever added under this id, so looking it up must fail.
constexpr XID kMissing = 0x2fff;
constexpr int kW = 16, kH = 8;

// Packs two 16-bit fields in memory order, as the request structs lay them out, so the result
// doesn't depend on the machine's byte order. Pair(0xFFFF, 0) is the point (-1, 0).
CARD32 Pair(CARD16 first, CARD16 second) {
    CARD32 w;
    CARD16 halves[2] = {first, second};
    std::memcpy(&w, halves, 4);
    return w;
}

struct Request {
    std::vector<CARD32> words;
    // Storing whole 32-bit words gives the alignment the request structs need; the extra word is
    // the header.
    Request(CARD8 major, CARD8 data, std::initializer_list<CARD32> body) : words(1 + body.size()) {
        auto* head = reinterpret_cast<xReq*>(words.data());
        head->reqType = major;
        head->data = data;
        // The length counts words with the header included, so a two-word body gives 3. Tests of
        // length errors vary the body and leave this field consistent.
        head->length = static_cast<CARD16>(words.size());
        std::copy(body.begin(), body.end(), words.begin() + 1);
    }
};

// The handler of each request the tests send.
ProcFunc HandlerOf(const Request& r) {
    // The opcode is the first byte of the request, which is the low byte of the word on a
    // little-endian machine. An opcode not listed here answers BadImplementation, so a forgotten
    // entry shows up as a failed expectation.
    switch (r.words[0] & 0xff) {
    case X_CopyArea: return ProcCopyArea;
    case X_CopyPlane: return ProcCopyPlane;
    case X_PolyPoint: return ProcPolyPoint;
    case X_PolyLine: return ProcPolyLine;
    case X_PolySegment: return ProcPolySegment;
    case X_PolyArc: return ProcPolyArc;
    case X_FillPoly: return ProcFillPoly;
    case X_PolyFillRectangle: return ProcPolyFillRectangle;
    case X_PutImage: return ProcPutImage;
    case X_GetImage: return ProcGetImage;
    default: return [](ClientPtr) { return BadImplementation; };
    }
}

// The request must be writable, so a const table row has to be copied before it is passed.
int Call(ClientPtr client, Request& r) {
    return requestdriver::RunRequest(client, HandlerOf(r), r.words);
}

// Each test gets a fresh screen with a pixmap and a GC at each of two depths, reached by id as a
// client would. The client is the shared serverClient, so its lookup cache is cleared on both
// sides of a test.
class DrawRequests : public ::testing::Test {
protected:
    cfbtest::EightBitScreen screen{32, 8};
    ClientPtr client = serverClient;

    void SetUp() override {
        ASSERT_NE(screen.screen, nullptr);
        // Image rows are padded to 32 bits; the request and reply lengths expected in these tests
        // depend on it.
        screenInfo.bitmapScanlinePad = 32;
        PixmapPtr p8 = screen.screen->CreatePixmap(screen.screen, kW, kH, 8);
        PixmapPtr p1 = screen.screen->CreatePixmap(screen.screen, kW, kH, 1);
        ASSERT_TRUE(p8 && p1);
        // The two pixmaps get different serial numbers, so a GC's serial number tells which
        // drawable it was last validated against.
        p8->header.serialNumber = 5;
        p1->header.serialNumber = 6;
        ASSERT_TRUE(AddResource(kPix8, ResourceTypePixmap, p8));
        ASSERT_TRUE(AddResource(kPix1, ResourceTypePixmap, p1));
        int status = -1;
        GCPtr g8 = CreateGC(&p8->header, 0, nullptr, &status);
        GCPtr g1 = CreateGC(&p1->header, 0, nullptr, &status);
        ASSERT_TRUE(g8 && g1);
        // No client connection to take exposure events.
        XID off = xFalse;
        ASSERT_EQ(ChangeGC(g8, GCGraphicsExposures, &off), Success);
        ASSERT_EQ(ChangeGC(g1, GCGraphicsExposures, &off), Success);
        ASSERT_TRUE(AddResource(kGc8, ResourceTypeGC, g8));
        ASSERT_TRUE(AddResource(kGc1, ResourceTypeGC, g1));
        // The client record outlives the tests, and the same ids are used each time. A leftover
        // entry would match the id and hand out a pixmap or GC of an earlier test.
        client->lookupCache.drawable = nullptr;
        client->lookupCache.gc = nullptr;
        client->lookupCache.drawableId = client->lookupCache.gcId = 0;
    }
    void TearDown() override {
        // The cache must not keep pointers to this test's drawables once the fixture is gone.
        client->lookupCache.drawable = nullptr;
        client->lookupCache.gc = nullptr;
    }
    PixmapPtr Pix8() { return static_cast<PixmapPtr>(LookupIDByType(kPix8, ResourceTypePixmap)); }
    GCPtr Gc8() { return static_cast<GCPtr>(LookupIDByType(kGc8, ResourceTypeGC)); }

    // The pixmap's pixels through DoGetImage ZPixmap, checked against the
    // reply head.
    std::vector<unsigned char> Read(XID id, int x, int y, int w, int h) {
        char* block = nullptr;
        EXPECT_EQ(DoGetImage(client, ZPixmap, id, x, y, w, h, ~CARD32{0}, &block), Success);
        // An empty result makes the caller's comparison fail cleanly where reading a null block
        // would crash.
        if (!block) return {};
        xGetImageReply reply;
        std::memcpy(&reply, block, sizeof reply);
        // Rows are rounded up to four bytes, so a width of 3 takes 4 and a width of 16 stays 16.
        // The reply length is in words: the full pixmap gives 16 * 8 / 4 = 32.
        const int row = (w + 3) & ~3;
        EXPECT_EQ(reply.length, static_cast<CARD32>(row * h / 4));
        EXPECT_EQ(reply.depth, 8);
        std::vector<unsigned char> pixels;
        // The pixels follow the 32-byte reply head; the padding at each row's end is left out of
        // the result.
        for (int j = 0; j < h; j++)
            for (int i = 0; i < w; i++) pixels.push_back(static_cast<unsigned char>(block[32 + j * row + i]));
        Xfree(block);
        return pixels;
    }
};

TEST_F(DrawRequests, ChecksAnswerInOrder) {
    struct Case {
        const char* name;
        Request request;
        int error;
        XID errorValue;
    };
    // A PolySegment has 3 fixed words and 2 for each segment, a PolyArc 3 and 3, so lengths 4 and
    // 5 end inside an item. FillPoly's third word holds the shape in its low byte and the mode in
    // the next, so 0x200 is mode 2. A CopyPlane plane must be one bit within the source depth: 3
    // has two bits, and 0x100 lies above depth 8. A 3x2 ZPixmap pads to two 4-byte rows, so
    // PutImage needs 6 + 2 = 8 words.
    const Case cases[] = {
        {"PolyPoint mode 2 comes before the drawable", Request(X_PolyPoint, 2, {kMissing, kGc8}), BadValue, 2},
        {"PolyPoint on an unknown drawable", Request(X_PolyPoint, 0, {kMissing, kGc8}), BadDrawable, kMissing},
        {"PolyPoint with an unknown GC", Request(X_PolyPoint, 0, {kPix8, kMissing}), BadGC, kMissing},
        {"a depth-1 GC on a depth-8 pixmap", Request(X_PolyPoint, 0, {kPix8, kGc1}), BadMatch, 0},
        {"PolyLine of one point draws nothing", Request(X_PolyLine, 0, {kPix8, kGc8, 0}), Success, 0},
        {"PolySegment of length 4", Request(X_PolySegment, 0, {kPix8, kGc8, 0}), BadLength, 0},
        {"PolyArc of length 5", Request(X_PolyArc, 0, {kPix8, kGc8, 0, 0}), BadLength, 0},
        {"PolyArc of length 6 is one arc", Request(X_PolyArc, 0, {kPix8, kGc8, 0, Pair(2, 2), Pair(0, 64)}), Success,
         0},
        {"FillPoly shape 3", Request(X_FillPoly, 0, {kPix8, kGc8, 3}), BadValue, 3},
        {"FillPoly mode 2", Request(X_FillPoly, 0, {kPix8, kGc8, 0x200}), BadValue, 2},
        {"CopyArea depth 1 to depth 8", Request(X_CopyArea, 0, {kPix1, kPix8, kGc8, 0, 0, Pair(4, 4)}), BadMatch,
         kPix8},
        {"CopyArea from an unknown source", Request(X_CopyArea, 0, {kMissing, kPix8, kGc8, 0, 0, Pair(4, 4)}),
         BadDrawable, kMissing},
        {"CopyPlane plane 1 across depths", Request(X_CopyPlane, 0, {kPix1, kPix8, kGc8, 0, 0, Pair(4, 4), 1}), Success,
         0},
        {"CopyPlane plane 0", Request(X_CopyPlane, 0, {kPix8, kPix8, kGc8, 0, 0, Pair(4, 4), 0}), BadValue, 0},
        {"CopyPlane plane 3", Request(X_CopyPlane, 0, {kPix8, kPix8, kGc8, 0, 0, Pair(4, 4), 3}), BadValue, 3},
        {"CopyPlane plane 0x100", Request(X_CopyPlane, 0, {kPix8, kPix8, kGc8, 0, 0, Pair(4, 4), 0x100}), BadValue,
         0x100},
        {"CopyPlane plane 2 of a depth-1 source", Request(X_CopyPlane, 0, {kPix1, kPix8, kGc8, 0, 0, Pair(4, 4), 2}),
         BadValue, 2},
        // PutImage: format in byte 1, depth in byte 21 (the high byte of
        // the left-pad word in the server's order on this machine).
        {"PutImage XYBitmap at depth 8", Request(X_PutImage, XYBitmap, {kPix8, kGc8, Pair(1, 1), 0, 8u << 8, 0}),
         BadMatch, 0},
        {"PutImage XYBitmap left pad 32",
         Request(X_PutImage, XYBitmap, {kPix8, kGc8, Pair(1, 1), 0, 32u | (1u << 8), 0}), BadMatch, 0},
        {"PutImage ZPixmap 3x2 in length 7", Request(X_PutImage, ZPixmap, {kPix8, kGc8, Pair(3, 2), 0, 8u << 8, 0}),
         BadLength, 0},
        {"PutImage ZPixmap 3x2 in length 8", Request(X_PutImage, ZPixmap, {kPix8, kGc8, Pair(3, 2), 0, 8u << 8, 0, 0}),
         Success, 0},
        {"PutImage format 3", Request(X_PutImage, 3, {kPix8, kGc8, Pair(1, 1), 0, 8u << 8, 0}), BadValue, 3},
        {"GetImage past a pixmap edge", Request(X_GetImage, ZPixmap, {kPix8, Pair(1, 0), Pair(kW, 1), ~0u}), BadMatch,
         0},
        {"GetImage format 0", Request(X_GetImage, 0, {kPix8, 0, Pair(1, 1), ~0u}), BadValue, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Request r = c.request;
        EXPECT_EQ(Call(client, r), c.error);
        // The client is shared and may still hold an earlier case's value, so 0 in the table means
        // the value isn't compared. This also covers the two cases whose bad value is 0 itself.
        if (c.errorValue) {
            EXPECT_EQ(client->errorValue, c.errorValue);
        }
    }
}

TEST_F(DrawRequests, PrologueFillsTheCacheAndValidatesOnce) {
    Request r(X_PolyPoint, 0, {kPix8, kGc8});
    ASSERT_EQ(Call(client, r), Success);
    EXPECT_EQ(client->lookupCache.gc, Gc8());
    EXPECT_EQ(client->lookupCache.drawable, &Pix8()->header);
    // Drawing validated the GC against the pixmap, which leaves the pixmap's serial number in the
    // GC. Equal numbers are the sign that the next request needs no validation.
    EXPECT_EQ(Gc8()->serialNumber, Pix8()->header.serialNumber);
    // A refused GC leaves the cache alone.
    Request bad(X_PolyPoint, 0, {kPix8, kGc1});
    // The depth check has to come before the cache is written; otherwise the next request could
    // pick up a GC that doesn't fit the drawable.
    ASSERT_EQ(Call(client, bad), BadMatch);
    EXPECT_EQ(client->lookupCache.gc, Gc8());
}

TEST_F(DrawRequests, FillPutAndCopyMatchThePixelModel) {
    // One byte for each pixel, row after row. Each drawing step below is repeated on it with plain
    // loops, and the pixmap is read back once at the end, so the steps build on each other.
    std::vector<unsigned char> model(kW * kH, 0);
    // Start from a known picture.
    {
        // A new pixmap's contents are undefined, so it is filled with 0 to agree with the model.
        XID fg = 0;
        ASSERT_EQ(ChangeGC(Gc8(), GCForeground, &fg), Success);
        Request clear(X_PolyFillRectangle, 0, {kPix8, kGc8, 0, Pair(kW, kH)});
        ASSERT_EQ(Call(client, clear), Success);
    }
    // A fill that runs past the right and bottom edges.
    XID fg = 7;
    ASSERT_EQ(ChangeGC(Gc8(), GCForeground, &fg), Success);
    // The rectangle starts at (12, 5) and must be clipped to columns 12 to 15 and rows 5 to 7,
    // which is 12 pixels.
    Request fill(X_PolyFillRectangle, 0, {kPix8, kGc8, Pair(12, 5), Pair(100, 100)});
    ASSERT_EQ(Call(client, fill), Success);
    for (int y = 5; y < kH; y++)
        for (int x = 12; x < kW; x++) model[y * kW + x] = 7;
    // A 3 x 2 ZPixmap at (-1, 0): its first column lies off the pixmap.
    CARD32 rows[2];
    // Three pixels and one pad byte in each row; the pad bytes must not reach the pixmap.
    const unsigned char image[8] = {1, 2, 3, 0, 4, 5, 6, 0};
    std::memcpy(rows, image, 8);
    Request put(X_PutImage, ZPixmap, {kPix8, kGc8, Pair(3, 2), Pair(0xFFFF, 0), 8u << 8, rows[0], rows[1]});
    ASSERT_EQ(Call(client, put), Success);
    // Pixels 1 and 4 fall off the left edge, so 2 3 land at the start of row 0 and 5 6 at the
    // start of row 1.
    model[0] = 2, model[1] = 3, model[kW] = 5, model[kW + 1] = 6;
    // An overlapping copy of the pixmap onto itself, right by one.
    Request copy(X_CopyArea, 0, {kPix8, kPix8, kGc8, 0, Pair(1, 0), Pair(4, 2)});
    ASSERT_EQ(Call(client, copy), Success);
    // The snapshot keeps the model from reading pixels it has just written. Row 0 goes from 2 3 0
    // 0 0 to 2 2 3 0 0; copied in place from the left it would smear to 2 2 2 2 2.
    std::vector<unsigned char> before = model;
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 4; x++) model[y * kW + x + 1] = before[y * kW + x];
    EXPECT_EQ(Read(kPix8, 0, 0, kW, kH), model);
}

TEST_F(DrawRequests, SwappedFillAndGetImageAgreeWithTheModel) {
    XID fg = 0;
    ASSERT_EQ(ChangeGC(Gc8(), GCForeground, &fg), Success);
    Request clear(X_PolyFillRectangle, 0, {kPix8, kGc8, 0, Pair(kW, kH)});
    ASSERT_EQ(Call(client, clear), Success);
    fg = 4;
    ASSERT_EQ(ChangeGC(Gc8(), GCForeground, &fg), Success);
    // A byte-swapped fill of (2, 1) 3 x 2: every field in the other order.
    auto swap16 = [](CARD16 v) { return static_cast<CARD16>(__builtin_bswap16(v)); };
    // The coordinates are swapped one by one inside their words: swapping a whole 32-bit word
    // would also exchange x with y.
    Request fill(
        X_PolyFillRectangle, 0,
        {__builtin_bswap32(kPix8), __builtin_bswap32(kGc8), Pair(swap16(2), swap16(1)), Pair(swap16(3), swap16(2))});
    auto* head = reinterpret_cast<xReq*>(fill.words.data());
    // The constructor stored the length in the server's order, so it is swapped last: 5 words
    // become 0x0500. The opcode and data are single bytes and stay as they are.
    head->length = swap16(head->length);
    // The swapping handler is called directly, past HandlerOf, and must both convert the fields
    // and carry out the fill.
    ASSERT_EQ(requestdriver::RunRequest(client, SProcPoly, fill.words), Success);
    std::vector<unsigned char> model(kW * kH, 0);
    for (int y = 1; y < 3; y++)
        for (int x = 2; x < 5; x++) model[y * kW + x] = 4;
    EXPECT_EQ(Read(kPix8, 0, 0, kW, kH), model);
}

TEST(GetImageChunks, AWholeScreenLeavesIn171Chunks) {
    // 1280 x 1024 at depth 8: rows of 1280 bytes, six lines a chunk.
    const int lines = GetImageLinesPerChunk(1280, 1024);
    // Six rows are 7680 bytes and a seventh would make 8960, over the chunk limit. 170 full chunks
    // cover 1020 rows, and the last 4 rows make chunk 171.
    EXPECT_EQ(lines, 6);
    EXPECT_EQ(1024 / lines, 170);
    EXPECT_EQ(1024 % lines, 4);
    // An empty row gives 0 lines, so a caller must not divide by the result unchecked. A row
    // longer than a chunk still gives 1, which keeps the transfer moving, and a small image is
    // capped at its height.
    EXPECT_EQ(GetImageLinesPerChunk(0, 10), 0);
    EXPECT_EQ(GetImageLinesPerChunk(9000, 10), 1);
    EXPECT_EQ(GetImageLinesPerChunk(100, 3), 3);
}

TEST_F(DrawRequests, GetImageSizesFollowFormatAndPlanes) {
    struct Case {
        const char* name;
        int format;
        int width;
        CARD32 planeMask;
        CARD32 length;
    };
    // XYPixmap sends one bit per pixel for each plane: 16 pixels pad to one word, so a plane takes
    // 8 words and mask 0x81 gives 16. Bit 0x100 is beyond the eight planes of the pixmap.
    const Case cases[] = {
        {"width 0 answers length 0", ZPixmap, 0, ~0u, 0},
        {"XYPixmap two planes", XYPixmap, kW, 0x81, 2 * kH},
        {"a plane the drawable lacks sends nothing", XYPixmap, kW, 0x100, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        char* block = nullptr;
        // A block with the reply head is expected even when no image data follows, so the test
        // stops here on failure before reading it.
        ASSERT_EQ(DoGetImage(client, c.format, kPix8, 0, 0, c.width, kH, c.planeMask, &block), Success);
        xGetImageReply reply;
        std::memcpy(&reply, block, sizeof reply);
        EXPECT_EQ(reply.length, c.length);
        Xfree(block);
    }
}

}  // namespace
