#include "cell_drawing.h"

#include <algorithm>
#include <cmath>

namespace qzfontgen {

namespace {

// Weights of a line arm: none, light, heavy, double.
enum Weight : int { kNone = 0, kLight = 1, kHeavy = 2, kDouble = 3 };

// The arms of a box drawing character that are plain lines, by direction.
struct Arms {
    int up, down, left, right;
};

// U+2500-257F: "udlr" digits for the characters made of arms; the dashes,
// arcs and diagonals are drawn apart ('-', 'a', 'x').
constexpr const char* kBoxArms[128] = {
    "0011", "0022", "1100", "2200", "-",    "-",    "-",    "-",     // 2500
    "-",    "-",    "-",    "-",    "0101", "0102", "0201", "0202",  // 2508
    "0110", "0120", "0210", "0220", "1001", "1002", "2001", "2002",  // 2510
    "1010", "1020", "2010", "2020", "1101", "1102", "2101", "1201",  // 2518
    "2201", "2102", "1202", "2202", "1110", "1120", "2110", "1210",  // 2520
    "2210", "2120", "1220", "2220", "0111", "0121", "0112", "0122",  // 2528
    "0211", "0221", "0212", "0222", "1011", "1021", "1012", "1022",  // 2530
    "2011", "2021", "2012", "2022", "1111", "1121", "1112", "1122",  // 2538
    "2111", "1211", "2211", "2121", "2112", "1221", "1212", "2122",  // 2540
    "1222", "2221", "2212", "2222", "-",    "-",    "-",    "-",     // 2548
    "0033", "3300", "0103", "0301", "0303", "0130", "0310", "0330",  // 2550
    "1003", "3001", "3003", "1030", "3010", "3030", "1103", "3301",  // 2558
    "3303", "1130", "3310", "3330", "0133", "0311", "0333", "1033",  // 2560
    "3011", "3033", "1133", "3311", "3333", "a",    "a",    "a",     // 2568
    "a",    "x",    "x",    "x",    "0010", "1000", "0001", "0100",  // 2570
    "0020", "2000", "0002", "0200", "0012", "1200", "0021", "2100",  // 2578
};

struct Canvas {
    Glyph& glyph;
    void Set(int x, int y) const {
        if (x >= 0 && y >= 0 && x < glyph.width && y < glyph.height)
            glyph.pixels[static_cast<size_t>(y) * static_cast<size_t>(glyph.width) + static_cast<size_t>(x)] = 1;
    }
    void Fill(int x0, int y0, int x1, int y1) const {  // inclusive corners, any order
        for (int y = std::min(y0, y1); y <= std::max(y0, y1); ++y)
            for (int x = std::min(x0, x1); x <= std::max(x0, x1); ++x) Set(x, y);
    }
};

// The pixels a stroke of `thickness` centred on `centre` covers; an even
// thickness takes the extra pixel after the centre.
struct Span {
    int lo, hi;
};
Span SpanAt(int centre, int thickness) {
    const int lo = centre - (thickness - 1) / 2;
    return {lo, lo + thickness - 1};
}

// One stroke of an arm: its span across the arm, and for the lines of a
// double arm the side it lies on (-1 above or left of the centre, +1
// below or right), 0 for a single stroke.
struct Stroke {
    Span span;
    int side;
};
int Strokes(int weight, int centre, const CellLines& lines, Stroke out[2]) {
    switch (weight) {
    case kLight: out[0] = {SpanAt(centre, lines.light), 0}; return 1;
    case kHeavy: out[0] = {SpanAt(centre, lines.heavy), 0}; return 1;
    case kDouble:
        out[0] = {SpanAt(centre - lines.double_gap, lines.light), -1};
        out[1] = {SpanAt(centre + lines.double_gap, lines.light), +1};
        return 2;
    default: return 0;
    }
}

// Where an arm running towards the centre along one axis stops, given the
// arms of the other axis (`before` and `after` are those on the smaller and
// larger coordinate side, `opposite` the arm facing this one), for a stroke
// of this arm. `toward_larger` is true for arms that start at coordinate 0
// (up, left), which stop at the far end of what they meet; arms from the
// other edge stop at its near end. Lines join as a drawer of frames
// expects: a single line meets the perpendicular band it crosses; a double
// line's strokes turn at the nearer line where the other axis is double on
// their side, at the farther line elsewhere; a single stem ends on the
// nearer of two double lines only where those run on through both sides
// and the stem does not go on.
int ArmEnd(const Stroke& stroke, bool toward_larger, int before, int after, int opposite, int centre,
           const CellLines& lines) {
    const bool any = before != kNone || after != kNone;
    if (!any) return centre;
    const bool crossing_double = before == kDouble || after == kDouble;
    if (!crossing_double) {
        // The band of the perpendicular strokes.
        Stroke strokes[2];
        int lo = 1 << 20, hi = -(1 << 20);
        for (int weight : {before, after}) {
            const int count = Strokes(weight, centre, lines, strokes);
            for (int i = 0; i < count; ++i)
                lo = std::min(lo, strokes[i].span.lo), hi = std::max(hi, strokes[i].span.hi);
        }
        return toward_larger ? hi : lo;
    }
    const Span lower = SpanAt(centre - lines.double_gap, lines.light);
    const Span upper = SpanAt(centre + lines.double_gap, lines.light);
    // `near` is the double line this arm reaches first.
    const Span near = toward_larger ? lower : upper;
    const Span far = toward_larger ? upper : lower;
    bool stop_near;
    if (stroke.side == 0) {
        stop_near = before == kDouble && after == kDouble && opposite == kNone;
    } else {
        stop_near = (stroke.side < 0 ? before : after) == kDouble;
    }
    const Span& end = stop_near ? near : far;
    return toward_larger ? end.hi : end.lo;
}

void DrawArms(const Arms& arms, const CellLines& lines, const Canvas& canvas) {
    const int right_edge = lines.width - 1, bottom_edge = lines.height - 1;
    Stroke strokes[2];
    // Vertical arms: their strokes are columns; they meet the left and
    // right arms, which lie before and after the centre column.
    for (int i = 0, n = Strokes(arms.up, lines.centre_x, lines, strokes); i < n; ++i) {
        const int end = ArmEnd(strokes[i], true, arms.left, arms.right, arms.down, lines.centre_y, lines);
        canvas.Fill(strokes[i].span.lo, 0, strokes[i].span.hi, end);
    }
    for (int i = 0, n = Strokes(arms.down, lines.centre_x, lines, strokes); i < n; ++i) {
        const int start = ArmEnd(strokes[i], false, arms.left, arms.right, arms.up, lines.centre_y, lines);
        canvas.Fill(strokes[i].span.lo, start, strokes[i].span.hi, bottom_edge);
    }
    for (int i = 0, n = Strokes(arms.left, lines.centre_y, lines, strokes); i < n; ++i) {
        const int end = ArmEnd(strokes[i], true, arms.up, arms.down, arms.right, lines.centre_x, lines);
        canvas.Fill(0, strokes[i].span.lo, end, strokes[i].span.hi);
    }
    for (int i = 0, n = Strokes(arms.right, lines.centre_y, lines, strokes); i < n; ++i) {
        const int start = ArmEnd(strokes[i], false, arms.up, arms.down, arms.left, lines.centre_x, lines);
        canvas.Fill(start, strokes[i].span.lo, right_edge, strokes[i].span.hi);
    }
}

// Dashed lines: `segments` equal parts of the cell, each a dash and a gap.
void DrawDashes(bool horizontal, int segments, int thickness, const CellLines& lines, const Canvas& canvas) {
    const int length = horizontal ? lines.width : lines.height;
    const Span across = SpanAt(horizontal ? lines.centre_y : lines.centre_x, thickness);
    for (int i = 0; i < segments; ++i) {
        const int a = i * length / segments, b = (i + 1) * length / segments;
        const int gap = b - a >= 2 ? std::max(1, (b - a) / 3) : 0;
        if (b - gap - 1 < a) continue;
        if (horizontal)
            canvas.Fill(a, across.lo, b - gap - 1, across.hi);
        else
            canvas.Fill(across.lo, a, across.hi, b - gap - 1);
    }
}

// A rounded corner: the stem towards `dy` (+1 down, -1 up) and the line
// towards `dx` (+1 right, -1 left) joined by a quarter circle.
void DrawArc(int dx, int dy, const CellLines& lines, const Canvas& canvas) {
    const Span column = SpanAt(lines.centre_x, lines.light);
    const Span row = SpanAt(lines.centre_y, lines.light);
    const int radius = std::max(1, std::min(lines.width, lines.height) / 4);
    const int centre_x = dx > 0 ? column.hi + radius : column.lo - radius;
    const int centre_y = dy > 0 ? row.hi + radius : row.lo - radius;
    const int outer_x = dx > 0 ? column.lo : column.hi;
    const int outer_y = dy > 0 ? row.lo : row.hi;
    const double inner = radius - 0.42, outer = radius + lines.light - 1 + 0.42;
    for (int y = std::min(outer_y, centre_y); y <= std::max(outer_y, centre_y); ++y) {
        for (int x = std::min(outer_x, centre_x); x <= std::max(outer_x, centre_x); ++x) {
            const double distance = std::hypot(x - centre_x, y - centre_y);
            if (distance >= inner && distance <= outer) canvas.Set(x, y);
        }
    }
    canvas.Fill(column.lo, centre_y, column.hi, dy > 0 ? lines.height - 1 : 0);
    canvas.Fill(centre_x, row.lo, dx > 0 ? lines.width - 1 : 0, row.hi);
}

// A diagonal from corner to corner of the cell, one pixel per row.
void DrawDiagonal(bool rising, const CellLines& lines, const Canvas& canvas) {
    const int w = lines.width - 1, h = std::max(1, lines.height - 1);
    for (int y = 0; y <= h; ++y) {
        const int along = (2 * w * y + h) / (2 * h);
        const int x = rising ? w - along : along;
        for (int k = 0; k < lines.light; ++k) canvas.Set(rising ? x - k : x + k, y);
    }
}

// U+2580-259F. Fractions of the cell split at whole pixels so that halves,
// eighths and quadrants made in different characters meet exactly.
void DrawBlock(int code, const CellLines& lines, const Canvas& canvas) {
    const int w = lines.width, h = lines.height;
    auto rows_from_bottom = [h](int eighths) { return std::max(1, (h * eighths + 4) / 8); };
    auto columns_from_left = [w](int eighths) { return std::max(1, (w * eighths + 4) / 8); };
    const int mid_x = columns_from_left(4), mid_y = h - rows_from_bottom(4);
    auto quadrants = [&](bool upper_left, bool upper_right, bool lower_left, bool lower_right) {
        if (upper_left) canvas.Fill(0, 0, mid_x - 1, mid_y - 1);
        if (upper_right) canvas.Fill(mid_x, 0, w - 1, mid_y - 1);
        if (lower_left) canvas.Fill(0, mid_y, mid_x - 1, h - 1);
        if (lower_right) canvas.Fill(mid_x, mid_y, w - 1, h - 1);
    };
    if (code == 0x2580) {
        canvas.Fill(0, 0, w - 1, mid_y - 1);
    } else if (code >= 0x2581 && code <= 0x2588) {
        canvas.Fill(0, h - rows_from_bottom(code - 0x2580), w - 1, h - 1);
    } else if (code >= 0x2589 && code <= 0x258F) {
        canvas.Fill(0, 0, columns_from_left(0x2590 - code) - 1, h - 1);
    } else if (code == 0x2590) {
        canvas.Fill(mid_x, 0, w - 1, h - 1);
    } else if (code >= 0x2591 && code <= 0x2593) {
        // Shades of a quarter, a half and three quarters of the pixels.
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const bool on = code == 0x2591   ? (x % 2 == 0 && y % 2 == 0)
                                : code == 0x2592 ? (x + y) % 2 == 0
                                                 : !(x % 2 == 1 && y % 2 == 1);
                if (on) canvas.Set(x, y);
            }
        }
    } else if (code == 0x2594) {
        canvas.Fill(0, 0, w - 1, rows_from_bottom(1) - 1);
    } else if (code == 0x2595) {
        canvas.Fill(w - columns_from_left(1), 0, w - 1, h - 1);
    } else {
        // 2596-259F: quadrants, as (upper left, upper right, lower left, lower right).
        static constexpr bool kQuadrants[10][4] = {
            {false, false, true, false}, {false, false, false, true}, {true, false, false, false},
            {true, false, true, true},   {true, false, false, true},  {true, true, true, false},
            {true, true, false, true},   {false, true, false, false}, {false, true, true, false},
            {false, true, true, true},
        };
        const bool* q = kQuadrants[code - 0x2596];
        quadrants(q[0], q[1], q[2], q[3]);
    }
}

