// qzfontgen: writes the server's own fonts.
//
//   qzfontgen --faces <directory of the DejaVu faces> --out <font directory>
//             [--bdf <directory>] [--verbose]
//
// The font directory receives one PCF file per font, "fonts.dir" listing
// them with the names clients open by habit as further names of the files,
// and "fonts.alias" with "fixed" and "cursor". With --bdf, a second
// directory receives the same fonts as BDF text under the same lists, for
// the tests to read the glyphs from. Every text
// font but the symbol font is made twice, in ISO 8859-1 and, under the same
// name with charset "iso10646-1" and a file name ending in "u", in ISO
// 10646 for clients in UTF-8 locales. The same inputs give the same bytes
// on every run: nothing depends on the clock, the locale, the order a
// directory is read in or the order the fonts are rendered in (they are
// rendered side by side on the machine's processors).
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bdf_font.h"
#include "cursor_shapes.h"
#include "pcf_font.h"
#include "text_fonts.h"

namespace {

using qzfontgen::Font;

constexpr const char* kTextFontName = "-velmor-qzcor-medium-r-normal--13-120-75-75-p-70-iso8859-1";
constexpr const char* kCursorFontName = "-velmor-qzzpd-medium-r-normal--15-140-75-75-p-119-velmor-fontspecific";

// The character-cell fonts: cell, baseline, the face's size in the cell,
// and the names programs know them by. DejaVu Sans Mono advances 0.6 em,
// so the horizontal size follows from the cell width; the vertical size is
// smaller where a square em would not let the descenders and most accents
// fit the cell's height. The bold faces use the same cells from DejaVu
// Sans Mono Bold. `misc_sizes` is the middle of the habitual misc-fixed
// name: pixel size, point size and resolutions.
struct CellFont {
    int cell_width;
    int cell_height;
    int ascent;
    int x_ppem;
    int y_ppem;
    int point_size;  // decipoints, in the project's own name
    const char* misc_setwidth;
    const char* misc_sizes;
    bool bold;  // a bold face is made too
};
constexpr CellFont kCellFonts[] = {
    {5, 7, 6, 8, 7, 70, "normal", "7-70-75-75", false},
    {5, 8, 6, 8, 7, 80, "normal", "8-80-75-75", false},
    {6, 9, 7, 10, 8, 90, "normal", "9-90-75-75", false},
    {6, 10, 8, 10, 9, 100, "normal", "10-100-75-75", false},
    {6, 12, 10, 10, 10, 110, "semicondensed", "12-110-75-75", false},
    {6, 13, 10, 10, 10, 120, "semicondensed", "13-120-75-75", true},
    {7, 13, 10, 12, 11, 120, "normal", "13-120-75-75", true},
    {7, 14, 11, 12, 12, 130, "normal", "14-130-75-75", true},
    {8, 13, 10, 13, 11, 120, "normal", "13-120-75-75", true},
    {9, 15, 12, 15, 13, 140, "normal", "15-140-75-75", true},
    {9, 18, 14, 15, 15, 170, "normal", "18-120-100-100", true},
    {10, 20, 16, 17, 17, 200, "normal", "20-200-75-75", false},
    {12, 24, 19, 20, 20, 230, "normal", "24-170-100-100", false},
};
constexpr size_t kFixedCell = 5;  // 6x13, the font "fixed" names

// "6x13", "6x13bold": the short name of a cell font.
std::string CellAlias(const CellFont& cell, bool bold) {
    return std::to_string(cell.cell_width) + "x" + std::to_string(cell.cell_height) + (bold ? "bold" : "");
}

std::string CellXlfd(const CellFont& cell, bool bold) {
    return "-velmor-qzfix-" + std::string(bold ? "bold" : "medium") + "-r-normal--" + std::to_string(cell.cell_height) +
           "-" + std::to_string(cell.point_size) + "-75-75-c-" + std::to_string(cell.cell_width * 10) + "-iso8859-1";
}

// The misc-fixed name terminals ask for, without its charset.
std::string CellMiscName(const CellFont& cell, bool bold) {
    return "-misc-fixed-" + std::string(bold ? "bold" : "medium") + "-r-" + cell.misc_setwidth + "--" +
           cell.misc_sizes + "-c-" + std::to_string(cell.cell_width * 10) + "-";
}

// The proportional and monospace families under the names programs ask
// for: DejaVu Sans as helvetica, DejaVu Serif as times, DejaVu Sans Mono as
// courier, each at 8, 10, 12, 14, 18 and 24 points at 75 dpi (as many
// pixels to the em), medium and bold, upright and slanted. The faces have
// no slanted form here, so the slanted fonts are the upright outlines
// sheared. The names carry the average widths programs have always found
// in them, so that a program opening a font by its full name (x11perf's
// times, for one) finds it; the property keeps the name's value.
constexpr int kFamilyPoints[] = {8, 10, 12, 14, 18, 24};
struct FamilyStyle {
    bool bold;
    bool slanted;
    int average_width[6];  // tenths of a pixel, in kFamilyPoints order
};
struct Family {
    const char* file_stem;
    const char* name;
    const char* slant_letter;  // the XLFD slant of the slanted faces
    char spacing;
    const char* face;
    const char* bold_face;
    FamilyStyle styles[4];
};
constexpr Family kFamilies[] = {
    {"helv",
     "helvetica",
     "o",
     'p',
     "DejaVuSans.ttf",
     "DejaVuSans-Bold.ttf",
     {{false, false, {46, 56, 67, 77, 98, 130}},
      {false, true, {46, 56, 67, 77, 98, 130}},
      {true, false, {50, 60, 70, 82, 103, 138}},
      {true, true, {50, 60, 70, 82, 103, 138}}}},
    {"tim",
     "times",
     "i",
     'p',
     "DejaVuSerif.ttf",
     "DejaVuSerif-Bold.ttf",
     {{false, false, {44, 54, 63, 74, 94, 124}},
      {false, true, {42, 52, 63, 73, 94, 125}},
      {true, false, {44, 57, 67, 75, 99, 132}},
      {true, true, {47, 57, 68, 77, 98, 128}}}},
    {"cour",
     "courier",
     "o",
     'm',
     "DejaVuSansMono.ttf",
     "DejaVuSansMono-Bold.ttf",
     {{false, false, {50, 60, 70, 90, 110, 150}},
      {false, true, {50, 60, 70, 90, 110, 150}},
      {true, false, {50, 60, 70, 90, 110, 150}},
      {true, true, {50, 60, 70, 90, 110, 150}}}},
};

std::string FamilyXlfd(const Family& family, const FamilyStyle& style, size_t size) {
    const int points = kFamilyPoints[size];
    return "-adobe-" + std::string(family.name) + "-" + (style.bold ? "bold" : "medium") + "-" +
           (style.slanted ? family.slant_letter : "r") + "-normal--" + std::to_string(points) + "-" +
           std::to_string(points * 10) + "-75-75-" + family.spacing + "-" + std::to_string(style.average_width[size]) +
           "-iso8859-1";
}

// "helvbo12": family, weight, slant, points.
std::string FamilyFile(const Family& family, const FamilyStyle& style, size_t size) {
    return std::string(family.file_stem) + (style.bold ? "b" : "m") + (style.slanted ? family.slant_letter : "r") +
           std::to_string(kFamilyPoints[size]);
}

// The symbol font: DejaVu Sans in the Symbol encoding, at the families' sizes.
constexpr int kSymbolAverageWidth[] = {51, 61, 74, 85, 107, 142};

std::string SymbolXlfd(size_t size) {
    const int points = kFamilyPoints[size];
    return "-adobe-symbol-medium-r-normal--" + std::to_string(points) + "-" + std::to_string(points * 10) +
           "-75-75-p-" + std::to_string(kSymbolAverageWidth[size]) + "-adobe-fontspecific";
}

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

void Report(const char* text) {
    std::fprintf(stderr, "qzfontgen: %s\n", text);
}

void ReportError(const std::string& text) {
    Report(text.c_str());
}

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

// One font per name: a file under two names that differ only in the
// average width would list one font twice to a client matching on the
// other fields. (Cell fonts of one height do differ only there: their
// average width is their cell's.) `entries` holds "file name" lines.
[[nodiscard]] bool NamesAreDistinct(const std::string& entries) {
    std::map<std::pair<std::string, std::string>, std::string> seen;  // (file, name less its average width): name
    size_t start = 0;
    for (size_t end = entries.find('\n'); end != std::string::npos; start = end + 1, end = entries.find('\n', start)) {
        const size_t space = entries.find(' ', start);
        const std::string file = entries.substr(start, space - start);
        const std::string name = entries.substr(space + 1, end - space - 1);
        std::optional<qzfontgen::XlfdFields> fields = qzfontgen::ParseXlfd(name);
        if (!fields) continue;  // a short name
        fields->field[11].clear();
        std::string key;
        for (const std::string& field : fields->field) key += "-" + field;
        const auto [it, fresh] = seen.emplace(std::pair(file, key), name);
        if (!fresh && it->second != name) {
            ReportError("one font under names that differ only in the average width: " + it->second + " and " + name);
            return false;
        }
    }
    return true;
}

struct Options {
    std::string faces;
    std::string out;
    std::string bdf;  // empty: no BDF copies
    bool verbose = false;
};

[[nodiscard]] bool ParseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--verbose") {
            options.verbose = true;
        } else if ((argument == "--faces" || argument == "--out" || argument == "--bdf") && i + 1 < argc) {
            (argument == "--faces" ? options.faces : argument == "--out" ? options.out : options.bdf) = argv[++i];
        } else {
            return false;
        }
    }
    return !options.faces.empty() && !options.out.empty();
}

