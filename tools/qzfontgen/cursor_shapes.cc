/*
 * Turns a table of small text drawings into the glyphs of a cursor font, two for each shape: the
 * shape itself and a mask one pixel larger all round. RenderCursorFont takes each table entry in
 * turn, paints it onto a raster, grows a copy for the mask, and hands both rasters to
 * GlyphFromRaster with the same hot spot so that the pair lines up. Once all glyphs exist, it
 * takes the font's ascent and descent from their boxes, and FitAdvances then adjusts the advances
 * to the average width stated in the font name. Errors stop the run at the first bad entry, with
 * the shape's name in the message.
 */
#include "cursor_shapes.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <string>

#include "bdf_font.h"
#include "cursor_raster.h"

namespace qzfontgen {

namespace {

// The shapes in glyph order. Coordinates are pixel centres in the 16 by 16
// box, x right and y down; the hot spot is where the pointer acts.
constexpr CursorShape kShapes[] = {
    {"X_cursor", 0, 7, 7, "L 1,1 14,14 w2; L 14,1 1,14 w2", ""},
    {"arrow", 2, 14, 1, "P 14,1 6,2 13,9; L 10,5 2,13 w2", ""},
    {"based_arrow_down", 4, 7, 14, "B 2,1 12,2; B 6,4 8,9; P 7,14 2,9 12,9", ""},
    {"based_arrow_up", 6, 7, 1, "B 2,13 12,14; B 6,6 8,11; P 7,1 2,6 12,6", ""},
    {"boat", 8, 14, 10, "P 1,10 14,10 11,14 4,14; L 7,0 7,10; P 8,1 8,8 14,8", ""},
    {"bogosity", 10, 7, 7, "O 7,7 6 w2; L 3,3 11,11 w2", ""},
    {"bottom_left_corner", 12, 0, 15, "B 0,6 1,15; B 0,14 9,15; P 3,12 3,6 9,12; L 6,9 12,3 w2", ""},
    {"bottom_right_corner", 14, 15, 15, "B 14,6 15,15; B 6,14 15,15; P 12,12 12,6 6,12; L 9,9 3,3 w2", ""},
    {"bottom_side", 16, 7, 15, "B 0,14 15,15; P 7,12 2,7 12,7; B 6,1 8,7", ""},
    {"bottom_tee", 18, 7, 14, "B 0,13 14,14; B 6,1 8,12", ""},
    {"box_spiral", 20, 7, 7, "L 0,15 0,0 15,0 15,15 3,15 3,3 12,3 12,12 6,12 6,6 9,6 9,9", ""},
    {"center_ptr", 22, 7, 0, "P 7,0 2,11 7,8 12,11; B 6,8 8,15", ""},
    {"circle", 24, 7, 7, "O 7,7 6 w2", ""},
    {"clock", 26, 7, 7, "O 7,7 7; L 7,7 7,3; L 7,7 10,9; B 7,1 7,1; B 13,7 13,7; B 7,13 7,13; B 1,7 1,7", "D 7,7 7"},
    {"coffee_mug", 28, 6, 9, "P 2,5 11,5 11,14 2,14; A 11,9.5 3 -90 90 w2; L 5,0 5,3; L 8,0 8,3", ""},
    {"cross", 30, 7, 7, "B 7,0 8,15; B 0,7 15,8", ""},
    {"cross_reverse", 32, 7, 7, "L 6,0 9,0 9,6 15,6 15,9 9,9 9,15 6,15 6,9 0,9 0,6 6,6 6,0", "B 7,0 8,15; B 0,7 15,8"},
    {"crosshair", 34, 7, 7, "L 7,0 7,5; L 7,9 7,15; L 0,7 5,7; L 9,7 15,7", ""},
    {"diamond_cross", 36, 7, 7, "L 7,0 14,7 7,14 0,7 7,0; L 7,3 7,11; L 3,7 11,7", ""},
    {"dot", 38, 7, 7, "D 7,7 3", ""},
    {"dotbox", 40, 7, 7, "L 1,1 13,1 13,13 1,13 1,1; D 7,7 1", ""},
    {"double_arrow", 42, 7, 7, "P 7,0 3,4 11,4; P 7,15 3,11 11,11; L 7,4 7,11", ""},
    {"draft_large", 44, 0, 0, "P 0,0 6,1 1,6; L 2,2 15,15", ""},
    {"draft_small", 46, 0, 0, "P 0,0 4,1 1,4; L 2,2 9,9", ""},
    {"draped_box", 48, 7, 7,
     "L 1,1 14,1 14,14 1,14 1,1; L 1,1 5,5; L 14,1 10,5; L 1,14 5,10; L 14,14 10,10; "
     "L 5,5 10,5 10,10 5,10 5,5",
     "B 1,1 14,14"},
    {"exchange", 50, 7, 7, "A 7,7 6 20 160 w2; P 0,5 4,5 2,8; A 7,7 6 200 340 w2; P 10,9 14,9 12,6", ""},
    {"fleur", 52, 7, 7, "P 7,0 3,4 11,4; P 7,15 3,11 11,11; P 0,7 4,3 4,11; P 15,7 11,3 11,11; B 6,4 8,11; B 4,6 11,8",
     ""},
    {"gobbler", 54, 7, 7, "D 7,7 7; -P 7,7 15,2 15,12; -D 7,3 1", ""},
    {"gumby", 56, 7, 0,
     "P 4,1 7,0 10,2 10,5 5,5; B 5,5 9,11; L 5,6 1,9 w2; L 9,6 13,3 w2; L 6,11 4,15 w2; L 8,11 10,15 w2", ""},
    {"hand1", 58, 6, 0, "B 5,0 7,6; B 8,5 13,8; B 4,7 13,12; P 0,8 4,8 4,12 2,12; B 5,13 12,15", ""},
    {"hand2", 60, 6, 0, "L 5,0 7,0 7,5 13,5 13,12 11,14 6,14 4,12 1,9 1,8 2,7 4,8 5,9 5,0; L 9,5 9,7; L 11,5 11,7",
     "P 5,0 7,0 7,5 13,5 13,12 11,14 6,14 4,12 1,9 1,8 2,7 4,8 5,9"},
    {"heart", 62, 7, 8, "D 4,5 3; D 10,5 3; P 1,6 13,6 7,13", ""},
    {"icon", 64, 7, 7, "L 0,0 15,0 15,15 0,15 0,0; B 0,0 15,3; L 3,6 12,6 12,12 3,12 3,6", "B 0,0 15,15"},
    {"iron_cross", 66, 7, 7, "P 7,7 3,0 11,0; P 7,7 3,14 11,14; P 7,7 0,3 0,11; P 7,7 14,3 14,11", ""},
    {"left_ptr", 68, 1, 1, "P 1,1 1,12 4,9 6,14 8,13 6,9 9,9", ""},
    {"left_side", 70, 0, 7, "B 0,0 1,15; P 3,7 8,2 8,12; B 8,6 14,8", ""},
    {"left_tee", 72, 1, 7, "B 1,0 2,14; B 3,6 14,8", ""},
    {"leftbutton", 74, 7, 7, "L 3,1 12,1 12,14 3,14 3,1; L 3,5 12,5; L 6,1 6,5; L 9,1 9,5; B 3,1 6,5", "B 3,1 12,14"},
    {"ll_angle", 76, 2, 13, "B 1,1 2,14; B 1,13 14,14", ""},
    {"lr_angle", 78, 13, 13, "B 13,1 14,14; B 1,13 14,14", ""},
    {"man", 80, 7, 2, "D 7,2 2; L 2,6 12,6; B 6,5 8,10; L 6,10 3,15 w2; L 8,10 11,15 w2", ""},
    {"middlebutton", 82, 7, 7, "L 3,1 12,1 12,14 3,14 3,1; L 3,5 12,5; L 6,1 6,5; L 9,1 9,5; B 6,1 9,5", "B 3,1 12,14"},
    {"mouse", 84, 7, 4, "L 3,4 12,4 12,15 3,15 3,4; L 3,8 12,8; L 6,4 6,8; L 9,4 9,8; L 7,4 7,1 12,1 12,0",
     "B 3,4 12,15"},
    {"pencil", 86, 0, 15, "P 2,10 10,2 14,6 6,14; P 2,10 6,14 0,15; -L 9,3 13,7", ""},
    {"pirate", 88, 7, 5, "D 7,5 4; -D 5,5 1; -D 9,5 1; B 5,9 9,10; L 1,9 13,15 w2; L 13,9 1,15 w2", ""},
    {"plus", 90, 7, 7, "B 6,1 8,13; B 1,6 13,8", ""},
    {"question_arrow", 92, 7, 7, "A 7,5 4 -90 180 w2; B 6,9 8,11; D 7,14 1", ""},
    {"right_ptr", 94, 14, 1, "P 14,1 14,12 11,9 9,14 7,13 9,9 6,9", ""},
    {"right_side", 96, 15, 7, "B 14,0 15,15; P 12,7 7,2 7,12; B 1,6 7,8", ""},
    {"right_tee", 98, 13, 7, "B 12,0 13,14; B 0,6 11,8", ""},
    {"rightbutton", 100, 7, 7, "L 3,1 12,1 12,14 3,14 3,1; L 3,5 12,5; L 6,1 6,5; L 9,1 9,5; B 9,1 12,5",
     "B 3,1 12,14"},
    {"rtl_logo", 102, 7, 7, "L 1,1 9,1 9,9 1,9 1,1; L 6,6 14,6 14,14 6,14 6,6; B 6,6 9,9", ""},
    {"sailboat", 104, 7, 0, "P 0,11 15,11 12,14 3,14; L 7,0 7,11; P 5,2 5,9 1,9; P 9,1 9,9 14,9", ""},
    {"sb_down_arrow", 106, 7, 15, "B 6,0 8,10; P 7,15 2,10 12,10", ""},
    {"sb_h_double_arrow", 108, 7, 7, "P 0,7 5,2 5,12; P 15,7 10,2 10,12; B 5,6 10,8", ""},
    {"sb_left_arrow", 110, 0, 7, "P 0,7 5,2 5,12; B 5,6 15,8", ""},
    {"sb_right_arrow", 112, 15, 7, "P 15,7 10,2 10,12; B 0,6 10,8", ""},
    {"sb_up_arrow", 114, 7, 0, "P 7,0 2,5 12,5; B 6,5 8,15", ""},
    {"sb_v_double_arrow", 116, 7, 7, "P 7,0 2,5 12,5; P 7,15 2,10 12,10; B 6,5 8,10", ""},
    {"shuttle", 118, 7, 0, "P 7,0 10,4 10,12 4,12 4,4; P 4,7 0,13 4,13; P 10,7 14,13 10,13; B 5,13 9,15", ""},
    {"sizing", 120, 7, 7, "L 0,10 0,0 10,0; L 4,4 15,4 15,15 4,15 4,4; L 1,1 10,10; P 11,11 11,6 6,11", "B 4,4 15,15"},
    {"spider", 122, 7, 7,
     "D 7,7 2; L 5,6 2,2; L 5,7 1,6; L 5,8 1,9; L 5,9 2,13; L 9,6 12,2; L 9,7 13,6; L 9,8 13,9; L 9,9 12,13", ""},
    {"spraycan", 124, 2, 2, "B 6,5 11,15; B 7,3 9,4; B 1,1 1,1; B 3,0 3,0; B 2,3 2,3; B 4,2 4,2; B 0,4 0,4", ""},
    {"star", 126, 7, 7,
     "P 7,0 8.76,4.57 13.66,4.84 9.85,7.93 11.11,12.66 7,10 2.89,12.66 4.15,7.93 0.34,4.84 5.24,4.57", ""},
    {"target", 128, 7, 7, "O 7,7 7; O 7,7 4; D 7,7 1", ""},
    {"tcross", 130, 7, 7, "L 7,0 7,14; L 0,7 14,7", ""},
    {"top_left_arrow", 132, 1, 1, "P 1,1 10,2 2,10; L 5,5 14,14 w2", ""},
    {"top_left_corner", 134, 0, 0, "B 0,0 1,9; B 0,0 9,1; P 3,3 3,9 9,3; L 6,6 12,12 w2", ""},
    {"top_right_corner", 136, 15, 0, "B 14,0 15,9; B 6,0 15,1; P 12,3 12,9 6,3; L 9,6 3,12 w2", ""},
    {"top_side", 138, 7, 0, "B 0,0 15,1; P 7,3 2,8 12,8; B 6,8 8,14", ""},
    {"top_tee", 140, 7, 1, "B 0,1 14,2; B 6,3 8,14", ""},
    {"trek", 142, 7, 0, "P 7,0 12,15 7,11 2,15", ""},
    {"ul_angle", 144, 2, 2, "B 1,1 14,2; B 1,1 2,14", ""},
    {"umbrella", 146, 7, 1, "D 7,7 7; -B 0,8 15,15; -D 3,8 1; -D 7,8 1; -D 11,8 1; L 7,7 7,13; A 5,13 2 180 360", ""},
    {"ur_angle", 148, 13, 2, "B 1,1 14,2; B 13,1 14,14", ""},
    {"watch", 150, 7, 8, "O 7,8 5; L 7,8 7,5; L 7,8 9,9; B 5,0 9,3; B 5,13 9,15", "D 7,8 5"},
    {"xterm", 152, 7, 7, "L 4,0 6,0 7,1 8,0 10,0; L 7,1 7,14; L 4,15 6,15 7,14 8,15 10,15", ""},
};

// This count works together with the index check in RenderCursorFont: 77 distinct even indices
// between 0 and 152 leave no gap, so no separate test for missing glyphs is needed. Adding a shape
// means raising kCursorGlyphCount by two.
static_assert(std::size(kShapes) * 2 == kCursorGlyphCount, "every shape has a mask glyph");

// A glyph from the pixels of a raster, its origin at the hot spot.
Glyph GlyphFromRaster(const Raster& raster, int hot_x, int hot_y, int encoding, std::string name) {
    Glyph glyph;
    glyph.encoding = encoding;
    glyph.name = std::move(name);
    // Subtracting the hot spot from the raster's own corner lets rasters with different boxes
    // share an origin. With the hot spot at 7,7, the shape's box starts at 0,0 and gets left -7
    // and ascent 7, while the mask's box starts at -1,-1 and gets left -8 and ascent 8. The hot
    // pixel is column 7 of the first and column 8 of the second, so both put it at offset 0.
    glyph.left = raster.x0 - hot_x;
    glyph.ascent = hot_y - raster.y0;
    glyph.width = raster.width;
    glyph.height = raster.height;
    // The pixels are copied as they stand, so Raster and Glyph must keep the same layout.
    // Position, size and pixels have to be filled in before the trim, which receives nothing but
    // the glyph.
    glyph.pixels = raster.pixels;
    TrimToInk(glyph);
    return glyph;
}

// Advances of cursor glyphs carry no meaning; start each pair at its mask's
// right edge and then move single pixels, in glyph order, until the mean is
// the name's average width.
void FitAdvances(Font& font, long target_tenths) {
    // Each glyph, shape or mask, starts from its own right edge measured from the hot spot. That
    // edge is negative when the box lies wholly to the left of the hot spot, and such a glyph
    // starts at 0.
    for (Glyph& glyph : font.glyphs) glyph.advance = std::max(glyph.left + glyph.width, 0);
    // Signed, so that the subtraction in the wanted total below is not done in unsigned
    // arithmetic.
    const long count = static_cast<long>(font.glyphs.size());
    if (count == 0) return;
    // The total is in whole pixels but the target is in tenths of a pixel, hence the division by
    // ten below, with the 9 rounding it up. For 154 glyphs and a target of 100, wanted is (15400 -
    // 77 + 9) / 10 = 1533. Its rounded mean is (15330 + 77) / 154 = 100, whereas 1532 would give
    // 99.
    long total = 0;
    for (const Glyph& glyph : font.glyphs) total += glyph.advance;
    // The wanted total is the smallest whose rounded mean is the target.
    const long wanted = (target_tenths * count - count / 2 + 9) / 10;
    // The index wraps round, so the difference is spread one pixel per glyph per pass instead of
    // landing on a few glyphs. If 200 pixels must be added to 154 glyphs, each gets one and the
    // first 46 get a second. The total moves by single steps, so it cannot jump past the wanted
    // value.
    for (size_t i = 0; total != wanted; i = (i + 1) % font.glyphs.size()) {
        Glyph& glyph = font.glyphs[i];
        if (total < wanted) {
            ++glyph.advance;
            ++total;
        } else if (glyph.advance > 0) {
            // A glyph already at 0 is passed over, which keeps advances from going negative and
            // leaves the reduction to the glyphs after it.
            --glyph.advance;
            --total;
        }
    }
}

}  // namespace

// The span refers to the constant table, which lives as long as the program, so callers may keep
// it and have nothing to free. Entries come in table order.
std::span<const CursorShape> CursorShapes() {
    return kShapes;
}

bool RenderCursorFont(const std::string& xlfd, Font& font, std::string& error) {
    // The name is parsed before the font is touched, so a malformed name leaves the caller's font
    // as it was. Later failures return with the font reset and perhaps partly filled, so its
    // contents count only when the result is true.
    const std::optional<XlfdFields> fields = ParseXlfd(xlfd);
    if (!fields) {
        error = "not a well-formed XLFD name: " + xlfd;
        return false;
    }
    font = Font{};
    font.xlfd = xlfd;
    // Code 0 is the X_cursor shape, the first entry of the table.
    font.default_char = 0;
    font.notice = "Cursor shapes drawn by the qzgfxsvr project";

    std::array<bool, kCursorGlyphCount> seen{};
    for (const CursorShape& shape : kShapes) {
        // The range tests must come before the lookup in seen, because they keep its subscript
        // within the array. The last valid index is 152, whose mask takes 153; an index of 154
        // fails. Looking up the even slot is enough, since both slots of a pair are marked
        // together.
        if (shape.glyph < 0 || shape.glyph % 2 != 0 || shape.glyph + 1 >= kCursorGlyphCount ||
            seen[static_cast<size_t>(shape.glyph)]) {
            error = std::string("cursor shape at a bad or repeated glyph index: ") + shape.name;
            return false;
        }
        seen[static_cast<size_t>(shape.glyph)] = seen[static_cast<size_t>(shape.glyph) + 1] = true;

        Raster source = Raster::Make(0, 0, kCursorBoxSize, kCursorBoxSize);
        // The painter writes its own message into error, and the shape's name is then put in front
        // of it, so the final text tells both the entry and the faulty primitive.
        if (!PaintDrawing(shape.drawing, source, error)) {
            error = std::string(shape.name) + ": " + error;
            return false;
        }
        // A drawing can parse and still leave no pixels, for instance when it lies wholly outside
        // the box or only clears.
        if (source.empty()) {
            error = std::string("cursor shape draws nothing: ") + shape.name;
            return false;
        }
        // The mask box has one more pixel on every side for the growth.
        Raster widened = Raster::Make(-1, -1, kCursorBoxSize + 2, kCursorBoxSize + 2);
        // Dilate keeps the box it is given, so growing the 16 by 16 raster directly would lose the
        // pixels that spill over its edge. In right_side, for example, column 15 is set and must
        // grow into column 16, which only the wider box has. Both rasters are addressed in drawing
        // coordinates, so the copy needs no shift.
        for (int y = 0; y < kCursorBoxSize; ++y)
            for (int x = 0; x < kCursorBoxSize; ++x) widened.set(x, y, source.get(x, y));
        Raster mask = Dilate(widened);
        // The extra drawing is painted after the growth, so it is not itself enlarged. In watch,
        // the growth thickens the ring and hands, and the disc then fills the face between them.
        // The mask's box runs from -1 to 16, yet the extra drawing uses the same coordinates as
        // the shape.
        if (!PaintDrawing(shape.mask_extra, mask, error)) {
            error = std::string(shape.name) + " mask: " + error;
            return false;
        }
        // Whatever the extra drawing did, the mask keeps covering the shape.
        for (int y = 0; y < kCursorBoxSize; ++y)
            for (int x = 0; x < kCursorBoxSize; ++x)
                if (source.get(x, y)) mask.set(x, y, true);

        // The mask follows its shape directly, with the next code and the same hot spot.
        // FitAdvances later walks the glyphs in this order.
        font.glyphs.push_back(GlyphFromRaster(source, shape.hot_x, shape.hot_y, shape.glyph, shape.name));
        font.glyphs.push_back(
            GlyphFromRaster(mask, shape.hot_x, shape.hot_y, shape.glyph + 1, std::string(shape.name) + "_mask"));
    }

    // The part of a box below the baseline is its height less its ascent. The center_ptr mask
    // spans rows -1 to 16 with its hot spot in row 0, giving ascent 1, height 18 and descent 17. A
    // box wholly above the baseline gives a negative descent, which the maximum ignores if a
    // larger value is already held.
    for (const Glyph& glyph : font.glyphs) {
        font.font_ascent = std::max(font.font_ascent, glyph.ascent);
        font.font_descent = std::max(font.font_descent, glyph.height - glyph.ascent);
    }
    // Field 11, counted from zero, is the average width in tenths of a pixel. This step comes last
    // because it needs the complete glyph list with its final boxes.
    FitAdvances(font, std::stol(fields->field[11]));
    return true;
}

}  // namespace qzfontgen