// U+2190-2199: a light shaft with an open head of two strokes at 45
// degrees, the arrows left, up, right and down, both ways across and
// upright, and the four diagonals.
void DrawArrow(int code, const CellLines& lines, const Canvas& canvas) {
    const int w = lines.width, h = lines.height;
    const int cx = lines.centre_x, cy = lines.centre_y;
    const int t = lines.light;
    // Heads of two strokes at 45 degrees; an arrow with two heads keeps a
    // third of its length as shaft between them, or it is a diamond.
    const bool both_ways = code == 0x2194 || code == 0x2195;
    const int head_room = both_ways ? std::max(1, (w - 2) / 3) : std::max(2, (w - 2) / 2);
    const int head = std::max(1, std::min({head_room, cx, h / 4}));
    // Horizontal arrows span the cell but its last column, which keeps two
    // arrows side by side apart; upright ones three quarters of its height.
    const int left = 0, right = std::max(1, w - 2);
    const int top = std::max(0, cy - (3 * h) / 8), bottom = std::min(h - 1, cy + (3 * h) / 8);
    const Span row = SpanAt(cy, t), column = SpanAt(cx, t);
    // A head with its tip at (x, y), opening back towards (dx, dy).
    auto head_at = [&](int x, int y, int dx, int dy) {
        for (int i = 0; i <= head; ++i) {
            for (int k = 0; k < t; ++k) {
                if (dy == 0) {
                    canvas.Set(x + (i + k) * dx, y - i), canvas.Set(x + (i + k) * dx, y + i + t - 1);
                } else if (dx == 0) {
                    canvas.Set(x - i, y + (i + k) * dy), canvas.Set(x + i + t - 1, y + (i + k) * dy);
                } else {
                    canvas.Set(x + (i + k) * dx, y + k * dy), canvas.Set(x + k * dx, y + (i + k) * dy);
                }
            }
        }
    };
    switch (code) {
    case 0x2190:
    case 0x2192:
    case 0x2194:
        canvas.Fill(left, row.lo, right, row.hi);
        if (code != 0x2192) head_at(left, row.lo, +1, 0);
        if (code != 0x2190) head_at(right, row.lo, -1, 0);
        break;
    case 0x2191:
    case 0x2193:
    case 0x2195:
        canvas.Fill(column.lo, top, column.hi, bottom);
        if (code != 0x2193) head_at(column.lo, top, 0, +1);
        if (code != 0x2191) head_at(column.lo, bottom, 0, -1);
        break;
    default: {
        // 2196 north west, 2197 north east, 2198 south east, 2199 south west:
        // a square of the horizontal arrows' width about the centre row.
        const int size = right - left;
        const int y0 = std::max(0, cy - size / 2), y1 = y0 + size;
        const bool west = code == 0x2196 || code == 0x2199, north = code == 0x2196 || code == 0x2197;
        const int tip_x = west ? left : right, tip_y = north ? y0 : y1;
        for (int i = 0; i <= size; ++i)
            for (int k = 0; k < t; ++k) canvas.Set(tip_x + (west ? i + k : -i - k), tip_y + (north ? i : -i));
        head_at(tip_x, tip_y, west ? +1 : -1, north ? +1 : -1);
        break;
    }
    }
}