// One font to make: its file name without extension and how to render it. A job answers false
// with `error` set when its font cannot be made; `note` collects what the
// verbose report says about it.
struct Job {
    std::string file;
    std::function<bool(Font& font, std::string& error, std::string& note)> make;
};

struct Result {
    bool made = false;
    std::string error;
    std::string note;
    Font font;
    std::string pcf;
    std::string bdf;
};

// Renders a job's font and writes it out in memory.
void Make(const Job& job, bool with_bdf, Result& result) {
    result.made = job.make(result.font, result.error, result.note);
    if (!result.made) return;
    result.pcf = qzfontgen::WritePcf(result.font, result.error);
    if (with_bdf && !result.pcf.empty()) result.bdf = qzfontgen::WriteBdf(result.font, result.error);
    result.made = !result.pcf.empty() && (!with_bdf || !result.bdf.empty());
    if (!result.made) result.error = job.file + ": " + result.error;
}

// Runs every job on the machine's processors; results come back in job
// order whatever order the jobs finished in.
std::vector<Result> RunJobs(const std::vector<Job>& jobs, bool with_bdf) {
    std::vector<Result> results(jobs.size());
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t i = next++; i < jobs.size(); i = next++) Make(jobs[i], with_bdf, results[i]);
    };
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 16u);
    std::vector<std::thread> workers;
    for (unsigned t = 1; t < threads; ++t) workers.emplace_back(work);
    work();
    for (std::thread& worker : workers) worker.join();
    return results;
}

