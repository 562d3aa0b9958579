#include "mi/text.h"

#include <algorithm>

namespace {

int BytesPerCharacter(FontEncoding encoding) {
    return encoding == Linear8Bit || encoding == TwoD8Bit ? 1 : 2;
}

FontEncoding SixteenBitEncoding(FontPtr font) {
    return font->info.lastRow == 0 ? Linear16Bit : TwoD16Bit;
}

using GlyphSlot = decltype(GCOps::PolyGlyphBlt);

// Looks the characters up chunk by chunk (the glyph list holds one chunk)
// and hands each chunk's glyphs to the chosen glyph slot; x moves on by
// the character widths of the glyphs found. The answer is the final x.
int DrawText(DrawablePtr drawable, GCPtr gc, int x, int y, int count, const unsigned char* chars, FontEncoding encoding,
             bool image) {
    FontPtr font = gc->font;
    if (!font || count <= 0 || !chars) return x;
    const int step = BytesPerCharacter(encoding);
    CharInfoPtr glyphs[kTextChunkGlyphs];
    long position = x;
    while (count > 0) {
        const int chunk = std::min(count, kTextChunkGlyphs);
        unsigned long found = 0;
        (void)font->get_glyphs(font, static_cast<unsigned long>(chunk), const_cast<unsigned char*>(chars), encoding,
                               &found, glyphs);
        found = std::min<unsigned long>(found, static_cast<unsigned long>(chunk));
        long width = 0;
        for (unsigned long i = 0; i < found; i++) width += glyphs[i]->metrics.characterWidth;
        if (found > 0) {
            // The glyph slot is read at each chunk: a slot may change the
            // GC (image text does) and validation may pick another table.
            GlyphSlot slot = image ? gc->ops->ImageGlyphBlt : gc->ops->PolyGlyphBlt;
            slot(drawable, gc, static_cast<int>(position), y, static_cast<unsigned>(found), glyphs, nullptr);
        }
        position += width;
        chars += static_cast<size_t>(chunk) * step;
        count -= chunk;
    }
    return static_cast<int>(position);
}

}  // namespace

int miPolyText(DrawablePtr drawable, GCPtr gc, int x, int y, int count, const unsigned char* chars,
               FontEncoding encoding) {
    return DrawText(drawable, gc, x, y, count, chars, encoding, false);
}

int miImageText(DrawablePtr drawable, GCPtr gc, int x, int y, int count, const unsigned char* chars,
                FontEncoding encoding) {
    return DrawText(drawable, gc, x, y, count, chars, encoding, true);
}

int miPolyText8(DrawablePtr drawable, GCPtr gc, int x, int y, int count, char* chars) {
    return DrawText(drawable, gc, x, y, count, reinterpret_cast<const unsigned char*>(chars), Linear8Bit, false);
}

int miPolyText16(DrawablePtr drawable, GCPtr gc, int x, int y, int count, unsigned short* chars) {
    if (!gc->font) return x;
    return DrawText(drawable, gc, x, y, count, reinterpret_cast<const unsigned char*>(chars),
                    SixteenBitEncoding(gc->font), false);
}

void miImageText8(DrawablePtr drawable, GCPtr gc, int x, int y, int count, char* chars) {
    (void)DrawText(drawable, gc, x, y, count, reinterpret_cast<const unsigned char*>(chars), Linear8Bit, true);
}

void miImageText16(DrawablePtr drawable, GCPtr gc, int x, int y, int count, unsigned short* chars) {
    if (!gc->font) return;
    (void)DrawText(drawable, gc, x, y, count, reinterpret_cast<const unsigned char*>(chars),
                   SixteenBitEncoding(gc->font), true);
}
