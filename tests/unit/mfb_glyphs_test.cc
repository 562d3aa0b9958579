// Glyphs of depth-1 GCs with synthetic fonts: the poly family against the
// generic glyph code and a bit model, the image and terminal families
// against the model (background box, then the glyph ones), under clips of
// several boxes, with the invert family changing each pixel once.
#include <gtest/gtest.h>

#include "cfb_fixture.h"

#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "font_records.h"
#include "dix/graphics_contexts.h"
#include "mfb/graphics_contexts.h"
#include "mfb/glyphs.h"
#include "mi/glyph_blit.h"
#include "synthetic_font.h"

namespace {

using namespace cfbtest;

// The ink has rsb - lsb columns and ascent + descent rows, with about one pixel in three set; rsb
// equal to lsb gives empty row strings. The width is only the advance to the next glyph, so ink
// may reach past it.
synth::Glyph RandomGlyph(std::mt19937& rng, int lsb, int rsb, int width, int ascent, int descent) {
    synth::Glyph g{lsb, rsb, width, ascent, descent, {}};
    for (int r = 0; r < ascent + descent; ++r) {
        std::string row;
        for (int c = 0; c < rsb - lsb; ++c) row += (rng() % 3 == 0) ? '#' : '.';
        g.rows.push_back(row);
    }
    return g;
}

struct Text {
    std::vector<CharInfoPtr> glyphs;
};

// The model of a glyph run: every glyph's one bits at its place, each
// glyph applied on its own (overlaps apply twice).
void ModelGlyphs(BitModel& m, const std::vector<xRectangle>& clip, synth::Font& font,
                 const std::vector<unsigned>& codes, int x, int y, int rop) {
    int origin = x;
    for (unsigned code : codes) {
        const synth::Glyph& g = font.glyph(code);
        for (int r = 0; r < g.ascent + g.descent; ++r)
            for (int c = 0; c < g.rsb - g.lsb; ++c) {
                if (g.rows[r][c] != '#') continue;
                // y is the baseline and row 0 lies ascent rows above it: y 9 with ascent 7 puts
                // the top row at 2. A negative lsb puts ink left of the origin.
                const int px = origin + g.lsb + c, py = y - g.ascent + r;
                // Clip rectangles may overlap. Gathering them into one flag applies the ink pixel
                // once, which matters when it inverts.
                bool inside = false;
                for (const xRectangle& b : clip)
                    inside = inside || (px >= b.x && px < b.x + b.width && py >= b.y && py < b.y + b.height);
                if (!inside || !m.Inside(px, py)) continue;
                const bool v = m.Get(px, py);
                // 15 sets, 0 clears and any other value inverts; the callers pass 10 for that.
                m.Set(px, py, rop == 15 ? true : rop == 0 ? false : !v);
            }
        origin += g.width;
    }
}

// The box excludes x2 and y2, and may lie partly or wholly off the bitmap, where its pixels are
// dropped.
void ModelBackground(BitModel& m, const std::vector<xRectangle>& clip, int x1, int y1, int x2, int y2, bool bit) {
    for (int py = y1; py < y2; ++py)
        for (int px = x1; px < x2; ++px) {
            bool inside = false;
            for (const xRectangle& b : clip)
                inside = inside || (px >= b.x && px < b.x + b.width && py >= b.y && py < b.y + b.height);
            if (inside && m.Inside(px, py)) m.Set(px, py, bit);
        }
}

std::vector<CharInfoPtr> Records(synth::Font& font, const std::vector<unsigned>& codes) {
    std::vector<CharInfoPtr> out;
    // One lookup per code keeps the records in step with the codes; an entry stays null if the
    // lookup stores nothing.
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
    // The font pointer travels in an XID, which must be wide enough to hold it.
    XID value = reinterpret_cast<XID>(font);
    ASSERT_EQ(DoChangeGC(g.gc, GCFont, &value, 1), Success);
}

TEST(MfbGlyphs, RandomTextMatchesTheModelAndTheGenericGlyphs) {
    EightBitScreen s(64, 32);
    std::mt19937 rng(6121);
    constexpr int W = 70, H = 30;
    TestPixmap target(s.screen, W, H, 1);
    std::map<unsigned, synth::Glyph> glyphs;
    for (unsigned code = 'a'; code < 'a' + 12; ++code) {
        // Ink of up to 19 columns meets an advance of 0 to 11, so neighbouring glyphs can overlap,
        // and the inverting family must then flip the shared pixels once per glyph.
        const int lsb = static_cast<int>(rng() % 7) - 3;
        const int rsb = lsb + static_cast<int>(rng() % (code == 'a' ? 1 : 20));  // 'a' has no ink
        glyphs[code] = RandomGlyph(rng, lsb, rsb, static_cast<int>(rng() % 12), static_cast<int>(rng() % 9),
                                   static_cast<int>(rng() % 4));
    }
    glyphs['z'] = RandomGlyph(rng, 0, 32, 33, 6, 2);  // a full word of ink
    // The glyphs reach at most 8 rows above and 3 below the baseline, within the font's 9 and 3.
    // The model's background box repeats these two numbers, so change them together.
    synth::Font font(glyphs, 9, 3);
    // The count starts far above zero, so GCs dropping their references cannot bring the font to
    // its end while the synth::Font object still owns it.
    font.ptr()->refcnt = 1 << 20;
    struct Family {
        const char* name;
        int alu, fg, bg;
        bool image;
    };
    const Family families[] = {
        {"white", GXcopy, 1, 0, false},      {"black", GXcopy, 0, 1, false},      {"invert", GXxor, 1, 0, false},
        {"image white", GXcopy, 1, 0, true}, {"image black", GXcopy, 0, 1, true},
    };
    for (int round = 0; round < 300; ++round) {
        // Five families against a clip choice that repeats every three rounds give 15
        // combinations, each met 20 times in 300 rounds.
        const Family& f = families[round % std::size(families)];
        SCOPED_TRACE(std::string(f.name) + " round " + std::to_string(round));
        std::vector<unsigned> codes;
        const int n = static_cast<int>(rng() % 8);
        for (int i = 0; i < n; ++i) codes.push_back(rng() % 5 == 0 ? 'z' : 'a' + rng() % 12);
        // x runs from -20 to 69 and y from -2 to 37, so text is cut at the pixmap's edges or
        // misses it altogether.
        const int x = static_cast<int>(rng() % (W + 20)) - 20, y = static_cast<int>(rng() % (H + 10)) - 2;
        std::vector<xRectangle> clip;
        for (int i = 0, k = 1 + static_cast<int>(rng() % 3); i < k; ++i)
            clip.push_back({static_cast<INT16>(rng() % W), static_cast<INT16>(rng() % H),
                            static_cast<CARD16>(1 + rng() % W), static_cast<CARD16>(1 + rng() % H)});
        // Where this rectangle stays, the union is the whole pixmap, although the list still holds
        // smaller rectangles overlapping it.
        clip.push_back({0, 0, W, H});
        if (round % 3) clip.pop_back();  // two rounds in three: a clip of several pieces
        BitModel before(W, H);
        for (auto& v : before.px) v = rng() & 1;

        Gc g(s.screen, 1);
        SetFont(g, font.ptr());
        g.Change(GCFunction | GCForeground | GCBackground,
                 {static_cast<XID>(f.alu), static_cast<XID>(f.fg), static_cast<XID>(f.bg)});
        g.SetClipRects(clip);
        // Validation comes after the font, colours and clip are set, since the operations called
        // below depend on them.
        g.Validate(target.drawable());
        std::vector<CharInfoPtr> recs = Records(font, codes);

        // The model, with the client clip cut to the pixmap.
        BitModel want = before;
        // Image text fills the box of the summed advances first, then draws the ink, which may
        // stick out at either side. It uses only the two colours, so the model takes 15 or 0 from
        // the foreground and ignores the function.
        if (f.image) {
            int width = 0;
            for (unsigned code : codes) width += font.glyph(code).width;
            ModelBackground(want, clip, x, y - 9, x + width, y + 3, f.bg);
            ModelGlyphs(want, clip, font, codes, x, y, f.fg ? 15 : 0);
        } else {
            ModelGlyphs(want, clip, font, codes, x, y, f.alu == GXxor ? 10 : (f.fg ? 15 : 0));
        }
        target.LoadBits(before);
        if (f.image)
            g.gc->ops->ImageGlyphBlt(target.drawable(), g.gc, x, y, static_cast<unsigned>(recs.size()), recs.data(),
                                     nullptr);
        else
            g.gc->ops->PolyGlyphBlt(target.drawable(), g.gc, x, y, static_cast<unsigned>(recs.size()), recs.data(),
                                    nullptr);
        const BitModel got = target.Bits();
        ASSERT_EQ(got, want) << got.FirstDifference(want);
        // The generic code starts from the same bits with the same GC and records, so a wrong
        // model would fail here too instead of agreeing with the depth-1 code by chance.
        if (!f.image) {
            target.LoadBits(before);
            miPolyGlyphBlt(target.drawable(), g.gc, x, y, static_cast<unsigned>(recs.size()), recs.data(), nullptr);
            const BitModel generic = target.Bits();
            ASSERT_EQ(generic, want) << "generic glyphs: " << generic.FirstDifference(want);
        }
        // Clearing the pointer keeps the GC's teardown away from the font, so the reference taken
        // by the font change is given back by hand.
        g.gc->font = nullptr;
        font.ptr()->refcnt--;
    }
}

TEST(MfbGlyphs, TerminalCellsMatchTheImageModel) {
    EightBitScreen s(64, 32);
    std::mt19937 rng(6124);
    constexpr int W = 80, H = 20;
    TestPixmap target(s.screen, W, H, 1);
    for (int cell : {8, 9, 3}) {
        std::map<unsigned, synth::Glyph> glyphs;
        // Ink and advance both equal the cell, and the heights equal the font's 7 and 2, so the
        // glyphs tile the background box exactly.
        for (unsigned code = 'a'; code < 'a' + 6; ++code) glyphs[code] = RandomGlyph(rng, 0, cell, cell, 7, 2);
        synth::Font font(glyphs, 7, 2);
        font.ptr()->info.terminalFont = 1;
        font.ptr()->refcnt = 1 << 20;
        for (int fg : {0, 1})
            for (bool clipped : {false, true}) {
                SCOPED_TRACE("cell " + std::to_string(cell) + " fg " + std::to_string(fg) +
                             (clipped ? " clipped" : ""));
                const std::vector<unsigned> codes = {'a', 'b', 'c', 'd', 'e'};  // a group of four, then one
                std::vector<xRectangle> clip = {{0, 0, W, H}};
                // The text starts at column 3 and covers rows 2 to 10. With cells of 3 it ends at
                // column 18: three cells fall in the first box, the fourth in the gap from 12 to
                // 15, and the fifth in the second box, which shows only rows 3 to 7.
                if (clipped) clip = {{0, 0, 12, H}, {15, 3, 40, 5}};
                BitModel before(W, H);
                for (auto& v : before.px) v = rng() & 1;
                Gc g(s.screen, 1);
                SetFont(g, font.ptr());
                g.Change(GCForeground | GCBackground, {static_cast<XID>(fg), static_cast<XID>(1 - fg)});
                g.SetClipRects(clip);
                g.Validate(target.drawable());
                // Pins the choice made by validation; otherwise the pixels could match through
                // another glyph procedure and the terminal code would go untested.
                ASSERT_EQ(g.gc->ops->ImageGlyphBlt, fg ? mfbTEGlyphBltWhite : mfbTEGlyphBltBlack);
                std::vector<CharInfoPtr> recs = Records(font, codes);
                const int x = 3, y = 9;
                BitModel want = before;
                ModelBackground(want, clip, x, y - 7, x + 5 * cell, y + 2, !fg);
                ModelGlyphs(want, clip, font, codes, x, y, fg ? 15 : 0);
                target.LoadBits(before);
                g.gc->ops->ImageGlyphBlt(target.drawable(), g.gc, x, y, 5, recs.data(), nullptr);
                const BitModel got = target.Bits();
                EXPECT_EQ(got, want) << got.FirstDifference(want);
                g.gc->font = nullptr;
                font.ptr()->refcnt--;
            }
    }
}

TEST(MfbGlyphs, TextNearTheCoordinateLimitsAndEmptyCellsDrawNothingAmiss) {
    EightBitScreen s(64, 32);
    std::mt19937 rng(3);
    TestPixmap target(s.screen, 64, 16, 1);
    std::map<unsigned, synth::Glyph> glyphs;
    glyphs['a'] = RandomGlyph(rng, 0, 8, 8, 7, 2);
    synth::Font font(glyphs, 7, 2);
    font.ptr()->refcnt = 1 << 20;
    std::map<unsigned, synth::Glyph> empty;
    // A cell without columns still needs its 7 + 2 row strings, because the row count follows from
    // the heights.
    empty['a'] = synth::Glyph{0, 0, 0, 7, 2, std::vector<std::string>(9, "")};
    synth::Font emptyCells(empty, 7, 2);
    emptyCells.ptr()->info.terminalFont = 1;
    emptyCells.ptr()->refcnt = 1 << 20;
    for (FontPtr f : {font.ptr(), emptyCells.ptr()})
        for (int x : {32700, 32767, -32768}) {
            SCOPED_TRACE(x);
            std::memset(target.pixmap->data, 0, static_cast<size_t>(target.pixmap->rowBytes) * 16);
            Gc g(s.screen, 1);
            SetFont(g, f);
            // Background 0 on a cleared pixmap leaves no trace, so what this test can catch is
            // stray ink.
            g.Change(GCForeground | GCBackground, {1, 0});
            g.Validate(target.drawable());
            std::vector<CharInfoPtr> recs(40, nullptr);
            unsigned char c = 'a';
            for (auto& r : recs) {
                unsigned long found = 0;
                f->get_glyphs(f, 1, &c, Linear8Bit, &found, &r);
            }
            g.gc->ops->PolyGlyphBlt(target.drawable(), g.gc, x, 8, 40, recs.data(), nullptr);
            g.gc->ops->ImageGlyphBlt(target.drawable(), g.gc, x, 8, 40, recs.data(), nullptr);
            // Nothing of the text reaches the pixmap: no coordinate wraps.
            EXPECT_EQ(target.Bits(), BitModel(64, 16));
            g.gc->font = nullptr;
            f->refcnt--;
        }
}

}  // namespace
