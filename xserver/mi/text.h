// The text entry points of every static GC operation table: characters
// turn into glyph records through the font library and go to the GC's
// PolyGlyphBlt or ImageGlyphBlt, in chunks of at most 256 glyphs.
#ifndef QZ_XSERVER_MI_TEXT_H
#define QZ_XSERVER_MI_TEXT_H

#include "font_records.h"
#include "graphics_context_records.h"

// Glyphs looked up and drawn per call of the GC's glyph procedures.
constexpr int kTextChunkGlyphs = 256;

// Draws count characters in the given encoding with the GC's fill; x plus
// the character widths of the glyphs found. Characters without a glyph are
// neither drawn nor counted.
int miPolyText(DrawablePtr drawable, GCPtr gc, int x, int y, int count, const unsigned char* chars,
               FontEncoding encoding);
// Draws count characters over their background box; x plus the widths.
int miImageText(DrawablePtr drawable, GCPtr gc, int x, int y, int count, const unsigned char* chars,
                FontEncoding encoding);

// The GCOps text slots: 8-bit text in encoding 0, 16-bit text (each
// character's high byte first in memory) in linear 16-bit encoding when the
// font's last row is 0, else in row-and-column encoding.
int miPolyText8(DrawablePtr drawable, GCPtr gc, int x, int y, int count, char* chars);
int miPolyText16(DrawablePtr drawable, GCPtr gc, int x, int y, int count, unsigned short* chars);
void miImageText8(DrawablePtr drawable, GCPtr gc, int x, int y, int count, char* chars);
void miImageText16(DrawablePtr drawable, GCPtr gc, int x, int y, int count, unsigned short* chars);

#endif
