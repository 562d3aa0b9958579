// Pixmaps of the eight-bit screen: sizes, refusal of sides beyond a 16-bit
// box, cleared pixels, serial numbers, and the widening and rotation of
// patterns.
#include <gtest/gtest.h>

#include "screen_fixture.h"

#include <cstring>
#include <vector>

#include "cfb/pixmaps.h"

namespace {

class CfbPixmap : public testing::Test {
protected:
    // The screen record is zero apart from its two pixmap procedures, so the tests here give the
    // pixmap code nothing else to work with.
    void SetUp() override {
        screen_test::BeginGeneration();
        screen.CreatePixmap = cfbCreatePixmap;
        screen.DestroyPixmap = cfbDestroyPixmap;
    }

    PixmapPtr Make(int width, int height, int depth) { return cfbCreatePixmap(&screen, width, height, depth); }

    // The row bytes of a depth-8 pixmap as a vector of pixels.
    static std::vector<unsigned char> Row(PixmapPtr p, int y) {
        // Rows lie rowBytes apart, not width apart. The length follows the current width, so once
        // a pattern has been widened a comparison checks its width too.
        auto* row = static_cast<unsigned char*>(p->data) + static_cast<size_t>(y) * p->rowBytes;
        return std::vector<unsigned char>(row, row + p->header.width);
    }
    // Writes only the pixels given and leaves the padding as it was; the vector must not be longer
    // than rowBytes.
    static void SetRow(PixmapPtr p, int y, std::vector<unsigned char> pixels) {
        auto* row = static_cast<unsigned char*>(p->data) + static_cast<size_t>(y) * p->rowBytes;
        std::memcpy(row, pixels.data(), pixels.size());
    }

    ScreenRecord screen{};
};

TEST_F(CfbPixmap, RowsArePaddedToWords) {
    struct Case {
        int width, height, depth, rowBytes, bpp;
    };
    // Rows round up to 32-bit words: 5 bytes become 8, 100 bits become 4 words or 16 bytes, and 33
    // bits need a second word, so 8 bytes. A pixmap of no size is still made, with rows of 0
    // bytes.
    const Case cases[] = {
        {5, 3, 8, 8, 8}, {100, 2, 1, 16, 1}, {1280, 1, 8, 1280, 8}, {0, 0, 8, 0, 8}, {33, 1, 1, 8, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " depth " << c.depth);
        PixmapPtr p = Make(c.width, c.height, c.depth);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->rowBytes, c.rowBytes);
        EXPECT_EQ(p->header.bitsPerPixel, c.bpp);
        EXPECT_EQ(p->header.kind, DRAWABLE_PIXMAP);
        EXPECT_EQ(p->header.depth, c.depth);
        EXPECT_EQ(p->refCount, 1);
        EXPECT_EQ(p->data, static_cast<void*>(p + 1));
        cfbDestroyPixmap(p);
    }
}