Job ProportionalJob(std::string file, qzfontgen::ProportionalFontRequest request) {
    return {std::move(file), [request](Font& font, std::string& error, std::string& note) {
                int omitted = 0;
                if (!qzfontgen::RenderProportionalFont(request, font, omitted, error)) return false;
                if (omitted > 0) note = std::to_string(omitted) + " characters the face does not have";
                return true;
            }};
}

Job CellJob(std::string file, qzfontgen::CharCellFontRequest request) {
    return {std::move(file), [request](Font& font, std::string& error, std::string& note) {
                qzfontgen::CellFitReport fit;
                if (!qzfontgen::RenderCharCellFont(request, font, fit, error)) return false;
                note = std::to_string(fit.clipped_glyphs) + " glyphs clipped to the cell (" +
                       std::to_string(fit.clipped_pixels) + " pixels), " + std::to_string(fit.omitted_glyphs) +
                       " characters the face does not have";
                return true;
            }};
}

std::vector<Job> AllJobs(const std::string& faces) {
    std::vector<Job> jobs;
    for (const Encoding* encoding : kEncodings) {
        // DejaVu Sans at a 12 by 13 pixel em: the hinted advances average
        // 7.3 pixels (13 by 13 would give 7.8, 11 by 13 6.7), closest to the
        // name's 7.0 that whole-pixel sizes allow; the property keeps 70.
        jobs.push_back(ProportionalJob(std::string("qzcor13") + encoding->file_suffix,
                                       {WithCharset(kTextFontName, encoding->charset), faces + "DejaVuSans.ttf", 12, 13,
                                        encoding->codes, encoding->missing}));
        for (const CellFont& cell : kCellFonts) {
            for (bool bold : {false, true}) {
                if (bold && !cell.bold) continue;
                // The ISO 8859-1 cell fonts are the terminal's: they carry
                // its line graphics at the control codes.
                const bool line_graphics = encoding == &kLatin1;
                jobs.push_back(
                    CellJob("qzfix" + CellAlias(cell, bold) + encoding->file_suffix,
                            {WithCharset(CellXlfd(cell, bold), encoding->charset),
                             faces + (bold ? "DejaVuSansMono-Bold.ttf" : "DejaVuSansMono.ttf"), cell.cell_width,
                             cell.cell_height, cell.ascent, cell.x_ppem, cell.y_ppem,
                             line_graphics ? std::span<const qzfontgen::CodeRange>(qzfontgen::kLatin1CellCodes)
                                           : encoding->codes,
                             encoding->missing, line_graphics}));
            }
        }
        for (const Family& family : kFamilies) {
            for (const FamilyStyle& style : family.styles) {
                for (size_t size = 0; size < std::size(kFamilyPoints); ++size) {
                    const int points = kFamilyPoints[size];
                    qzfontgen::ProportionalFontRequest request{
                        WithCharset(FamilyXlfd(family, style, size), encoding->charset),
                        faces + (style.bold ? family.bold_face : family.face),
                        points,
                        points,
                        encoding->codes,
                        encoding->missing};
                    request.slant = style.slanted ? qzfontgen::Slant::kOblique : qzfontgen::Slant::kUpright;
                    jobs.push_back(ProportionalJob(FamilyFile(family, style, size) + encoding->file_suffix, request));
                }
            }
        }
    }
    for (size_t size = 0; size < std::size(kFamilyPoints); ++size) {
        qzfontgen::ProportionalFontRequest request{SymbolXlfd(size),        faces + "DejaVuSans.ttf",
                                                   kFamilyPoints[size],     kFamilyPoints[size],
                                                   qzfontgen::kSymbolCodes, qzfontgen::MissingGlyph::kOmit};
        request.unicode_of = qzfontgen::kSymbolToUnicode;
        jobs.push_back(ProportionalJob("symb" + std::to_string(kFamilyPoints[size]), request));
    }
    jobs.push_back({"qzzpd15", [](Font& font, std::string& error, std::string&) {
                        return qzfontgen::RenderCursorFont(kCursorFontName, font, error);
                    }});
    return jobs;
}

