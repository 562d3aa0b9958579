// Eight-bit glyph text and pushed pixels with synthetic fonts: the
// transparent, image and terminal-font procedures against a pixel model
// under one-box, several-box and gapped clips, text near the end of the
// 16-bit plane, and pushes at every word offset.
#include <gtest/gtest.h>

#include "cfb_fixture.h"

#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "font_records.h"
#include "cfb/glyph_text.h"
#include "cfb/image_text.h"
#include "cfb/push_pixels.h"
#include "cfb/pixel_masks.h"
#include "cfb/terminal_text.h"
#include "cfb/terminal_text_any_width.h"
#include "dix/graphics_contexts.h"
#include "mi/glyph_blit.h"
#include "mfb/push_pixels.h"
#include "synthetic_font.h"

namespace {

using namespace cfbtest;
using pixelmodel::Rop;

synth::Glyph RandomGlyph(std::mt19937& rng, int lsb, int rsb, int width, int ascent, int descent) {
    synth::Glyph g{lsb, rsb, width, ascent, descent, {}};
    for (int r = 0; r < ascent + descent; ++r) {
        std::string row;
        for (int c = 0; c < rsb - lsb; ++c) row += (rng() % 3 == 0) ? '#' : '.';
        g.rows.push_back(row);
    }
    return g;
}

bool InClip(const std::vector<xRectangle>& clip, int px, int py) {
    for (const xRectangle& b : clip)
        if (px >= b.x && px < b.x + b.width && py >= b.y && py < b.y + b.height) return true;
    return false;
}

// Each glyph's one bits take alu with the foreground, glyph after glyph.
void ModelGlyphs(PixelModel& m, const std::vector<xRectangle>& clip, synth::Font& font,
                 const std::vector<unsigned>& codes, int x, int y, int alu, int fg, int pm) {
    int origin = x;
    for (unsigned code : codes) {
        const synth::Glyph& g = font.glyph(code);
        for (int r = 0; r < g.ascent + g.descent; ++r)
            for (int c = 0; c < g.rsb - g.lsb; ++c) {
                if (g.rows[r][c] != '#') continue;
                const int px = origin + g.lsb + c, py = y - g.ascent + r;
                if (!InClip(clip, px, py) || !m.Inside(px, py)) continue;
                m.Set(px, py, Rop(alu, static_cast<std::uint8_t>(fg), m.Get(px, py), static_cast<std::uint8_t>(pm)));
            }
        origin += g.width;
    }
}

void ModelBox(PixelModel& m, const std::vector<xRectangle>& clip, int x1, int y1, int x2, int y2, int value) {
    for (int py = y1; py < y2; ++py)
        for (int px = x1; px < x2; ++px)
            if (InClip(clip, px, py) && m.Inside(px, py)) m.Set(px, py, static_cast<std::uint8_t>(value));
}

std::vector<CharInfoPtr> Records(synth::Font& font, const std::vector<unsigned>& codes) {
    std::vector<CharInfoPtr> out;
    for (unsigned code : codes) {
        unsigned char c = static_cast<unsigned char>(code);
        unsigned long found = 0;
        CharInfoPtr rec = nullptr;
        font.ptr()->get_glyphs(font.ptr(), 1, &c, Linear8Bit, &found, &rec);
        out.push_back(rec);
    }
    return out;
}

void SetFont(Gc& g, FontPtr font) {
    XID value = reinterpret_cast<XID>(font);
    ASSERT_EQ(DoChangeGC(g.gc, GCFont, &value, 1), Success);
}

struct Family {
    const char* name;
    int alu, planeMask;
    bool image;
    decltype(GCOps::PolyGlyphBlt) expected;  // the slot validation must choose
};

// Every proportional text at every kind of clip equals the model; the slot
// is the eight-bit procedure, so the fast and clipped forms are what runs.
TEST(CfbText, ProportionalTextMatchesTheModel) {
    EightBitScreen s(64, 32);
    std::mt19937 rng(7114);
    constexpr int W = 75, H = 30;
    TestPixmap target(s.screen, W, H);
    std::map<unsigned, synth::Glyph> glyphs;
    for (unsigned code = 'a'; code < 'a' + 12; ++code) {
        const int lsb = static_cast<int>(rng() % 7) - 3;
        const int rsb = lsb + static_cast<int>(rng() % (code == 'a' ? 1 : 20));  // 'a' has no ink
        glyphs[code] = RandomGlyph(rng, lsb, rsb, static_cast<int>(rng() % 12), static_cast<int>(rng() % 9),
                                   static_cast<int>(rng() % 4));
    }
    glyphs['z'] = RandomGlyph(rng, -3, 29, 33, 6, 2);  // a full word of ink
    synth::Font font(glyphs, 9, 3);
    font.ptr()->refcnt = 1 << 20;
    const Family families[] = {
        {"copy", GXcopy, 0xFF, false, cfbPolyGlyphBlt8},
        {"xor", GXxor, 0xFF, false, cfbPolyGlyphRop8},
        {"or under a plane mask", GXor, 0x3C, false, cfbPolyGlyphRop8},
        {"and", GXand, 0xFF, false, cfbPolyGlyphRop8},
        {"image", GXcopy, 0xFF, true, cfbImageGlyphBlt8},
    };
    for (int round = 0; round < 400; ++round) {
        const Family& f = families[round % std::size(families)];
        SCOPED_TRACE(std::string(f.name) + " round " + std::to_string(round));
        std::vector<unsigned> codes;
        const int n = 1 + static_cast<int>(rng() % 9);
        for (int i = 0; i < n; ++i) codes.push_back(rng() % 5 == 0 ? 'z' : 'a' + rng() % 12);
        const int x = static_cast<int>(rng() % (W + 20)) - 20, y = static_cast<int>(rng() % (H + 10)) - 2;
        std::vector<xRectangle> clip;
        switch (round % 4) {
        case 0: clip = {{0, 0, W, H}}; break;
        case 1: clip = {{static_cast<INT16>(rng() % 20), static_cast<INT16>(rng() % 10), 40, 15}}; break;
        case 2: {  // a gap column through the text
            const int gap = 1 + static_cast<int>(rng() % (W - 2));
            clip = {{0, 0, static_cast<CARD16>(gap), H}, {static_cast<INT16>(gap + 1), 0, W, H}};
            break;
        }
        default:
            for (int i = 0, k = 1 + static_cast<int>(rng() % 3); i < k; ++i)
                clip.push_back({static_cast<INT16>(rng() % W), static_cast<INT16>(rng() % H),
                                static_cast<CARD16>(1 + rng() % W), static_cast<CARD16>(1 + rng() % H)});
        }
        const PixelModel before = PixelModel::Random(W, H, rng);
        const int fg = static_cast<int>(rng() & 0xFF), bg = static_cast<int>(rng() & 0xFF);

        Gc g(s.screen);
        SetFont(g, font.ptr());
        g.Change(GCFunction | GCPlaneMask | GCForeground | GCBackground,
                 {static_cast<XID>(f.alu), static_cast<XID>(f.planeMask), static_cast<XID>(fg), static_cast<XID>(bg)});
        g.SetClipRects(clip);
        g.Validate(target.drawable());
        std::vector<CharInfoPtr> recs = Records(font, codes);

        PixelModel want = before;
        if (f.image) {
            int width = 0;
            for (unsigned code : codes) width += font.glyph(code).width;
            ModelBox(want, clip, x, y - 9, x + width, y + 3, bg);
            ModelGlyphs(want, clip, font, codes, x, y, GXcopy, fg, 0xFF);
            ASSERT_EQ(g.gc->ops->ImageGlyphBlt, f.expected);
        } else {
            ModelGlyphs(want, clip, font, codes, x, y, f.alu, fg, f.planeMask);
            ASSERT_EQ(g.gc->ops->PolyGlyphBlt, f.expected);
        }
        target.Load(before);
        if (f.image)
            g.gc->ops->ImageGlyphBlt(target.drawable(), g.gc, x, y, static_cast<unsigned>(recs.size()), recs.data(),
                                     nullptr);
        else
            g.gc->ops->PolyGlyphBlt(target.drawable(), g.gc, x, y, static_cast<unsigned>(recs.size()), recs.data(),
                                    nullptr);
        const PixelModel got = target.Model();
        ASSERT_EQ(got, want) << got.FirstDifference(want);
        // The GC is left as it was found.
        EXPECT_EQ(g.gc->foreground, static_cast<CARD32>(fg));
        if (f.alu == GXcopy) {
            EXPECT_EQ(g.priv()->xorWord, cfbFillWord(static_cast<CARD32>(fg)));
        }
        g.gc->font = nullptr;
        font.ptr()->refcnt--;
    }
}

// Terminal cells of 4, 5, 8, 9 and 32 pixels, 1 to 9 glyphs at every word
// offset of start and end: the cell box takes foreground and background
// by the bits, the pixels left of it and from its end on keep theirs, and
// the copy function and solid fill are used whatever the GC says.
TEST(CfbText, TerminalCellsMatchTheImageModel) {
    EightBitScreen s(64, 32);
    std::mt19937 rng(7115);
    constexpr int W = 340, H = 14;
    TestPixmap target(s.screen, W, H);
    for (int cell : {4, 5, 8, 9, 32}) {
        std::map<unsigned, synth::Glyph> glyphs;
        for (unsigned code = 'a'; code < 'a' + 6; ++code) glyphs[code] = RandomGlyph(rng, 0, cell, cell, 7, 2);
        synth::Font font(glyphs, 7, 2);
        font.ptr()->info.terminalFont = 1;
        font.ptr()->refcnt = 1 << 20;
        for (int count = 1; count <= 9; ++count)
            for (int x = 4; x < 8; ++x)
                for (int variant = 0; variant < 3; ++variant) {
                    SCOPED_TRACE("cell " + std::to_string(cell) + " count " + std::to_string(count) + " x " +
                                 std::to_string(x) + " variant " + std::to_string(variant));
                    std::vector<unsigned> codes;
                    for (int i = 0; i < count; ++i) codes.push_back('a' + rng() % 6);
                    std::vector<xRectangle> clip = {{0, 0, W, H}};
                    if (variant == 2)
                        clip = {{0, 0, static_cast<CARD16>(x + cell + 1), H},
                                {static_cast<INT16>(x + cell + 2), 0, W, H}};
                    const PixelModel before = PixelModel::Random(W, H, rng);
                    const int fg = static_cast<int>(rng() & 0xFF), bg = static_cast<int>(rng() & 0xFF);
                    Gc g(s.screen);
                    SetFont(g, font.ptr());
                    // variant 1: a function and fill style image text must ignore.
                    const int alu = variant == 1 ? GXxor : GXcopy;
                    g.Change(GCFunction | GCForeground | GCBackground,
                             {static_cast<XID>(alu), static_cast<XID>(fg), static_cast<XID>(bg)});
                    g.SetClipRects(clip);
                    g.Validate(target.drawable());
                    ASSERT_EQ(g.gc->ops->ImageGlyphBlt, cfbTEGlyphBlt8);
                    std::vector<CharInfoPtr> recs = Records(font, codes);
                    const int y = 9;
                    PixelModel want = before;
                    ModelBox(want, clip, x, y - 7, x + count * cell, y + 2, bg);
                    ModelGlyphs(want, clip, font, codes, x, y, GXcopy, fg, 0xFF);
                    target.Load(before);
                    g.gc->ops->ImageGlyphBlt(target.drawable(), g.gc, x, y, static_cast<unsigned>(count), recs.data(),
                                             nullptr);
                    const PixelModel got = target.Model();
                    ASSERT_EQ(got, want) << got.FirstDifference(want);
                    g.gc->font = nullptr;
                    font.ptr()->refcnt--;
                }
    }
}

// The general terminal-font image text: cells of 1 to 32 pixels, the
// cells starting at every word offset, plane masks that keep some planes,
// a left bearing that moves the cells, a function the image text ignores,
// and a clip that cuts the text (the generic image text) or misses it.
// Every pixel of the text box takes the foreground where its glyph bit is
// 1 and the background where it is 0 under the plane mask; every other
// pixel keeps its value.
TEST(CfbText, GeneralTerminalTextMatchesTheImageModel) {
    EightBitScreen s(64, 32);
    std::mt19937 rng(7118);
    constexpr int W = 360, H = 14;
    TestPixmap target(s.screen, W, H);
    for (int cell : {1, 2, 3, 4, 5, 8, 9, 31, 32}) {
        std::map<unsigned, synth::Glyph> glyphs;
        for (unsigned code = 'a'; code < 'a' + 6; ++code) glyphs[code] = RandomGlyph(rng, 0, cell, cell, 7, 2);
        synth::Font font(glyphs, 7, 2);
        font.ptr()->info.terminalFont = 1;
        font.ptr()->refcnt = 1 << 20;
        for (int count : {1, 2, 3, 5, 9})
            for (int x = 4; x < 8; ++x)
                for (int variant = 0; variant < 4; ++variant) {
                    SCOPED_TRACE("cell " + std::to_string(cell) + " count " + std::to_string(count) + " x " +
                                 std::to_string(x) + " variant " + std::to_string(variant));
                    std::vector<unsigned> codes;
                    for (int i = 0; i < count; ++i) codes.push_back('a' + rng() % 6);
                    const int left = x, right = left + count * cell;
                    std::vector<xRectangle> clip = {{0, 0, W, H}};
                    if (variant == 2)  // cuts the first cell's last column off
                        clip = {{0, 0, static_cast<CARD16>(left + cell - 1), H},
                                {static_cast<INT16>(left + cell), 0, W, H}};
                    if (variant == 3) clip = {{static_cast<INT16>(right), 0, W, H}};  // misses the text
                    const PixelModel before = PixelModel::Random(W, H, rng);
                    const int fg = static_cast<int>(rng() & 0xFF), bg = static_cast<int>(rng() & 0xFF);
                    const int pm = variant == 1 ? 0xFF : static_cast<int>(rng() & 0xFF);
                    Gc g(s.screen);
                    SetFont(g, font.ptr());
                    g.Change(GCFunction | GCPlaneMask | GCForeground | GCBackground,
                             {static_cast<XID>(variant == 1 ? GXxor : GXcopy), static_cast<XID>(pm),
                              static_cast<XID>(fg), static_cast<XID>(bg)});
                    g.SetClipRects(clip);
                    g.Validate(target.drawable());
                    std::vector<CharInfoPtr> recs = Records(font, codes);
                    const int y = 9;
                    PixelModel want = before;
                    for (int i = 0; i < count; ++i) {
                        const synth::Glyph& glyph = font.glyph(codes[i]);
                        for (int r = 0; r < 9; ++r)
                            for (int c = 0; c < cell; ++c) {
                                const int px = left + i * cell + c, py = y - 7 + r;
                                if (!InClip(clip, px, py)) continue;
                                const int v = glyph.rows[r][c] == '#' ? fg : bg;
                                want.Set(px, py, static_cast<std::uint8_t>((want.Get(px, py) & ~pm) | (v & pm)));
                            }
                    }
                    target.Load(before);
                    cfbTEGlyphBlt(target.drawable(), g.gc, x, y, static_cast<unsigned>(count), recs.data(), nullptr);
                    const PixelModel got = target.Model();
                    ASSERT_EQ(got, want) << got.FirstDifference(want);
                    g.gc->font = nullptr;
                    font.ptr()->refcnt--;
                }
    }
}

// Text whose box passes the end of the 16-bit plane: a 16-bit box would
// wrap and call it inside; nothing may be drawn past the clip.
TEST(CfbText, TextAtTheEndOfThePlaneStaysInsideTheClip) {
    EightBitScreen s(64, 8);
    std::mt19937 rng(7116);
    std::map<unsigned, synth::Glyph> glyphs;
    for (unsigned code = 'a'; code < 'a' + 4; ++code) glyphs[code] = RandomGlyph(rng, 0, 8, 8, 5, 2);
    synth::Font font(glyphs, 5, 2);
    font.ptr()->info.terminalFont = 1;
    font.ptr()->refcnt = 1 << 20;
    TestPixmap wide(s.screen, 32767, 8);
    struct Case {
        const char* name;
        int x, y;
        bool image;
    };
    const Case cases[] = {
        {"poly at 32700", 32700, 6, false},          {"poly at 32767", 32767, 6, false},
        {"image at 32700", 32700, 6, true},          {"image at 32767", 32767, 6, true},
        {"poly on the last rows", 32740, 10, false}, {"image on the last rows", 32740, 10, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Gc g(s.screen);
        SetFont(g, font.ptr());
        g.Change(GCForeground | GCBackground, {7, 9});
        g.Validate(wide.drawable());
        std::memset(wide.bytes(), 1, static_cast<std::size_t>(wide.pixmap->rowBytes) * 8);
        const std::vector<unsigned> codes(13, 'a');
        std::vector<CharInfoPtr> recs = Records(font, codes);
        if (c.image)
            g.gc->ops->ImageGlyphBlt(wide.drawable(), g.gc, c.x, c.y, 13, recs.data(), nullptr);
        else
            g.gc->ops->PolyGlyphBlt(wide.drawable(), g.gc, c.x, c.y, 13, recs.data(), nullptr);
        // Only the columns from x on may change.
        const PixelModel got = wide.Model();
        for (int py = 0; py < 8; ++py)
            for (int px = 0; px < std::min(c.x, 32767); ++px) ASSERT_EQ(got.Get(px, py), 1) << px << "," << py;
        g.gc->font = nullptr;
        font.ptr()->refcnt--;
    }
}

// Pushes at every word offset and the widths around whole words and whole
// bitmap words: exactly the pixels whose bit is 1 take the foreground.
TEST(CfbPush, PushedPixelsMatchTheBits) {
    EightBitScreen s(64, 8);
    std::mt19937 rng(7117);
    constexpr int W = 90, H = 6;
    TestPixmap target(s.screen, W, H);
    for (int dx : {1, 3, 4, 29, 32, 33, 64, 65})
        for (int x = 0; x < 4; ++x)
            for (bool crossing : {false, true}) {
                SCOPED_TRACE("dx " + std::to_string(dx) + " x " + std::to_string(x) + (crossing ? " crossing" : ""));
                // The bitmap is exactly dx wide unless it must show that its
                // columns from dx on are never drawn.
                const int bw = crossing ? dx : dx + 7;
                TestPixmap bits(s.screen, bw, 4, 1);
                BitModel b(bw, 4);
                for (auto& v : b.px) v = rng() & 1;
                bits.LoadBits(b);
                const PixelModel before = PixelModel::Random(W, H, rng);
                Gc g(s.screen);
                g.Change(GCForeground, {0xA5});
                if (crossing) g.SetClipRects({{0, 0, static_cast<CARD16>(x + dx / 2 + 1), H}});
                g.Validate(target.drawable());
                ASSERT_EQ(g.gc->ops->PushPixels, cfbPushPixels8);
                PixelModel want = before;
                const int limit = crossing ? x + dx / 2 + 1 : W;
                for (int r = 0; r < 4; ++r)
                    for (int c = 0; c < dx; ++c)
                        if (b.Get(c, r) && x + c < limit) want.Set(x + c, r + 1, 0xA5);
                target.Load(before);
                g.gc->ops->PushPixels(g.gc, bits.pixmap, target.drawable(), dx, 4, x, 1);
                const PixelModel got = target.Model();
                ASSERT_EQ(got, want) << got.FirstDifference(want);
            }
}

// Pushes with other functions or fills go through the one-bit pusher's
// spans: the pixels whose bit is 1 take the function with the foreground
// under the plane mask, the others keep their values.
TEST(CfbPush, OtherFunctionsPushThroughTheSpans) {
    EightBitScreen s(64, 8);
    std::mt19937 rng(7119);
    constexpr int W = 90, H = 6;
    TestPixmap target(s.screen, W, H);
    struct Case {
        const char* name;
        int alu, pm;
        bool clipped;
    };
    const Case cases[] = {
        {"xor", GXxor, 0xFF, false},
        {"or under a plane mask", GXor, 0x3C, false},
        {"copy under a plane mask", GXcopy, 0xF0, false},
        {"and, clipped", GXand, 0xFF, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        constexpr int dx = 45, x = 3;
        TestPixmap bits(s.screen, dx, 4, 1);
        BitModel b(dx, 4);
        for (auto& v : b.px) v = rng() & 1;
        bits.LoadBits(b);
        const PixelModel before = PixelModel::Random(W, H, rng);
        const int fg = static_cast<int>(rng() & 0xFF);
        Gc g(s.screen);
        g.Change(GCFunction | GCPlaneMask | GCForeground,
                 {static_cast<XID>(c.alu), static_cast<XID>(c.pm), static_cast<XID>(fg)});
        const int limit = c.clipped ? 30 : W;
        if (c.clipped) g.SetClipRects({{0, 0, static_cast<CARD16>(limit), H}});
        g.Validate(target.drawable());
        ASSERT_EQ(g.gc->ops->PushPixels, mfbPushPixels);
        PixelModel want = before;
        for (int r = 0; r < 4; ++r)
            for (int col = 0; col < dx; ++col)
                if (b.Get(col, r) && x + col < limit)
                    want.Set(x + col, r + 1,
                             Rop(c.alu, static_cast<std::uint8_t>(fg), want.Get(x + col, r + 1),
                                 static_cast<std::uint8_t>(c.pm)));
        target.Load(before);
        g.gc->ops->PushPixels(g.gc, bits.pixmap, target.drawable(), dx, 4, x, 1);
        const PixelModel got = target.Model();
        ASSERT_EQ(got, want) << got.FirstDifference(want);
    }
}

}  // namespace
