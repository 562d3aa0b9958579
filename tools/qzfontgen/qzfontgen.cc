// qzfontgen: writes the server's own fonts.
//
//   qzfontgen --faces <directory of the DejaVu faces> --out <font directory> [--verbose]
//
// The font directory receives one BDF file per font, "fonts.dir" listing
// them and "fonts.alias" with the names clients open by habit. Every text
// font is made twice, in ISO 8859-1 and, under the same name with charset
// "iso10646-1" and a file name ending in "u", in ISO 10646 for clients in
// UTF-8 locales. The same inputs give the same bytes on every run: nothing
// depends on the clock, the locale or the order a directory is read in.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "bdf_font.h"
#include "cursor_shapes.h"
#include "text_fonts.h"

namespace {

using qzfontgen::Font;

constexpr const char* kTextFontName = "-velmor-qzcor-medium-r-normal--13-120-75-75-p-70-iso8859-1";
constexpr const char* kCursorFontName = "-velmor-qzzpd-medium-r-normal--15-140-75-75-p-119-velmor-fontspecific";

// The character-cell fonts: cell, baseline and the face's size in the cell.
// DejaVu Sans Mono advances 0.6 em, so the horizontal size follows from the
// cell width; the vertical size is smaller where a square em would not let
// the descenders and most accents fit the cell's height.
struct CellFont {
    const char* file;
    const char* xlfd;
    const char* alias;
    int cell_width;
    int cell_height;
    int ascent;
    int x_ppem;
    int y_ppem;
};
constexpr CellFont kCellFonts[] = {
    {"qzfix6x13.bdf", "-velmor-qzfix-medium-r-normal--13-120-75-75-c-60-iso8859-1", "6x13", 6, 13, 10, 10, 10},
    {"qzfix8x13.bdf", "-velmor-qzfix-medium-r-normal--13-120-75-75-c-80-iso8859-1", "8x13", 8, 13, 10, 13, 11},
    {"qzfix9x15.bdf", "-velmor-qzfix-medium-r-normal--15-140-75-75-c-90-iso8859-1", "9x15", 9, 15, 12, 15, 13},
};

// The two encodings of every text font. The ISO 10646 form takes what the
// face has of its wider repertoire and goes without the rest.
struct Encoding {
    const char* file_suffix;
    const char* charset;  // CHARSET_REGISTRY-CHARSET_ENCODING
    std::span<const qzfontgen::CodeRange> codes;
    qzfontgen::MissingGlyph missing;
};
constexpr Encoding kLatin1{"", "iso8859-1", qzfontgen::kLatin1Printable, qzfontgen::MissingGlyph::kRefuse};
constexpr Encoding kIso10646{"u", "iso10646-1", qzfontgen::kIso10646Text, qzfontgen::MissingGlyph::kOmit};
constexpr const Encoding* kEncodings[] = {&kLatin1, &kIso10646};

// The XLFD name with its last two fields replaced by `charset`.
std::string WithCharset(const std::string& xlfd, const char* charset) {
    const size_t last = xlfd.rfind('-');
    const size_t registry = last == std::string::npos || last == 0 ? std::string::npos : xlfd.rfind('-', last - 1);
    return registry == std::string::npos ? xlfd : xlfd.substr(0, registry + 1) + charset;
}

// "qzfix6x13.bdf" with suffix "u": "qzfix6x13u.bdf".
std::string WithFileSuffix(const char* file, const char* suffix) {
    const std::string name = file;
    const size_t dot = name.rfind('.');
    return name.substr(0, dot) + suffix + name.substr(dot);
}

// Names programs ask for by default, given a home in the project's fonts:
// the 6x13 cell font under the misc-fixed semicondensed names of terminals,
// the proportional text font under the helvetica names of window managers'
// title, menu and icon fonts (12 and 10 point), in every weight and slant
// they ask for (the generator makes neither a bold nor an oblique face nor
// a smaller size). The aliases' average width is the text font's own.
constexpr const char* kTerminalNames[] = {
    "-misc-fixed-medium-r-semicondensed--13-120-75-75-c-60-",
};
constexpr const char* kTitleNames[] = {
    "-adobe-helvetica-medium-r-normal--12-120-75-75-p-70-",
    "-adobe-helvetica-medium-o-normal--12-120-75-75-p-70-",
    "-adobe-helvetica-bold-r-normal--12-120-75-75-p-70-",
    "-adobe-helvetica-bold-o-normal--12-120-75-75-p-70-",
    "-adobe-helvetica-medium-r-normal--10-100-75-75-p-70-",
    "-adobe-helvetica-medium-o-normal--10-100-75-75-p-70-",
    "-adobe-helvetica-bold-r-normal--10-100-75-75-p-70-",
    "-adobe-helvetica-bold-o-normal--10-100-75-75-p-70-",
};

struct Output {
    std::string file;
    Font font;
};

void Report(const char* text) { std::fprintf(stderr, "qzfontgen: %s\n", text); }

void ReportError(const std::string& text) { Report(text.c_str()); }

[[nodiscard]] bool MakeDirectories(const std::string& path) {
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string prefix = path.substr(0, slash);
        if (!prefix.empty() && mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST) {
            ReportError("cannot create directory " + prefix + ": " + std::strerror(errno));
            return false;
        }
        if (slash == std::string::npos) return true;
    }
}

