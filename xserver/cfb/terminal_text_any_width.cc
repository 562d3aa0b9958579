// Image text of eight-bit GCs with terminal fonts, for any cell width and
// plane mask: each glyph row is walked in runs that end at the next
// destination word boundary, and each run is stored under its own pixel
// mask and the plane mask, so that the pixels left of the text and from
// its end on keep their values.
#include "cfb/terminal_text_any_width.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "cfb/stipple_tables.h"
#include "cfb/privates.h"
#include "cfb/get_spans.h"
#include "cfb/glyph_text.h"
#include "cfb/pixel_masks.h"
#include "cfb/terminal_text.h"
#include "font_records.h"
#include "mi/glyph_blit.h"
#include "region/regions.h"

void cfbTEGlyphBlt(DrawablePtr drawable, GCPtr gc, int x, int y, unsigned int count, CharInfoPtr* glyphs,
                   pointer base) {
    const CfbTEText text = cfbTEPlaceText(drawable, gc, x, y, count, glyphs);
    switch (text.fit) {
    case CfbTEFit::Nothing: return;
    case CfbTEFit::Generic:
    case CfbTEFit::Partial: miImageGlyphBlt(drawable, gc, x, y, count, glyphs, base); return;
    case CfbTEFit::Inside: break;
    }
    const int w = text.w, h = text.h;
    const std::int64_t xpos = text.x1, ypos = text.y1;

    const CfbBits fg = cfbFillWord(gc->foreground);
    const CfbBits bg = cfbFillWord(gc->background);
    const CfbBits planes = cfbFillWord(gc->planeMask);
    // Glyph rows are padded to whole 32-bit words: one word for the cells
    // that reach here.
    const xCharInfo& first = glyphs[0]->metrics;
    const std::size_t glyphStride =
        ((static_cast<std::size_t>(first.rightSideBearing - first.leftSideBearing) + 7) / 8 + 3) & ~std::size_t{3};
    const CfbPixels pixels = cfbDrawablePixels(drawable);
    unsigned char* row = pixels.base + ypos * pixels.stride;
    for (int r = 0; r < h; ++r, row += pixels.stride) {
        auto* words = reinterpret_cast<CfbBits*>(row);
        std::int64_t px = xpos;
        for (unsigned int i = 0; i < count; ++i) {
            const xCharInfo& m = glyphs[i]->metrics;
            // A glyph without ink columns may have no bitmap at all.
            const CfbBits bits =
                m.rightSideBearing > m.leftSideBearing
                    ? cfbTELoadRow(reinterpret_cast<const unsigned char*>(glyphs[i]->bits) + r * glyphStride)
                    : 0;
            for (int column = 0; column < w;) {
                const int o = static_cast<int>(px & CFB_PIM);
                const int n = std::min(CFB_PPW - o, w - column);
                const CfbBits quartet = (bits >> column) & QuartetBitsTable[n];
                const CfbBits ink = QuartetPixelMaskTable[quartet << o];
                const CfbBits run = QuartetPixelMaskTable[QuartetBitsTable[n] << o] & planes;
                CfbBits& word = words[px >> CFB_PWSH];
                word = (word & ~run) | (((fg & ink) | (bg & ~ink)) & run);
                px += n;
                column += n;
            }
        }
    }
}
