#include "mfb/glyphs.h"

#include <algorithm>
#include <cstdint>

// The font library's headers go before the core's own declarations of
// its callbacks.
#include "font_records.h"
#include "mfb/bit_masks.h"
#include "mfb/fill_area.h"
#include "mfb/filled_rectangles.h"
#include "mfb/screen_init.h"
#include "region/regions.h"
#include "region_records.h"

namespace {

enum class Op { White, Black, Invert, TEWhite, TEBlack };

constexpr int64_t kMin16 = -32768, kMax16 = 32767;

inline void PutWord(Op op, MfbBits* d, MfbBits v, MfbBits k) {
    switch (op) {
    case Op::White: *d |= v & k; break;
    case Op::Black: *d &= ~(v & k); break;
    case Op::Invert: *d ^= v & k; break;
    case Op::TEWhite: *d = (*d & ~k) | (v & k); break;
    case Op::TEBlack: *d = (*d & ~k) | (~v & k); break;
    }
}

// Places w columns (1 to 32) of a row word s, its first drawn column at
// bit 0, with the leftmost pixel at x = l of the row.
inline void PlaceRow(Op op, MfbBits* row, int64_t l, MfbBits s, int w) {
    if (w < 1) return;
    const int b = static_cast<int>(l & MFB_PIM);
    MfbBits* p = row + (l >> MFB_PWSH);
    if (b + w <= MFB_PPW) {
        PutWord(op, p, s << b, partmasks[b][w & MFB_PIM]);
    } else {
        PutWord(op, p, s << b, starttab[b]);
        PutWord(op, p + 1, s >> (MFB_PPW - b), endtab[(b + w) & MFB_PIM]);
    }
}

// Row r of a glyph's image: its first 32 columns, least significant bit
// first. Rows take at least one 32-bit word for any glyph with ink.
inline MfbBits GlyphRow(const CharInfoRec* glyph, int r) {
    const int width = glyph->metrics.rightSideBearing - glyph->metrics.leftSideBearing;
    const std::size_t stride = ((static_cast<std::size_t>(width) + 7) / 8 + 3) & ~std::size_t{3};
    const auto* p = reinterpret_cast<const unsigned char*>(glyph->bits) + static_cast<std::size_t>(r) * stride;
    return MfbBits{p[0]} | MfbBits{p[1]} << 8 | MfbBits{p[2]} << 16 | MfbBits{p[3]} << 24;
}

// The ink a glyph draws with its origin at (x, y): at most one word wide,
// left and top its first column and row.
struct GlyphInk {
    int w, h;
    int64_t left, top;
};

// Calls draw(glyph, ink) for each glyph of the text from (x, y) that has
// ink, the pen moved on by each glyph's width.
template <class Draw>
inline void ForEachInk(CharInfoPtr* glyphs, unsigned count, int64_t x, int64_t y, Draw&& draw) {
    int64_t origin = x;
    for (unsigned i = 0; i < count; ++i) {
        const CharInfoRec* g = glyphs[i];
        const xCharInfo& m = g->metrics;
        const GlyphInk ink{std::min(m.rightSideBearing - m.leftSideBearing, MFB_PPW), m.ascent + m.descent,
                           origin + m.leftSideBearing, y - m.ascent};
        origin += m.characterWidth;
        if (ink.w > 0 && ink.h > 0) draw(g, ink);
    }
}

bool In16(int64_t v) {
    return v >= kMin16 && v <= kMax16;
}

void DrawGlyphs(Op op, DrawablePtr drawable, GCPtr gc, int x, int y, unsigned int count, CharInfoPtr* glyphs) {
    if (count == 0 || !gc->font) return;
    RegionPtr clip = mfbGetGCPrivate(gc)->mi.compositeClip;
    if (!clip || RegionNumRects(clip) == 0) return;
    const int64_t X = int64_t{x} + drawable->x, Y = int64_t{y} + drawable->y;
    ExtentInfoRec extents{};
    xfont2_query_glyph_extents(gc->font, glyphs, count, &extents);
    const int64_t ix1 = X + extents.overallLeft, iy1 = Y - extents.overallAscent;
    const int64_t ix2 = X + extents.overallRight, iy2 = Y + extents.overallDescent;
    if (ix1 >= ix2 || iy1 >= iy2) return;
    // The ink box in 32-bit arithmetic; a box beyond the 16-bit range is
    // never called inside, so nothing is drawn unclipped past the edges.
    BoxRecord ink{
        static_cast<short>(std::clamp(ix1, kMin16, kMax16)), static_cast<short>(std::clamp(iy1, kMin16, kMax16)),
        static_cast<short>(std::clamp(ix2, kMin16, kMax16)), static_cast<short>(std::clamp(iy2, kMin16, kMax16))};
    if (ink.x1 >= ink.x2 || ink.y1 >= ink.y2) return;
    int kind = miRectIn(clip, &ink);
    if (kind == RectOutside) return;
    if (kind == RectInside && !(In16(ix1) && In16(ix2) && In16(iy1) && In16(iy2))) kind = RectPartial;
    const MfbPixels pixels = mfbDrawablePixels(drawable);

    if (kind == RectInside) {
        ForEachInk(glyphs, count, X, Y, [&](const CharInfoRec* g, const GlyphInk& area) {
            for (int r = 0; r < area.h; ++r)
                PlaceRow(op, pixels.base + (area.top + r) * pixels.stride, area.left, GlyphRow(g, r), area.w);
        });
        return;
    }

    // Partly inside: each clip box in turn, each glyph cut to it. The
    // boxes do not overlap, so no pixel changes twice for one glyph.
    const BoxRecord* boxes = RegionRects(clip);
    for (long bi = 0; bi < RegionNumRects(clip); ++bi) {
        const int64_t cx1 = std::max<int64_t>(boxes[bi].x1, ix1), cy1 = std::max<int64_t>(boxes[bi].y1, iy1);
        const int64_t cx2 = std::min<int64_t>(boxes[bi].x2, ix2), cy2 = std::min<int64_t>(boxes[bi].y2, iy2);
        if (cx1 >= cx2 || cy1 >= cy2) continue;
        ForEachInk(glyphs, count, X, Y, [&](const CharInfoRec* g, const GlyphInk& area) {
            const int64_t l = std::max(area.left, cx1), r = std::min(area.left + area.w, cx2);
            const int64_t t = std::max(area.top, cy1), b = std::min(area.top + area.h, cy2);
            if (l >= r || t >= b) return;
            const int skip = static_cast<int>(l - area.left);
            for (int64_t row = t; row < b; ++row)
                PlaceRow(op, pixels.base + row * pixels.stride, l,
                         GlyphRow(g, static_cast<int>(row - area.top)) >> skip, static_cast<int>(r - l));
        });
    }
}

void ImageGlyphs(bool white, DrawablePtr drawable, GCPtr gc, int x, int y, unsigned int count, CharInfoPtr* glyphs) {
    if (!(gc->planeMask & 1) || !gc->font) return;
    FontPtr font = gc->font;
    ExtentInfoRec extents{};
    xfont2_query_glyph_extents(font, glyphs, count, &extents);
    // The background: from x over the overall width, the font's full
    // height, kept inside what a rectangle can carry.
    const int64_t top = int64_t{y} - font->info.fontAscent;
    const int64_t height = std::max<int64_t>(int64_t{font->info.fontAscent} + font->info.fontDescent, 0);
    const int64_t bx1 = std::clamp<int64_t>(x, kMin16, kMax16), by1 = std::clamp(top, kMin16, kMax16);
    const int64_t bx2 = std::clamp<int64_t>(int64_t{x} + std::max<int64_t>(extents.overallWidth, 0), bx1, kMax16);
    const int64_t by2 = std::clamp<int64_t>(top + height, by1, kMax16);
    if (bx2 > bx1 && by2 > by1) {
        xRectangle background{static_cast<INT16>(bx1), static_cast<INT16>(by1), static_cast<CARD16>(bx2 - bx1),
                              static_cast<CARD16>(by2 - by1)};
        MfbGCPrivate* priv = mfbGetGCPrivate(gc);
        const MfbFillAreaProcPtr saved = priv->fillArea;
        priv->fillArea = (gc->background & 1) ? mfbSolidWhiteArea : mfbSolidBlackArea;
        mfbPolyFillRect(drawable, gc, 1, &background);
        priv->fillArea = saved;
    }
    DrawGlyphs(white ? Op::White : Op::Black, drawable, gc, x, y, count, glyphs);
}

// Every glyph of the text has exactly the terminal cell's metrics.
bool AllCells(FontPtr font, unsigned int count, CharInfoPtr* glyphs, int cw) {
    for (unsigned i = 0; i < count; ++i) {
        const xCharInfo& m = glyphs[i]->metrics;
        if (m.leftSideBearing != 0 || m.rightSideBearing != cw || m.characterWidth != cw ||
            m.ascent != font->info.fontAscent || m.descent != font->info.fontDescent)
            return false;
    }
    return true;
}

void TerminalGlyphs(bool white, DrawablePtr drawable, GCPtr gc, int x, int y, unsigned int count, CharInfoPtr* glyphs,
                    pointer base) {
    if (!(gc->planeMask & 1)) return;
    FontPtr font = gc->font;
    if (!font || count == 0) return;
    const int cw = font->info.maxbounds.characterWidth;
    const int h = font->info.fontAscent + font->info.fontDescent;
    RegionPtr clip = mfbGetGCPrivate(gc)->mi.compositeClip;
    // Cells of no width or height have no pixels; cells the word-wide path
    // cannot hold, or glyphs that are not cells, take the general path.
    if (cw < 1 || h < 1 || !clip) return;
    auto fallback = [&] {
        if (white)
            mfbImageGlyphBltWhite(drawable, gc, x, y, count, glyphs, base);
        else
            mfbImageGlyphBltBlack(drawable, gc, x, y, count, glyphs, base);
    };
    if (cw > MFB_PPW || !AllCells(font, count, glyphs, cw)) return fallback();
    const int64_t x0 = int64_t{x} + drawable->x + font->info.maxbounds.leftSideBearing;
    const int64_t y0 = int64_t{y} + drawable->y - font->info.fontAscent;
    const int64_t x1 = x0 + int64_t{count} * cw, y1 = y0 + h;
    if (!(In16(x0) && In16(x1) && In16(y0) && In16(y1))) return fallback();
    BoxRecord cells{static_cast<short>(x0), static_cast<short>(y0), static_cast<short>(x1), static_cast<short>(y1)};
    const int kind = miRectIn(clip, &cells);
    if (kind == RectOutside) return;
    if (kind == RectPartial) return fallback();
    const Op op = white ? Op::TEWhite : Op::TEBlack;
    const MfbPixels pixels = mfbDrawablePixels(drawable);
    const MfbBits cellMask = endtab[cw];
    int64_t at = x0;
    unsigned i = 0;
    if (4 * cw <= MFB_PPW) {
        for (; i + 4 <= count; i += 4, at += 4 * cw)
            for (int r = 0; r < h; ++r) {
                const MfbBits word = (GlyphRow(glyphs[i], r) & cellMask) |
                                     (GlyphRow(glyphs[i + 1], r) & cellMask) << cw |
                                     (GlyphRow(glyphs[i + 2], r) & cellMask) << (2 * cw) |
                                     (GlyphRow(glyphs[i + 3], r) & cellMask) << (3 * cw);
                PlaceRow(op, pixels.base + (y0 + r) * pixels.stride, at, word, 4 * cw);
            }
    }
    for (; i < count; ++i, at += cw)
        for (int r = 0; r < h; ++r)
            PlaceRow(op, pixels.base + (y0 + r) * pixels.stride, at, GlyphRow(glyphs[i], r) & cellMask, cw);
}

}  // namespace

