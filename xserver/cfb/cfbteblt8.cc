#include "cfb/cfbteblt8.h"

#include "mi/miglblt.h"

// FIXME: the terminal-font image text loop. Until it exists the generic
// procedure draws the same pixels.
void cfbTEGlyphBlt8(DrawablePtr drawable, GCPtr gc, int x, int y, unsigned int count, CharInfoPtr* glyphs,
                    pointer base) {
    miImageGlyphBlt(drawable, gc, x, y, count, glyphs, base);
}
