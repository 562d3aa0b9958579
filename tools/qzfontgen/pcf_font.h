// The binary form of a font the server's font library reads without
// parsing: the Portable Compiled Format.
//
// The file holds, in this order, the tables of properties, accelerators,
// metrics, bitmaps, ink metrics (character-cell fonts only, whose glyph
// boxes are whole cells: their ink boxes are tighter), encodings, the
// BDF-style accelerators, then the scalable widths and glyph names, which
// the library does not read, each starting on a four-byte boundary.
// Integers are least significant byte first and glyph rows least
// significant bit first, padded to 32 bits: the form the server asks the
// library for, so that opening a font repads nothing. (The library reads a
// file a byte at a time, so an open costs what the bytes it reads cost.)
// The bytes follow from the font alone, as the BDF text does.
#ifndef QZ_TOOLS_QZFONTGEN_PCF_FONT_H
#define QZ_TOOLS_QZFONTGEN_PCF_FONT_H

#include <string>

#include "bdf_font.h"

namespace qzfontgen {

// The PCF bytes of a font, or an empty string with `error` set when the
// font cannot be written (see ResolveFont, and metrics beyond 16 bits).
[[nodiscard]] std::string WritePcf(const Font& font, std::string& error);

}  // namespace qzfontgen

#endif
