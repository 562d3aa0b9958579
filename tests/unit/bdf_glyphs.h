// The tests' own reading of the glyphs of a generated BDF file: each
// glyph's advance, box (BBX) and pixels, by encoding. The generator writes
// the server's fonts as PCF into <build>/qzfonts/all_pcf and the same
// fonts as BDF text into <build>/tools/qzfontgen/bdf; the tests run from
// <build>/tests.
#ifndef QZ_TESTS_UNIT_BDF_GLYPHS_H
#define QZ_TESTS_UNIT_BDF_GLYPHS_H

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace bdffile {

inline std::filesystem::path BdfDir() {
    return std::filesystem::canonical("/proc/self/exe").parent_path().parent_path() / "tools" / "qzfontgen" / "bdf";
}

// The BDF text of a font file of the font directory.
inline std::filesystem::path BdfOf(const std::filesystem::path& font_file) {
    return BdfDir() / font_file.filename().replace_extension(".bdf");
}

struct Glyph {
    int advance = 0;
    int w = 0, h = 0, xoff = 0, yoff = 0;
    std::vector<std::vector<bool>> rows;  // h rows of w pixels, top first
};

inline std::map<int, Glyph> ReadGlyphs(const std::filesystem::path& path) {
    std::map<int, Glyph> glyphs;
    std::ifstream in(path);
    std::string line;
    int encoding = -1, advance = 0;
    Glyph glyph;
    bool inBitmap = false;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string key;
        words >> key;
        if (inBitmap) {
            if (key == "ENDCHAR") {
                inBitmap = false;
                glyph.advance = advance;
                glyphs[encoding] = glyph;
                continue;
            }
            std::vector<bool> row(static_cast<size_t>(glyph.w));
            for (int x = 0; x < glyph.w; x++) {
                const int nibble = std::stoi(key.substr(static_cast<size_t>(x / 4), 1), nullptr, 16);
                row[static_cast<size_t>(x)] = (nibble >> (3 - x % 4)) & 1;
            }
            glyph.rows.push_back(row);
        } else if (key == "ENCODING") {
            words >> encoding;
        } else if (key == "DWIDTH") {
            words >> advance;
        } else if (key == "BBX") {
            glyph = Glyph{};
            words >> glyph.w >> glyph.h >> glyph.xoff >> glyph.yoff;
        } else if (key == "BITMAP") {
            inBitmap = true;
        }
    }
    return glyphs;
}

}  // namespace bdffile

#endif
