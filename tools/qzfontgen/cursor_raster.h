// A one-bit raster and the small drawing language the cursor shapes are
// written in.
//
// A drawing is a list of primitives separated by ';'. Coordinates are pixel
// centres (pixel (3,4) is the fourth column, fifth row; y runs down), given
// as "x,y" with optional decimals, so 7.5 lies between two pixels.
//   P x,y x,y ...            filled polygon, its outline included
//   L x,y x,y ... [wN]       polyline N pixels wide (default 1)
//   B x,y x,y                filled box between two corner pixels, inclusive
//   D x,y r                  filled disc: centres closer than r + 0.5
//   O x,y r [wN]             circle of radius r, N pixels wide (default 1)
//   A x,y r from to [wN]     arc of that circle from one angle to another,
//                            in degrees counter-clockwise from the +x axis
// A leading '-' (as in "-D 5,5 1") clears instead of setting. Every rule
// uses exact comparisons on half-open intervals, so a drawing always gives
// the same pixels.
#ifndef QZ_TOOLS_QZFONTGEN_CURSOR_RASTER_H
#define QZ_TOOLS_QZFONTGEN_CURSOR_RASTER_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qzfontgen {

// Pixels of the box [x0, x0 + width) by [y0, y0 + height) in drawing
// coordinates; painting outside the box is dropped.
struct Raster {
    int x0 = 0;
    int y0 = 0;
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;

    static Raster Make(int x0, int y0, int width, int height);
    [[nodiscard]] bool get(int x, int y) const;
    void set(int x, int y, bool on);
    [[nodiscard]] bool empty() const;
};

// Paints a drawing onto a raster; false with `error` naming the faulty
// primitive when the drawing does not parse.
[[nodiscard]] bool PaintDrawing(std::string_view drawing, Raster& raster, std::string& error);

// The raster grown by one pixel in all eight directions (same box).
[[nodiscard]] Raster Dilate(const Raster& raster);

}  // namespace qzfontgen

#endif
