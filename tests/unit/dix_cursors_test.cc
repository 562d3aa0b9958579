// Cursors in process on the eight-bit test screen: glyph boxes, glyph
// cursors rendered from the generated cursor font against the test's own
// reading of its BDF file, image sharing and its font reference, bitmap
// cursors, realize refusals, FreeCursor and QueryBestSize.
// gtest comes first: the X headers define None, which gtest uses as a name.
#include <gtest/gtest.h>

#include "dix/cursors.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bdf_glyphs.h"
#include "cfb_fixture.h"
#include "cursor_model.h"
#include "os_test_conn.h"
#include "request_driver.h"
#include "synthetic_font.h"
#include "text_ops_fixture.h"

#include "dix/atoms.h"
#include "dix/fonts.h"
#include "dix/resources.h"
#include "dix/glyph_cursors.h"

namespace {

// Joins the low byte first, as replies to this client are laid out. The caller must know that at +
// 1 lies inside the packet, because nothing here checks it.
unsigned U16(const Bytes& b, size_t at) {
    return b[at] | (b[at + 1] << 8);
}
// The top byte is widened before its shift: a byte of 0x80 or more moved up 24 places would not
// fit a signed int.
uint32_t U32(const Bytes& b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

// Builds a request of eight words: the header, three identifiers, the three words from Colours()
// and one word holding x and y. BitmapCursorsAndTheirChecks relies on that total when it forges a
// length of nine.
Request CursorRequest(XID cid, XID source, XID mask, unsigned x, unsigned y) {
    Bytes b;
    Put32(b, cid);
    Put32(b, source);
    Put32(b, mask);
    const Bytes colours = Colours();
    b.insert(b.end(), colours.begin(), colours.end());
    Put16(b, x);
    Put16(b, y);
    return Request(X_CreateCursor, 0, b);
}

// A two-word request whose body is a single identifier, which is all that FreeCursor and CloseFont
// take.
Request ResourceRequest(int opcode, XID id) {
    Bytes b;
    Put32(b, id);
    return Request(opcode, 0, b);
}

// ---- Fixture ----------------------------------------------------------------------------

int realizeCalls = 0, unrealizeCalls = 0;
// While set, CountRealize still counts the call but answers FALSE, so a test can play a screen
// that turns the cursor down.
bool refuseRealize = false;
// The screen calls this through a plain function pointer with no room for a context argument, so
// the counters have to be globals.
Bool CountRealize(ScreenPtr, CursorPtr) {
    realizeCalls++;
    return refuseRealize ? FALSE : TRUE;
}
Bool CountUnrealize(ScreenPtr, CursorPtr) {
    unrealizeCalls++;
    return TRUE;
}

class Cursors : public CursorFontFixture {
protected:
    // The counting hooks are assigned after Install, so they are what the screen ends up with. The
    // counters are globals and would carry over from the previous test if they were not cleared
    // here.
    void PrepareScreen(ScreenPtr s) override {
        textops::Install(s);
        s->RealizeCursor = CountRealize;
        s->UnrealizeCursor = CountUnrealize;
        realizeCalls = unrealizeCalls = 0;
        refuseRealize = false;
    }

    // A depth-1 (or deeper) pixmap registered under id, its bits set where
    // pattern says.
    PixmapPtr AddPixmap(XID id, int w, int h, int depth, bool (*pattern)(int, int) = nullptr) {
        PixmapPtr p = screen->screen->CreatePixmap(screen->screen, w, h, depth);
        EXPECT_NE(p, nullptr);
        auto* bytes = static_cast<unsigned char*>(p->data);
        // Clears the whole buffer, row padding included, so that a bit which pattern does not name
        // is a known zero.
        std::memset(bytes, 0, static_cast<size_t>(p->rowBytes) * h);
        // With no pattern the condition fails at once and the pixmap stays blank.
        for (int y = 0; pattern && y < h; y++)
            for (int x = 0; x < w; x++) {
                if (!pattern(x, y)) continue;
                // Depth 1 packs eight pixels to a byte, least significant bit first: x = 10 sets
                // bit 2 of byte 1 in its row. Other depths are written as one byte per pixel, so
                // this helper fits depth 8 but nothing wider.
                if (depth == 1)
                    bytes[static_cast<size_t>(y) * p->rowBytes + x / 8] |= static_cast<unsigned char>(1u << (x % 8));
                else
                    bytes[static_cast<size_t>(y) * p->rowBytes + x] = 0x55;  // plane 0 set
            }
        // Requests name the pixmap by this identifier. The tests do not free it themselves, and
        // most ignore the returned pointer.
        EXPECT_TRUE(AddResource(id, ResourceTypePixmap, p));
        return p;
    }
    // Flushes what the server has queued, reads what reached the client and cuts it into packets,
    // so that a test can count them and look at each one alone.
    std::vector<Bytes> Received() {
        FlushAllOutput();
        const Bytes in = conn->Receive(50);
        std::vector<Bytes> out;
        for (size_t at = 0; at + 32 <= in.size();) {
            // A packet starting with 1 is a reply, and its word at offset 4 counts the extra
            // four-byte units: a value of 2 makes 40 bytes. Errors and events are 32 bytes flat,
            // and their word at offset 4 is no length.
            size_t size = 32 + (in[at] == 1 ? size_t{U32(in, at + 4)} * 4 : 0);
            out.emplace_back(in.begin() + static_cast<long>(at), in.begin() + static_cast<long>(at + size));
            at += size;
        }
        return out;
    }
};

// ============================================================================

TEST(CursorMetrics, BoxHoldsTheGlyphAndItsOrigin) {
    // The box is the smallest one that holds both the ink and the origin, and the hot spot is the
    // origin's place in it. The width is therefore max(rsb, 0) - min(lsb, 0), and the height
    // follows the same rule with ascent and descent.
    struct Case {
        const char* name;
        int lsb, rsb, ascent, descent;
        CursorMetrics want;
    };
    // Ink from -6 to -2 gives width 6 with xHot 6, because the box is stretched right to reach the
    // origin. An ascent of -2 with descent 5 gives height 5 and yHot 0, although the ink itself is
    // only 3 rows high.
    const std::vector<Case> cases = {
        {"ink right of the origin", 2, 7, 9, 3, {7, 12, 0, 9}}, {"origin inside the ink", -3, 4, 5, 2, {7, 7, 3, 5}},
        {"ink left of the origin", -6, -2, 4, 1, {6, 5, 6, 4}}, {"ink below the baseline", 0, 3, -2, 5, {3, 5, 0, 0}},
        {"ink above the baseline", 0, 3, 6, -2, {3, 6, 0, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows cover the ink alone, not the cursor box: the first case has 9 + 3 = 12 rows of
        // 7 - 2 = 5 marks, while its box is 7 wide.
        std::vector<std::string> rows(static_cast<size_t>(std::max(c.ascent + c.descent, 0)),
                                      std::string(static_cast<size_t>(c.rsb - c.lsb), '#'));
        synth::Font font({{65, {c.lsb, c.rsb, 9, c.ascent, c.descent, rows}}});
        CursorMetrics m{};
        ASSERT_TRUE(CursorMetricsFromGlyph(font.ptr(), 65, &m));
        EXPECT_EQ(m.width, c.want.width);
        EXPECT_EQ(m.height, c.want.height);
        EXPECT_EQ(m.xHot, c.want.xHot);
        EXPECT_EQ(m.yHot, c.want.yHot);
        // The synthetic font records the encoding of each lookup. A font with a single row must be
        // asked with the linear encoding.
        EXPECT_EQ(font.encodings.back(), Linear16Bit);
    }
}

// A last row of 0 selects linear lookup, and a higher one splits the character into a row byte and
// a column byte. 0x0141 is row 1, column 0x41 and exists; 0x0241 is row 2, past the last row 1.
TEST(CursorMetrics, CharactersOutsideTheRangeOrWithoutGlyphHaveNone) {
    struct Case {
        const char* name;
        unsigned lastRow;
        unsigned ch;
        bool found;
        FontEncoding encoding;
    };
    const std::vector<Case> cases = {
        {"one row: beyond the last column", 0, 256, false, Linear16Bit},
        {"one row: no glyph", 0, 66, false, Linear16Bit},
        {"rows: row and column in range", 1, 0x0141, true, TwoD16Bit},
        {"rows: row beyond the last", 1, 0x0241, false, TwoD16Bit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        synth::Glyph g{0, 1, 1, 1, 0, {"#"}};
        synth::Font font({{65, g}, {0x0141, g}}, 10, 3, c.lastRow);
        CursorMetrics m{};
        EXPECT_EQ(CursorMetricsFromGlyph(font.ptr(), c.ch, &m), c.found ? TRUE : FALSE);
        // A character out of range may be turned down before the font is asked, and then there is
        // no encoding to compare.
        if (!font.encodings.empty()) {
            EXPECT_EQ(font.encodings.back(), c.encoding);
        }
    }
}

// Sends real requests and compares the resulting image bits with a model computed from the BDF
// glyphs, so the expected bits do not come from the code under test.
TEST_F(Cursors, GlyphCursorsMatchTheCursorFont) {
    struct Case {
        unsigned sourceChar, maskChar;
    };
    XID next = 10;
    // In each pair the mask character directly follows its source character. The pairs include the
    // first two characters of the font, where a lookup that treats 0 as absent would show.
    for (const Case& c : std::vector<Case>{{42, 43}, {68, 69}, {152, 153}, {0, 1}}) {
        SCOPED_TRACE(c.sourceChar);
        const XID cid = Id(next++);
        ASSERT_EQ(Run(ProcCreateGlyphCursor, GlyphCursorRequest(cid, Id(1), Id(1), c.sourceChar, c.maskChar)), Success);
        CursorPtr cursor = Cursor(cid);
        ASSERT_NE(cursor, nullptr);
        ExpectBits(cursor->image,
                   ModelCursor(bdf.at(static_cast<int>(c.sourceChar)), bdf.at(static_cast<int>(c.maskChar))));
        // These are the first and the last of the six colour fields in the request, so a shifted
        // or swapped read of the colours would miss at least one.
        EXPECT_EQ(cursor->foreRed, 0x1111);
        EXPECT_EQ(cursor->backBlue, 0xDDDD);
        EXPECT_EQ(cursor->refCount, 1);
    }
    // One call per cursor, as the fixture has one screen.
    EXPECT_EQ(realizeCalls, 4);
}

// The caller passes just the source character; the mask is taken from the one after it, 43.
TEST_F(Cursors, RootCursorIsGlyph42OverItsMask) {
    const int fontRefs = cursorFont->refcnt;
    CursorPtr root = CreateRootCursor(kCursorFont, 42);
    ASSERT_NE(root, nullptr);
    ExpectBits(root->image, ModelCursor(bdf.at(42), bdf.at(43)));
    // Foreground red 0 and background red 0xFFFF fit a black cursor on white, which the caller did
    // not have to ask for.
    EXPECT_EQ(root->foreRed, 0);
    EXPECT_EQ(root->backRed, 0xFFFF);
    // The server's font resource and the share entry each hold the font.
    EXPECT_EQ(cursorFont->refcnt, fontRefs + 2);
    // A font name that cannot be opened yields a null cursor, so a caller has to check the result.
    EXPECT_EQ(CreateRootCursor("-no-such-font-", 42), nullptr);
}

// Follows one shared image from its creation to the release of its last cursor, checking the
// reference counts of image and font at each step. The steps build on each other and cannot be
// reordered.
TEST_F(Cursors, EqualGlyphCursorsShareOneImageThatHoldsTheFont) {
    const int fontRefs = cursorFont->refcnt;
    ASSERT_EQ(Run(ProcCreateGlyphCursor, GlyphCursorRequest(Id(10), Id(1), Id(1), 68, 69)), Success);
    ASSERT_EQ(Run(ProcCreateGlyphCursor, GlyphCursorRequest(Id(11), Id(1), Id(1), 68, 69)), Success);
    CursorPtr first = Cursor(Id(10)), second = Cursor(Id(11));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Each request gets a cursor record of its own, while the bits behind both records are one
    // object with two references.
    EXPECT_NE(first, second);
    EXPECT_EQ(first->image, second->image);
    EXPECT_EQ(first->image->refCount, 2);
    // The font is held once for the image and not once for each cursor, hence + 1 after two
    // requests.
    EXPECT_EQ(cursorFont->refcnt, fontRefs + 1);
    // Other characters, or another mask character, get images of their own.
    ASSERT_EQ(Run(ProcCreateGlyphCursor, GlyphCursorRequest(Id(12), Id(1), Id(1), 68, 153)), Success);
    // The source character is the same 68; the differing mask character alone is enough to keep
    // the images apart.
    EXPECT_NE(Cursor(Id(12))->image, first->image);
    EXPECT_EQ(cursorFont->refcnt, fontRefs + 2);
    ASSERT_EQ(Run(ProcFreeCursor, ResourceRequest(X_FreeCursor, Id(12))), Success);
    // Cursor 12 was the sole user of its image, so freeing it also ends the share entry and
    // returns that entry's font reference.
    EXPECT_EQ(cursorFont->refcnt, fontRefs + 1);

    // The client's font goes; the shared image keeps it open.
    ASSERT_EQ(Run(ProcCloseFont, ResourceRequest(X_CloseFont, Id(1))), Success);
    // fontRefs included the client's own reference. Closing the font takes that one away and the
    // shared image still adds one, so the count is back at the starting figure.
    EXPECT_EQ(cursorFont->refcnt, fontRefs);
    // The model is built from the BDF data, so it can be compared with the image after the
    // client's font and the first cursor are gone.
    const CursorModel model = ModelCursor(bdf.at(68), bdf.at(69));
    ASSERT_EQ(Run(ProcFreeCursor, ResourceRequest(X_FreeCursor, Id(10))), Success);
    EXPECT_EQ(second->image->refCount, 1);
    ExpectBits(second->image, model);
    // A window still holds the second cursor after its resource went.
    second->refCount++;
    ASSERT_EQ(Run(ProcFreeCursor, ResourceRequest(X_FreeCursor, Id(11))), Success);
    EXPECT_EQ(Cursor(Id(11)), nullptr);
    EXPECT_EQ(second->image->refCount, 1);
    // The two calls belong to cursors 12 and 10. Cursor 11 is still referenced and must stay
    // realized.
    EXPECT_EQ(unrealizeCalls, 2);
    (void)FreeCursor(second, 0);
    // The last reference went in the call above, which unrealizes the cursor. Nothing may touch
    // second from here on.
    EXPECT_EQ(unrealizeCalls, 3);
}

// Sharing requires source and mask to come from one font. The first two requests are equal and
// still get separate images because they name no mask font.
TEST_F(Cursors, NoMaskFontOrTwoFontsShareNothing) {
    ASSERT_EQ(Run(ProcOpenFont, OpenFontRequest(Id(2), "fixed")), Success);
    ASSERT_EQ(Run(ProcCreateGlyphCursor, GlyphCursorRequest(Id(10), Id(1), None, 68, 0)), Success);
    ASSERT_EQ(Run(ProcCreateGlyphCursor, GlyphCursorRequest(Id(11), Id(1), None, 68, 0)), Success);
    ASSERT_EQ(Run(ProcCreateGlyphCursor, GlyphCursorRequest(Id(12), Id(1), Id(2), 68, 'A')), Success);
    CursorPtr a = Cursor(Id(10)), b = Cursor(Id(11)), c = Cursor(Id(12));
    EXPECT_NE(a->image, b->image);
    // A count of -1 marks an image outside the sharing scheme; shared images count from 1 upwards.
    EXPECT_EQ(a->image->refCount, -1);
    EXPECT_EQ(c->image->refCount, -1);
    // Without a mask font the mask is all ones over the source glyph's box,
    // pad bits included.
    CursorModel model = ModelCursor(bdf.at(68), bdf.at(68));
    std::fill(model.mask.begin(), model.mask.end(), 0xFF);
    ExpectBits(a->image, model);
}

// Each row gives the error expected and the value to be reported with it: the identifier that
// failed to resolve, the character without a glyph, or the refused cursor identifier.
TEST_F(Cursors, GlyphCursorErrors) {
    struct Case {
        const char* name;
        XID cid, source, mask;
        unsigned sourceChar, maskChar;
        int error;
        XID value;
    };
    const std::vector<Case> cases = {
        {"unknown source font", Id(10), Id(7), Id(1), 68, 69, BadFont, Id(7)},
        {"unknown mask font", Id(10), Id(1), Id(7), 68, 69, BadFont, Id(7)},
        {"source glyph outside the font", Id(10), Id(1), Id(1), 200, 69, BadValue, 200},
        {"mask glyph outside the font", Id(10), Id(1), Id(1), 68, 200, BadValue, 200},
        {"source outside without a mask font", Id(10), Id(1), None, 300, 0, BadValue, 300},
        {"identifier of another client", CLIENT_BITS(2) | 10, Id(1), Id(1), 68, 69, BadIDChoice, CLIENT_BITS(2) | 10},
    };
    const int fontRefs = cursorFont->refcnt;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Run(ProcCreateGlyphCursor, GlyphCursorRequest(c.cid, c.source, c.mask, c.sourceChar, c.maskChar)),
                  c.error);
        EXPECT_EQ(client()->errorValue, c.value);
        EXPECT_EQ(Cursor(c.cid), nullptr);
    }
    // Several rows fail after one or both fonts were found, so an unchanged count shows that a
    // failed request leaves no reference behind.
    EXPECT_EQ(cursorFont->refcnt, fontRefs);
    Request shortRequest = GlyphCursorRequest(Id(10), Id(1), Id(1), 68, 69);
    shortRequest.words.pop_back();
    // The upper half of the first word is the request length. It is set to 7 to match the word
    // just removed, so the request is consistent in itself and is refused for its size rather than
    // for a mismatch.
    shortRequest.words[0] = (shortRequest.words[0] & 0xFFFF) | (7u << 16);
    EXPECT_EQ(Run(ProcCreateGlyphCursor, shortRequest), BadLength);
}

// A screen that refuses the cursor leaves nothing behind: no cursor, no
// share entry and no font reference.
TEST_F(Cursors, RealizeRefusalReleasesEverything) {
    // Taken before the refusal, because the reference count is the visible sign of a leftover
    // share entry.
    const int fontRefs = cursorFont->refcnt;
    refuseRealize = true;
    EXPECT_EQ(Run(ProcCreateGlyphCursor, GlyphCursorRequest(Id(10), Id(1), Id(1), 68, 69)), BadAlloc);
    EXPECT_EQ(Cursor(Id(10)), nullptr);
    EXPECT_EQ(cursorFont->refcnt, fontRefs);
    PixmapPtr bits = AddPixmap(Id(20), 16, 16, 1);
    (void)bits;
    EXPECT_EQ(Run(ProcCreateCursor, CursorRequest(Id(11), Id(20), None, 0, 0)), BadAlloc);
    EXPECT_EQ(Cursor(Id(11)), nullptr);
    // A cursor that the screen never realized must not be unrealized during the cleanup.
    EXPECT_EQ(unrealizeCalls, 0);
    refuseRealize = false;
    // The next equal request makes a fresh image.
    ASSERT_EQ(Run(ProcCreateGlyphCursor, GlyphCursorRequest(Id(10), Id(1), Id(1), 68, 69)), Success);
    // A count above 1 would mean that the refused attempt had left an entry which this request
    // then joined.
    EXPECT_EQ(Cursor(Id(10))->image->refCount, 1);
}

// A checkerboard, except that column 15 is set in all rows: at (15, 1) the parity rule alone would
// leave the bit clear.
bool Checker(int x, int y) {
    return ((x ^ y) & 1) != 0 || x == 15;
}
// Written for 16 x 16 pixmaps, where 15 is the last row and column.
bool Frame(int x, int y) {
    return x == 0 || y == 0 || x == 15 || y == 15;
}

// Pixmaps 22 and 23 each differ from the source in one respect, width or depth, so a BadMatch from
// them can be traced to that check.
TEST_F(Cursors, BitmapCursorsAndTheirChecks) {
    AddPixmap(Id(20), 16, 16, 1, Checker);
    AddPixmap(Id(21), 16, 16, 1, Frame);
    AddPixmap(Id(22), 8, 16, 1);
    AddPixmap(Id(23), 16, 16, 8, Checker);
    struct Case {
        const char* name;
        XID source, mask;
        unsigned x, y;
        int result;
        XID value;
        bool (*sourceBits)(int, int);
        bool (*maskBits)(int, int);  // none: all ones
    };
    // The hot spot may equal the width or height, so 16 passes for a 16 x 16 source and 17 does
    // not. The deep source is expected to give the plain Checker bits because AddPixmap writes
    // 0x55, which has bit 0 set, for its marked pixels.
    const std::vector<Case> cases = {
        {"hot spot on the right edge", Id(20), Id(21), 16, 0, Success, 0, Checker, Frame},
        {"hot spot on the bottom edge", Id(20), Id(21), 3, 16, Success, 0, Checker, Frame},
        {"hot spot past the right edge", Id(20), Id(21), 17, 0, BadMatch, 0, nullptr, nullptr},
        {"hot spot past the bottom edge", Id(20), None, 0, 17, BadMatch, 0, nullptr, nullptr},
        {"mask of another size", Id(20), Id(22), 0, 0, BadMatch, 0, nullptr, nullptr},
        {"mask of another depth", Id(20), Id(23), 0, 0, BadMatch, 0, nullptr, nullptr},
        {"no mask: all ones", Id(20), None, 1, 1, Success, 0, Checker, nullptr},
        {"deep source without a mask gives plane 0", Id(23), None, 0, 0, Success, 0, Checker, nullptr},
        {"unknown source", Id(30), None, 0, 0, BadPixmap, Id(30), nullptr, nullptr},
        {"unknown mask", Id(20), Id(31), 0, 0, BadPixmap, Id(31), nullptr, nullptr},
        {"a font is no pixmap", Id(1), None, 0, 0, BadPixmap, Id(1), nullptr, nullptr},
    };
    XID next = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const XID cid = Id(next++);
        ASSERT_EQ(Run(ProcCreateCursor, CursorRequest(cid, c.source, c.mask, c.x, c.y)), c.result);
        if (c.result != Success) {
            EXPECT_EQ(client()->errorValue, c.value);
            EXPECT_EQ(Cursor(cid), nullptr);
            continue;
        }
        CursorPtr cursor = Cursor(cid);
        ASSERT_NE(cursor, nullptr);
        // Rows are padded to 32 bits, so 16 rows take 16 * 4 = 64 bytes although each carries just
        // two bytes of pixels.
        CursorModel m{16,
                      16,
                      static_cast<int>(c.x),
                      static_cast<int>(c.y),
                      std::vector<unsigned char>(64, 0),
                      std::vector<unsigned char>(64, 0)};
        for (int y = 0; y < 16; y++)
            for (int x = 0; x < 16; x++) {
                // The pixel at x = 9, y = 2 lands in byte 2 * 4 + 1 = 9, bit 1. Bytes 2 and 3 of
                // each row are padding and stay zero in the source.
                if (c.sourceBits(x, y)) m.source[static_cast<size_t>(y) * 4 + x / 8] |= 1u << (x % 8);
                if (c.maskBits && c.maskBits(x, y)) m.mask[static_cast<size_t>(y) * 4 + x / 8] |= 1u << (x % 8);
            }
        // A missing mask is filled with ones through the padding as well, so the two unused bytes
        // of each row are 0xFF here.
        if (!c.maskBits) std::fill(m.mask.begin(), m.mask.end(), 0xFF);
        ExpectBits(cursor->image, m);
        // Cursors made from pixmaps do not take part in sharing, even when two of them have equal
        // bits.
        EXPECT_EQ(cursor->image->refCount, -1);
    }
    Request longRequest = CursorRequest(Id(60), Id(20), None, 0, 0);
    longRequest.words.push_back(0);
    // Eight words plus the one just pushed make nine, so the length field agrees with the data and
    // the surplus itself is what gets refused.
    longRequest.words[0] = (longRequest.words[0] & 0xFFFF) | (9u << 16);
    EXPECT_EQ(Run(ProcCreateCursor, longRequest), BadLength);
}

TEST_F(Cursors, FreeCursorNeedsACursor) {
    AddPixmap(Id(20), 16, 16, 1);
    ASSERT_EQ(Run(ProcCreateGlyphCursor, GlyphCursorRequest(Id(10), Id(1), Id(1), 68, 69)), Success);
    // A pixmap, a font and an identifier that names nothing: resources of another type are treated
    // like missing ones.
    for (XID id : {Id(20), Id(1), Id(99)}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(Run(ProcFreeCursor, ResourceRequest(X_FreeCursor, id)), BadCursor);
        EXPECT_EQ(client()->errorValue, id);
    }
    EXPECT_EQ(Run(ProcFreeCursor, ResourceRequest(X_FreeCursor, Id(10))), Success);
    EXPECT_EQ(Cursor(Id(10)), nullptr);
    // The single call comes from freeing cursor 10; the three refused requests must not reach the
    // screen.
    EXPECT_EQ(unrealizeCalls, 1);
}

TEST_F(Cursors, QueryBestSize) {
    AddPixmap(Id(20), 16, 16, 8);
    // An ordinary test window is turned into an input-only one by hand and registered, so that the
    // request can find it by identifier.
    cfbtest::TestWindow inputOnly(screen->screen, 0, 0, 10, 10);
    inputOnly.win.header.kind = UNDRAWABLE_WINDOW;
    inputOnly.win.header.windowClass = InputOnly;
    inputOnly.win.header.id = Id(21);
    ASSERT_TRUE(AddResource(Id(21), ResourceTypeWindow, inputOnly.ptr()));
    struct Case {
        const char* name;
        int shapeClass;
        XID drawable;
        unsigned width, height;
        int result;
        unsigned wantWidth, wantHeight;
        XID value;
    };
    // Cursor sizes are clamped to the 1280 x 1024 screen. Tile and stipple widths go up to the
    // next power of two, 17 to 32, with 0 left alone. An input-only window will do for cursors,
    // but not for tiles.
    const std::vector<Case> cases = {
        {"cursor clamped to the screen", CursorShape, Id(20), 2000, 30, Success, 1280, 30, 0},
        {"cursor height clamped", CursorShape, Id(20), 5, 5000, Success, 5, 1024, 0},
        {"tile width to a power of two", TileShape, Id(20), 17, 9, Success, 32, 9, 0},
        {"stipple width 0 stays 0", StippleShape, Id(20), 0, 4, Success, 0, 4, 0},
        {"cursor on an input-only window", CursorShape, Id(21), 8, 8, Success, 8, 8, 0},
        {"tile on an input-only window", TileShape, Id(21), 8, 8, BadMatch, 0, 0, 0},
        {"unknown class", 3, Id(20), 8, 8, BadValue, 0, 0, 3},
        {"unknown drawable", CursorShape, Id(22), 8, 8, BadDrawable, 0, 0, Id(22)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        (void)Received();
        // Output from earlier rows was drained just before, so the packets read below can come
        // from this request alone.
        Bytes b;
        Put32(b, c.drawable);
        Put16(b, c.width);
        Put16(b, c.height);
        ASSERT_EQ(Run(ProcQueryBestSize, Request(X_QueryBestSize, c.shapeClass, b)), c.result);
        const std::vector<Bytes> packets = Received();
        if (c.result != Success) {
            EXPECT_EQ(client()->errorValue, c.value);
            // The handler returns its error code and sets errorValue; it writes no packet of its
            // own.
            EXPECT_TRUE(packets.empty());
            continue;
        }
        ASSERT_EQ(packets.size(), 1u);
        EXPECT_EQ(packets[0][0], 1);
        EXPECT_EQ(U16(packets[0], 2), static_cast<unsigned>(client()->sequence & 0xFFFF));
        // A length of 0 means that the answer fits in the basic 32 bytes, with width and height at
        // offsets 8 and 10.
        EXPECT_EQ(U32(packets[0], 4), 0u);
        EXPECT_EQ(U16(packets[0], 8), c.wantWidth);
        EXPECT_EQ(U16(packets[0], 10), c.wantHeight);
    }
    // The window is a local object, so its entry in the resource table has to go before the
    // function returns.
    FreeResourceByType(Id(21), ResourceTypeWindow, TRUE);
}

}  // namespace
