// ImageGlyphBlt of eight-bit GCs with terminal fonts.
#ifndef QZ_XSERVER_CFB_CFBTEBLT8_H
#define QZ_XSERVER_CFB_CFBTEBLT8_H

#include "dixfontstr.h"
#include "gcstruct.h"
#include "misc.h"

// Whether every glyph fills its cell as the terminal-font flag promises:
// the font's left bearing, rows rows, at most 32 columns. The terminal-font
// procedures hand a font that breaks the promise to the generic code
// rather than read past a glyph's bitmap.
[[nodiscard]] bool cfbTECellsFit(const FontRec* font, unsigned int count, CharInfoPtr* glyphs, int rows);

void cfbTEGlyphBlt8(DrawablePtr drawable, GCPtr gc, int x, int y, unsigned int count, CharInfoPtr* glyphs,
                    pointer glyphBase);

#endif
