// The cursor font: the 77 standard cursor shapes, drawn by this project.
//
// Shape n lies at glyph n and its mask at glyph n + 1 (n even, 0 to 152), in
// the numbering clients use for the cursor font. Each shape is a drawing in
// a 16 by 16 box (see cursor_raster.h) with a hot spot; its glyph's origin
// is the hot spot. The mask is the shape grown by one pixel, plus any extra
// mask-only drawing (to give an outlined shape a filled background), and
// both glyphs of a pair share the same origin.
#ifndef QZ_TOOLS_QZFONTGEN_CURSOR_SHAPES_H
#define QZ_TOOLS_QZFONTGEN_CURSOR_SHAPES_H

#include <span>
#include <string>

#include "bdf_font.h"

namespace qzfontgen {

struct CursorShape {
    const char* name;  // glyph name of the shape; the mask adds "_mask"
    int glyph;         // even glyph index of the shape
    int hot_x;         // hot spot in the 16 by 16 box
    int hot_y;
    const char* drawing;     // the shape's pixels
    const char* mask_extra;  // more mask pixels beyond the grown shape ("" for none)
};

inline constexpr int kCursorBoxSize = 16;
inline constexpr int kCursorGlyphCount = 154;

[[nodiscard]] std::span<const CursorShape> CursorShapes();

// Draws every shape and its mask into `font` under `xlfd`; false with
// `error` set when a drawing is faulty, a shape is empty or a glyph index is
// missing or given twice. Advances are set so that the glyphs' mean advance
// is the name's AVERAGE_WIDTH (no cursor uses them).
[[nodiscard]] bool RenderCursorFont(const std::string& xlfd, Font& font, std::string& error);

}  // namespace qzfontgen

#endif
