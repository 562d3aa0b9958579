/*
 * Turns a small text language of shapes into pixels of a Raster. PaintDrawing cuts the text at
 * semicolons, and PaintPrimitive splits each piece into words, parses the arguments and picks a
 * painter by the letter in the first word. The painters share one convention: integer coordinates
 * are pixel centres, and a pixel is covered when its centre falls in the shape. They write through
 * Raster::set, which does the clipping, so shapes may reach outside the box. Pieces are applied in
 * order, so a later one can erase what an earlier one painted.
 */
#include "cursor_raster.h"

#include <charconv>
#include <cmath>
#include <numbers>
#include <optional>

namespace qzfontgen {

namespace {

struct Point {
    double x;
    double y;
};

// The whole text must be one number: trailing characters fail, as does an empty text. from_chars
// also accepts "inf" and "nan", which the isfinite test turns away.
std::optional<double> ParseNumber(std::string_view text) {
    double value = 0;
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    if (result.ec != std::errc{} || result.ptr != end || !std::isfinite(value)) return std::nullopt;
    // Drawings live in a box of a few dozen pixels; anything far outside is a typo.
    if (value < -1000 || value > 1000) return std::nullopt;
    return value;
}

// Splits at the first comma only, so "1,2,3" leaves "2,3" for y and fails there.
std::optional<Point> ParsePoint(std::string_view text) {
    const size_t comma = text.find(',');
    if (comma == std::string_view::npos) return std::nullopt;
    const auto x = ParseNumber(text.substr(0, comma));
    const auto y = ParseNumber(text.substr(comma + 1));
    if (!x || !y) return std::nullopt;
    return Point{*x, *y};
}

// The views point into `text`, which must outlive them. No word is empty, so callers may take
// front() of each one.
std::vector<std::string_view> SplitWords(std::string_view text) {
    std::vector<std::string_view> words;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n')) ++i;
        const size_t start = i;
        while (i < text.size() && text[i] != ' ' && text[i] != '\t' && text[i] != '\n') ++i;
        if (i > start) words.push_back(text.substr(start, i - start));
    }
    return words;
}

// The parsed arguments of one primitive: its points, its plain numbers and
// its width ("wN", default 1).
struct Arguments {
    std::vector<Point> points;
    std::vector<double> numbers;
    double width = 1;
};

// Starts at word 1 because word 0 is the primitive's letter. Points and numbers land in separate
// lists, so "5 3,4" and "3,4 5" mean the same; a repeated width replaces the earlier one.
std::optional<Arguments> ParseArguments(const std::vector<std::string_view>& words) {
    Arguments arguments;
    for (size_t i = 1; i < words.size(); ++i) {
        const std::string_view word = words[i];
        if (word.find(',') != std::string_view::npos) {
            const auto point = ParsePoint(word);
            if (!point) return std::nullopt;
            arguments.points.push_back(*point);
        } else if (word.front() == 'w') {
            const auto width = ParseNumber(word.substr(1));
            if (!width || *width <= 0) return std::nullopt;
            arguments.width = *width;
        } else {
            const auto number = ParseNumber(word);
            if (!number) return std::nullopt;
            arguments.numbers.push_back(*number);
        }
    }
    return arguments;
}

// Looping from CeilToInt(lo) while below CeilToInt(hi) visits exactly the integers in [lo, hi),
// the half-open rule the strokes rely on.
int CeilToInt(double value) {
    return static_cast<int>(std::ceil(value));
}

// One straight stroke. Along the major axis it covers the centres in
// [start - 0.5, end + 0.5); across it, the centres within [-w/2, w/2) of the
// ideal line, so a one-pixel stroke has exactly one pixel per step.
void PaintSegment(Raster& raster, Point a, Point b, double width, bool on) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double half = width / 2;
    if (std::fabs(dx) >= std::fabs(dy)) {
        const double min_x = std::fmin(a.x, b.x), max_x = std::fmax(a.x, b.x);
        for (int i = CeilToInt(min_x - 0.5); i < CeilToInt(max_x + 0.5); ++i) {
            // The outermost columns can lie up to half a pixel beyond an end point; clamping keeps
            // the line from being extended past it.
            const double x = std::fmin(std::fmax(static_cast<double>(i), min_x), max_x);
            // Ties go to this branch, so dx is 0 here only when both points coincide.
            const double y = dx == 0 ? a.y : a.y + (x - a.x) * (dy / dx);
            // With width 1 and y = 2.5 this runs from 2 to below 3 and paints row 2 alone,
            // although rows 2 and 3 are equally near.
            for (int j = CeilToInt(y - half); j < CeilToInt(y + half); ++j) raster.set(i, j, on);
        }
    } else {
        const double min_y = std::fmin(a.y, b.y), max_y = std::fmax(a.y, b.y);
        for (int j = CeilToInt(min_y - 0.5); j < CeilToInt(max_y + 0.5); ++j) {
            const double y = std::fmin(std::fmax(static_cast<double>(j), min_y), max_y);
            const double x = a.x + (y - a.y) * (dx / dy);
            for (int i = CeilToInt(x - half); i < CeilToInt(x + half); ++i) raster.set(i, j, on);
        }
    }
}

