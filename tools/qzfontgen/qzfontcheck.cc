// qzfontcheck: opens fonts through the font library the server uses and
// prints what the library made of them, so a test can compare that with
// the font files.
//
//   qzfontcheck [--check] [--faces <face directory>] <font directory> <font name or alias>...
//
// The library is started with the least a server must give it (atoms,
// resolutions, a clock) and the directory becomes a font path element of
// whichever element type claims it, as the server does. Output, one record
// per line:
//   list <name>                                   every name "*" matches
//   font <requested> <resolved name>
//   info <first col> <last col> <first row> <last row> <default char>
//        <ascent> <descent> <all exist>
//   prop <NAME> int <value>  |  prop <NAME> str <text>
//   glyph <code> <left> <right> <width> <ascent> <descent> <rows, hex, comma separated>
//   end
// With --check, each text font opened is also judged as the library reads
// it, one line per font after its "end": "check ok" or "check fail
// <what>...". Every text font: the default character has a glyph; a cell
// font is its PIXEL_SIZE tall and every glyph one cell wide, other fonts
// are between their PIXEL_SIZE and a third more tall; the four arrows
// U+2190-2193, where present, have a head (wider than their shaft near
// the tip, narrowing to it). A cell font with box drawing: the light,
// heavy and double lines each fill their rows or columns from edge to
// edge, heavy is thicker than light, every line character meets each
// cell edge with no ink or the ink of one of those lines, as a table of
// frame characters says, and the blocks fill the cell and its halves. An
// ISO 8859-1 cell font: the VT100 line graphics at codes 1-31 join the
// same way, and its scan lines lie at five heights. A font with Braille:
// eight separate dots in two columns of four, every pattern made of its
// dots. With --faces, an ISO 10646 font holds at least a block's share of
// the characters its DejaVu face has in each block of a coverage table.
// The exit status is 0 only when every name opened (and, with --check,
// passed).
#include <time.h>

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

extern "C" {
#define private private_
#include <X11/fonts/fontstruct.h>
#undef private
#include <X11/fonts/libxfont2.h>
}

namespace {

// ---- What the library asks of its host -----------------------------------

constexpr Atom kNoAtom = 0;
std::vector<std::string> atom_names{""};  // atom 0 is "no atom"
std::map<std::string, Atom> atoms;
std::vector<xfont2_fpe_funcs_rec> element_types;
FontResolutionRec resolution = {75, 75, 120};
Font next_font_id = 1;
int server_client_stand_in = 0;

int ClientAuthGeneration(ClientPtr) {
    return 0;
}
Bool ClientSignal(ClientPtr) {
    return 1;
}
void DeleteFontClientId(Font) {}
void VErrorF(const char* format, va_list args) {
    std::vfprintf(stderr, format, args);
}
FontPtr FindOldFont(FSID) {
    return nullptr;
}
FontResolutionPtr GetClientResolutions(int* count) {
    *count = 1;
    return &resolution;
}
int GetDefaultPointSize() {
    return 120;
}
Font GetNewFontClientId() {
    return next_font_id++;
}
uint32_t GetTimeInMillis() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint32_t>(now.tv_sec * 1000 + now.tv_nsec / 1000000);
}
int InitFsHandlers(FontPathElementPtr, FontBlockHandlerProcPtr) {
    return Successful;
}
int RegisterFpeFuncs(const xfont2_fpe_funcs_rec* funcs) {
    element_types.push_back(*funcs);
    return static_cast<int>(element_types.size()) - 1;
}
void RemoveFsHandlers(FontPathElementPtr, FontBlockHandlerProcPtr, Bool) {}
void* GetServerClient() {
    return &server_client_stand_in;
}
int SetFontAuthorizations(char**, int*, void*) {
    return 0;
}
int StoreFontClientFont(FontPtr, Font) {
    return 1;
}
Atom MakeAtom(const char* text, unsigned length, int make_it) {
    const std::string name(text, length);
    if (const auto found = atoms.find(name); found != atoms.end()) return found->second;
    if (!make_it) return kNoAtom;
    atom_names.push_back(name);
    const Atom atom = static_cast<Atom>(atom_names.size() - 1);
    atoms.emplace(name, atom);
    return atom;
}
int ValidAtom(Atom atom) {
    return atom != kNoAtom && atom < atom_names.size();
}
const char* NameForAtom(Atom atom) {
    return ValidAtom(atom) ? atom_names[atom].c_str() : nullptr;
}
unsigned long GetServerGeneration() {
    return 1;
}
int AddFsFd(int, FontFdHandlerProcPtr, void*) {
    return 1;
}
void RemoveFsFd(int) {}
void AdjustFsWaitForDelay(void*, unsigned long) {}

