// Cursor bitmaps from font glyphs: the box of a glyph with its origin as
// the hot spot, and the glyph rendered into a bitmap of that box.
#ifndef QZ_XSERVER_DIX_GLYPH_CURSORS_H
#define QZ_XSERVER_DIX_GLYPH_CURSORS_H

#include "cursor_records.h"
#include "font_records.h"

// The metrics of the smallest box that holds both the glyph of ch and its
// origin; the hot spot is the origin's place in that box. False when the
// character lies outside the font's range or the font has no glyph for it.
[[nodiscard]] Bool CursorMetricsFromGlyph(FontPtr font, unsigned ch, CursorMetrics* metrics);

// Renders the glyph of ch into a new bitmap of metrics' size (rows padded
// to 32 bits, the screen's depth-1 bit order), the glyph origin at the hot
// spot, through a depth-1 pixmap and scratch GC of the first screen.
// Success with *bits the caller's to free, or BadAlloc.
[[nodiscard]] int ServerBitsFromGlyph(FontPtr font, unsigned ch, const CursorMetrics* metrics, unsigned char** bits);

#endif