// Non-zero winding test of one pixel centre.
bool InsidePolygon(const std::vector<Point>& points, double px, double py) {
    int winding = 0;
    for (size_t k = 0; k < points.size(); ++k) {
        const Point a = points[k];
        const Point b = points[(k + 1) % points.size()];
        const double cross = (b.x - a.x) * (py - a.y) - (px - a.x) * (b.y - a.y);
        // Counts the edges that cross the pixel's row at a larger x. An edge includes its smaller
        // y and excludes its larger one, so a vertex lying exactly on the row is not counted twice
        // and horizontal edges add nothing.
        if (a.y <= py) {
            if (b.y > py && cross > 0) ++winding;
        } else {
            if (b.y <= py && cross < 0) --winding;
        }
    }
    return winding != 0;
}

void PaintPolygon(Raster& raster, const std::vector<Point>& points, bool on) {
    for (int j = raster.y0; j < raster.y0 + raster.height; ++j)
        for (int i = raster.x0; i < raster.x0 + raster.width; ++i)
            if (InsidePolygon(points, i, j)) raster.set(i, j, on);
    // The outline adds boundary centres the winding test leaves out, and keeps a sliver visible
    // when it contains no pixel centre.
    for (size_t k = 0; k < points.size(); ++k) PaintSegment(raster, points[k], points[(k + 1) % points.size()], 1, on);
}

// Centres whose distance d from the centre satisfies inner <= d < outer and
// whose angle lies in [from, from + sweep] degrees (sweep 360: any angle).
void PaintAnnulus(Raster& raster, Point centre, double inner, double outer, double from, double sweep, bool on) {
    // A negative inner radius must not be squared: radius 1 with width 4 gives -1, whose square
    // would cut a hole. The value -1 lies below any squared distance, so the centre is painted
    // too.
    const double inner_squared = inner > 0 ? inner * inner : -1;
    const double outer_squared = outer * outer;
    for (int j = raster.y0; j < raster.y0 + raster.height; ++j) {
        for (int i = raster.x0; i < raster.x0 + raster.width; ++i) {
            const double dx = i - centre.x, dy = j - centre.y;
            const double d2 = dx * dx + dy * dy;
            if (d2 < inner_squared || d2 >= outer_squared) continue;
            if (sweep < 360) {
                // The centre pixel has no direction, so a partial arc leaves it out.
                if (d2 == 0) continue;
                // Negating dy makes angles run anticlockwise when y grows downwards: 0 points
                // right, 90 up.
                const double angle = std::atan2(-dy, dx) * (180.0 / std::numbers::pi);
                // Measures the angle onwards from the arc's start, across the zero direction if
                // need be: from 350, a pixel at 10 degrees gives 380 mod 360 = 20, inside a sweep
                // of 30.
                const double offset = std::fmod(angle - from + 720.0, 360.0);
                if (offset > sweep) continue;
            }
            raster.set(i, j, on);
        }
    }
}