constexpr xfont2_client_funcs_rec kClientFuncs = {
    .version = XFONT2_CLIENT_FUNCS_VERSION,
    .client_auth_generation = ClientAuthGeneration,
    .client_signal = ClientSignal,
    .delete_font_client_id = DeleteFontClientId,
    .verrorf = VErrorF,
    .find_old_font = FindOldFont,
    .get_client_resolutions = GetClientResolutions,
    .get_default_point_size = GetDefaultPointSize,
    .get_new_font_client_id = GetNewFontClientId,
    .get_time_in_millis = GetTimeInMillis,
    .init_fs_handlers = InitFsHandlers,
    .register_fpe_funcs = RegisterFpeFuncs,
    .remove_fs_handlers = RemoveFsHandlers,
    .get_server_client = GetServerClient,
    .set_font_authorizations = SetFontAuthorizations,
    .store_font_client_font = StoreFontClientFont,
    .make_atom = MakeAtom,
    .valid_atom = ValidAtom,
    .name_for_atom = NameForAtom,
    .get_server_generation = GetServerGeneration,
    .add_fs_fd = AddFsFd,
    .remove_fs_fd = RemoveFsFd,
    .adjust_fs_wait_for_delay = AdjustFsWaitForDelay,
};

// ---- Printing what the library made of a font ------------------------------

void PrintGlyph(FontPtr font, unsigned code) {
    unsigned char chars[2] = {static_cast<unsigned char>(code >> 8), static_cast<unsigned char>(code & 0xFF)};
    unsigned long count = 0;
    CharInfoPtr glyph = nullptr;
    const FontEncoding encoding = font->info.lastRow == 0 ? Linear16Bit : TwoD16Bit;
    if (font->get_glyphs(font, 1, chars, encoding, &count, &glyph) != Successful || count != 1 || !glyph) {
        std::printf("glyph %u none\n", code);
        return;
    }
    const xCharInfo& m = glyph->metrics;
    std::printf("glyph %u %d %d %d %d %d ", code, m.leftSideBearing, m.rightSideBearing, m.characterWidth, m.ascent,
                m.descent);
    const int width = m.rightSideBearing - m.leftSideBearing;
    const int height = m.ascent + m.descent;
    const int row_bytes = BYTES_PER_ROW(width, font->glyph);
    const int used_bytes = (width + 7) / 8;
    if (width <= 0 || height <= 0 || !glyph->bits) {
        std::printf("-\n");
        return;
    }
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const unsigned char*>(glyph->bits) + y * row_bytes;
        for (int b = 0; b < used_bytes; ++b) std::printf("%02X", row[b]);
        std::printf(y + 1 < height ? "," : "\n");
    }
}

void PrintFont(const char* requested, const char* resolved, FontPtr font) {
    const FontInfoRec& info = font->info;
    std::printf("font %s %s\n", requested, resolved);
    std::printf("info %u %u %u %u %u %d %d %u\n", info.firstCol, info.lastCol, info.firstRow, info.lastRow,
                info.defaultCh, info.fontAscent, info.fontDescent, static_cast<unsigned>(info.allExist));
    for (int i = 0; i < info.nprops; ++i) {
        const char* name = NameForAtom(static_cast<Atom>(info.props[i].name));
        if (!name) name = "?";
        if (info.isStringProp[i]) {
            const char* text = NameForAtom(static_cast<Atom>(info.props[i].value));
            std::printf("prop %s str %s\n", name, text ? text : "");
        } else {
            std::printf("prop %s int %ld\n", name, info.props[i].value);
        }
    }
    for (unsigned row = info.firstRow; row <= info.lastRow; ++row)
        for (unsigned col = info.firstCol; col <= info.lastCol; ++col) PrintGlyph(font, (row << 8) | col);
    std::printf("end\n");
}

// ---- Judging a text font -----------------------------------------------------

std::optional<long> IntegerProperty(FontPtr font, const char* wanted) {
    for (int i = 0; i < font->info.nprops; ++i) {
        const char* name = NameForAtom(static_cast<Atom>(font->info.props[i].name));
        if (name && !font->info.isStringProp[i] && std::strcmp(name, wanted) == 0) return font->info.props[i].value;
    }
    return std::nullopt;
}

