// Image text of eight-bit GCs with GXcopy, solid fill and all planes: the
// background box through the GC's own rectangle fill, then the glyphs
// through its own glyph procedure, the GC's foreground and xor word
// swapped for the box and put back before the glyphs.
#include "cfb/image_text.h"

#include <algorithm>
#include <cstdint>

#include "font_records.h"
#include "cfb/privates.h"
#include "cfb/pixel_masks.h"

namespace {
// Cuts a run of 64-bit coordinates to the 16-bit plane of a rectangle.
inline std::int64_t Clamp16(std::int64_t v) {
    return std::clamp<std::int64_t>(v, -32768, 32767);
}
}  // namespace

void cfbImageGlyphBlt8(DrawablePtr drawable, GCPtr gc, int x, int y, unsigned int count, CharInfoPtr* glyphs,
                       pointer base) {
    FontPtr font = gc->font;
    if (count == 0 || !font) return;
    ExtentInfoRec extents{};
    xfont2_query_glyph_extents(font, glyphs, count, &extents);
    // The box from x over the overall width, leftwards when it is negative.
    const std::int64_t w = extents.overallWidth;
    const std::int64_t bx1 = Clamp16(w >= 0 ? std::int64_t{x} : std::int64_t{x} + w);
    const std::int64_t bx2 = Clamp16((w >= 0 ? std::int64_t{x} : std::int64_t{x} + w) + (w >= 0 ? w : -w));
    const std::int64_t by1 = Clamp16(std::int64_t{y} - font->info.fontAscent);
    const std::int64_t by2 = Clamp16(std::int64_t{y} + font->info.fontDescent);
    CfbGCPrivate* priv = cfbGetGCPrivate(gc);
    const CARD32 foreground = gc->foreground;
    if (bx2 > bx1 && by2 > by1) {
        xRectangle box{static_cast<INT16>(bx1), static_cast<INT16>(by1), static_cast<CARD16>(bx2 - bx1),
                       static_cast<CARD16>(by2 - by1)};
        gc->foreground = gc->background;
        priv->xorWord = cfbFillWord(gc->background);
        gc->ops->PolyFillRect(drawable, gc, 1, &box);
        gc->foreground = foreground;
        priv->xorWord = cfbFillWord(foreground);
    }
    gc->ops->PolyGlyphBlt(drawable, gc, x, y, count, glyphs, base);
}
