// Glyph drawing (PolyGlyphBlt) of eight-bit GCs with fonts at most 32
// pixels wide: the glyphs' set pixels in the foreground, four bits of a
// glyph row to one destination word.
#ifndef QZ_XSERVER_CFB_GLYPH_TEXT_H
#define QZ_XSERVER_CFB_GLYPH_TEXT_H

#include <cstdint>

#include "graphics_context_records.h"
#include "basic_types.h"
#include "region_records.h"

// FillSolid with reduced rop GXcopy: the GC private's xor word is stored
// into the selected pixels.
void cfbPolyGlyphBlt8(DrawablePtr drawable, GCPtr gc, int x, int y, unsigned int count, CharInfoPtr* glyphs,
                      pointer glyphBase);
// FillSolid with any other reduced rop, through the transparent stipple
// tables.
void cfbPolyGlyphRop8(DrawablePtr drawable, GCPtr gc, int x, int y, unsigned int count, CharInfoPtr* glyphs,
                      pointer glyphBase);
// The clipped forms, x and y already absolute: each glyph that crosses a
// clip edge is drawn through per-row clip masks.
void cfbPolyGlyphBlt8Clipped(DrawablePtr drawable, GCPtr gc, int x, int y, unsigned int count, CharInfoPtr* glyphs,
                             pointer glyphBase);
void cfbPolyGlyphRop8Clipped(DrawablePtr drawable, GCPtr gc, int x, int y, unsigned int count, CharInfoPtr* glyphs,
                             pointer glyphBase);

// How a box of 32-bit coordinates meets a clip region: RectOutside,
// RectInside or RectPartial. An empty or inverted box is outside; a box
// beyond the 16-bit range is never inside. A one-rectangle clip is
// answered from its extents, apart tested before inside.
[[nodiscard]] int cfbClassifyBox(RegionPtr clip, std::int64_t x1, std::int64_t y1, std::int64_t x2, std::int64_t y2);

#endif
