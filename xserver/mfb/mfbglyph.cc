/*
 * Provides the glyph painting entry points by forwarding to two generic routines, miPolyGlyphBlt
 * and miImageGlyphBlt. The white, black and invert variants pass their arguments on unchanged, so
 * the GC's own state determines the pixels, not the entry point called. No state is kept between
 * calls.
 */
#include "mfb/mfbglyph.h"

#include "mi/miglblt.h"

// FIXME: the word-at-a-time glyph painters; until they exist the glyphs go
// through the generic glyph code, which pushes each glyph's bitmap through
// the GC.
void mfbPolyGlyphBltWhite(DrawablePtr drawable, GCPtr gc, int x, int y, unsigned int count, CharInfoPtr* glyphs,
                          pointer glyphBase) {
    miPolyGlyphBlt(drawable, gc, x, y, count, glyphs, glyphBase);
}

// Gives the same result as the white variant for the same GC; black appears only if the GC itself
// paints black.
void mfbPolyGlyphBltBlack(DrawablePtr drawable, GCPtr gc, int x, int y, unsigned int count, CharInfoPtr* glyphs,
                          pointer glyphBase) {
    miPolyGlyphBlt(drawable, gc, x, y, count, glyphs, glyphBase);
}

void mfbPolyGlyphBltInvert(DrawablePtr drawable, GCPtr gc, int x, int y, unsigned int count, CharInfoPtr* glyphs,
                           pointer glyphBase) {
    miPolyGlyphBlt(drawable, gc, x, y, count, glyphs, glyphBase);
}

void mfbImageGlyphBltWhite(DrawablePtr drawable, GCPtr gc, int x, int y, unsigned int count, CharInfoPtr* glyphs,
                           pointer glyphBase) {
    miImageGlyphBlt(drawable, gc, x, y, count, glyphs, glyphBase);
}

void mfbImageGlyphBltBlack(DrawablePtr drawable, GCPtr gc, int x, int y, unsigned int count, CharInfoPtr* glyphs,
                           pointer glyphBase) {
    miImageGlyphBlt(drawable, gc, x, y, count, glyphs, glyphBase);
}

// Ends in the same call as mfbImageGlyphBltWhite, so it relies on nothing special about the
// glyphs' metrics.
void mfbTEGlyphBltWhite(DrawablePtr drawable, GCPtr gc, int x, int y, unsigned int count, CharInfoPtr* glyphs,
                        pointer glyphBase) {
    miImageGlyphBlt(drawable, gc, x, y, count, glyphs, glyphBase);
}

void mfbTEGlyphBltBlack(DrawablePtr drawable, GCPtr gc, int x, int y, unsigned int count, CharInfoPtr* glyphs,
                        pointer glyphBase) {
    miImageGlyphBlt(drawable, gc, x, y, count, glyphs, glyphBase);
}