// U+23BA-23BD, scan lines 1, 3, 7 and 9 of the five a terminal's line
// graphics have: the cell's top row, its bottom row, and the rows halfway
// between those and the centre row (scan line 5, the box drawing line).
void DrawScanLine(int code, const CellLines& lines, const Canvas& canvas) {
    const int bottom = lines.height - 1;
    int row = 0;
    switch (code) {
    case 0x23BA: row = 0; break;
    case 0x23BB: row = lines.centre_y / 2; break;
    case 0x23BC: row = lines.centre_y + (bottom - lines.centre_y + 1) / 2; break;
    default: row = bottom; break;
    }
    const int lo = std::clamp(row - (lines.light - 1) / 2, 0, bottom - lines.light + 1);
    canvas.Fill(0, lo, lines.width - 1, lo + lines.light - 1);
}

// U+2800-28FF: the pattern's bits are dots 1-8, dots 1-3 and 7 down the
// left column, 4-6 and 8 down the right. Each dot is a square of a
// quarter of the cell's width and an eighth of its height, at least one
// pixel, centred in its quarter of the width and its eighth of the
// height, so that dots stay apart.
void DrawBraille(int code, const CellLines& lines, const Canvas& canvas) {
    const int w = lines.width, h = lines.height;
    const int dot = std::max(1, std::min(w / 4, h / 8));
    auto start = [dot](int length, int parts, int k) {
        return static_cast<int>(std::floor(length * (2.0 * k + 1) / (2.0 * parts) - dot / 2.0 + 0.5));
    };
    static constexpr int kColumn[8] = {0, 0, 0, 1, 1, 1, 0, 1};
    static constexpr int kRow[8] = {0, 1, 2, 0, 1, 2, 3, 3};
    const int bits = code - 0x2800;
    for (int i = 0; i < 8; ++i) {
        if (!(bits & (1 << i))) continue;
        const int x = start(w, 2, kColumn[i]), y = start(h, 4, kRow[i]);
        canvas.Fill(x, y, x + dot - 1, y + dot - 1);
    }
}

