// The font record the generator fills, what its file forms share, and its
// BDF 2.1 text form (the binary form is in pcf_font.h).
//
// A font is an XLFD name, a list of glyphs and a few facts the name does not
// hold (ascent, descent, default character, notices). The properties are
// derived from the name, so the name and the properties always agree; the
// AVERAGE_WIDTH property is the name's value whatever the glyphs' widths.
// The text is byte-for-byte deterministic: glyphs are written in encoding
// order, properties in name order, and nothing depends on time or place.
#ifndef QZ_TOOLS_QZFONTGEN_BDF_FONT_H
#define QZ_TOOLS_QZFONTGEN_BDF_FONT_H

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qzfontgen {

// One glyph in the font's own coordinates: columns run right from the left
// bearing, rows run down from `ascent` rows above the baseline. `pixels`
// holds width * height bytes, 1 for ink, row by row.
struct Glyph {
    int encoding = 0;
    std::string name;
    int advance = 0;  // DWIDTH: pen movement in pixels
    int left = 0;     // left bearing: x of column 0 relative to the origin
    int ascent = 0;   // rows above the baseline (row 0 is at y = -ascent)
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;

    [[nodiscard]] bool ink(int x, int y) const {
        return x >= 0 && y >= 0 && x < width && y < height &&
               pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] != 0;
    }
};

// Shrinks a glyph's box to its ink; a glyph without ink becomes 0 by 0.
void TrimToInk(Glyph& glyph);

// The fourteen fields of an XLFD name, in order (FOUNDRY ... CHARSET_ENCODING).
struct XlfdFields {
    std::array<std::string, 14> field;
};
[[nodiscard]] std::optional<XlfdFields> ParseXlfd(std::string_view name);

struct Font {
    std::string xlfd;
    int font_ascent = 0;
    int font_descent = 0;
    int default_char = 0;
    std::string copyright;                                     // empty: no COPYRIGHT property
    std::string notice;                                        // empty: no NOTICE property
    std::vector<std::pair<std::string, long>> extra_integers;  // e.g. CAP_HEIGHT
    std::vector<Glyph> glyphs;
};

// One font property as a file holds it: an integer or a string.
struct FontProperty {
    std::string name;
    bool is_string = false;
    std::string text;
    long value = 0;
};

// What both file forms write, worked out once from a font: its glyphs in
// encoding order, its properties in name order, the name's sizes, and the
// union of the inked glyph boxes (lower-left corner relative to the origin,
// y up, as BDF states it).
struct ResolvedFont {
    std::vector<const Glyph*> glyphs;
    std::vector<FontProperty> properties;
    long point_size = 0;  // decipoints
    long resolution_x = 0;
    long resolution_y = 0;
    long box_left = 0, box_right = 0, box_bottom = 0, box_top = 0;
};

// Answers false with `error` set when the font cannot be written (a bad
// name, duplicate encodings or properties, a glyph box that does not match
// its pixels). The result points into `font`.
[[nodiscard]] bool ResolveFont(const Font& font, ResolvedFont& resolved, std::string& error);

// Scalable width in thousandths of the em: advance * 72000 / (points * dpi),
// with the point size in decipoints, rounded to nearest.
[[nodiscard]] int64_t ScalableWidth(int64_t advance, int64_t point_size_decipoints, int64_t resolution_x);

// The BDF text of a font, or an empty string with `error` set when the font
// cannot be written (see ResolveFont).
[[nodiscard]] std::string WriteBdf(const Font& font, std::string& error);

}  // namespace qzfontgen

#endif