std::string StringProperty(FontPtr font, const char* wanted) {
    for (int i = 0; i < font->info.nprops; ++i) {
        const char* name = NameForAtom(static_cast<Atom>(font->info.props[i].name));
        if (name && font->info.isStringProp[i] && std::strcmp(name, wanted) == 0) {
            const char* text = NameForAtom(static_cast<Atom>(font->info.props[i].value));
            return text ? text : "";
        }
    }
    return {};
}

// A glyph as the library hands it out: its metrics and its ink as points
// (x right from the origin, y down from the baseline).
struct Ink {
    bool exists = false;
    int width = 0;  // characterWidth
    std::set<std::pair<int, int>> points;
    [[nodiscard]] bool At(int x, int y) const { return points.count({x, y}) != 0; }
};

Ink InkOf(FontPtr font, unsigned code) {
    Ink ink;
    unsigned char chars[2] = {static_cast<unsigned char>(code >> 8), static_cast<unsigned char>(code & 0xFF)};
    unsigned long count = 0;
    CharInfoPtr glyph = nullptr;
    const FontEncoding encoding = font->info.lastRow == 0 ? Linear16Bit : TwoD16Bit;
    if (font->get_glyphs(font, 1, chars, encoding, &count, &glyph) != Successful || count != 1 || !glyph) return ink;
    const xCharInfo& m = glyph->metrics;
    ink.exists = m.characterWidth != 0 || m.leftSideBearing != m.rightSideBearing || m.ascent != -m.descent;
    ink.width = m.characterWidth;
    const int width = m.rightSideBearing - m.leftSideBearing, height = m.ascent + m.descent;
    if (width <= 0 || height <= 0 || !glyph->bits) return ink;
    const int row_bytes = BYTES_PER_ROW(width, font->glyph);
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const unsigned char*>(glyph->bits) + y * row_bytes;
        for (int x = 0; x < width; ++x)
            if (row[x >> 3] & (0x80u >> (x & 7))) ink.points.insert({m.leftSideBearing + x, y - m.ascent});
    }
    return ink;
}

// The font's glyph for `code`, or none when it shows the default character
// (a code outside its range or without a glyph of its own).
std::optional<Ink> OwnGlyph(FontPtr font, unsigned code, const Ink& default_ink) {
    const FontInfoRec& info = font->info;
    const unsigned row = code >> 8, col = code & 0xFF;
    if (row < info.firstRow || row > info.lastRow || col < info.firstCol || col > info.lastCol) return std::nullopt;
    Ink ink = InkOf(font, code);
    if (!ink.exists || (code != info.defaultCh && ink.points == default_ink.points && ink.width == default_ink.width))
        return std::nullopt;
    return ink;
}

// Positions along one axis of an arrow's ink: for each step from the tip
// back, how far the ink spreads across the arrow.
bool HasHead(const Ink& ink, int dx, int dy) {
    if (ink.points.empty()) return false;
    // Along: the coordinate towards the tip; across: the other one.
    std::map<int, std::pair<int, int>> spread;
    for (const auto& [x, y] : ink.points) {
        const int along = dx != 0 ? x * dx : y * dy, across = dx != 0 ? y : x;
        auto [it, fresh] = spread.try_emplace(along, across, across);
        if (!fresh) it->second = {std::min(it->second.first, across), std::max(it->second.second, across)};
    }
    const auto width = [](const std::pair<int, int>& range) { return range.second - range.first + 1; };
    const int tail = width(spread.begin()->second);
    const int tip = width(spread.rbegin()->second);
    int widest = 0;
    int step = 0;
    const int length = static_cast<int>(spread.size());
    for (auto it = spread.rbegin(); it != spread.rend() && step < (length + 1) / 2; ++it, ++step)
        widest = std::max(widest, width(it->second));
    return length >= 3 && widest >= tail + 2 && tip < widest;
}

struct Edges {
    std::set<int> top, bottom, left, right;
};

class CellFontJudge {
public:
    CellFontJudge(FontPtr font, int width, std::vector<std::string>& faults)
        : font_(font),
          width_(width),
          ascent_(font->info.fontAscent),
          descent_(font->info.fontDescent),
          faults_(faults) {}