TEST_F(CfbPixmap, SidesBeyond32767AreRefused) {
    struct Case {
        int width, height;
        bool made;
    };
    // 32767 is the largest signed 16-bit coordinate, so it is the longest side made and 32768 the
    // first refused, tried for each side with the other at 1. A negative side is refused too.
    const Case cases[] = {{32767, 1, true},  {1, 32767, true},      {32768, 1, false},
                          {1, 32768, false}, {65535, 65535, false}, {-1, 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        PixmapPtr p = Make(c.width, c.height, 8);
        EXPECT_EQ(p != nullptr, c.made);
        if (p) cfbDestroyPixmap(p);
    }
    EXPECT_EQ(Make(4, 4, 33), nullptr);
}

TEST_F(CfbPixmap, NewPixelsAreClearedEvenInReusedMemory) {
    for (int round = 0; round < 3; round++) {
        PixmapPtr p = Make(37, 11, 8);
        ASSERT_NE(p, nullptr);
        // Includes the padding: 37 pixels take 40 bytes a row, 440 in all.
        const size_t bytes = static_cast<size_t>(p->rowBytes) * 11;
        const auto* pixels = static_cast<unsigned char*>(p->data);
        for (size_t i = 0; i < bytes; i++) ASSERT_EQ(pixels[i], 0) << "round " << round << " byte " << i;
        // Dirties the block before it is freed, so if the next round gets the same memory, bytes
        // left uncleared show up as 0xAA.
        std::memset(p->data, 0xAA, bytes);
        cfbDestroyPixmap(p);
    }
}

TEST_F(CfbPixmap, SerialNumbersRestartAfterTheLimit) {
    // With the counter at its limit the next number would pass it, so numbering starts again at 1
    // and not at 0.
    globalSerialNumber = 0x10000000;
    PixmapPtr p = Make(1, 1, 8);
    EXPECT_EQ(p->header.serialNumber, 1u);
    PixmapPtr q = Make(1, 1, 8);
    EXPECT_EQ(q->header.serialNumber, 2u);
    cfbDestroyPixmap(p);
    cfbDestroyPixmap(q);
}

TEST_F(CfbPixmap, ReferencesKeepThePixmap) {
    PixmapPtr p = Make(2, 2, 8);
    p->refCount++;
    // With two references this call only lowers the count, so p may still be read. The second call
    // gives up the last one, and p must not be touched after it.
    EXPECT_TRUE(cfbDestroyPixmap(p));
    EXPECT_EQ(p->refCount, 1);
    EXPECT_TRUE(cfbDestroyPixmap(p));
}

TEST_F(CfbPixmap, PaddingRepeatsNarrowPatterns) {
    struct Case {
        const char* name;
        std::vector<unsigned char> row;
        std::vector<unsigned char> padded;
    };
    // Widths 1 and 2 divide a word of 4 pixels and are repeated to fill it. Three does not divide
    // 4, and four already fills the word, so both stay.
    const Case cases[] = {
        {"two wide", {0xA1, 0xB2}, {0xA1, 0xB2, 0xA1, 0xB2}},
        {"one wide", {0x5C}, {0x5C, 0x5C, 0x5C, 0x5C}},
        {"three wide stays", {1, 2, 3}, {1, 2, 3}},
        {"four wide stays", {1, 2, 3, 4}, {1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PixmapPtr p = Make(static_cast<int>(c.row.size()), 2, 8);
        SetRow(p, 0, c.row);
        SetRow(p, 1, c.row);
        // Widening keeps the serial number, unlike the refresh of a rotated copy, which takes a
        // new one.
        const CARD32 serial = p->header.serialNumber;
        cfbPadPixmap(p);
        EXPECT_EQ(Row(p, 0), c.padded);
        EXPECT_EQ(Row(p, 1), c.padded);
        EXPECT_EQ(p->header.height, 2);
        EXPECT_EQ(p->header.serialNumber, serial);
        cfbDestroyPixmap(p);
    }

    // A depth-1 pattern 8 pixels wide becomes 32 wide, its byte four times.
    PixmapPtr bitmap = Make(8, 1, 1);
    *static_cast<CARD32*>(bitmap->data) = 0xFFFFFF96u;  // bits past the width ignored
    cfbPadPixmap(bitmap);
    EXPECT_EQ(bitmap->header.width, 32);
    EXPECT_EQ(*static_cast<CARD32*>(bitmap->data), 0x96969696u);
    cfbDestroyPixmap(bitmap);
}

TEST_F(CfbPixmap, RotatesAcrossAndDown) {
    struct Across {
        int offset;
        std::vector<unsigned char> row;
    };
    const std::vector<unsigned char> abcd = {0xA, 0xB, 0xC, 0xD};
    // A positive offset moves pixels right, and those pushed off the end come back on the left.
    // Offsets count modulo 4, so 6 acts as 2 and 4 as 0.
    const Across across[] = {
        {1, {0xD, 0xA, 0xB, 0xC}}, {-1, {0xB, 0xC, 0xD, 0xA}}, {4, abcd}, {0, abcd}, {6, {0xC, 0xD, 0xA, 0xB}},
    };
    for (const Across& c : across) {
        SCOPED_TRACE(testing::Message() << "across by " << c.offset);
        PixmapPtr p = Make(4, 1, 8);
        SetRow(p, 0, abcd);
        cfbXRotatePixmap(p, c.offset);
        EXPECT_EQ(Row(p, 0), c.row);
        cfbDestroyPixmap(p);
    }

    // Only 4-wide eight-bit patterns rotate across.
    PixmapPtr odd = Make(3, 1, 8);
    SetRow(odd, 0, {1, 2, 3});
    cfbXRotatePixmap(odd, 1);
    EXPECT_EQ(Row(odd, 0), (std::vector<unsigned char>{1, 2, 3}));
    cfbDestroyPixmap(odd);
    // A null pixmap must be accepted; the check is that the call returns.
    cfbXRotatePixmap(nullptr, 1);

    struct Down {
        int offset;
        std::vector<unsigned char> firstColumn;
    };
    // Row y moves to (y + offset) mod 3: with 1 the last row comes first, giving 3, 1, 2. An
    // offset of the full height changes nothing.
    const Down down[] = {{1, {3, 1, 2}}, {-1, {2, 3, 1}}, {3, {1, 2, 3}}, {0, {1, 2, 3}}};
    for (const Down& c : down) {
        SCOPED_TRACE(testing::Message() << "down by " << c.offset);
        PixmapPtr p = Make(4, 3, 8);
        for (int y = 0; y < 3; y++) SetRow(p, y, {static_cast<unsigned char>(y + 1), 9, 9, 9});
        cfbYRotatePixmap(p, c.offset);
        for (int y = 0; y < 3; y++) EXPECT_EQ(Row(p, y)[0], c.firstColumn[y]) << "row " << y;
        cfbDestroyPixmap(p);
    }

    // A depth-1 pattern rotates by bits.
    PixmapPtr bitmap = Make(32, 1, 1);
    *static_cast<CARD32*>(bitmap->data) = 0x80000001u;
    // Bit 0 is the leftmost pixel, so a move to the right takes it to bit 1 and brings bit 31
    // round to bit 0.
    cfbXRotatePixmap(bitmap, 1);
    EXPECT_EQ(*static_cast<CARD32*>(bitmap->data), 0x00000003u);
    cfbDestroyPixmap(bitmap);
}

TEST_F(CfbPixmap, CopyRotateMakesThenRefreshesItsCopy) {
    PixmapPtr tile = Make(2, 2, 8);
    SetRow(tile, 0, {1, 2});
    SetRow(tile, 1, {3, 4});
    PixmapPtr rotated = nullptr;
    // The null pointer asks for a new copy. Only 4-wide patterns of this depth rotate across, so
    // the 2-wide tile has to be widened in the copy before it is turned.
    cfbCopyRotatePixmap(tile, &rotated, 1, 1);
    ASSERT_NE(rotated, nullptr);
    EXPECT_EQ(rotated->header.width, 4);
    // Pixel (x, y) of the copy is the tile's ((x - 1) mod 2, (y - 1) mod 2).
    EXPECT_EQ(Row(rotated, 0), (std::vector<unsigned char>{4, 3, 4, 3}));
    EXPECT_EQ(Row(rotated, 1), (std::vector<unsigned char>{2, 1, 2, 1}));
    EXPECT_EQ(Row(tile, 0), (std::vector<unsigned char>{1, 2})) << "the source is untouched";

    // Same row size and height: refreshed in place with a new serial.
    PixmapPtr held = rotated;
    const CARD32 serial = held->header.serialNumber;
    // The tile's 2 pixels and the copy's 4 both take rows of 4 bytes, so the copy can be reused.
    // The offsets apply to the tile and not to what the copy held, so 0 and 0 give the tile
    // unrotated.
    cfbCopyRotatePixmap(tile, &rotated, 0, 0);
    EXPECT_EQ(rotated, held);
    EXPECT_NE(rotated->header.serialNumber, serial);
    EXPECT_EQ(Row(rotated, 0), (std::vector<unsigned char>{1, 2, 1, 2}));

    // Another height: replaced.
    PixmapPtr tall = Make(2, 5, 8);
    // The copy has 2 rows and this pattern 5, so rotated is given another pixmap, and held must
    // not be used after this call.
    cfbCopyRotatePixmap(tall, &rotated, 0, 0);
    ASSERT_NE(rotated, nullptr);
    EXPECT_EQ(rotated->header.height, 5);
    cfbDestroyPixmap(rotated);
    cfbDestroyPixmap(tall);
    cfbDestroyPixmap(tile);
}

}  // namespace
