// Image text of eight-bit GCs with terminal fonts: every row of the text
// box is one stream of glyph bits, the cells side by side, and each
// destination word of the row is written once and whole with both colours
// from the opaque stipple tables; only the first word keeps its pixels left
// of the text and the last its pixels from the text's end on.
#include "cfb/terminal_text.h"

#include <cstdint>

#include "font_records.h"
#include "cfb/stipple_tables.h"
#include "cfb/privates.h"
#include "cfb/get_spans.h"
#include "cfb/glyph_text.h"
#include "cfb/image_text.h"
#include "cfb/pixel_masks.h"
#include "mi/glyph_blit.h"
#include "region/regions.h"

bool cfbTECellsFit(const FontRec* font, unsigned int count, CharInfoPtr* glyphs, int rows) {
    const int lsb = font->info.maxbounds.leftSideBearing;
    for (unsigned int i = 0; i < count; ++i) {
        const xCharInfo& m = glyphs[i]->metrics;
        if (m.leftSideBearing != lsb || m.ascent + m.descent != rows || m.rightSideBearing - m.leftSideBearing > 32 ||
            m.rightSideBearing < m.leftSideBearing)
            return false;
    }
    return true;
}

CfbTEText cfbTEPlaceText(DrawablePtr drawable, GCPtr gc, int x, int y, unsigned int count, CharInfoPtr* glyphs) {
    CfbTEText text{CfbTEFit::Nothing, 0, 0, 0, 0, 0};
    const FontRec* font = gc->font;
    if (count == 0 || !font) return text;
    text.w = font->info.maxbounds.characterWidth;
    text.h = font->info.fontAscent + font->info.fontDescent;
    if (text.h <= 0) return text;
    if (text.w < 1 || text.w > 32 || !cfbTECellsFit(font, count, glyphs, text.h)) {
        text.fit = CfbTEFit::Generic;
        return text;
    }
    text.x1 = std::int64_t{drawable->x} + x + font->info.maxbounds.leftSideBearing;
    text.y1 = std::int64_t{drawable->y} + y - font->info.fontAscent;
    text.x2 = text.x1 + std::int64_t{text.w} * count;
    switch (cfbClassifyBox(cfbGetGCPrivate(gc)->mi.compositeClip, text.x1, text.y1, text.x2, text.y1 + text.h)) {
    case RectOutside: break;
    case RectPartial: text.fit = CfbTEFit::Partial; break;
    default: text.fit = CfbTEFit::Inside; break;
    }
    return text;
}

void cfbTEGlyphBlt8(DrawablePtr drawable, GCPtr gc, int x, int y, unsigned int count, CharInfoPtr* glyphs,
                    pointer base) {
    const CfbTEText text = cfbTEPlaceText(drawable, gc, x, y, count, glyphs);
    switch (text.fit) {
    case CfbTEFit::Nothing: return;
    case CfbTEFit::Generic: miImageGlyphBlt(drawable, gc, x, y, count, glyphs, base); return;
    case CfbTEFit::Partial:
        if (cfbGetGCPrivate(gc)->mi.rop == GXcopy && gc->fillStyle == FillSolid)
            cfbImageGlyphBlt8(drawable, gc, x, y, count, glyphs, base);
        else
            miImageGlyphBlt(drawable, gc, x, y, count, glyphs, base);
        return;
    case CfbTEFit::Inside: break;
    }
    const int w = text.w, h = text.h;
    const std::int64_t xpos = text.x1, ypos = text.y1, xend = text.x2;
    cfb8CheckOpaqueStipple(GXcopy, gc->foreground, gc->background, 0xFF);
    const CfbPixels pixels = cfbDrawablePixels(drawable);
    const int o = static_cast<int>(xpos & CFB_PIM);
    const int e = static_cast<int>(xend & CFB_PIM);
    const CfbBits cellMask = w == 32 ? CFB_ALL_ONES : ~cfb8BitLenMasks[w];
    unsigned char* row = pixels.base + ypos * pixels.stride;
    for (int r = 0; r < h; ++r, row += pixels.stride) {
        CfbBits* word = reinterpret_cast<CfbBits*>(row) + (xpos >> CFB_PWSH);
        // The stream starts on a word boundary: the o pixels left of xpos
        // come in as zero bits and keep their values in the first word.
        std::uint64_t bits = 0;
        int held = o;
        bool first = o != 0;
        for (unsigned int i = 0; i < count; ++i) {
            const auto* p = reinterpret_cast<const unsigned char*>(glyphs[i]->bits) + static_cast<std::size_t>(r) * 4;
            bits |= std::uint64_t{cfbTELoadRow(p) & cellMask} << held;
            held += w;
            while (held >= 4) {
                const CfbBits v = cfb8StippleXor[bits & 15];
                if (first) {
                    *word = (*word & cfbendtab[o]) | (v & cfbstarttab[o]);
                    first = false;
                } else {
                    *word = v;
                }
                ++word;
                bits >>= 4;
                held -= 4;
            }
        }
        if (e) *word = (*word & cfbstarttab[e]) | (cfb8StippleXor[bits & 15] & cfbendtab[e]);
    }
}