    void Judge(const Ink& default_ink) {
        const auto light_v = OwnGlyph(font_, 0x2502, default_ink), heavy_v = OwnGlyph(font_, 0x2503, default_ink),
                   double_v = OwnGlyph(font_, 0x2551, default_ink), light_h = OwnGlyph(font_, 0x2500, default_ink),
                   heavy_h = OwnGlyph(font_, 0x2501, default_ink), double_h = OwnGlyph(font_, 0x2550, default_ink);
        if (!light_v && !light_h) return;  // no box drawing in this font
        if (!light_v || !heavy_v || !double_v || !light_h || !heavy_h || !double_h) {
            faults_.push_back("box-lines-missing");
            return;
        }
        // Each line runs unbroken from edge to edge: every row (column) of
        // the cell holds exactly the ink of its top (left) edge.
        columns_[0] = Through(*light_v, true, "light-vertical");
        columns_[1] = Through(*heavy_v, true, "heavy-vertical");
        columns_[2] = Through(*double_v, true, "double-vertical");
        rows_[0] = Through(*light_h, false, "light-horizontal");
        rows_[1] = Through(*heavy_h, false, "heavy-horizontal");
        rows_[2] = Through(*double_h, false, "double-horizontal");
        if (columns_[1].size() <= columns_[0].size() || rows_[1].size() <= rows_[0].size())
            faults_.push_back("heavy-not-thicker");
        // Every line character meets each edge with nothing or a whole line.
        for (unsigned code = 0x2500; code <= 0x257F; ++code) {
            const bool dashes = (code >= 0x2504 && code <= 0x250B) || (code >= 0x254C && code <= 0x254F);
            const bool diagonal = code >= 0x2571 && code <= 0x2573;
            if (dashes || diagonal) continue;
            const auto ink = OwnGlyph(font_, code, default_ink);
            if (!ink) {
                faults_.push_back("no-glyph-" + Hex(code));
                continue;
            }
            const Edges edges = EdgesOf(*ink);
            if (Kind(edges.top, columns_) == kNotALine || Kind(edges.bottom, columns_) == kNotALine ||
                Kind(edges.left, rows_) == kNotALine || Kind(edges.right, rows_) == kNotALine)
                faults_.push_back("broken-join-" + Hex(code));
        }
        // The frame characters a terminal draws tables with: the line each
        // edge meets (-1 none, 0 light, 2 double), as top, bottom, left, right.
        static constexpr struct {
            unsigned code;
            int top, bottom, left, right;
        } kFrames[] = {
            {0x250C, -1, 0, -1, 0}, {0x2510, -1, 0, 0, -1}, {0x2514, 0, -1, -1, 0}, {0x2518, 0, -1, 0, -1},
            {0x251C, 0, 0, -1, 0},  {0x2524, 0, 0, 0, -1},  {0x252C, -1, 0, 0, 0},  {0x2534, 0, -1, 0, 0},
            {0x253C, 0, 0, 0, 0},   {0x2554, -1, 2, -1, 2}, {0x2557, -1, 2, 2, -1}, {0x255A, 2, -1, -1, 2},
            {0x255D, 2, -1, 2, -1}, {0x256C, 2, 2, 2, 2},   {0x2566, -1, 2, 2, 2},  {0x2569, 2, -1, 2, 2},
        };
        for (const auto& frame : kFrames) {
            const auto ink = OwnGlyph(font_, frame.code, default_ink);
            if (!ink) continue;  // reported above
            const Edges edges = EdgesOf(*ink);
            if (Kind(edges.top, columns_) != frame.top || Kind(edges.bottom, columns_) != frame.bottom ||
                Kind(edges.left, rows_) != frame.left || Kind(edges.right, rows_) != frame.right)
                faults_.push_back("frame-" + Hex(frame.code));
        }
        JudgeBlocks(default_ink);
    }

