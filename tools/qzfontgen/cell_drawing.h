// Characters drawn from a character cell's own geometry rather than
// rendered from an outline: the box drawing lines (U+2500-257F), the block
// elements and shades (U+2580-259F), the simple arrows (U+2190-2199), the
// scan lines (U+23BA-23BD) and the Braille patterns (U+2800-28FF); and,
// for cells too small for an outline's detail, the double arrows and the
// plain geometric shapes.
//
// An outline scaled to a small cell lands its strokes on whatever pixels
// the scaling gives, so a frame drawn in a terminal breaks between rows
// and its stems wander from column to column. Drawn here, every line
// reaches the cell's edges, every vertical stroke of a cell size sits in
// one column and every horizontal one in one row, so neighbouring cells
// join across rows and columns; heavy strokes are thicker than light ones
// and double lines are two light lines. The scan lines lie at five heights
// from the cell's top row to its bottom one, the middle one the row of the
// horizontal box line; Braille dots are two columns of four, apart from
// each other at every size.
#ifndef QZ_TOOLS_QZFONTGEN_CELL_DRAWING_H
#define QZ_TOOLS_QZFONTGEN_CELL_DRAWING_H

#include "bdf_font.h"

namespace qzfontgen {

// Where a cell's lines run: the stroke columns and rows and thicknesses
// follow from the cell's size alone.
struct CellLines {
    int width = 0;
    int height = 0;
    int centre_x = 0;    // column of the light vertical stroke
    int centre_y = 0;    // row of the light horizontal stroke
    int light = 1;       // thickness of a light stroke
    int heavy = 2;       // thickness of a heavy stroke
    int double_gap = 1;  // each line of a double stroke lies this far from the centre
};
[[nodiscard]] CellLines CellLinesFor(int width, int height);

// Whether the generator draws `code` itself in every font, whether the
// face has it or not (it is geometry).
[[nodiscard]] bool IsCellDrawn(int code);

// The characters an outline turns into blobs in a cell of at most
// kSmallCellWidth columns, which such cells draw instead where the face
// has them: the double arrows U+21D0-21D5 and the plain squares,
// triangles, diamonds and circles of the geometric shapes.
inline constexpr int kSmallCellWidth = 7;
[[nodiscard]] bool IsDrawnInSmallCell(int code);

// The simple arrows U+2190-2199, which proportional fonts draw too.
[[nodiscard]] inline bool IsSimpleArrow(int code) {
    return code >= 0x2190 && code <= 0x2199;
}

// Draws `code` into `cell`, a cleared cell-sized glyph (row 0 the cell's
// top). Answers false, leaving the cell untouched, for codes it does not
// draw (those neither IsCellDrawn nor IsDrawnInSmallCell).
bool DrawCellCharacter(int code, const CellLines& lines, Glyph& cell);

}  // namespace qzfontgen

#endif
