// Glyphs on depth-1 drawables: the PolyGlyphBlt and ImageGlyphBlt slots of
// GCs whose font fits 32 pixels, and the terminal-font image glyphs.
#ifndef QZ_XSERVER_MFB_GLYPHS_H
#define QZ_XSERVER_MFB_GLYPHS_H

#include "graphics_context_records.h"
#include "basic_types.h"
#include "pixmap_records.h"

// Set, clear or invert the glyphs' set pixels. Nothing is drawn when bit 0
// of the plane mask is clear.
void mfbPolyGlyphBltWhite(DrawablePtr drawable, GCPtr gc, int x, int y, unsigned int count, CharInfoPtr* glyphs,
                          pointer glyphBase);
void mfbPolyGlyphBltBlack(DrawablePtr drawable, GCPtr gc, int x, int y, unsigned int count, CharInfoPtr* glyphs,
                          pointer glyphBase);
void mfbPolyGlyphBltInvert(DrawablePtr drawable, GCPtr gc, int x, int y, unsigned int count, CharInfoPtr* glyphs,
                           pointer glyphBase);
// Image text: the font's box behind the glyphs in the background, the
// glyphs in the foreground (White: foreground bit 1; Black: 0).
void mfbImageGlyphBltWhite(DrawablePtr drawable, GCPtr gc, int x, int y, unsigned int count, CharInfoPtr* glyphs,
                           pointer glyphBase);
void mfbImageGlyphBltBlack(DrawablePtr drawable, GCPtr gc, int x, int y, unsigned int count, CharInfoPtr* glyphs,
                           pointer glyphBase);
// Image text of terminal fonts (every glyph one cell), foreground and
// background bits differing.
void mfbTEGlyphBltWhite(DrawablePtr drawable, GCPtr gc, int x, int y, unsigned int count, CharInfoPtr* glyphs,
                        pointer glyphBase);
void mfbTEGlyphBltBlack(DrawablePtr drawable, GCPtr gc, int x, int y, unsigned int count, CharInfoPtr* glyphs,
                        pointer glyphBase);

#endif