    // The VT100 line graphics at codes 1-31 of an ISO 8859-1 cell font:
    // every code a cell wide with ink; the vertical (0x19) and horizontal
    // (0x12) lines run through the cell, the corners, tees and cross meet
    // each edge with nothing or those lines, and the scan lines are single
    // rows from the cell's top (0x10) down to its bottom (0x14), with the
    // horizontal line among them.
    void JudgeLineGraphics(const Ink& default_ink) {
        for (unsigned code = 1; code < 32; ++code) {
            const auto ink = OwnGlyph(font_, code, default_ink);
            if (!ink || ink->width != width_ || ink->points.empty()) faults_.push_back("line-graphics-" + Hex(code));
        }
        const auto vertical = OwnGlyph(font_, 0x19, default_ink), horizontal = OwnGlyph(font_, 0x12, default_ink);
        if (!vertical || !horizontal) return;  // reported above
        const std::set<int> lines_v[3] = {Through(*vertical, true, "graphics-vertical"), {}, {}};
        const std::set<int> lines_h[3] = {Through(*horizontal, false, "graphics-horizontal"), {}, {}};
        // Code, then the line each edge meets (-1 none, 0 the light line),
        // as top, bottom, left, right.
        static constexpr struct {
            unsigned code;
            int top, bottom, left, right;
        } kJoins[] = {
            {0x0B, 0, -1, 0, -1}, {0x0C, -1, 0, 0, -1}, {0x0D, -1, 0, -1, 0}, {0x0E, 0, -1, -1, 0}, {0x0F, 0, 0, 0, 0},
            {0x15, 0, 0, -1, 0},  {0x16, 0, 0, 0, -1},  {0x17, 0, -1, 0, 0},  {0x18, -1, 0, 0, 0},
        };
        for (const auto& join : kJoins) {
            const auto ink = OwnGlyph(font_, join.code, default_ink);
            if (!ink) continue;
            const Edges edges = EdgesOf(*ink);
            if (Kind(edges.top, lines_v) != join.top || Kind(edges.bottom, lines_v) != join.bottom ||
                Kind(edges.left, lines_h) != join.left || Kind(edges.right, lines_h) != join.right)
                faults_.push_back("graphics-join-" + Hex(join.code));
        }
        int previous_row = -ascent_ - 1;
        for (unsigned code = 0x10; code <= 0x14; ++code) {
            const auto ink = OwnGlyph(font_, code, default_ink);
            if (!ink) continue;
            const std::set<int> rows = Through(*ink, false, ("scan-line-" + Hex(code)).c_str());
            const int row = rows.empty() ? previous_row : *rows.begin();
            const bool placed = row > previous_row && (code != 0x10 || row == -ascent_) &&
                                (code != 0x14 || *rows.rbegin() == descent_ - 1);
            if (!placed) faults_.push_back("scan-line-height-" + Hex(code));
            previous_row = rows.empty() ? previous_row : *rows.rbegin();
        }
    }

private:
    static std::string Hex(unsigned code) {
        char text[8];
        std::snprintf(text, sizeof text, "%04X", code);
        return text;
    }

    Edges EdgesOf(const Ink& ink) const {
        Edges edges;
        for (const auto& [x, y] : ink.points) {
            if (y == -ascent_) edges.top.insert(x);
            if (y == descent_ - 1) edges.bottom.insert(x);
            if (x == 0) edges.left.insert(y);
            if (x == width_ - 1) edges.right.insert(y);
        }
        return edges;
    }

    // The ink across a line that must run through the whole cell.
    std::set<int> Through(const Ink& ink, bool vertical, const char* what) {
        const Edges edges = EdgesOf(ink);
        const std::set<int>& across = vertical ? edges.top : edges.left;
        const int length = vertical ? ascent_ + descent_ : width_;
        size_t expected = 0;
        for (int along = 0; along < length; ++along) {
            for (int a : across) {
                const bool at = vertical ? ink.At(a, along - ascent_) : ink.At(along, a);
                if (!at) {
                    faults_.push_back(std::string(what) + "-broken");
                    return across;
                }
                ++expected;
            }
        }
        if (across.empty() || ink.points.size() != expected) faults_.push_back(std::string(what) + "-not-a-line");
        return across;
    }

    // Which line an edge's ink is: -1 none, 0 light, 1 heavy, 2 double;
    // kNotALine when it is none of them.
    static constexpr int kNotALine = -2;
    static int Kind(const std::set<int>& edge, const std::set<int> (&lines)[3]) {
        if (edge.empty()) return -1;
        for (int i = 0; i < 3; ++i)
            if (edge == lines[i]) return i;
        return kNotALine;
    }

    void JudgeBlocks(const Ink& default_ink) {
        const auto full = OwnGlyph(font_, 0x2588, default_ink), upper = OwnGlyph(font_, 0x2580, default_ink),
                   lower = OwnGlyph(font_, 0x2584, default_ink), light = OwnGlyph(font_, 0x2591, default_ink);
        if (!full || !upper || !lower || !light) {
            faults_.push_back("blocks-missing");
            return;
        }
        const size_t cell = static_cast<size_t>(width_) * static_cast<size_t>(ascent_ + descent_);
        std::set<std::pair<int, int>> halves = upper->points;
        halves.insert(lower->points.begin(), lower->points.end());
        if (full->points.size() != cell || halves != full->points ||
            upper->points.size() + lower->points.size() != cell || upper->points.empty() || lower->points.empty())
            faults_.push_back("blocks-do-not-fill");
        if (light->points.empty() || light->points.size() * 2 > cell) faults_.push_back("light-shade");
    }

