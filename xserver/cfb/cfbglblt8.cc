#include "cfb/cfbglblt8.h"

#include "mi/miglblt.h"

// FIXME: the eight-bit glyph loops. Until they exist the generic glyph
// procedure draws the same pixels through the GC's fills.
void cfbPolyGlyphBlt8(DrawablePtr drawable, GCPtr gc, int x, int y, unsigned int count, CharInfoPtr* glyphs,
                      pointer base) {
    miPolyGlyphBlt(drawable, gc, x, y, count, glyphs, base);
}

void cfbPolyGlyphRop8(DrawablePtr drawable, GCPtr gc, int x, int y, unsigned int count, CharInfoPtr* glyphs,
                      pointer base) {
    miPolyGlyphBlt(drawable, gc, x, y, count, glyphs, base);
}