// Writes through a temporary file and renames it into place, so a reader
// never sees half a file and a failed run leaves the old file intact.
[[nodiscard]] bool WriteFile(const std::string& path, const std::string& text) {
    const std::string temporary = path + ".tmp";
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (!file) {
        ReportError("cannot write " + temporary + ": " + std::strerror(errno));
        return false;
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed || std::rename(temporary.c_str(), path.c_str()) != 0) {
        ReportError("cannot write " + path + ": " + std::strerror(errno));
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

struct Options {
    std::string faces;
    std::string out;
    bool verbose = false;
};

[[nodiscard]] bool ParseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--verbose") {
            options.verbose = true;
        } else if ((argument == "--faces" || argument == "--out") && i + 1 < argc) {
            (argument == "--faces" ? options.faces : options.out) = argv[++i];
        } else {
            return false;
        }
    }
    return !options.faces.empty() && !options.out.empty();
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        Report("usage: qzfontgen --faces <face directory> --out <font directory> [--verbose]");
        return 2;
    }
    const std::string faces = options.faces + "/";
    std::string error;
    std::vector<Output> outputs;

    for (const Encoding* encoding : kEncodings) {
        Output output{WithFileSuffix("qzcor13.bdf", encoding->file_suffix), {}};
        // DejaVu Sans at a 12 by 13 pixel em: the hinted advances average
        // 7.3 pixels (13 by 13 would give 7.8, 11 by 13 6.7), closest to the
        // name's 7.0 that whole-pixel sizes allow; the property keeps 70.
        const qzfontgen::ProportionalFontRequest request{WithCharset(kTextFontName, encoding->charset),
                                                         faces + "DejaVuSans.ttf",
                                                         12,
                                                         13,
                                                         encoding->codes,
                                                         encoding->missing};
        int omitted = 0;
        if (!qzfontgen::RenderProportionalFont(request, output.font, omitted, error)) {
            ReportError(error);
            return 1;
        }
        if (options.verbose && omitted > 0)
            std::fprintf(stderr, "qzfontgen: %s: %d characters the face does not have\n", output.file.c_str(),
                         omitted);
        outputs.push_back(std::move(output));
    }
    for (const Encoding* encoding : kEncodings) {
        for (const CellFont& cell : kCellFonts) {
            Output output{WithFileSuffix(cell.file, encoding->file_suffix), {}};
            const qzfontgen::CharCellFontRequest request{WithCharset(cell.xlfd, encoding->charset),
                                                         faces + "DejaVuSansMono.ttf",
                                                         cell.cell_width,
                                                         cell.cell_height,
                                                         cell.ascent,
                                                         cell.x_ppem,
                                                         cell.y_ppem,
                                                         encoding->codes,
                                                         encoding->missing};
            qzfontgen::CellFitReport fit;
            if (!qzfontgen::RenderCharCellFont(request, output.font, fit, error)) {
                ReportError(error);
                return 1;
            }
            if (options.verbose)
                std::fprintf(stderr,
                             "qzfontgen: %s: %d glyphs clipped to the cell (%ld pixels), %d characters the "
                             "face does not have\n",
                             output.file.c_str(), fit.clipped_glyphs, fit.clipped_pixels, fit.omitted_glyphs);
            outputs.push_back(std::move(output));
        }
    }
    {
        Output output{"qzzpd15.bdf", {}};
        if (!qzfontgen::RenderCursorFont(kCursorFontName, output.font, error)) {
            ReportError(error);
            return 1;
        }
        outputs.push_back(std::move(output));
    }

    if (!MakeDirectories(options.out)) return 1;
    std::sort(outputs.begin(), outputs.end(), [](const Output& a, const Output& b) { return a.file < b.file; });
    std::string directory = std::to_string(outputs.size()) + "\n";
    for (const Output& output : outputs) {
        const std::string text = qzfontgen::WriteBdf(output.font, error);
        if (text.empty()) {
            ReportError(output.file + ": " + error);
            return 1;
        }
        if (!WriteFile(options.out + "/" + output.file, text)) return 1;
        directory += output.file + " " + output.font.xlfd + "\n";
        if (options.verbose)
            std::fprintf(stderr, "qzfontgen: %s: %zu glyphs, mean advance %ld tenths, ascent %d, descent %d\n",
                         output.file.c_str(), output.font.glyphs.size(), qzfontgen::AverageWidthTenths(output.font),
                         output.font.font_ascent, output.font.font_descent);
    }

    std::vector<std::pair<std::string, std::string>> aliases = {
        {"cursor", kCursorFontName},
        {"fixed", kCellFonts[0].xlfd},
    };
    for (const CellFont& cell : kCellFonts) aliases.emplace_back(cell.alias, cell.xlfd);
    for (const Encoding* encoding : kEncodings) {
        const std::string terminal_font = WithCharset(kCellFonts[0].xlfd, encoding->charset);
        const std::string title_font = WithCharset(kTextFontName, encoding->charset);
        for (const char* name : kTerminalNames) aliases.emplace_back(name + std::string(encoding->charset), terminal_font);
        for (const char* name : kTitleNames) aliases.emplace_back(name + std::string(encoding->charset), title_font);
    }
    std::sort(aliases.begin(), aliases.end());
    std::string alias_text;
    for (const auto& [alias, name] : aliases) alias_text += alias + " " + name + "\n";

    if (!WriteFile(options.out + "/fonts.dir", directory)) return 1;
    if (!WriteFile(options.out + "/fonts.alias", alias_text)) return 1;
    return 0;
}