void mfbPolyGlyphBltWhite(DrawablePtr drawable, GCPtr gc, int x, int y, unsigned int count, CharInfoPtr* glyphs,
                          pointer) {
    if (gc->planeMask & 1) DrawGlyphs(Op::White, drawable, gc, x, y, count, glyphs);
}

void mfbPolyGlyphBltBlack(DrawablePtr drawable, GCPtr gc, int x, int y, unsigned int count, CharInfoPtr* glyphs,
                          pointer) {
    if (gc->planeMask & 1) DrawGlyphs(Op::Black, drawable, gc, x, y, count, glyphs);
}

void mfbPolyGlyphBltInvert(DrawablePtr drawable, GCPtr gc, int x, int y, unsigned int count, CharInfoPtr* glyphs,
                           pointer) {
    if (gc->planeMask & 1) DrawGlyphs(Op::Invert, drawable, gc, x, y, count, glyphs);
}

void mfbImageGlyphBltWhite(DrawablePtr drawable, GCPtr gc, int x, int y, unsigned int count, CharInfoPtr* glyphs,
                           pointer) {
    ImageGlyphs(true, drawable, gc, x, y, count, glyphs);
}

void mfbImageGlyphBltBlack(DrawablePtr drawable, GCPtr gc, int x, int y, unsigned int count, CharInfoPtr* glyphs,
                           pointer) {
    ImageGlyphs(false, drawable, gc, x, y, count, glyphs);
}

void mfbTEGlyphBltWhite(DrawablePtr drawable, GCPtr gc, int x, int y, unsigned int count, CharInfoPtr* glyphs,
                        pointer glyphBase) {
    TerminalGlyphs(true, drawable, gc, x, y, count, glyphs, glyphBase);
}

void mfbTEGlyphBltBlack(DrawablePtr drawable, GCPtr gc, int x, int y, unsigned int count, CharInfoPtr* glyphs,
                        pointer glyphBase) {
    TerminalGlyphs(false, drawable, gc, x, y, count, glyphs, glyphBase);
}
