// A font made by a test: glyphs drawn as rows of '#' and '.', stored as the
// font library stores them (ink box only, rows padded to 4 bytes, bits
// least significant first), with the library's get_glyphs answering from
// them. The bounds are worked out from the glyphs unless a test overrides
// them (a font that lies about its bounds).
#ifndef QZ_TESTS_UNIT_SYNTHETIC_FONT_H
#define QZ_TESTS_UNIT_SYNTHETIC_FONT_H

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "font_records.h"

namespace synth {

struct Glyph {
    int lsb, rsb, width, ascent, descent;
    std::vector<std::string> rows;  // ascent + descent rows of rsb - lsb characters
};

class Font {
public:
    // lastRow 0: one row of characters (8-bit and linear 16-bit codes).
    explicit Font(const std::map<unsigned, Glyph>& glyphs, int fontAscent = 10, int fontDescent = 3,
                  unsigned lastRow = 0)
        : glyphs_(glyphs) {
        font_.refcnt = 1;
        font_.fontPrivate = this;
        font_.get_glyphs = GetGlyphs;
        FontInfoRec& info = font_.info;
        info.firstCol = 0;
        info.lastCol = 255;
        info.firstRow = 0;
        info.lastRow = static_cast<unsigned short>(lastRow);
        info.fontAscent = static_cast<short>(fontAscent);
        info.fontDescent = static_cast<short>(fontDescent);
        bool first = true;
        for (const auto& [code, g] : glyphs_) {
            CharInfoRec& rec = records_[code];
            rec.metrics =
                xCharInfo{static_cast<INT16>(g.lsb),    static_cast<INT16>(g.rsb),     static_cast<INT16>(g.width),
                          static_cast<INT16>(g.ascent), static_cast<INT16>(g.descent), 0};
            const int w = std::max(g.rsb - g.lsb, 0);
            const size_t stride = ((static_cast<size_t>(w) + 7) / 8 + 3) & ~size_t{3};
            std::vector<unsigned char>& bits = bits_[code];
            bits.assign(std::max<size_t>(stride * g.rows.size(), 4), 0);
            for (size_t r = 0; r < g.rows.size(); r++)
                for (size_t c = 0; c < g.rows[r].size(); c++)
                    if (g.rows[r][c] == '#') bits[r * stride + c / 8] |= static_cast<unsigned char>(1u << (c % 8));
            rec.bits = reinterpret_cast<char*>(bits.data());
            xCharInfo& maxb = info.maxbounds;
            xCharInfo& minb = info.minbounds;
            if (first) {
                maxb = minb = rec.metrics;
                first = false;
            }
            maxb.leftSideBearing = std::max(maxb.leftSideBearing, rec.metrics.leftSideBearing);
            maxb.rightSideBearing = std::max(maxb.rightSideBearing, rec.metrics.rightSideBearing);
            maxb.characterWidth = std::max(maxb.characterWidth, rec.metrics.characterWidth);
            maxb.ascent = std::max(maxb.ascent, rec.metrics.ascent);
            maxb.descent = std::max(maxb.descent, rec.metrics.descent);
            minb.leftSideBearing = std::min(minb.leftSideBearing, rec.metrics.leftSideBearing);
            minb.rightSideBearing = std::min(minb.rightSideBearing, rec.metrics.rightSideBearing);
            minb.characterWidth = std::min(minb.characterWidth, rec.metrics.characterWidth);
            minb.ascent = std::min(minb.ascent, rec.metrics.ascent);
            minb.descent = std::min(minb.descent, rec.metrics.descent);
        }
    }
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    FontPtr ptr() { return &font_; }
    const Glyph& glyph(unsigned code) const { return glyphs_.at(code); }
    // Encodings of every lookup so far.
    std::vector<FontEncoding> encodings;
    // Number of characters asked for by each lookup.
    std::vector<unsigned long> lookupSizes;

private:
    static int GetGlyphs(FontPtr font, unsigned long count, unsigned char* chars, FontEncoding encoding,
                         unsigned long* found, CharInfoPtr* out) {
        auto* self = static_cast<Font*>(font->fontPrivate);
        self->encodings.push_back(encoding);
        self->lookupSizes.push_back(count);
        const bool wide = encoding == Linear16Bit || encoding == TwoD16Bit;
        *found = 0;
        for (unsigned long i = 0; i < count; i++) {
            const unsigned code = wide ? (chars[2 * i] << 8) | chars[2 * i + 1] : chars[i];
            auto it = self->records_.find(code);
            if (it != self->records_.end()) out[(*found)++] = &it->second;
        }
        return Successful;
    }

    FontRec font_{};
    std::map<unsigned, Glyph> glyphs_;
    std::map<unsigned, CharInfoRec> records_;
    std::map<unsigned, std::vector<unsigned char>> bits_;
};

}  // namespace synth

#endif