// U+21D0-21D5: double arrows left, up, right, down, both ways across and
// upright: two shafts a row (column) either side of the centre, ending in
// an open head whose strokes meet at the tip on the centre line.
void DrawDoubleArrow(int code, const CellLines& lines, const Canvas& canvas) {
    const bool upright = code == 0x21D1 || code == 0x21D3 || code == 0x21D5;
    const bool to_start = code == 0x21D0 || code == 0x21D1 || code == 0x21D4 || code == 0x21D5;
    const bool to_end = code == 0x21D2 || code == 0x21D3 || code == 0x21D4 || code == 0x21D5;
    // Along the arrow: a to b; across: the centre line c.
    const int w = lines.width, h = lines.height;
    const int a = upright ? std::max(0, lines.centre_y - (3 * h) / 8) : 0;
    const int b = upright ? std::min(h - 1, lines.centre_y + (3 * h) / 8) : std::max(2, w - 2);
    const int c = upright ? lines.centre_x : lines.centre_y;
    const int room = upright ? std::min(lines.centre_x, w - 1 - lines.centre_x) : lines.centre_y;
    const int head = std::max(2, std::min(room, (b - a) / (to_start && to_end ? 3 : 2)));
    auto set = [&](int along, int across) {
        if (upright)
            canvas.Set(across, along);
        else
            canvas.Set(along, across);
    };
    const int shaft_from = to_start ? a + 1 : a, shaft_to = to_end ? b - 1 : b;
    for (int along = shaft_from; along <= shaft_to; ++along) set(along, c - 1), set(along, c + 1);
    for (int i = 0; i <= head; ++i) {
        if (to_start) set(a + i, c - i), set(a + i, c + i);
        if (to_end) set(b - i, c - i), set(b - i, c + i);
    }
}

