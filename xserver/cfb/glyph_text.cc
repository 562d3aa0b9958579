// Transparent glyph text of eight-bit drawables. A glyph row is one
// 32-bit word, bit 0 the leftmost pixel; its bits are consumed a nibble
// (one destination word) at a time and a row ends as soon as its remaining
// bits are 0.
#include "cfb/glyph_text.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "font_records.h"
#include "cfb/stipple_tables.h"
#include "cfb/privates.h"
#include "cfb/get_spans.h"
#include "cfb/pixel_masks.h"
#include "region/regions.h"
#include "operating_system.h"

namespace {

constexpr std::int64_t kMin16 = -32768, kMax16 = 32767;

// Row r of a glyph, its bits past the ink width cleared so that nothing
// right of the ink box is touched even when a font pads with ones.
inline CfbBits GlyphRow(const CharInfoRec* glyph, int r) {
    const int width = glyph->metrics.rightSideBearing - glyph->metrics.leftSideBearing;
    const std::size_t stride = ((static_cast<std::size_t>(width) + 7) / 8 + 3) & ~std::size_t{3};
    const auto* p = reinterpret_cast<const unsigned char*>(glyph->bits) + static_cast<std::size_t>(r) * stride;
    CfbBits v = CfbBits{p[0]} | CfbBits{p[1]} << 8 | CfbBits{p[2]} << 16 | CfbBits{p[3]} << 24;
    if (width < 32) v &= ~cfb8BitLenMasks[width];
    return v;
}

// The two pixel stores: the copy one puts the xor word into the selected
// pixels, the rop one applies the current stipple tables.
struct CopyStore {
    CfbBits pixel;
    void operator()(CfbBits* word, unsigned n) const {
        const CfbBits m = cfb8StippleMasks[n];
        *word = (*word & ~m) | (pixel & m);
    }
};
struct RopStore {
    void operator()(CfbBits* word, unsigned n) const { *word = cfb8StippleWord(*word, n); }
};

// One glyph row of bits whose bit 0 is pixel left of row. Words whose
// nibble is 0 are not touched.
template <class Store>
inline void DrawRow(unsigned char* row, std::int64_t left, CfbBits bits, const Store& store) {
    const int o = static_cast<int>(left & CFB_PIM);
    CfbBits* word = reinterpret_cast<CfbBits*>(row) + (left >> CFB_PWSH);
    unsigned n = (bits << o) & 15;
    if (n) store(word, n);
    bits >>= (4 - o);
    while (bits) {
        ++word;
        n = bits & 15;
        if (n) store(word, n);
        bits >>= 4;
    }
}

// A glyph that the font's maximum bounds do not hold is skipped, as the
// generic glyph code skips it: the text box is built from those bounds.
inline bool GlyphFits(const FontRec* font, const CharInfoRec* glyph) {
    const xCharInfo& m = glyph->metrics;
    const int width = m.rightSideBearing - m.leftSideBearing;
    return m.ascent <= font->info.maxbounds.ascent && m.descent <= font->info.maxbounds.descent &&
           m.ascent + m.descent > 0 && width > 0 && width <= 32;
}

template <class Store>
void DrawUnclipped(const CfbPixels& pixels, const FontRec* font, std::int64_t x, std::int64_t y, unsigned int count,
                   CharInfoPtr* glyphs, const Store& store) {
    for (unsigned int i = 0; i < count; ++i) {
        const CharInfoRec* glyph = glyphs[i];
        const xCharInfo& m = glyph->metrics;
        if (GlyphFits(font, glyph)) {
            const std::int64_t left = x + m.leftSideBearing;
            unsigned char* row = pixels.base + (y - m.ascent) * pixels.stride;
            const int h = m.ascent + m.descent;
            for (int r = 0; r < h; ++r, row += pixels.stride) {
                const CfbBits bits = GlyphRow(glyph, r);
                if (bits) DrawRow(row, left, bits, store);
            }
        }
        x += m.characterWidth;
    }
}

struct FreeDeleter {
    void operator()(CARD32* p) const { Xfree(p); }
};

template <class Store>
void DrawClipped(DrawablePtr drawable, GCPtr gc, int x, int y, unsigned int count, CharInfoPtr* glyphs,
                 const Store& store) {
    const FontRec* font = gc->font;
    RegionPtr clip = cfbGetGCPrivate(gc)->mi.compositeClip;
    if (!clip || count == 0) return;
    const BoxRecord* box = RegionRects(clip);
    const BoxRecord* end = box + RegionNumRects(clip);
    const int ascent = font->info.maxbounds.ascent;
    const int descent = font->info.maxbounds.descent;
    // The rows of the text and the first band that meets them.
    while (box != end && box->y2 <= std::int64_t{y} - ascent) ++box;
    if (box == end || box->y1 >= std::int64_t{y} + descent) return;
    const short band = box->y1;
    while (box != end && box->y1 == band && box->x2 <= std::int64_t{x} + font->info.minbounds.leftSideBearing) ++box;
    if (box == end) return;
    const int height = ascent + descent;
    if (height <= 0) return;
    std::unique_ptr<CARD32, FreeDeleter> masks(
        static_cast<CARD32*>(Xalloc(static_cast<std::size_t>(height) * sizeof(CARD32))));
    if (!masks) return;
    const int boxCount = static_cast<int>(end - box);
    const CfbPixels pixels = cfbDrawablePixels(drawable);
    std::int64_t pen = x;
    for (unsigned int i = 0; i < count; ++i) {
        const CharInfoRec* glyph = glyphs[i];
        const xCharInfo& m = glyph->metrics;
        const std::int64_t left = pen + m.leftSideBearing;
        pen += m.characterWidth;
        // Glyphs beyond the 16-bit plane meet no box.
        if (!GlyphFits(font, glyph) || left < 2 * kMin16 || left > kMax16) continue;
        const int top = y - m.ascent;
        const int width = m.rightSideBearing - m.leftSideBearing;
        const int h = m.ascent + m.descent;
        CARD32* mask = masks.get();
        const int kind = cfb8ComputeClipMasks32(box, boxCount, static_cast<int>(left), top, width, h, mask);
        if (kind == 0) continue;
        unsigned char* row = pixels.base + std::int64_t{top} * pixels.stride;
        for (int r = 0; r < h; ++r, row += pixels.stride) {
            CfbBits bits = GlyphRow(glyph, r);
            if (kind == 2) bits &= mask[r];
            if (bits) DrawRow(row, left, bits, store);
        }
    }
}

// The text box of a glyph list from (x, y), drawable-relative: the ink of
// every glyph and the pen's start, the font's maximum ascent and descent.
struct TextBox {
    std::int64_t x1, y1, x2, y2;
};
TextBox GlyphBox(const FontRec* font, std::int64_t x, std::int64_t y, unsigned int count, CharInfoPtr* glyphs) {
    std::int64_t x1 = 0, x2 = INT64_MIN, pen = 0;
    for (unsigned int i = 0; i < count; ++i) {
        const xCharInfo& m = glyphs[i]->metrics;
        x1 = std::min(x1, pen + m.leftSideBearing);
        x2 = std::max(x2, pen + m.rightSideBearing);
        pen += m.characterWidth;
    }
    return TextBox{x + x1, y - font->info.maxbounds.ascent, x + x2, y + font->info.maxbounds.descent};
}

template <class Store, class Clipped>
void PolyGlyph(DrawablePtr drawable, GCPtr gc, int x, int y, unsigned int count, CharInfoPtr* glyphs, pointer base,
               const Store& store, Clipped clipped) {
    if (count == 0 || !gc->font) return;
    const std::int64_t ax = std::int64_t{x} + drawable->x, ay = std::int64_t{y} + drawable->y;
    const TextBox box = GlyphBox(gc->font, ax, ay, count, glyphs);
    switch (cfbClassifyBox(cfbGetGCPrivate(gc)->mi.compositeClip, box.x1, box.y1, box.x2, box.y2)) {
    case RectInside: DrawUnclipped(cfbDrawablePixels(drawable), gc->font, ax, ay, count, glyphs, store); break;
    case RectPartial: clipped(drawable, gc, static_cast<int>(ax), static_cast<int>(ay), count, glyphs, base); break;
    default: break;
    }
}

}  // namespace

