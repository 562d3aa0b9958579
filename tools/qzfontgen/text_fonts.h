// Text fonts rendered from an outline face through FreeType.
//
// Glyphs are rendered one bit deep with the face's hinting, so the same
// FreeType and face give the same bits on every run. Characters are
// Unicode code points, which are also the codes of both encodings the fonts
// come in (ISO 8859-1 for codes up to 255, ISO 10646); encoding 0 holds the
// face's "missing glyph" box and is the fonts' default character.
#ifndef QZ_TOOLS_QZFONTGEN_TEXT_FONTS_H
#define QZ_TOOLS_QZFONTGEN_TEXT_FONTS_H

#include <cstdint>
#include <span>
#include <string>

#include "bdf_font.h"

namespace qzfontgen {

struct CodeRange {
    int first;
    int last;  // inclusive
};

// The printable ISO 8859-1 characters: 32-126 and 160-255.
inline constexpr CodeRange kLatin1Printable[] = {{32, 126}, {160, 255}};

// The ISO 10646 forms: the printable Latin-1 characters and the blocks
// European text, terminals and command-line programs use, each taken
// whole where the face has it (and without the characters it lacks):
// Latin Extended-A and the Latin Extended-B letters of European languages,
// Greek (without the Coptic letters), Cyrillic, general punctuation,
// superscripts and subscripts, currency symbols, letterlike symbols,
// number forms, arrows, mathematical operators, miscellaneous technical,
// the control pictures, box drawing, block elements, geometric shapes,
// miscellaneous symbols, dingbats and the Braille patterns.
inline constexpr CodeRange kIso10646Text[] = {
    {0x0020, 0x007E}, {0x00A0, 0x00FF}, {0x0100, 0x017F}, {0x0192, 0x0192}, {0x01C4, 0x01CC}, {0x01F1, 0x01F3},
    {0x01FA, 0x01FF}, {0x0218, 0x021B}, {0x0370, 0x03E1}, {0x03F0, 0x03FF}, {0x0400, 0x04FF}, {0x2000, 0x206F},
    {0x2070, 0x209F}, {0x20A0, 0x20CF}, {0x2100, 0x214F}, {0x2150, 0x218F}, {0x2190, 0x21FF}, {0x2200, 0x22FF},
    {0x2300, 0x23FF}, {0x2400, 0x2426}, {0x2500, 0x257F}, {0x2580, 0x259F}, {0x25A0, 0x25FF}, {0x2600, 0x26FF},
    {0x2700, 0x27BF}, {0x2800, 0x28FF},
};

// The ISO 8859-1 cell fonts also hold the line graphics of a VT100 at
// codes 1-31, in the order of the DEC special graphics set (its codes
// 0x60-0x7E): the Unicode character each code draws, 0 at code 0.
extern const uint16_t kDecLineGraphics[32];
inline constexpr CodeRange kLatin1CellCodes[] = {{1, 31}, {32, 126}, {160, 255}};

// What to do with a requested character the face has no glyph for.
enum class MissingGlyph {
    kRefuse,  // the font cannot be made
    kOmit,    // the font goes without it (clients see the default character)
};

// Upright glyphs as the face draws them, or sheared to an oblique.
enum class Slant { kUpright, kOblique };

// A proportional font: each glyph keeps the face's own advance and bearings
// with the face rendered at x_ppem by y_ppem pixels to the em. The
// characters of IsCellDrawn but the box drawing and blocks (the simple
// arrows, scan lines and Braille) are drawn from a box of the glyph's
// advance and the line's height.
//
// Both kinds of font compose the control pictures of the VT100 line
// graphics (U+2409-240D, U+2424), which the face lacks, of the face's
// own capitals at about half the size, the first letter high on the left
// and the second low on the right.
struct ProportionalFontRequest {
    std::string xlfd;
    std::string face_path;
    int x_ppem = 0;
    int y_ppem = 0;
    std::span<const CodeRange> codes;
    MissingGlyph missing = MissingGlyph::kRefuse;
    Slant slant = Slant::kUpright;
    // A font in its own encoding: the Unicode character drawn at each code
    // 0-255 (0 for none), else null when the codes are Unicode.
    const uint16_t* unicode_of = nullptr;
};

// The Symbol encoding (charset adobe-fontspecific): the Unicode character
// at each code, 0 where the code is unused.
extern const uint16_t kSymbolToUnicode[256];
// The codes of the Symbol encoding that hold characters.
inline constexpr CodeRange kSymbolCodes[] = {{0x20, 0x7E}, {0xA0, 0xFE}};

// A character-cell font: every glyph is a full cell_width by cell_height
// bitmap with its origin on the cell's left edge, `ascent` rows below the
// cell's top; the face is rendered at x_ppem by y_ppem, its pen centred in
// the cell, and any ink outside the cell is cut off. The characters of
// IsCellDrawn are drawn from the cell instead (cell_drawing.h), whether
// the face has them or not, and so are those of IsDrawnInSmallCell that
// the face has, in cells of at most kSmallCellWidth columns.
// `line_graphics` puts kDecLineGraphics at codes 1-31.
struct CharCellFontRequest {
    std::string xlfd;
    std::string face_path;
    int cell_width = 0;
    int cell_height = 0;
    int ascent = 0;
    int x_ppem = 0;
    int y_ppem = 0;
    std::span<const CodeRange> codes;
    MissingGlyph missing = MissingGlyph::kRefuse;
    bool line_graphics = false;
};

// What was lost fitting a face into a cell, for the generator's report.
struct CellFitReport {
    int clipped_glyphs = 0;
    long clipped_pixels = 0;
    int omitted_glyphs = 0;  // requested characters the face does not have
};

// Both fill `font` and answer true, or answer false with `error` set (face
// missing or unreadable, a character the face cannot render, or one it
// does not have unless the request lets it be omitted).
[[nodiscard]] bool RenderProportionalFont(const ProportionalFontRequest& request, Font& font, int& omitted_glyphs,
                                          std::string& error);
[[nodiscard]] bool RenderCharCellFont(const CharCellFontRequest& request, Font& font, CellFitReport& report,
                                      std::string& error);

// The mean advance of a font's glyphs in tenths of a pixel, rounded.
[[nodiscard]] long AverageWidthTenths(const Font& font);

}  // namespace qzfontgen

#endif