// The plain geometric shapes a small cell draws: the shape of a code and
// whether it is filled, and whether it is the small form.
enum class Shape { kSquare, kUp, kRight, kDown, kLeft, kDiamond, kCircle };
struct ShapeOf {
    int code;
    Shape shape;
    bool filled;
    bool small;
};
constexpr ShapeOf kShapes[] = {
    {0x25A0, Shape::kSquare, true, false},  {0x25A1, Shape::kSquare, false, false},
    {0x25AA, Shape::kSquare, true, true},   {0x25AB, Shape::kSquare, false, true},
    {0x25B2, Shape::kUp, true, false},      {0x25B3, Shape::kUp, false, false},
    {0x25B4, Shape::kUp, true, true},       {0x25B5, Shape::kUp, false, true},
    {0x25B6, Shape::kRight, true, false},   {0x25B7, Shape::kRight, false, false},
    {0x25B8, Shape::kRight, true, true},    {0x25B9, Shape::kRight, false, true},
    {0x25BA, Shape::kRight, true, false},   {0x25BB, Shape::kRight, false, false},
    {0x25BC, Shape::kDown, true, false},    {0x25BD, Shape::kDown, false, false},
    {0x25BE, Shape::kDown, true, true},     {0x25BF, Shape::kDown, false, true},
    {0x25C0, Shape::kLeft, true, false},    {0x25C1, Shape::kLeft, false, false},
    {0x25C2, Shape::kLeft, true, true},     {0x25C3, Shape::kLeft, false, true},
    {0x25C4, Shape::kLeft, true, false},    {0x25C5, Shape::kLeft, false, false},
    {0x25C6, Shape::kDiamond, true, false}, {0x25C7, Shape::kDiamond, false, false},
    {0x25CB, Shape::kCircle, false, false}, {0x25CF, Shape::kCircle, true, false},
};
const ShapeOf* FindShape(int code) {
    for (const ShapeOf& shape : kShapes)
        if (shape.code == code) return &shape;
    return nullptr;
}

