// The generic text path with fonts the tests make: the entry points'
// lookups, widths, encodings and chunks against a recording glyph slot;
// glyphs drawn through the real depth-1 pixmap, PutImage and PushPixels
// onto the eight-bit test screen against a pixel model; points and pushed
// pixels against the recording drawable.
// gtest comes first: the X headers define None, which gtest uses as a name.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bdf_glyphs.h"
#include "cfb_fixture.h"
#include "os_test_conn.h"
#include "recording_drawable.h"
#include "request_driver.h"
#include "synthetic_font.h"
#include "text_ops_fixture.h"

#include "dix/atoms.h"
#include "dix/drawing.h"
#include "dix/fonts.h"
#include "dix/graphics_contexts.h"
#include "dix/resources.h"
#include "mfb/get_spans.h"
#include "mi/glyph_blit.h"
#include "mi/points.h"
#include "mi/text.h"
#include "mi/push_pixels.h"

namespace {

using pixelmodel::PixelModel;

// ---- Fonts ---------------------------------------------------------------------------

// 'a': 3x4 box above the baseline; 'b': 2 wide, one row below the baseline,
// left bearing 1; ' ': no ink; 'n': moves left.
synth::Glyph GlyphA() {
    // Fields run left bearing, right bearing, advance, ascent, descent, then the rows from the
    // top. The row count must equal ascent plus descent (4 + 0), and each row is right minus left
    // bearing wide (3 - 0).
    return {0, 3, 5, 4, 0, {"###", "#.#", "###", "#.#"}};
}
synth::Glyph GlyphB() {
    // The ink starts one pixel right of the pen. With the baseline at y = 12 the three rows land
    // on 10, 11 and 12: row y itself is the first row of the descent.
    return {1, 3, 4, 2, 1, {"##", ".#", "#."}};
}
synth::Glyph GlyphSpace() {
    // A glyph without ink still exists: it is handed to the glyph slot and moves the pen by 6,
    // unlike a character the font lacks.
    return {0, 0, 6, 0, 0, {}};
}

std::map<unsigned, synth::Glyph> AsciiGlyphs() {
    // 'z' is left out on purpose for the lookups: the tests use it as the character without a
    // glyph.
    return {{'a', GlyphA()}, {'b', GlyphB()}, {' ', GlyphSpace()}};
}

// ---- Entry points against a recording glyph slot ---------------------------------------

struct GlyphCall {
    int x, y;
    std::vector<int> widths;  // character widths of the glyphs handed over
    bool image;
};
// Shared by the recording slots below and never emptied by them, so a test must clear it before
// each run it wants to count.
std::vector<GlyphCall> glyphCalls;

// The advances serve as the glyphs' identity: 'a' is 5, 'b' 4 and space 6, all different, so the
// list of widths shows both which glyphs arrived and in what order.
void RecordGlyphs(DrawablePtr, GCPtr, int x, int y, unsigned count, CharInfoPtr* glyphs, bool image) {
    GlyphCall call{x, y, {}, image};
    for (unsigned i = 0; i < count; i++) call.widths.push_back(glyphs[i]->metrics.characterWidth);
    glyphCalls.push_back(call);
}
void RecordPoly(DrawablePtr d, GCPtr gc, int x, int y, unsigned n, CharInfoPtr* g, pointer) {
    RecordGlyphs(d, gc, x, y, n, g, false);
}
void RecordImage(DrawablePtr d, GCPtr gc, int x, int y, unsigned n, CharInfoPtr* g, pointer) {
    RecordGlyphs(d, gc, x, y, n, g, true);
}

enum class Entry { Poly8, Poly16, Image8, Image16 };

TEST(MiText, EntryPointsLookUpCountAndHandOverGlyphs) {
    struct Case {
        const char* name;
        Entry entry;
        // Strings holding zero bytes are built with an explicit length, since a plain literal
        // would end at the first zero.
        std::string chars;  // 16-bit entries take two bytes per character
        // Decides the encoding a 16-bit entry point must choose: 0 means a single row and linear
        // lookup, anything above means row and column lookup.
        unsigned lastRow;
        int result;  // answered x (PolyText only)
        std::vector<GlyphCall> calls;
        FontEncoding encoding;
    };
    // The pen starts at (100, 20) in each case, so "ab a" must answer 100 + 5 + 4 + 6 + 5 = 120.
    // In "azb" the missing 'z' adds nothing: 100 + 5 + 4 = 109. Image cases carry 0 as result
    // because nothing compares it.
    const std::vector<Case> cases = {
        {"empty string draws nothing", Entry::Poly8, "", 0, 100, {}, Linear8Bit},
        {"widths add up", Entry::Poly8, "ab a", 0, 100 + 5 + 4 + 6 + 5, {{100, 20, {5, 4, 6, 5}, false}}, Linear8Bit},
        {"characters without glyph are left out", Entry::Poly8, "azb", 0, 109, {{100, 20, {5, 4}, false}}, Linear8Bit},
        {"no glyph at all: no call", Entry::Poly8, "zz", 0, 100, {}, Linear8Bit},
        {"16-bit text on one row is linear",
         Entry::Poly16,
         std::string("\0a\0b", 4),
         0,
         109,
         {{100, 20, {5, 4}, false}},
         Linear16Bit},
        {"16-bit text on rows is row and column",
         Entry::Poly16,
         std::string("\0a\0b", 4),
         2,
         109,
         {{100, 20, {5, 4}, false}},
         TwoD16Bit},
        {"image text", Entry::Image8, "ba", 0, 0, {{100, 20, {4, 5}, true}}, Linear8Bit},
        {"16-bit image text", Entry::Image16, std::string("\0b", 2), 1, 0, {{100, 20, {4}, true}}, TwoD16Bit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        synth::Font font(AsciiGlyphs(), 10, 3, c.lastRow);
        rec::Recorder recorder(64, 32);
        // The slots are replaced in a copy of the table, which leaves the one the recorder's GC
        // came with unchanged. The copy has to outlive the calls made through the GC.
        GCOps ops = *recorder.gc()->ops;
        ops.PolyGlyphBlt = RecordPoly;
        ops.ImageGlyphBlt = RecordImage;
        recorder.gc()->ops = &ops;
        recorder.gc()->font = font.ptr();
        glyphCalls.clear();
        std::string chars = c.chars;
        const bool wide = c.entry == Entry::Poly16 || c.entry == Entry::Image16;
        // The entry points count characters, not bytes: the four bytes of two 16-bit characters
        // give 2.
        const int count = static_cast<int>(chars.size() / (wide ? 2 : 1));
        // The bytes are reinterpreted, not converted, so on any host each character stays a row
        // byte followed by a column byte.
        auto* shorts = reinterpret_cast<unsigned short*>(chars.data());
        switch (c.entry) {
        case Entry::Poly8:
            EXPECT_EQ(miPolyText8(recorder.drawable(), recorder.gc(), 100, 20, count, chars.data()), c.result);
            break;
        case Entry::Poly16:
            EXPECT_EQ(miPolyText16(recorder.drawable(), recorder.gc(), 100, 20, count, shorts), c.result);
            break;
        case Entry::Image8: miImageText8(recorder.drawable(), recorder.gc(), 100, 20, count, chars.data()); break;
        case Entry::Image16: miImageText16(recorder.drawable(), recorder.gc(), 100, 20, count, shorts); break;
        }
        // Fatal on mismatch, because the loop below indexes both lists by the expected size.
        ASSERT_EQ(glyphCalls.size(), c.calls.size());
        for (size_t i = 0; i < c.calls.size(); i++) {
            EXPECT_EQ(glyphCalls[i].x, c.calls[i].x);
            EXPECT_EQ(glyphCalls[i].y, c.calls[i].y);
            EXPECT_EQ(glyphCalls[i].widths, c.calls[i].widths);
            EXPECT_EQ(glyphCalls[i].image, c.calls[i].image);
        }
        // An empty string need not reach the font at all, so its encoding is left unchecked. "zz"
        // does reach it, although nothing is drawn.
        if (count > 0) {
            ASSERT_FALSE(font.encodings.empty());
            EXPECT_EQ(font.encodings[0], c.encoding);
        }
        // The replaced slots draw nothing, so a lit pixel would mean that an entry point painted
        // by itself instead of leaving the work to the glyph slot.
        EXPECT_TRUE(recorder.Lit().empty());
        // The font is a local object of this loop, so the GC lets go of it before both are torn
        // down.
        recorder.gc()->font = nullptr;
    }
}

// The glyph list holds 256 records: a longer string goes in chunks, each
// drawn from where the one before ended.
TEST(MiText, LongStringsGoInChunksOf256) {
    synth::Font font(AsciiGlyphs());
    rec::Recorder recorder(64, 32);
    GCOps ops = *recorder.gc()->ops;
    ops.PolyGlyphBlt = RecordPoly;
    ops.ImageGlyphBlt = RecordImage;
    recorder.gc()->ops = &ops;
    recorder.gc()->font = font.ptr();
    glyphCalls.clear();
    // 600 characters make two full chunks and a rest: 256 + 256 + 88.
    std::string text(600, 'a');
    EXPECT_EQ(miPolyText(recorder.drawable(), recorder.gc(), 7, 9, 600,
                         reinterpret_cast<const unsigned char*>(text.data()), Linear8Bit),
              7 + 600 * 5);
    // Checked before the image text below, whose lookups would be added to the same list.
    EXPECT_EQ(font.lookupSizes, (std::vector<unsigned long>{256, 256, 88}));
    ASSERT_EQ(glyphCalls.size(), 3u);
    // The second chunk starts at 7 + 1280 = 1287 and the third at 7 + 2560 = 2567. A pen that was
    // not carried over would put them back at 7.
    EXPECT_EQ(glyphCalls[1].x, 7 + 256 * 5);
    EXPECT_EQ(glyphCalls[2].x, 7 + 512 * 5);
    EXPECT_EQ(glyphCalls[2].widths.size(), 88u);
    glyphCalls.clear();
    // Unlike the 8 and 16-bit image entry points, this common routine answers the end x too, so it
    // can be checked as for poly text.
    EXPECT_EQ(miImageText(recorder.drawable(), recorder.gc(), 7, 9, 600,
                          reinterpret_cast<const unsigned char*>(text.data()), Linear8Bit),
              7 + 600 * 5);
    ASSERT_EQ(glyphCalls.size(), 3u);
    EXPECT_TRUE(glyphCalls[0].image);
    recorder.gc()->font = nullptr;
}

// ---- Glyphs drawn on the eight-bit screen ------------------------------------------------

// Paints the glyphs of text into the model as the server must draw them:
// each set bit in the foreground at pen x plus its column and left bearing.
int ModelText(PixelModel& m, const synth::Font& font, const std::string& text, int x, int y, std::uint8_t fg,
              int ox = 0, int oy = 0) {
    for (char ch : text) {
        // The cast keeps characters above 127 from turning into negative codes where char is
        // signed.
        const synth::Glyph& g = font.glyph(static_cast<unsigned char>(ch));
        for (size_t r = 0; r < g.rows.size(); r++)
            for (size_t c = 0; c < g.rows[r].size(); c++) {
                // Example: 'b' with the pen at (10, 12) and no offset has its first column at 10 +
                // 1 = 11 and its top row at 12 - 2 = 10.
                const int px = ox + x + g.lsb + static_cast<int>(c), py = oy + y - g.ascent + static_cast<int>(r);
                if (g.rows[r][c] == '#' && m.Inside(px, py)) m.Set(px, py, fg);
            }
        // The pen moves by the advance alone, whatever the ink: a space still counts and a
        // negative advance moves it left.
        x += g.width;
    }
    // The pen is answered in the caller's coordinates, without ox, as PolyText answers it.
    return x;
}

// The box is half open: column x2 and row y2 stay untouched. Parts beyond the model are dropped,
// and x2 <= x1 or y2 <= y1 paints nothing.
void ModelBox(PixelModel& m, int x1, int y1, int x2, int y2, std::uint8_t v) {
    for (int y = y1; y < y2; y++)
        for (int x = x1; x < x2; x++)
            if (m.Inside(x, y)) m.Set(x, y, v);
}

class GlyphDrawing : public testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so the tests may use the screen
    // without checking it. The text procedures are installed on the screen before any GC is made
    // from it.
    void SetUp() override {
        screen = std::make_unique<cfbtest::EightBitScreen>(64, 32);
        ASSERT_NE(screen->screen, nullptr);
        textops::Install(screen->screen);
    }
    void TearDown() override { screen.reset(); }
    std::unique_ptr<cfbtest::EightBitScreen> screen;
};

// Each case starts from a pixmap full of random pixels and compares all of it with the model, so a
// stray write or a missed background pixel shows up as well as a wrong glyph.
TEST_F(GlyphDrawing, TextMatchesTheGlyphBitmaps) {
    struct Case {
        const char* name;
        bool image;
        std::map<unsigned, synth::Glyph> glyphs;
        std::string text;
        int x, y;
    };
    auto leftward = AsciiGlyphs();
    // Two of these from x = 40 put ink at columns 40-41 and 34-35 and leave the pen at 28.
    leftward['n'] = {0, 2, -6, 2, 0, {"##", "##"}};
    // The cut cases cross different edges: "abab" at (-2, 2) starts left of and above the pixmap,
    // while at (50, 31) its box would reach column 68 and row 34 of a 64 x 32 pixmap.
    const std::vector<Case> cases = {
        {"poly text", false, AsciiGlyphs(), "ab ab", 5, 12},
        {"image text paints the background box", true, AsciiGlyphs(), "ab ab", 5, 12},
        {"text cut by the pixmap edges", false, AsciiGlyphs(), "abab", -2, 2},
        {"image text cut by the pixmap edges", true, AsciiGlyphs(), "abab", 50, 31},
        {"negative width: background box left of x", true, leftward, "nn", 40, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        synth::Font font(c.glyphs);
        cfbtest::TestPixmap pixmap(screen->screen, 64, 32);
        // Seeded inside the loop, so all cases draw over the same background and a failure can be
        // repeated alone.
        std::mt19937 rng(7);
        PixelModel model = PixelModel::Random(64, 32, rng);
        pixmap.Load(model);
        cfbtest::Gc gc(screen->screen);
        XID values[3] = {0x5A, 0xC3, 0};
        gc.Change(GCForeground | GCBackground, {values[0], values[1]});
        gc.gc->font = font.ptr();
        // The font is stored in the GC directly, so the GC's reference has to be counted by hand.
        font.ptr()->refcnt++;
        // Marks the GC as changed, so that Validate takes the directly stored font into account.
        gc.gc->serialNumber |= GC_CHANGE_SERIAL_BIT;
        gc.Validate(pixmap.drawable());
        std::string text = c.text;
        int width = 0;
        for (char ch : text) width += font.glyph(static_cast<unsigned char>(ch)).width;
        if (c.image) {
            // With a negative total the box lies left of the start: "nn" at 40 has width -12, so
            // the box covers columns 28 to 39. Its rows run from y - 10 up to, but not including,
            // y + 3.
            const int left = width < 0 ? c.x + width : c.x;
            ModelBox(model, left, c.y - 10, left + std::abs(width), c.y + 3, 0xC3);
            gc.gc->ops->ImageText8(pixmap.drawable(), gc.gc, c.x, c.y, static_cast<int>(text.size()), text.data());
        } else {
            EXPECT_EQ(
                gc.gc->ops->PolyText8(pixmap.drawable(), gc.gc, c.x, c.y, static_cast<int>(text.size()), text.data()),
                c.x + width);
        }
        // Painted after the box, since the glyphs lie on top of the background.
        ModelText(model, font, text, c.x, c.y, 0x5A);
        EXPECT_EQ(pixmap.Model().FirstDifference(model), "equal");
        // The GC keeps its own state after image text.
        EXPECT_EQ(gc.gc->alu, GXcopy);
        // The background box is drawn in another colour, so a foreground changed for the box and
        // not put back would be caught here.
        EXPECT_EQ(gc.gc->foreground, 0x5Au);
        EXPECT_EQ(gc.gc->fillStyle, static_cast<unsigned>(FillSolid));
        gc.gc->font = nullptr;
    }
}

// The glyph pixmap is sized by the font's bounds; a glyph whose ink is
// larger (a damaged font) is skipped but still moves the pen.
TEST_F(GlyphDrawing, GlyphLargerThanTheFontBoundsIsSkipped) {
    auto glyphs = AsciiGlyphs();
    // Advance 41 against 40 columns of ink: the pen must move by the advance, and the different
    // numbers tell the two apart.
    glyphs['w'] = {0, 40, 41,
                   4, 0,  {std::string(40, '#'), std::string(40, '#'), std::string(40, '#'), std::string(40, '#')}};
    synth::Font font(glyphs);
    // The font claims no glyph is wider than 3 pixels.
    font.ptr()->info.maxbounds.rightSideBearing = 3;
    cfbtest::TestPixmap pixmap(screen->screen, 64, 32);
    PixelModel model(64, 32, 0);
    pixmap.Load(model);
    cfbtest::Gc gc(screen->screen);
    gc.Change(GCForeground, {9});
    gc.gc->font = font.ptr();
    font.ptr()->refcnt++;
    gc.Validate(pixmap.drawable());
    std::string text = "wa";
    // The skipped 'w' still counts in full: 2 + 41 + 5 = 48.
    EXPECT_EQ(gc.gc->ops->PolyText8(pixmap.drawable(), gc.gc, 2, 10, 2, text.data()), 2 + 41 + 5);
    // Only 'a' is expected, at column 43. Any ink from 'w' would differ from the blank pixmap.
    ModelText(model, font, "a", 2 + 41, 10, 9);
    EXPECT_EQ(pixmap.Model().FirstDifference(model), "equal");
    gc.gc->font = nullptr;
}

// On a window the glyphs land at the window's position on the screen.
TEST_F(GlyphDrawing, WindowTextIsPlacedAtTheWindowOrigin) {
    synth::Font font(AsciiGlyphs());
    cfbtest::TestWindow window(screen->screen, 20, 8, 30, 20);
    PixelModel model(64, 32, 0);
    screen->Load(model);
    cfbtest::Gc gc(screen->screen);
    gc.Change(GCForeground | GCBackground, {3, 4});
    gc.gc->font = font.ptr();
    font.ptr()->refcnt++;
    gc.Validate(window.drawable());
    std::string text = "ab";
    gc.gc->ops->ImageText8(window.drawable(), gc.gc, 2, 10, 2, text.data());
    // The pen (2, 10) is (22, 18) on the screen. The advances 5 + 4 make the box 9 wide, 22 to 31,
    // and its rows run from 18 - 10 = 8 to 18 + 3 = 21.
    ModelBox(model, 22, 8, 31, 21, 4);
    ModelText(model, font, text, 2, 10, 3, 20, 8);
    EXPECT_EQ(screen->Model().FirstDifference(model), "equal");
    gc.gc->font = nullptr;
}

// ---- Text requests with the generated fonts ------------------------------------------

std::filesystem::path FontDir() {
    // Found from the running program's own path, so the test does not depend on the directory it
    // is started in.
    return std::filesystem::canonical("/proc/self/exe").parent_path().parent_path() / "qzfonts" / "all_pcf";
}

// PolyText8 and ImageText8 requests, from the dispatcher's handlers down
// through the font library and the generic text procedures onto an
// eight-bit pixmap, against a model drawn from the generated BDF file.
TEST(TextRequests, HelloShowsTheFontsGlyphs) {
    ostest::ResetOsState();
    // Held by pointer so that the screen can be destroyed at a chosen moment, ahead of the fonts,
    // at the end of the test.
    auto owner = std::make_unique<cfbtest::EightBitScreen>(64, 32);
    cfbtest::EightBitScreen& screen = *owner;
    ASSERT_NE(screen.screen, nullptr);
    textops::Install(screen.screen);
    // Freeing the client's resources must close the font opened under fid, so the delete function
    // for fonts is entered by hand.
    DeleteFuncs[ResourceTypeFont & TypeMask] = CloseFont;
    InitAtoms();
    InitFonts();
    std::snprintf(defaultFontPath, sizeof defaultFontPath, "%s", FontDir().c_str());
    ASSERT_EQ(SetDefaultFontPath(defaultFontPath), Success);
    {
        ostest::TestClient conn(1);
        ASSERT_TRUE(conn.ok());
        ClientPtr client = conn.client();
        client->clientAsMask = CLIENT_BITS(1);
        ASSERT_TRUE(InitClientResources(client));
        // The ids carry client 1's bits, so the resources belong to this client and
        // FreeClientResources finds them.
        const XID fid = CLIENT_BITS(1) | 1, pid = CLIENT_BITS(1) | 2, gid = CLIENT_BITS(1) | 3;
        const std::string name = "fixed";
        ASSERT_EQ(OpenFont(client, fid, 0, static_cast<unsigned>(name.size()), name.c_str()), Success);
        PixmapPtr pixmap = screen.screen->CreatePixmap(screen.screen, 64, 32, 8);
        ASSERT_NE(pixmap, nullptr);
        // A known fill shows which pixels the requests left alone. The row padding is filled as
        // well.
        std::memset(pixmap->data, 0x21, static_cast<size_t>(pixmap->rowBytes) * 32);
        ASSERT_TRUE(AddResource(pid, ResourceTypePixmap, pixmap));
        // The values stand in ascending order of the mask's bits: foreground, background, font.
        // The font goes in as its resource id, not as a pointer.
        XID values[3] = {0x5A, 0xC3, fid};
        int status = BadImplementation;
        GCPtr gc = CreateGC(&pixmap->header, GCForeground | GCBackground | GCFont, values, &status);
        ASSERT_EQ(status, Success);
        ASSERT_TRUE(AddResource(gid, ResourceTypeGC, gc));

        // Builds one request and runs it through its handler. Both text requests share the 16-byte
        // header, so one struct serves for both; data is the second byte, which ImageText8 uses
        // for its character count.
        auto run = [&](int (*handler)(ClientPtr), int opcode, int data, INT16 x, INT16 y, const std::string& tail) {
            // Rounds up to whole four-byte units and leaves zeros as padding: 16 + 5 bytes become
            // (21 + 3) / 4 = 6 words.
            std::vector<uint32_t> words((16 + tail.size() + 3) / 4, 0);
            auto* req = reinterpret_cast<xPolyTextReq*>(words.data());
            req->reqType = static_cast<CARD8>(opcode);
            req->pad = static_cast<CARD8>(data);
            // The protocol counts a request's length in four-byte units, header and padding
            // included.
            req->length = static_cast<CARD16>(words.size());
            req->drawable = pid;
            req->gc = gid;
            req->x = x;
            req->y = y;
            std::memcpy(reinterpret_cast<char*>(words.data()) + 16, tail.data(), tail.size());
            client->sequence++;
            return requestdriver::RunRequest(client, handler, words);
        };
        const std::string hello = "Hello";
        // PolyText8 carries its text as items: a length byte, a signed shift of the pen, then the
        // characters. Here that is 5, 0 and "Hello".
        ASSERT_EQ(run(ProcPolyText, X_PolyText8, 0, 3, 12, std::string("\x05\x00", 2) + hello), Success);
        ASSERT_EQ(run(ProcImageText8, X_ImageText8, 5, 3, 28, hello), Success);

        const auto glyphs = bdffile::ReadGlyphs(bdffile::BdfDir() / "qzfix6x13.bdf");
        PixelModel model(64, 32, 0x21);
        auto paint = [&](int x, int y) {
            for (char ch : hello) {
                const bdffile::Glyph& g = glyphs.at(ch);
                for (int r = 0; r < g.h; r++)
                    for (int c = 0; c < g.w; c++) {
                        // In BDF yoff counts upwards from the baseline to the glyph's bottom edge.
                        // With h = 9, yoff = -2 and y = 12 the rows run from 12 - 7 = 5 to 13, two
                        // of them below the baseline.
                        const int px = x + g.xoff + c, py = y - (g.h + g.yoff) + r;
                        if (g.rows[static_cast<size_t>(r)][static_cast<size_t>(c)] && model.Inside(px, py))
                            model.Set(px, py, 0x5A);
                    }
                x += g.advance;
            }
            return x;
        };
        paint(3, 12);
        int end = 3;
        // The box needs the full width before the second line is painted, because the glyphs must
        // come after it.
        for (char ch : hello) end += glyphs.at(ch).advance;
        ModelBox(model, 3, 28 - gc->font->info.fontAscent, end, 28 + gc->font->info.fontDescent, 0xC3);
        paint(3, 28);
        const PixelModel got = PixelModel::FromBytes(static_cast<const unsigned char*>(pixmap->data),
                                                     static_cast<size_t>(pixmap->rowBytes), 64, 32);
        EXPECT_EQ(got.FirstDifference(model), "equal");
        // Gives back the GC, the pixmap and the font while the client and the screen they depend
        // on are still there.
        FreeClientResources(client);
    }
    owner.reset();
    FreeFonts();
    ostest::ResetOsState();
}

// ---- Points -----------------------------------------------------------------------------

TEST(MiPolyPoint, PointsBecomeOnePixelSpans) {
    struct Case {
        const char* name;
        int mode;
        int originX, originY;
        std::vector<PointRecord> points;
        std::vector<rec::Span> spans;  // as FillSpans gets them
    };
    // The running sum is kept wider than 16 bits even when a point is dropped: 32000 + 767 = 32767
    // is drawn, adding 1 gives 32768 and is not, and the next -2 counts from there to 32766. The
    // drawable's origin is added before the range check: 100 + 32700 is dropped, 100 + 3 stays.
    const std::vector<Case> cases = {
        {"origin mode", CoordModeOrigin, 0, 0, {{10, 10}, {1, 2}}, {{10, 10, 1}, {1, 2, 1}}},
        {"previous mode", CoordModePrevious, 0, 0, {{10, 10}, {1, 2}}, {{10, 10, 1}, {11, 12, 1}}},
        {"window origin added", CoordModePrevious, 5, 7, {{10, 10}, {1, 2}}, {{15, 17, 1}, {16, 19, 1}}},
        {"sums beyond 16 bits are dropped, not wrapped",
         CoordModePrevious,
         0,
         0,
         {{32000, 5}, {767, 0}, {1, 0}, {-2, 1}},
         {{32000, 5, 1}, {32767, 5, 1}, {32766, 6, 1}}},
        {"origin beyond 16 bits", CoordModeOrigin, 100, 0, {{32700, 1}, {3, 1}}, {{103, 1, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rec::Recorder recorder(40, 40, c.originX, c.originY);
        std::vector<PointRecord> points = c.points;
        miPolyPoint(recorder.drawable(), recorder.gc(), c.mode, static_cast<int>(points.size()), points.data());
        // All points of a request are expected in a single FillSpans call.
        ASSERT_EQ(recorder.fillSpans.size(), 1u);
        EXPECT_EQ(recorder.fillSpans[0].spans, c.spans);
        EXPECT_EQ(recorder.staleDraws, 0);
    }
}

// Points are solid whatever the fill; the fill style comes back afterwards.
TEST(MiPolyPoint, DrawsSolidAndRestoresTheFillStyle) {
    rec::Recorder recorder(20, 20);
    recorder.gc()->fillStyle = FillTiled;
    // 99 is no fill style, so the check fails if FillSpans is never called.
    unsigned styleSeen = 99;
    static unsigned* seen;
    // Set apart from its declaration: a static's initializer runs only once, so a repeated test
    // would keep the address of a dead variable.
    seen = &styleSeen;
    GCOps ops = *recorder.gc()->ops;
    static decltype(GCOps::FillSpans) inner;
    inner = ops.FillSpans;
    // FillSpans is a plain function pointer, so the lambda cannot capture anything and reaches its
    // state through the two statics. It passes the call on, so the recorder still sees the pixel.
    ops.FillSpans = [](DrawablePtr d, GCPtr gc, int n, DDXPointPtr p, int* w, int sorted) {
        *seen = gc->fillStyle;
        inner(d, gc, n, p, w, sorted);
    };
    recorder.gc()->ops = &ops;
    PointRecord point{3, 4};
    miPolyPoint(recorder.drawable(), recorder.gc(), CoordModeOrigin, 1, &point);
    EXPECT_EQ(styleSeen, static_cast<unsigned>(FillSolid));
    EXPECT_EQ(recorder.gc()->fillStyle, static_cast<unsigned>(FillTiled));
    EXPECT_EQ(recorder.Lit(), (rec::PixelSet{{3, 4}}));
}

// ---- Pushed pixels ------------------------------------------------------------------------

// A depth-1 pixmap by hand, read through the monochrome GetSpans.
class Bitmap {
public:
    // Rows are padded to whole 32-bit words: a width of 40 takes two words, or 8 bytes, per row.
    // The pixmap points into this object's own words and screen record, so an instance must not be
    // copied or moved.
    Bitmap(int width, int height) : words_(static_cast<size_t>((width + 31) / 32) * height, 0) {
        screen_.GetSpans = mfbGetSpans;
        pixmap_.header.kind = DRAWABLE_PIXMAP;
        pixmap_.header.depth = 1;
        pixmap_.header.bitsPerPixel = 1;
        pixmap_.header.width = static_cast<CARD16>(width);
        pixmap_.header.height = static_cast<CARD16>(height);
        pixmap_.header.screen = &screen_;
        pixmap_.refCount = 1;
        pixmap_.rowBytes = (width + 31) / 32 * 4;
        pixmap_.data = words_.data();
    }
    // The leftmost pixel is the lowest bit of its word. In a 40-wide bitmap (33, 1) is bit 1 of
    // word 1 * 2 + 1 = 3. Coordinates are not checked, so the caller keeps them inside.
    void Set(int x, int y) { words_[static_cast<size_t>(y) * (pixmap_.rowBytes / 4) + x / 32] |= 1u << (x % 32); }
    PixmapPtr ptr() { return &pixmap_; }

private:
    std::vector<std::uint32_t> words_;
    ScreenRecord screen_{};
    PixmapRecord pixmap_{};
};

TEST(MiPushPixels, RunsOfSetBitsBecomeSpans) {
    struct Case {
        const char* name;
        int width, height;
        std::vector<std::pair<int, int>> bits;
        int areaWidth;
        std::vector<rec::Span> spans;
    };
    // Spans are the bits moved by the (3, 5) the area is pushed to. In the narrower area bits 30
    // to 33 are cut at 32, leaving 30 and 31: a span at 33 of length 2. Bits 31 and 32 of row 1
    // lie in different words but must come out as one span at (34, 6).
    const std::vector<Case> cases = {
        {"run ending on the area's last pixel closes at its right edge",
         40,
         2,
         {{36, 0}, {37, 0}, {38, 0}, {39, 0}},
         40,
         {{36 + 3, 0 + 5, 4}}},
        {"area narrower than the bitmap cuts the run", 40, 1, {{30, 0}, {31, 0}, {32, 0}, {33, 0}}, 32, {{33, 5, 2}}},
        {"runs across a unit boundary and rows",
         64,
         2,
         {{0, 0}, {31, 1}, {32, 1}, {63, 1}},
         64,
         {{3, 5, 1}, {34, 6, 2}, {66, 6, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bitmap bitmap(c.width, c.height);
        for (auto [x, y] : c.bits) bitmap.Set(x, y);
        rec::Recorder recorder(80, 20);
        miPushPixels(recorder.gc(), bitmap.ptr(), recorder.drawable(), c.areaWidth, c.height, 3, 5);
        // The spans of all calls are joined, so this test does not care how they were batched.
        EXPECT_EQ(rec::AllSpans(recorder.fillSpans), c.spans);
        // Runs are found row by row from the top and left to right, which lets each call be marked
        // as sorted.
        for (const auto& call : recorder.fillSpans) EXPECT_TRUE(call.sorted);
    }
}

TEST(MiPushPixels, RunsGoOutInBatchesOf128) {
    Bitmap bitmap(64, 5);
    // 32 runs per row (every other pixel), 160 runs in all.
    for (int y = 0; y < 5; y++)
        for (int x = 0; x < 64; x += 2) bitmap.Set(x, y);
    rec::Recorder recorder(80, 20);
    miPushPixels(recorder.gc(), bitmap.ptr(), recorder.drawable(), 64, 5, 0, 0);
    // 160 runs make one full batch of 128, the first four rows, and a rest of 32.
    ASSERT_EQ(recorder.fillSpans.size(), 2u);
    EXPECT_EQ(recorder.fillSpans[0].spans.size(), 128u);
    EXPECT_EQ(recorder.fillSpans[1].spans.size(), 32u);
    // Each run is a single pixel, so 160 lit pixels show that no run was lost between the batches.
    EXPECT_EQ(recorder.Lit().size(), 160u);
}

}  // namespace