    FontPtr font_;
    int width_, ascent_, descent_;
    std::vector<std::string>& faults_;
    std::set<int> columns_[3], rows_[3];
};

// The Braille patterns U+2800-28FF, where the font has them: the eight
// dots are ink apart from each other (no two touch, even at a corner),
// dots 1-3 and 7 run down the left column and 4-6 and 8 down the right,
// and every pattern is exactly the dots of its bits.
void JudgeBraille(FontPtr font, const Ink& default_ink, std::vector<std::string>& faults) {
    std::optional<Ink> dots[8];
    for (int i = 0; i < 8; ++i) dots[i] = OwnGlyph(font, 0x2800u | 1u << i, default_ink);
    if (!dots[0]) return;  // no Braille in this font
    for (int i = 0; i < 8; ++i) {
        if (!dots[i] || dots[i]->points.empty()) {
            faults.push_back("braille-dot-missing-" + std::to_string(i + 1));
            return;
        }
    }
    for (int i = 0; i < 8; ++i)
        for (int j = i + 1; j < 8; ++j)
            for (const auto& [x, y] : dots[i]->points)
                for (const auto& [u, v] : dots[j]->points)
                    if (std::abs(x - u) <= 1 && std::abs(y - v) <= 1) {
                        faults.push_back("braille-dots-touch-" + std::to_string(i + 1) + "-" + std::to_string(j + 1));
                        return;
                    }
    auto box = [&](int dot) {
        int min_x = 1 << 20, max_x = -(1 << 20), min_y = 1 << 20, max_y = -(1 << 20);
        for (const auto& [x, y] : dots[dot - 1]->points)
            min_x = std::min(min_x, x), max_x = std::max(max_x, x), min_y = std::min(min_y, y),
            max_y = std::max(max_y, y);
        return std::array<int, 4>{min_x, max_x, min_y, max_y};
    };
    // Down each column: 1 2 3 7 and 4 5 6 8; across each row: 1 4, 2 5, 3 6, 7 8.
    for (const auto& column : {std::array<int, 4>{1, 2, 3, 7}, std::array<int, 4>{4, 5, 6, 8}})
        for (int k = 0; k + 1 < 4; ++k)
            if (box(column[k])[3] >= box(column[k + 1])[2]) faults.push_back("braille-rows");
    for (const auto& [left, right] : {std::pair{1, 4}, std::pair{2, 5}, std::pair{3, 6}, std::pair{7, 8}})
        if (box(left)[1] >= box(right)[0]) faults.push_back("braille-columns");
    for (unsigned bits = 0; bits < 256; ++bits) {
        std::set<std::pair<int, int>> expected;
        for (int i = 0; i < 8; ++i)
            if (bits & (1u << i)) expected.insert(dots[i]->points.begin(), dots[i]->points.end());
        const auto ink = OwnGlyph(font, 0x2800 + bits, default_ink);
        if (!ink || ink->points != expected) {
            faults.push_back("braille-pattern-" + std::to_string(bits));
            return;
        }
    }
}

// The blocks of the ISO 10646 fonts, with the least share of the face's
// own characters in each that a font must hold.
struct Block {
    const char* name;
    unsigned first, last;
    double least_share;
};
constexpr Block kCoverage[] = {
    {"latin-1", 0x00A0, 0x00FF, 1.0},
    {"latin-extended-a", 0x0100, 0x017F, 1.0},
    {"latin-extended-b-romanian", 0x0218, 0x021B, 1.0},
    {"greek", 0x0370, 0x03E1, 1.0},
    // A glyph without ink or advance does not exist for the library: the
    // combining marks of the smallest sizes and, in the proportional
    // fonts, the zero-width spaces, joiners and format characters.
    {"cyrillic", 0x0400, 0x04FF, 0.98},
    {"general-punctuation", 0x2000, 0x206F, 0.75},
    {"superscripts-subscripts", 0x2070, 0x209F, 1.0},
    {"currency", 0x20A0, 0x20CF, 1.0},
    {"letterlike", 0x2100, 0x214F, 1.0},
    {"number-forms", 0x2150, 0x218F, 1.0},
    {"arrows", 0x2190, 0x21FF, 1.0},
    {"mathematical-operators", 0x2200, 0x22FF, 1.0},
    {"miscellaneous-technical", 0x2300, 0x23FF, 1.0},
    {"control-pictures", 0x2400, 0x2426, 1.0},
    {"box-drawing", 0x2500, 0x257F, 1.0},
    {"geometric-shapes", 0x25A0, 0x25FF, 1.0},
    {"miscellaneous-symbols", 0x2600, 0x26FF, 1.0},
    {"dingbats", 0x2700, 0x27BF, 1.0},
    {"braille", 0x2800, 0x28FF, 1.0},
};