// A shape in a square of odd side about the cell's centre, leaving a
// column free so that shapes side by side stay apart; an outline is the
// filled shape's pixels that have a neighbour outside it.
void DrawShape(const ShapeOf& shape, const CellLines& lines, const Canvas& canvas) {
    int side = 2 * ((lines.width - 2) / 2) + 1;
    if (shape.small) side = std::max(1, side - 2);
    const int r = side / 2, cx = lines.centre_x, cy = lines.centre_y;
    // Inside the shape, for offsets from the centre.
    auto inside = [&](int dx, int dy) {
        if (std::abs(dx) > r || std::abs(dy) > r) return false;
        switch (shape.shape) {
        case Shape::kSquare: return true;
        case Shape::kDiamond: return std::abs(dx) + std::abs(dy) <= r;
        case Shape::kCircle: return dx * dx + dy * dy <= r * r + r;
        // Triangles: r + 1 lines about the centre, from the tip widening by
        // one pixel each way per line to a base of the square's side.
        case Shape::kUp: return dy >= -(r + 1) / 2 && dy <= r / 2 && std::abs(dx) <= dy + (r + 1) / 2;
        case Shape::kDown: return dy <= (r + 1) / 2 && dy >= -r / 2 && std::abs(dx) <= (r + 1) / 2 - dy;
        case Shape::kLeft: return dx >= -(r + 1) / 2 && dx <= r / 2 && std::abs(dy) <= dx + (r + 1) / 2;
        case Shape::kRight: return dx <= (r + 1) / 2 && dx >= -r / 2 && std::abs(dy) <= (r + 1) / 2 - dx;
        }
        return false;
    };
    for (int dy = -r - 1; dy <= r + 1; ++dy) {
        for (int dx = -r - 1; dx <= r + 1; ++dx) {
            if (!inside(dx, dy)) continue;
            const bool edge = !inside(dx - 1, dy) || !inside(dx + 1, dy) || !inside(dx, dy - 1) || !inside(dx, dy + 1);
            if (shape.filled || edge) canvas.Set(cx + dx, cy + dy);
        }
    }
}

}  // namespace

