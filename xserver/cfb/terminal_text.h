// ImageGlyphBlt of eight-bit GCs with terminal fonts.
#ifndef QZ_XSERVER_CFB_TERMINAL_TEXT_H
#define QZ_XSERVER_CFB_TERMINAL_TEXT_H

#include <cstdint>

#include "font_records.h"
#include "graphics_context_records.h"
#include "cfb/pixel_masks.h"
#include "basic_types.h"

// One 32-bit row of a terminal glyph's bitmap, its first byte lowest.
inline CfbBits cfbTELoadRow(const unsigned char* p) {
    return CfbBits{p[0]} | CfbBits{p[1]} << 8 | CfbBits{p[2]} << 16 | CfbBits{p[3]} << 24;
}

// Whether every glyph fills its cell as the terminal-font flag promises:
// the font's left bearing, rows rows, at most 32 columns. The terminal-font
// procedures hand a font that breaks the promise to the generic code
// rather than read past a glyph's bitmap.
[[nodiscard]] bool cfbTECellsFit(const FontRec* font, unsigned int count, CharInfoPtr* glyphs, int rows);

// Where a terminal-font ImageGlyphBlt lands: nothing to draw (no glyphs,
// no font, no rows, or a text box outside the composite clip), cells the
// fast paths cannot take (for the generic code), a text box the clip cuts,
// or one wholly inside it.
enum class CfbTEFit { Nothing, Generic, Partial, Inside };

// The cell size and the text box (screen coordinates, rows y1 .. y1 + h)
// of such a text, and where it lands.
struct CfbTEText {
    CfbTEFit fit;
    int w, h;
    std::int64_t x1, y1, x2;
};
[[nodiscard]] CfbTEText cfbTEPlaceText(DrawablePtr drawable, GCPtr gc, int x, int y, unsigned int count,
                                       CharInfoPtr* glyphs);

void cfbTEGlyphBlt8(DrawablePtr drawable, GCPtr gc, int x, int y, unsigned int count, CharInfoPtr* glyphs,
                    pointer glyphBase);

#endif
