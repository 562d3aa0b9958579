// The general ImageGlyphBlt of eight-bit GCs with terminal fonts.
#ifndef QZ_XSERVER_CFB_TERMINAL_TEXT_ANY_WIDTH_H
#define QZ_XSERVER_CFB_TERMINAL_TEXT_ANY_WIDTH_H

#include "graphics_context_records.h"
#include "basic_types.h"

// Image text with a terminal font of cells 1 to 32 pixels wide under any
// plane mask: every pixel of the text box takes the foreground where its
// glyph bit is 1 and the background where it is 0, by the copy function
// whatever the GC's function and fill style. Text wholly inside the clip
// is written here, a quartet of pixels at a time; text that crosses the
// clip goes to miImageGlyphBlt. x and y are drawable-relative, y the
// baseline; glyphBase is passed on.
void cfbTEGlyphBlt(DrawablePtr drawable, GCPtr gc, int x, int y, unsigned int count, CharInfoPtr* glyphs,
                   pointer glyphBase);

#endif