CellLines CellLinesFor(int width, int height) {
    CellLines lines;
    lines.width = width;
    lines.height = height;
    lines.centre_x = (width - 1) / 2;
    lines.centre_y = (height - 1) / 2;
    lines.light = width >= 12 ? 2 : 1;
    lines.heavy = width >= 12 ? 4 : (width >= 9 ? 3 : 2);
    lines.double_gap = width >= 12 ? 3 : (width >= 10 ? 2 : 1);
    return lines;
}

bool IsCellDrawn(int code) {
    return (code >= 0x2500 && code <= 0x259F) || IsSimpleArrow(code) || (code >= 0x23BA && code <= 0x23BD) ||
           (code >= 0x2800 && code <= 0x28FF);
}

bool IsDrawnInSmallCell(int code) {
    return (code >= 0x21D0 && code <= 0x21D5) || FindShape(code) != nullptr;
}

bool DrawCellCharacter(int code, const CellLines& lines, Glyph& cell) {
    if (!IsCellDrawn(code) && !IsDrawnInSmallCell(code)) return false;
    const Canvas canvas{cell};
    if (const ShapeOf* shape = FindShape(code)) {
        DrawShape(*shape, lines, canvas);
    } else if (code >= 0x21D0 && code <= 0x21D5) {
        DrawDoubleArrow(code, lines, canvas);
    } else if (code >= 0x23BA && code <= 0x23BD) {
        DrawScanLine(code, lines, canvas);
    } else if (code >= 0x2800) {
        DrawBraille(code, lines, canvas);
    } else if (IsSimpleArrow(code)) {
        DrawArrow(code, lines, canvas);
    } else if (code >= 0x2580) {
        DrawBlock(code, lines, canvas);
    } else {
        const char* arms = kBoxArms[code - 0x2500];
        switch (arms[0]) {
        case '-': {
            // 2504-250B: triple then quadruple dashes, light and heavy,
            // across then upright; 254C-254F: double dashes.
            const int index = code >= 0x254C ? code - 0x254C : code - 0x2504;
            const int segments = code >= 0x254C ? 2 : (index < 4 ? 3 : 4);
            const bool horizontal = index % 4 < 2;
            const int thickness = index % 2 == 0 ? lines.light : lines.heavy;
            DrawDashes(horizontal, segments, thickness, lines, canvas);
            break;
        }
        case 'a': {
            // 256D down and right, 256E down and left, 256F up and left,
            // 2570 up and right.
            static constexpr int kTurns[4][2] = {{+1, +1}, {-1, +1}, {-1, -1}, {+1, -1}};
            DrawArc(kTurns[code - 0x256D][0], kTurns[code - 0x256D][1], lines, canvas);
            break;
        }
        case 'x':
            if (code != 0x2572) DrawDiagonal(true, lines, canvas);
            if (code != 0x2571) DrawDiagonal(false, lines, canvas);
            break;
        default: DrawArms({arms[0] - '0', arms[1] - '0', arms[2] - '0', arms[3] - '0'}, lines, canvas); break;
        }
    }
    return true;
}

}  // namespace qzfontgen