// The DejaVu face a font was rendered from, by its family and weight.
std::string FaceFileOf(FontPtr font) {
    const std::string family = StringProperty(font, "FAMILY_NAME");
    const bool bold = StringProperty(font, "WEIGHT_NAME") == "bold";
    const std::string base = family == "times"
                                 ? "DejaVuSerif"
                                 : (family == "courier" || family == "qzfix" ? "DejaVuSansMono" : "DejaVuSans");
    return base + (bold ? "-Bold" : "") + ".ttf";
}

// Each block's share of the face's characters that the font holds.
void JudgeCoverage(FontPtr font, const Ink& default_ink, const std::string& faces, std::vector<std::string>& faults) {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    const std::string path = faces + "/" + FaceFileOf(font);
    if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, path.c_str(), 0, &face) != 0) {
        faults.push_back("no-face-" + FaceFileOf(font));
        if (library) FT_Done_FreeType(library);
        return;
    }
    for (const Block& block : kCoverage) {
        int in_face = 0, held = 0;
        for (unsigned code = block.first; code <= block.last; ++code) {
            if (FT_Get_Char_Index(face, code) == 0) continue;
            ++in_face;
            if (OwnGlyph(font, code, default_ink)) ++held;
        }
        if (in_face > 0 && held < block.least_share * in_face)
            faults.push_back(std::string("coverage-") + block.name + "-" + std::to_string(held) + "-of-" +
                             std::to_string(in_face));
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}

// The faults of a text font; empty when it passes. `faces` (may be empty)
// is the directory of the faces, for the coverage of the ISO 10646 fonts.
std::vector<std::string> JudgeTextFont(FontPtr font, const std::string& faces) {
    std::vector<std::string> faults;
    const FontInfoRec& info = font->info;
    const Ink default_ink = InkOf(font, info.defaultCh);
    if (!default_ink.exists || default_ink.points.empty()) faults.push_back("no-default-char");
    const std::optional<long> pixel_size = IntegerProperty(font, "PIXEL_SIZE");
    const std::string spacing = StringProperty(font, "SPACING");
    const long height = info.fontAscent + info.fontDescent;
    if (!pixel_size || *pixel_size <= 0) {
        faults.push_back("no-pixel-size");
        return faults;
    }
    if (spacing == "c" || spacing == "C") {
        const std::optional<long> average = IntegerProperty(font, "AVERAGE_WIDTH");
        const int width = average ? static_cast<int>(*average / 10) : 0;
        if (height != *pixel_size) faults.push_back("cell-height");
        for (unsigned row = info.firstRow; row <= info.lastRow; ++row) {
            for (unsigned col = info.firstCol; col <= info.lastCol; ++col) {
                const Ink ink = InkOf(font, row << 8 | col);
                bool inside = ink.width == width;
                for (const auto& [x, y] : ink.points)
                    inside = inside && x >= 0 && x < width && y >= -info.fontAscent && y < info.fontDescent;
                if (ink.exists && !inside) {
                    faults.push_back("outside-cell");
                    row = info.lastRow;
                    break;
                }
            }
        }
        CellFontJudge judge(font, width, faults);
        judge.Judge(default_ink);
        if (StringProperty(font, "CHARSET_REGISTRY") == "iso8859") judge.JudgeLineGraphics(default_ink);
    } else if (height < *pixel_size || height > *pixel_size + *pixel_size / 3) {
        faults.push_back("line-height");
    }
    static constexpr struct {
        unsigned code;
        int dx, dy;
    } kArrows[] = {{0x2190, -1, 0}, {0x2191, 0, -1}, {0x2192, +1, 0}, {0x2193, 0, +1}};
    for (const auto& arrow : kArrows) {
        const auto ink = OwnGlyph(font, arrow.code, default_ink);
        if (ink && !HasHead(*ink, arrow.dx, arrow.dy))
            faults.push_back("arrow-without-head-" + std::to_string(arrow.code));
    }
    JudgeBraille(font, default_ink, faults);
    if (!faces.empty() && StringProperty(font, "CHARSET_REGISTRY") == "iso10646")
        JudgeCoverage(font, default_ink, faces, faults);
    return faults;
}

constexpr fsBitmapFormat kFormat = BitmapFormatByteOrderMSB | BitmapFormatBitOrderMSB | BitmapFormatImageRectMin |
                                   BitmapFormatScanlinePad32 | BitmapFormatScanlineUnit8;
