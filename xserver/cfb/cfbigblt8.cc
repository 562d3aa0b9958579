#include "cfb/cfbigblt8.h"

#include "mi/miglblt.h"

// FIXME: the eight-bit image text loop. Until it exists the generic
// procedure draws the same pixels.
void cfbImageGlyphBlt8(DrawablePtr drawable, GCPtr gc, int x, int y, unsigned int count, CharInfoPtr* glyphs,
                       pointer base) {
    miImageGlyphBlt(drawable, gc, x, y, count, glyphs, base);
}