[[nodiscard]] bool PaintPrimitive(std::string_view text, Raster& raster, std::string& error) {
    const std::vector<std::string_view> words = SplitWords(text);
    // A blank piece is accepted, so a drawing may end with a semicolon.
    if (words.empty()) return true;
    std::string_view kind = words.front();
    bool on = true;
    if (kind.front() == '-') {
        on = false;
        kind.remove_prefix(1);
    }
    const auto parsed = ParseArguments(words);
    const auto fail = [&] {
        error = "bad drawing primitive: '" + std::string(text) + "'";
        return false;
    };
    // A lone "-" leaves `kind` empty, so its size must be checked before the switch reads front().
    if (!parsed || kind.size() != 1) return fail();
    const Arguments& a = *parsed;
    switch (kind.front()) {
    case 'P':
        if (a.points.size() < 3 || !a.numbers.empty()) return fail();
        PaintPolygon(raster, a.points, on);
        return true;
    case 'L':
        if (a.points.empty() || !a.numbers.empty()) return fail();
        // A single point has no direction and becomes one column, as many rows high as the width:
        // 4,4 with w3 paints column 4, rows 3 to 5.
        if (a.points.size() == 1) PaintSegment(raster, a.points[0], a.points[0], a.width, on);
        for (size_t k = 1; k < a.points.size(); ++k) PaintSegment(raster, a.points[k - 1], a.points[k], a.width, on);
        return true;
    case 'B': {
        if (a.points.size() != 2 || !a.numbers.empty()) return fail();
        const double min_x = std::fmin(a.points[0].x, a.points[1].x), max_x = std::fmax(a.points[0].x, a.points[1].x);
        const double min_y = std::fmin(a.points[0].y, a.points[1].y), max_y = std::fmax(a.points[0].y, a.points[1].y);
        // Both edges are included, unlike in strokes: corners 1,1 and 3,2 paint three columns by
        // two rows.
        for (int j = CeilToInt(min_y); j <= static_cast<int>(std::floor(max_y)); ++j)
            for (int i = CeilToInt(min_x); i <= static_cast<int>(std::floor(max_x)); ++i) raster.set(i, j, on);
        return true;
    }
    case 'D':
        if (a.points.size() != 1 || a.numbers.size() != 1 || a.numbers[0] < 0) return fail();
        // The extra half pixel makes radius 0 one pixel, and lets radius 2 reach its four
        // outermost centres.
        PaintAnnulus(raster, a.points[0], 0, a.numbers[0] + 0.5, 0, 360, on);
        return true;
    case 'O':
        if (a.points.size() != 1 || a.numbers.size() != 1 || a.numbers[0] < 0) return fail();
        PaintAnnulus(raster, a.points[0], a.numbers[0] - a.width / 2, a.numbers[0] + a.width / 2, 0, 360, on);
        return true;
    case 'A': {
        if (a.points.size() != 1 || a.numbers.size() != 3 || a.numbers[0] < 0) return fail();
        // The numbers are radius, start and end angle. The end must be the larger, so an arc
        // across zero is written 350 380, not 350 20.
        const double sweep = a.numbers[2] - a.numbers[1];
        if (sweep <= 0 || sweep > 360) return fail();
        PaintAnnulus(raster, a.points[0], a.numbers[0] - a.width / 2, a.numbers[0] + a.width / 2, a.numbers[1], sweep,
                     on);
        return true;
    }
    default: return fail();
    }
}

}  // namespace

// Negative sizes become 0 before the multiplication, where the conversion to size_t would make
// them huge.
Raster Raster::Make(int x0, int y0, int width, int height) {
    Raster raster;
    raster.x0 = x0;
    raster.y0 = y0;
    raster.width = width > 0 ? width : 0;
    raster.height = height > 0 ? height : 0;
    raster.pixels.assign(static_cast<size_t>(raster.width) * static_cast<size_t>(raster.height), 0);
    return raster;
}

bool Raster::get(int x, int y) const {
    x -= x0;
    y -= y0;
    if (x < 0 || y < 0 || x >= width || y >= height) return false;
    return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] != 0;
}

void Raster::set(int x, int y, bool on) {
    x -= x0;
    y -= y0;
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] = on ? 1 : 0;
}

bool Raster::empty() const {
    for (uint8_t pixel : pixels)
        if (pixel) return false;
    return true;
}

// On failure `error` quotes the offending piece, and the pieces before it stay painted.
bool PaintDrawing(std::string_view drawing, Raster& raster, std::string& error) {
    while (!drawing.empty()) {
        const size_t end = drawing.find(';');
        const std::string_view primitive = drawing.substr(0, end);
        if (!PaintPrimitive(primitive, raster, error)) return false;
        // Without this break, npos + 1 would wrap to 0 and the last piece would be painted again
        // without end.
        if (end == std::string_view::npos) break;
        drawing.remove_prefix(end + 1);
    }
    return true;
}

// Reads one raster and writes another, so new pixels do not grow in turn. The box keeps its size,
// and growth past its edge is lost.
Raster Dilate(const Raster& raster) {
    Raster grown = Raster::Make(raster.x0, raster.y0, raster.width, raster.height);
    for (int y = raster.y0; y < raster.y0 + raster.height; ++y)
        for (int x = raster.x0; x < raster.x0 + raster.width; ++x) {
            if (!raster.get(x, y)) continue;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) grown.set(x + dx, y + dy, true);
        }
    return grown;
}

}  // namespace qzfontgen