constexpr fsBitmapFormatMask kFormatMask = BitmapFormatMaskByte | BitmapFormatMaskBit | BitmapFormatMaskImageRectangle |
                                           BitmapFormatMaskScanLinePad | BitmapFormatMaskScanLineUnit;

// Opens a name, following aliases as the server does (a bounded number of
// times, so a loop of aliases cannot hang the check).
bool OpenAndPrint(const xfont2_fpe_funcs_rec& type, FontPathElementRec& element, const char* requested, bool check,
                  const std::string& faces) {
    std::string name = requested;
    for (int hops = 0; hops < 8; ++hops) {
        FontPtr font = nullptr;
        char* alias = nullptr;
        const int status = type.open_font(&server_client_stand_in, &element, FontLoadAll | FontOpenSync, name.c_str(),
                                          static_cast<int>(name.size()), kFormat, kFormatMask, GetNewFontClientId(),
                                          &font, &alias, nullptr);
        if (status == FontNameAlias && alias) {
            // The resolved name stays the library's.
            name = alias;
            continue;
        }
        if (status != Successful || !font) {
            std::fprintf(stderr, "qzfontcheck: cannot open '%s' (status %d)\n", requested, status);
            return false;
        }
        PrintFont(requested, name.c_str(), font);
        bool passed = true;
        if (check && StringProperty(font, "CHARSET_REGISTRY") != "velmor") {
            const std::vector<std::string> faults = JudgeTextFont(font, faces);
            std::string line = faults.empty() ? "check ok" : "check fail";
            for (const std::string& fault : faults) line += " " + fault;
            std::printf("%s\n", line.c_str());
            passed = faults.empty();
        }
        // The library's BDF reader never frees the per-property string
        // flags it allocates: the server releases them before closing a
        // font, and so does this check (a null pointer unloads harmlessly).
        std::free(font->info.isStringProp);
        font->info.isStringProp = nullptr;
        type.close_font(&element, font);
        return passed;
    }
    std::fprintf(stderr, "qzfontcheck: aliases of '%s' do not end\n", requested);
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    const bool check = argc > 1 && std::strcmp(argv[1], "--check") == 0;
    if (check) {
        --argc;
        ++argv;
    }
    std::string faces;
    if (argc > 2 && std::strcmp(argv[1], "--faces") == 0) {
        faces = argv[2];
        argc -= 2;
        argv += 2;
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: qzfontcheck [--check] [--faces <directory>] <font directory> <font name>...\n");
        return 2;
    }
    if (xfont2_init(&kClientFuncs) != Successful && element_types.empty()) {
        std::fprintf(stderr, "qzfontcheck: the font library did not start\n");
        return 1;
    }
    std::string directory = argv[1];
    int type_index = -1;
    for (size_t i = 0; i < element_types.size(); ++i) {
        if (element_types[i].name_check && element_types[i].name_check(directory.c_str())) {
            type_index = static_cast<int>(i);
            break;
        }
    }
    if (type_index < 0) {
        std::fprintf(stderr, "qzfontcheck: no font path element type takes '%s'\n", directory.c_str());
        return 1;
    }
    const xfont2_fpe_funcs_rec& type = element_types[static_cast<size_t>(type_index)];
    if (!type.init_fpe || !type.open_font || !type.close_font || !type.list_fonts || !type.free_fpe) {
        std::fprintf(stderr, "qzfontcheck: the directory's element type lacks handlers\n");
        return 1;
    }
    FontPathElementRec element{};
    element.name_length = static_cast<int>(directory.size());
    element.name = directory.data();
    element.type = type_index;
    element.refcount = 1;
    if (type.init_fpe(&element) != Successful) {
        std::fprintf(stderr, "qzfontcheck: the library cannot read the directory '%s'\n", directory.c_str());
        return 1;
    }

    bool ok = true;
    if (FontNamesPtr names = xfont2_make_font_names_record(64)) {
        if (type.list_fonts(&server_client_stand_in, &element, "*", 1, 10000, names) == Successful) {
            for (int i = 0; i < names->nnames; ++i) std::printf("list %.*s\n", names->length[i], names->names[i]);
        } else {
            std::fprintf(stderr, "qzfontcheck: listing the directory failed\n");
            ok = false;
        }
        xfont2_free_font_names(names);
    }
    for (int i = 2; i < argc; ++i) ok = OpenAndPrint(type, element, argv[i], check, faces) && ok;
    type.free_fpe(&element);
    return ok ? 0 : 1;
}