int cfbClassifyBox(RegionPtr clip, std::int64_t x1, std::int64_t y1, std::int64_t x2, std::int64_t y2) {
    if (!clip || RegionNil(clip) || x1 >= x2 || y1 >= y2) return RectOutside;
    const BoxRecord& e = clip->extents;
    if (x2 <= e.x1 || x1 >= e.x2 || y2 <= e.y1 || y1 >= e.y2) return RectOutside;
    const bool inside = x1 >= e.x1 && x2 <= e.x2 && y1 >= e.y1 && y2 <= e.y2;
    if (RegionNumRects(clip) == 1) return inside ? RectInside : RectPartial;
    if (!inside) return RectPartial;
    // Inside the extents, so every coordinate fits 16 bits.
    BoxRecord b{static_cast<short>(x1), static_cast<short>(y1), static_cast<short>(x2), static_cast<short>(y2)};
    return miRectIn(clip, &b);
}

void cfbPolyGlyphBlt8(DrawablePtr drawable, GCPtr gc, int x, int y, unsigned int count, CharInfoPtr* glyphs,
                      pointer base) {
    PolyGlyph(drawable, gc, x, y, count, glyphs, base, CopyStore{cfbGetGCPrivate(gc)->xorWord},
              cfbPolyGlyphBlt8Clipped);
}

void cfbPolyGlyphRop8(DrawablePtr drawable, GCPtr gc, int x, int y, unsigned int count, CharInfoPtr* glyphs,
                      pointer base) {
    if (count == 0 || !gc->font) return;
    cfb8CheckStipple(gc->alu, gc->foreground, gc->planeMask);
    PolyGlyph(drawable, gc, x, y, count, glyphs, base, RopStore{}, cfbPolyGlyphRop8Clipped);
}

void cfbPolyGlyphBlt8Clipped(DrawablePtr drawable, GCPtr gc, int x, int y, unsigned int count, CharInfoPtr* glyphs,
                             pointer) {
    if (!gc->font) return;
    DrawClipped(drawable, gc, x, y, count, glyphs, CopyStore{cfbGetGCPrivate(gc)->xorWord});
}

void cfbPolyGlyphRop8Clipped(DrawablePtr drawable, GCPtr gc, int x, int y, unsigned int count, CharInfoPtr* glyphs,
                             pointer) {
    if (!gc->font) return;
    cfb8CheckStipple(gc->alu, gc->foreground, gc->planeMask);
    DrawClipped(drawable, gc, x, y, count, glyphs, RopStore{});
}
