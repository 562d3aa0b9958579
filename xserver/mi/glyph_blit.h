// The generic glyph procedures: each glyph's set bits painted with the
// GC's fill through a depth-1 pixmap and PushPixels, and image text as a
// background box followed by the glyphs.
#ifndef QZ_XSERVER_MI_GLYPH_BLIT_H
#define QZ_XSERVER_MI_GLYPH_BLIT_H

#include "font_records.h"
#include "graphics_context_records.h"

// The GCOps PolyGlyphBlt slot: draws count glyphs from (x, y), the origin
// of the first, each moved on by the character width of the one before.
// A glyph whose ink does not fit the font's maximum bounds is skipped (it
// still advances). base is not used: glyph bits hang off each record.
void miPolyGlyphBlt(DrawablePtr drawable, GCPtr gc, int x, int y, unsigned int count, CharInfoPtr* glyphs,
                    pointer base);
// The GCOps ImageGlyphBlt slot: fills the box of the glyphs' overall width
// and the font's ascent and descent with the GC's background, then draws
// the glyphs in the foreground.
void miImageGlyphBlt(DrawablePtr drawable, GCPtr gc, int x, int y, unsigned int count, CharInfoPtr* glyphs,
                     pointer base);

#endif
