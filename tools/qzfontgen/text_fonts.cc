#include "text_fonts.h"

#include "cell_drawing.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H

#include <algorithm>
#include <cstdio>

namespace qzfontgen {

namespace {

constexpr const char* kCopyright =
    "Copyright (c) 2003 by Bitstream, Inc. All Rights Reserved. Bitstream Vera is a trademark "
    "of Bitstream, Inc. DejaVu changes are in public domain.";
constexpr const char* kNotice =
    "Glyphs rendered from the DejaVu fonts under the Bitstream Vera Fonts license; "
    "see /usr/share/doc/fonts-dejavu-core/copyright";

// FreeType's library and one face, released on every return.
struct FaceHolder {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    FaceHolder() = default;
    FaceHolder(const FaceHolder&) = delete;
    FaceHolder& operator=(const FaceHolder&) = delete;
    ~FaceHolder() {
        if (face) FT_Done_Face(face);
        if (library) FT_Done_FreeType(library);
    }
};

[[nodiscard]] bool OpenFace(const std::string& path, int x_ppem, int y_ppem, FaceHolder& holder, std::string& error) {
    if (FT_Init_FreeType(&holder.library) != 0) {
        holder.library = nullptr;
        error = "cannot start FreeType";
        return false;
    }
    if (FT_New_Face(holder.library, path.c_str(), 0, &holder.face) != 0) {
        holder.face = nullptr;
        error = "cannot open face " + path;
        return false;
    }
    if (FT_Select_Charmap(holder.face, FT_ENCODING_UNICODE) != 0) {
        error = "face has no Unicode character map: " + path;
        return false;
    }
    if (FT_Set_Pixel_Sizes(holder.face, static_cast<FT_UInt>(x_ppem), static_cast<FT_UInt>(y_ppem)) != 0) {
        error = "face cannot be set to the requested size: " + path;
        return false;
    }
    return true;
}

std::string GlyphName(int code) {
    if (code == 0) return "defaultchar";
    char name[16];
    std::snprintf(name, sizeof name, "uni%04X", static_cast<unsigned>(code));
    return name;
}

// Arrows keep their heads: rendered one bit deep straight from the
// outline, the thin strokes of a small arrowhead fall between pixel
// centres and vanish, so the arrows U+2190-21FF are rendered in grey
// levels and every pixel the outline covers by at least this much (of 255)
// is ink. (The simple arrows are then drawn over, see DrawArrowInAdvance;
// the cell fonts draw them from the cell.)
constexpr unsigned kArrowCoverage = 80;
bool IsArrow(int code) {
    return code >= 0x2190 && code <= 0x21FF;
}

// Renders one glyph one bit deep: `code` 0 asks for the face's missing-glyph
// box (glyph index 0), any other code for its mapped glyph. The bitmap comes
// back in the font's coordinates with the face's hinted advance. An oblique
// glyph is the upright outline sheared after hinting, as FreeType slants a
// face that has no oblique of its own.
[[nodiscard]] bool RenderGlyph(FT_Face face, int code, Slant slant, Glyph& glyph, std::string& error) {
    FT_UInt index = 0;
    if (code != 0) {
        index = FT_Get_Char_Index(face, static_cast<FT_ULong>(code));
        if (index == 0) {
            error = "face has no glyph for character " + std::to_string(code);
            return false;
        }
    }
    const bool grey = IsArrow(code);
    if (FT_Load_Glyph(face, index, grey ? FT_LOAD_TARGET_LIGHT : FT_LOAD_TARGET_MONO) != 0) {
        error = "face cannot load character " + std::to_string(code);
        return false;
    }
    const FT_GlyphSlot slot = face->glyph;
    if (slant == Slant::kOblique) FT_GlyphSlot_Oblique(slot);
    if (FT_Render_Glyph(slot, grey ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO) != 0) {
        error = "face cannot render character " + std::to_string(code);
        return false;
    }
    const FT_Bitmap& bitmap = slot->bitmap;
    const unsigned char wanted_mode = grey ? FT_PIXEL_MODE_GRAY : FT_PIXEL_MODE_MONO;
    if (bitmap.pixel_mode != wanted_mode && bitmap.rows != 0 && bitmap.width != 0) {
        error = "face rendered character " + std::to_string(code) + " in an unexpected pixel mode";
        return false;
    }
    glyph.encoding = code;
    glyph.name = GlyphName(code);
    glyph.advance = static_cast<int>((slot->advance.x + 32) >> 6);
    glyph.left = slot->bitmap_left;
    glyph.ascent = slot->bitmap_top;
    glyph.width = static_cast<int>(bitmap.width);
    glyph.height = static_cast<int>(bitmap.rows);
    glyph.pixels.assign(static_cast<size_t>(glyph.width) * static_cast<size_t>(glyph.height), 0);
    for (int y = 0; y < glyph.height; ++y) {
        // A negative pitch means the rows run bottom-up in memory.
        const long pitch = bitmap.pitch;
        const long row_index = pitch >= 0 ? y : (glyph.height - 1 - y);
        const unsigned char* row = bitmap.buffer + row_index * (pitch >= 0 ? pitch : -pitch);
        for (int x = 0; x < glyph.width; ++x) {
            const bool ink = grey ? row[x] >= kArrowCoverage : (row[x >> 3] & (0x80u >> (x & 7))) != 0;
            if (ink)
                glyph.pixels[static_cast<size_t>(y) * static_cast<size_t>(glyph.width) + static_cast<size_t>(x)] = 1;
        }
    }
    TrimToInk(glyph);
    return true;
}

// The face's own simple arrows lose their heads at small sizes however
// they are rendered, so they are drawn as in the cell fonts, in a box of
// the face's advance and about its line's height, the shaft on the row the
// face puts it (`axis`, rows above the baseline); so are the other
// characters drawn from the cell, about the box's centre.
constexpr int kNoAxis = -1000;
Glyph DrawInAdvance(int code, int advance, int y_ppem, int axis) {
    const int ascent = (y_ppem * 15 + 8) / 16, height = (y_ppem * 19 + 8) / 16;
    CellLines lines = CellLinesFor(std::max(advance, 3), height);
    if (axis != kNoAxis) lines.centre_y = std::clamp(ascent - axis, 0, height - 1);
    Glyph drawn;
    drawn.encoding = code;
    drawn.name = GlyphName(code);
    drawn.advance = advance;
    drawn.left = 0;
    drawn.ascent = ascent;
    drawn.width = lines.width;
    drawn.height = height;
    drawn.pixels.assign(static_cast<size_t>(drawn.width) * static_cast<size_t>(drawn.height), 0);
    DrawCellCharacter(code, lines, drawn);
    TrimToInk(drawn);
    return drawn;
}

// The face's hinted advance for a character, or for the digit zero when
// it has none.
int AdvanceOf(FT_Face face, int code) {
    FT_UInt index = FT_Get_Char_Index(face, static_cast<FT_ULong>(code));
    if (index == 0) index = FT_Get_Char_Index(face, '0');
    if (FT_Load_Glyph(face, index, FT_LOAD_TARGET_MONO) != 0) return 0;
    return static_cast<int>((face->glyph->advance.x + 32) >> 6);
}

// The composed control pictures and their two letters.
const char* PictureLetters(int code) {
    switch (code) {
    case 0x2409: return "HT";
    case 0x240A: return "LF";
    case 0x240B: return "VT";
    case 0x240C: return "FF";
    case 0x240D: return "CR";
    case 0x2424: return "NL";
    default: return nullptr;
    }
}

// Copies `letter`'s ink into `glyph` with the ink's top left at (x, y) of
// the glyph's box; ink outside the box is cut off.
void Stamp(const Glyph& letter, int x, int y, Glyph& glyph) {
    for (int ly = 0; ly < letter.height; ++ly)
        for (int lx = 0; lx < letter.width; ++lx) {
            const int gx = x + lx, gy = y + ly;
            if (letter.ink(lx, ly) && gx >= 0 && gy >= 0 && gx < glyph.width && gy < glyph.height)
                glyph.pixels[static_cast<size_t>(gy) * static_cast<size_t>(glyph.width) + static_cast<size_t>(gx)] = 1;
        }
}

// The face at the size of a control picture's letters, opened on first use.
struct PictureLetterFace {
    std::string path;
    int x_ppem, y_ppem;
    FaceHolder holder;
    bool opened = false;
    PictureLetterFace(std::string face_path, int x, int y) : path(std::move(face_path)), x_ppem(x), y_ppem(y) {}
    [[nodiscard]] bool Letters(int code, Slant slant, Glyph& first, Glyph& second, std::string& error) {
        if (!opened && !OpenFace(path, x_ppem, y_ppem, holder, error)) return false;
        opened = true;
        const char* letters = PictureLetters(code);
        return RenderGlyph(holder.face, letters[0], slant, first, error) &&
               RenderGlyph(holder.face, letters[1], slant, second, error);
    }
};

// Whether a requested character is left out: the face has no glyph for it
// and the request allows that. Code 0, the missing-glyph box, is always made.
bool Omitted(FT_Face face, int code, MissingGlyph missing) {
    return code != 0 && missing == MissingGlyph::kOmit && FT_Get_Char_Index(face, static_cast<FT_ULong>(code)) == 0;
}

std::vector<int> CodesOf(std::span<const CodeRange> ranges) {
    std::vector<int> codes{0};
    for (const CodeRange& range : ranges)
        for (int code = range.first; code <= range.last; ++code) codes.push_back(code);
    std::sort(codes.begin(), codes.end());
    codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
    return codes;
}

const Glyph* FindGlyph(const Font& font, int code) {
    for (const Glyph& glyph : font.glyphs)
        if (glyph.encoding == code) return &glyph;
    return nullptr;
}

// Rows of ink above the baseline (a glyph's box may be taller than its ink).
int InkAscent(const Glyph& glyph) {
    for (int y = 0; y < glyph.height; ++y)
        for (int x = 0; x < glyph.width; ++x)
            if (glyph.ink(x, y)) return glyph.ascent - y;
    return 0;
}

// CAP_HEIGHT and X_HEIGHT from the ink of 'X' and 'x', when present.
void AddHeights(Font& font) {
    if (const Glyph* glyph = FindGlyph(font, 'X')) font.extra_integers.emplace_back("CAP_HEIGHT", InkAscent(*glyph));
    if (const Glyph* glyph = FindGlyph(font, 'x')) font.extra_integers.emplace_back("X_HEIGHT", InkAscent(*glyph));
}

// A blank glyph of the whole cell, its origin on the cell's left edge.
Glyph EmptyCell(const CharCellFontRequest& request, int code) {
    Glyph cell;
    cell.encoding = code;
    cell.name = GlyphName(code);
    cell.advance = request.cell_width;
    cell.left = 0;
    cell.ascent = request.ascent;
    cell.width = request.cell_width;
    cell.height = request.cell_height;
    cell.pixels.assign(static_cast<size_t>(cell.width) * static_cast<size_t>(cell.height), 0);
    return cell;
}

}  // namespace

// Codes 0x20-0x7E and 0xA0-0xFE of the Symbol encoding, row by row. The
// extenders that continue a radical (0x60), an arrow upright (0xBD) and
// across (0xBE) are the overline and the line extensions.
const uint16_t kSymbolToUnicode[256] = {
    // 0x00-0x1F: unused
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0x0020,
    0x0021,
    0x2200,
    0x0023,
    0x2203,
    0x0025,
    0x0026,
    0x220B,  // 0x20
    0x0028,
    0x0029,
    0x2217,
    0x002B,
    0x002C,
    0x2212,
    0x002E,
    0x002F,
    0x0030,
    0x0031,
    0x0032,
    0x0033,
    0x0034,
    0x0035,
    0x0036,
    0x0037,  // 0x30
    0x0038,
    0x0039,
    0x003A,
    0x003B,
    0x003C,
    0x003D,
    0x003E,
    0x003F,
    0x2245,
    0x0391,
    0x0392,
    0x03A7,
    0x0394,
    0x0395,
    0x03A6,
    0x0393,  // 0x40
    0x0397,
    0x0399,
    0x03D1,
    0x039A,
    0x039B,
    0x039C,
    0x039D,
    0x039F,
    0x03A0,
    0x0398,
    0x03A1,
    0x03A3,
    0x03A4,
    0x03A5,
    0x03C2,
    0x03A9,  // 0x50
    0x039E,
    0x03A8,
    0x0396,
    0x005B,
    0x2234,
    0x005D,
    0x22A5,
    0x005F,
    0x203E,
    0x03B1,
    0x03B2,
    0x03C7,
    0x03B4,
    0x03B5,
    0x03C6,
    0x03B3,  // 0x60
    0x03B7,
    0x03B9,
    0x03D5,
    0x03BA,
    0x03BB,
    0x03BC,
    0x03BD,
    0x03BF,
    0x03C0,
    0x03B8,
    0x03C1,
    0x03C3,
    0x03C4,
    0x03C5,
    0x03D6,
    0x03C9,  // 0x70
    0x03BE,
    0x03C8,
    0x03B6,
    0x007B,
    0x007C,
    0x007D,
    0x223C,
    0,
    // 0x80-0x9F: unused
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0x20AC,
    0x03D2,
    0x2032,
    0x2264,
    0x2044,
    0x221E,
    0x0192,
    0x2663,  // 0xA0
    0x2666,
    0x2665,
    0x2660,
    0x2194,
    0x2190,
    0x2191,
    0x2192,
    0x2193,
    0x00B0,
    0x00B1,
    0x2033,
    0x2265,
    0x00D7,
    0x221D,
    0x2202,
    0x2022,  // 0xB0
    0x00F7,
    0x2260,
    0x2261,
    0x2248,
    0x2026,
    0x23D0,
    0x23AF,
    0x21B5,
    0x2135,
    0x2111,
    0x211C,
    0x2118,
    0x2297,
    0x2295,
    0x2205,
    0x2229,  // 0xC0
    0x222A,
    0x2283,
    0x2287,
    0x2284,
    0x2282,
    0x2286,
    0x2208,
    0x2209,
    0x2220,
    0x2207,
    0x00AE,
    0x00A9,
    0x2122,
    0x220F,
    0x221A,
    0x22C5,  // 0xD0
    0x00AC,
    0x2227,
    0x2228,
    0x21D4,
    0x21D0,
    0x21D1,
    0x21D2,
    0x21D3,
    0x25CA,
    0x2329,
    0x00AE,
    0x00A9,
    0x2122,
    0x2211,
    0x239B,
    0x239C,  // 0xE0
    0x239D,
    0x23A1,
    0x23A2,
    0x23A3,
    0x23A7,
    0x23A8,
    0x23A9,
    0x23AA,
    0,
    0x232A,
    0x222B,
    0x2320,
    0x23AE,
    0x2321,
    0x239E,
    0x239F,  // 0xF0 (0xF0: unused)
    0x23A0,
    0x23A4,
    0x23A5,
    0x23A6,
    0x23AB,
    0x23AC,
    0x23AD,
    0,
};

const uint16_t kDecLineGraphics[32] = {
    0,      0x25C6, 0x2592, 0x2409, 0x240C, 0x240D, 0x240A, 0x00B0,  // 0-7: diamond, checkerboard, HT FF CR LF, degree
    0x00B1, 0x2424, 0x240B, 0x2518, 0x2510, 0x250C, 0x2514, 0x253C,  // 8-15: plus-minus, NL VT, corners, cross
    0x23BA, 0x23BB, 0x2500, 0x23BC, 0x23BD, 0x251C, 0x2524, 0x2534,  // 16-23: scan lines 1-9, tees
    0x252C, 0x2502, 0x2264, 0x2265, 0x03C0, 0x2260, 0x00A3, 0x00B7,  // 24-31: tee, vertical, <= >= pi != pound, dot
};

long AverageWidthTenths(const Font& font) {
    if (font.glyphs.empty()) return 0;
    long total = 0;
    for (const Glyph& glyph : font.glyphs) total += glyph.advance;
    const long count = static_cast<long>(font.glyphs.size());
    return (total * 10 + count / 2) / count;
}

bool RenderProportionalFont(const ProportionalFontRequest& request, Font& font, int& omitted_glyphs,
                            std::string& error) {
    FaceHolder holder;
    if (!OpenFace(request.face_path, request.x_ppem, request.y_ppem, holder, error)) return false;
    font = Font{};
    font.xlfd = request.xlfd;
    font.copyright = kCopyright;
    font.notice = kNotice;
    font.default_char = 0;
    omitted_glyphs = 0;
    const int letter_y_ppem = std::max(4, request.y_ppem * 11 / 20);
    PictureLetterFace letters{request.face_path, std::max(3, letter_y_ppem * request.x_ppem / request.y_ppem),
                              letter_y_ppem};
    const int line_ascent = (request.y_ppem * 15 + 8) / 16;
    for (int code : CodesOf(request.codes)) {
        const int character = request.unicode_of && code <= 0xFF ? request.unicode_of[code] : code;
        if (code != 0 && character == 0) continue;  // a code its encoding leaves unused
        Glyph glyph;
        const bool box_or_block = character >= 0x2500 && character <= 0x259F;
        if (IsCellDrawn(character) && !box_or_block && !IsSimpleArrow(character)) {
            glyph = DrawInAdvance(character, AdvanceOf(holder.face, character), request.y_ppem, kNoAxis);
        } else if (PictureLetters(character)) {
            // First letter at the line's top left, second on the baseline
            // to its lower right, a column of space after it.
            Glyph first, second;
            if (!letters.Letters(character, request.slant, first, second, error)) return false;
            const int second_x = std::max(1, (first.width + 1) / 2);
            glyph = Glyph{code, GlyphName(character), 0, 0, line_ascent, 0, line_ascent, {}};
            glyph.width = std::max(first.width, second_x + second.width);
            glyph.advance = glyph.width + 1;
            glyph.pixels.assign(static_cast<size_t>(glyph.width) * static_cast<size_t>(glyph.height), 0);
            Stamp(first, 0, 0, glyph);
            Stamp(second, second_x, glyph.height - second.height, glyph);
            TrimToInk(glyph);
        } else if (Omitted(holder.face, character, request.missing)) {
            ++omitted_glyphs;
            continue;
        } else {
            if (!RenderGlyph(holder.face, character, request.slant, glyph, error)) return false;
            if (IsSimpleArrow(character))
                glyph = DrawInAdvance(character, glyph.advance, request.y_ppem, glyph.ascent - glyph.height / 2);
        }
        glyph.encoding = code;
        font.glyphs.push_back(std::move(glyph));
    }
    // The line's ascent and descent are the ink extents of the ASCII
    // characters: accented capitals may rise above it, as in most fonts.
    for (const Glyph& glyph : font.glyphs) {
        if (glyph.encoding < 32 || glyph.encoding > 126 || glyph.height == 0) continue;
        font.font_ascent = std::max(font.font_ascent, glyph.ascent);
        font.font_descent = std::max(font.font_descent, glyph.height - glyph.ascent);
    }
    AddHeights(font);
    return true;
}

bool RenderCharCellFont(const CharCellFontRequest& request, Font& font, CellFitReport& report, std::string& error) {
    if (request.cell_width <= 0 || request.cell_height <= 0 || request.ascent < 0 ||
        request.ascent > request.cell_height) {
        error = "bad character cell for " + request.xlfd;
        return false;
    }
    FaceHolder holder;
    if (!OpenFace(request.face_path, request.x_ppem, request.y_ppem, holder, error)) return false;
    font = Font{};
    font.xlfd = request.xlfd;
    font.copyright = kCopyright;
    font.notice = kNotice;
    font.default_char = 0;
    font.font_ascent = request.ascent;
    font.font_descent = request.cell_height - request.ascent;
    report = CellFitReport{};
    const CellLines lines = CellLinesFor(request.cell_width, request.cell_height);
    const bool small_cell = request.cell_width <= kSmallCellWidth;
    const int letter_y_ppem = std::max(4, request.cell_height * 11 / 20);
    PictureLetterFace letters{request.face_path, std::max(3, letter_y_ppem * request.x_ppem / request.y_ppem),
                              letter_y_ppem};
    for (int code : CodesOf(request.codes)) {
        const int character = request.line_graphics && code > 0 && code < 32 ? kDecLineGraphics[code] : code;
        const bool face_has = FT_Get_Char_Index(holder.face, static_cast<FT_ULong>(character)) != 0;
        if (code != 0 && (IsCellDrawn(character) || (small_cell && face_has && IsDrawnInSmallCell(character)))) {
            Glyph cell = EmptyCell(request, code);
            DrawCellCharacter(character, lines, cell);
            font.glyphs.push_back(std::move(cell));
            continue;
        }
        if (PictureLetters(character)) {
            // First letter at the cell's top left, second at its bottom right.
            Glyph first, second, cell = EmptyCell(request, code);
            if (!letters.Letters(character, Slant::kUpright, first, second, error)) return false;
            Stamp(first, 0, 0, cell);
            Stamp(second, cell.width - second.width, cell.height - second.height, cell);
            font.glyphs.push_back(std::move(cell));
            continue;
        }
        if (Omitted(holder.face, character, request.missing)) {
            ++report.omitted_glyphs;
            continue;
        }
        Glyph rendered;
        if (!RenderGlyph(holder.face, character, Slant::kUpright, rendered, error)) return false;
        // Centre the face's pen advance in the cell; odd leftovers go right.
        const int pen_x = (request.cell_width - rendered.advance) / 2;
        Glyph cell = EmptyCell(request, code);
        long clipped = 0;
        for (int y = 0; y < rendered.height; ++y) {
            for (int x = 0; x < rendered.width; ++x) {
                if (!rendered.ink(x, y)) continue;
                const int cell_x = pen_x + rendered.left + x;
                const int cell_y = request.ascent - rendered.ascent + y;
                if (cell_x < 0 || cell_y < 0 || cell_x >= cell.width || cell_y >= cell.height) {
                    ++clipped;
                    continue;
                }
                cell.pixels[static_cast<size_t>(cell_y) * static_cast<size_t>(cell.width) +
                            static_cast<size_t>(cell_x)] = 1;
            }
        }
        if (clipped > 0) {
            ++report.clipped_glyphs;
            report.clipped_pixels += clipped;
        }
        font.glyphs.push_back(std::move(cell));
    }
    AddHeights(font);
    return true;
}

}  // namespace qzfontgen