// The names clients open by habit, each with the font it stands for.
std::vector<std::pair<std::string, std::string>> Aliases(const std::vector<Result>& results) {
    std::vector<std::pair<std::string, std::string>> aliases = {
        {"cursor", kCursorFontName},
        {"fixed", CellXlfd(kCellFonts[kFixedCell], false)},
        {"variable", FamilyXlfd(kFamilies[0], kFamilies[0].styles[0], 2)},
    };
    for (const CellFont& cell : kCellFonts) {
        for (bool bold : {false, true}) {
            if (bold && !cell.bold) continue;
            aliases.emplace_back(CellAlias(cell, bold), CellXlfd(cell, bold));
            for (const Encoding* encoding : kEncodings)
                aliases.emplace_back(CellMiscName(cell, bold) + encoding->charset,
                                     WithCharset(CellXlfd(cell, bold), encoding->charset));
        }
    }
    // A name that is a font's own needs no alias.
    std::erase_if(aliases, [&](const auto& alias) {
        return std::any_of(results.begin(), results.end(),
                           [&](const Result& result) { return result.font.xlfd == alias.first; });
    });
    std::sort(aliases.begin(), aliases.end());
    return aliases;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        Report("usage: qzfontgen --faces <face directory> --out <font directory> [--bdf <directory>] [--verbose]");
        return 2;
    }
    const std::vector<Job> jobs = AllJobs(options.faces + "/");
    const bool with_bdf = !options.bdf.empty();
    std::vector<Result> results = RunJobs(jobs, with_bdf);
    for (const Result& result : results) {
        if (!result.made) {
            ReportError(result.error);
            return 1;
        }
    }

    if (!MakeDirectories(options.out) || (with_bdf && !MakeDirectories(options.bdf))) return 1;
    std::vector<size_t> order(jobs.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return jobs[a].file < jobs[b].file; });
    // fonts.dir of each directory: the files with their fonts' names, then
    // further names of the same files.
    std::string pcf_directory, bdf_directory;
    for (size_t i : order) {
        const Font& font = results[i].font;
        if (!WriteFile(options.out + "/" + jobs[i].file + ".pcf", results[i].pcf)) return 1;
        if (with_bdf && !WriteFile(options.bdf + "/" + jobs[i].file + ".bdf", results[i].bdf)) return 1;
        pcf_directory += jobs[i].file + ".pcf " + font.xlfd + "\n";
        bdf_directory += jobs[i].file + ".bdf " + font.xlfd + "\n";
        if (options.verbose)
            std::fprintf(stderr, "qzfontgen: %s: %zu glyphs, mean advance %ld tenths, ascent %d, descent %d%s%s\n",
                         jobs[i].file.c_str(), font.glyphs.size(), qzfontgen::AverageWidthTenths(font),
                         font.font_ascent, font.font_descent, results[i].note.empty() ? "" : "; ",
                         results[i].note.c_str());
    }

    // The habitual names go into fonts.dir as further names of their fonts'
    // files; only "fixed" and "cursor", the names every font path has as
    // aliases, stay aliases. The font library follows every alias a listing
    // meets with a listing of its own, which made ListFonts of "*" three
    // times slower with the habitual names as aliases; a further name costs
    // what a font costs.
    std::string alias_text;
    size_t entries = jobs.size();
    for (const auto& [alias, name] : Aliases(results)) {
        const auto target = std::find_if(results.begin(), results.end(),
                                         [&](const Result& result) { return result.font.xlfd == name; });
        if (alias != "fixed" && alias != "cursor" && target != results.end()) {
            const std::string& file = jobs[static_cast<size_t>(target - results.begin())].file;
            pcf_directory += file + ".pcf " + alias + "\n";
            bdf_directory += file + ".bdf " + alias + "\n";
            ++entries;
        } else {
            alias_text += alias + " " + name + "\n";
        }
    }
    if (!NamesAreDistinct(pcf_directory)) return 1;
    const std::string count = std::to_string(entries) + "\n";
    if (!WriteFile(options.out + "/fonts.dir", count + pcf_directory)) return 1;
    if (!WriteFile(options.out + "/fonts.alias", alias_text)) return 1;
    if (with_bdf && (!WriteFile(options.bdf + "/fonts.dir", count + bdf_directory) ||
                     !WriteFile(options.bdf + "/fonts.alias", alias_text)))
        return 1;
    return 0;
}
