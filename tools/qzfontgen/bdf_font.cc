/*
 * Turns a font held in memory into BDF text, refusing input that the format could not carry
 * cleanly. WriteBdf calls ResolveFont first, which splits the XLFD name, checks and orders the
 * glyphs, builds the property list and computes the overall bounding box; the text is then
 * produced from that result alone plus the name. Failures travel back as a false or empty result
 * with a message in the caller's error string. TrimToInk stands apart from that path: it shrinks a
 * glyph in place, so it has to run before the font is resolved.
 */
#include "bdf_font.h"

#include <algorithm>
#include <cstdlib>
#include <initializer_list>

namespace qzfontgen {

namespace {

// Positions of the fields in an XLFD name, counted from the first dash. The order must stay in
// step with kXlfdPropertyNames, because the same index selects both the parsed field and its
// property name.
enum XlfdIndex : size_t {
    kFoundry,
    kFamily,
    kWeight,
    kSlant,
    kSetwidth,
    kAddStyle,
    kPixelSize,
    kPointSize,
    kResolutionX,
    kResolutionY,
    kSpacing,
    kAverageWidth,
    kRegistry,
    kEncoding,
};

constexpr std::array<const char*, 14> kXlfdPropertyNames = {
    "FOUNDRY",    "FAMILY_NAME",  "WEIGHT_NAME",  "SLANT",   "SETWIDTH_NAME", "ADD_STYLE_NAME",   "PIXEL_SIZE",
    "POINT_SIZE", "RESOLUTION_X", "RESOLUTION_Y", "SPACING", "AVERAGE_WIDTH", "CHARSET_REGISTRY", "CHARSET_ENCODING",
};

// Decides two things that must agree: which fields ParseXlfd insists are numbers, and which ones
// ResolveFont emits as integer properties instead of quoted strings.
constexpr bool IsNumericField(size_t index) {
    return index == kPixelSize || index == kPointSize || index == kResolutionX || index == kResolutionY ||
           index == kAverageWidth;
}

// A decimal number of at most six digits (no sign): enough for every size
// field and small enough that later products cannot overflow.
std::optional<long> ParseSmallNumber(std::string_view text) {
    // The length test counts leading zeros too, so "000012" gives 12 but "0000012" is refused.
    // Empty text is no number, which makes an empty numeric XLFD field an error.
    if (text.empty() || text.size() > 6) return std::nullopt;
    long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// Wraps text in quotes for a string property: a"b becomes "a""b".
std::string QuoteBdfString(std::string_view text) {
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"') quoted += '"';  // BDF doubles an embedded quote
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

// One keyword line: the keyword and its integer fields separated by spaces.
void AppendLine(std::string& out, std::string_view keyword, std::initializer_list<int64_t> values) {
    out += keyword;
    for (int64_t value : values) {
        out += ' ';
        out += std::to_string(value);
    }
    out += '\n';
}

bool GlyphIsWritable(const Glyph& glyph, std::string& error) {
    // Negative sizes are clamped to 0 before the cast, since converting them directly to size_t
    // would give huge values. The test below still rejects them by sign.
    const size_t expected =
        static_cast<size_t>(std::max(glyph.width, 0)) * static_cast<size_t>(std::max(glyph.height, 0));
    if (glyph.width < 0 || glyph.height < 0 || glyph.pixels.size() != expected) {
        error = "glyph box does not match its pixels: " + glyph.name;
        return false;
    }
    // The name is written bare on the STARTCHAR line, so a blank or newline in it would break the
    // line into extra tokens or lines.
    if (glyph.name.empty() || glyph.name.size() > 99 || glyph.name.find_first_of(" \t\n") != std::string::npos) {
        error = "unusable glyph name: '" + glyph.name + "'";
        return false;
    }
    // The bounds are inclusive, and they keep later sums such as left + width and ascent - height
    // far inside int range.
    constexpr int kLimit = 10000;
    if (glyph.width > kLimit || glyph.height > kLimit || std::abs(glyph.left) > kLimit ||
        std::abs(glyph.ascent) > kLimit || std::abs(glyph.advance) > kLimit || glyph.encoding < 0 ||
        glyph.encoding > 0xFFFF) {
        error = "glyph metrics out of range: " + glyph.name;
        return false;
    }
    return true;
}

}  // namespace

// Crops the glyph to the smallest box holding all its ink, moving the origin offsets so that the
// ink stays where it was relative to the baseline. The advance is left alone, so spacing does not
// change.
void TrimToInk(Glyph& glyph) {
    int min_x = glyph.width, max_x = -1, min_y = glyph.height, max_y = -1;
    for (int y = 0; y < glyph.height; ++y) {
        for (int x = 0; x < glyph.width; ++x) {
            if (!glyph.ink(x, y)) continue;
            min_x = std::min(min_x, x);
            max_x = std::max(max_x, x);
            min_y = std::min(min_y, y);
            max_y = std::max(max_y, y);
        }
    }
    // max_x is still -1 only when no inked pixel was found. A blank glyph such as a space becomes
    // a 0 by 0 box with no pixels, which GlyphIsWritable accepts.
    if (max_x < 0) {
        glyph.width = glyph.height = 0;
        glyph.left = glyph.ascent = 0;
        glyph.pixels.clear();
        return;
    }
    const int width = max_x - min_x + 1;
    const int height = max_y - min_y + 1;
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] =
                glyph.ink(x + min_x, y + min_y) ? 1 : 0;
    // Columns removed on the left push the left edge right, and rows removed at the top lower the
    // top edge. With left 0, ascent 10, min_x 2 and min_y 3, the result is left 2, ascent 7.
    glyph.left += min_x;
    glyph.ascent -= min_y;
    glyph.width = width;
    glyph.height = height;
    // Replaced last because ink() reads the old pixels with the old dimensions during the copy
    // above.
    glyph.pixels = std::move(pixels);
}

// Splits a name into its fields, requiring a leading dash and exactly as many fields as the array
// holds. Text fields may be empty, but a dash inside a field or at the end of the name adds a
// field and makes the parse fail.
std::optional<XlfdFields> ParseXlfd(std::string_view name) {
    if (name.empty() || name.front() != '-') return std::nullopt;
    XlfdFields fields;
    size_t index = 0;
    size_t start = 1;
    while (true) {
        const size_t dash = name.find('-', start);
        const std::string_view field_text =
            name.substr(start, dash == std::string_view::npos ? std::string_view::npos : dash - start);
        if (index >= fields.field.size()) return std::nullopt;
        fields.field[index++] = std::string(field_text);
        if (dash == std::string_view::npos) break;
        start = dash + 1;
    }
    if (index != fields.field.size()) return std::nullopt;
    for (size_t i = 0; i < fields.field.size(); ++i)
        if (IsNumericField(i) && !ParseSmallNumber(fields.field[i])) return std::nullopt;
    return fields;
}

// Converts a pixel advance to thousandths of the point size, rounding to nearest with halves away
// from zero. The factor is 1000 units times 72 points per inch times 10 decipoints per point. An
// advance of 8 at 120 decipoints and 75 dpi gives 5760000 / 9000 = 640.
int64_t ScalableWidth(int64_t advance, int64_t point_size_decipoints, int64_t resolution_x) {
    const int64_t divisor = point_size_decipoints * resolution_x;
    if (divisor <= 0) return 0;
    const int64_t numerator = advance * 720000;
    // Integer division truncates toward zero, so half the divisor is added with the sign of the
    // numerator to round negative advances symmetrically.
    return (numerator >= 0 ? numerator + divisor / 2 : numerator - divisor / 2) / divisor;
}

// Validates the font and fills in everything the writer needs. The resolved glyph list holds
// pointers into font.glyphs, so the font must outlive it and its glyph vector must not be changed
// meanwhile. After a false return the result may be partly filled and should not be used.
bool ResolveFont(const Font& font, ResolvedFont& resolved, std::string& error) {
    const std::optional<XlfdFields> fields = ParseXlfd(font.xlfd);
    if (!fields) {
        error = "not a well-formed XLFD name: " + font.xlfd;
        return false;
    }
    resolved = ResolvedFont{};
    // Dereferencing without a check relies on ParseXlfd having already accepted these fields as
    // numbers. It lets zero through, hence the separate test below.
    resolved.point_size = *ParseSmallNumber(fields->field[kPointSize]);
    resolved.resolution_x = *ParseSmallNumber(fields->field[kResolutionX]);
    resolved.resolution_y = *ParseSmallNumber(fields->field[kResolutionY]);
    if (resolved.point_size <= 0 || resolved.resolution_x <= 0 || resolved.resolution_y <= 0) {
        error = "XLFD name needs a point size and resolutions: " + font.xlfd;
        return false;
    }

    std::vector<const Glyph*>& glyphs = resolved.glyphs;
    glyphs.reserve(font.glyphs.size());
    for (const Glyph& glyph : font.glyphs) {
        if (!GlyphIsWritable(glyph, error)) return false;
        glyphs.push_back(&glyph);
    }
    // Sorting puts equal encodings side by side, so comparing neighbours is enough to find
    // duplicates.
    std::sort(glyphs.begin(), glyphs.end(), [](const Glyph* a, const Glyph* b) { return a->encoding < b->encoding; });
    for (size_t i = 1; i < glyphs.size(); ++i) {
        if (glyphs[i]->encoding == glyphs[i - 1]->encoding) {
            error = "two glyphs share encoding " + std::to_string(glyphs[i]->encoding);
            return false;
        }
    }

    std::vector<FontProperty>& properties = resolved.properties;
    for (size_t i = 0; i < fields->field.size(); ++i) {
        FontProperty property;
        property.name = kXlfdPropertyNames[i];
        if (IsNumericField(i)) {
            property.value = *ParseSmallNumber(fields->field[i]);
        } else {
            property.is_string = true;
            property.text = fields->field[i];
        }
        properties.push_back(std::move(property));
    }
    properties.push_back({"FONT", true, font.xlfd, 0});
    properties.push_back({"FONT_ASCENT", false, {}, font.font_ascent});
    properties.push_back({"FONT_DESCENT", false, {}, font.font_descent});
    properties.push_back({"DEFAULT_CHAR", false, {}, font.default_char});
    if (!font.copyright.empty()) properties.push_back({"COPYRIGHT", true, font.copyright, 0});
    if (!font.notice.empty()) properties.push_back({"NOTICE", true, font.notice, 0});
    for (const auto& [name, value] : font.extra_integers) properties.push_back({name, false, {}, value});
    // Ordering by name makes the output independent of insertion order and brings duplicates
    // together, including an extra integer that reuses a built-in name such as FONT_ASCENT.
    std::sort(properties.begin(), properties.end(),
              [](const FontProperty& a, const FontProperty& b) { return a.name < b.name; });
    for (size_t i = 1; i < properties.size(); ++i) {
        if (properties[i].name == properties[i - 1].name) {
            error = "property given twice: " + properties[i].name;
            return false;
        }
    }

    bool have_box = false;
    for (const Glyph* glyph : glyphs) {
        // Empty glyphs have no extent, so counting their offsets would stretch the box for
        // nothing.
        if (glyph->width == 0 || glyph->height == 0) continue;
        const long left = glyph->left, right = glyph->left + glyph->width;
        const long top = glyph->ascent, bottom = glyph->ascent - glyph->height;
        // The first glyph with an area sets the box outright; starting from zero would wrongly
        // force the origin into it.
        if (!have_box) {
            resolved.box_left = left, resolved.box_right = right, resolved.box_bottom = bottom, resolved.box_top = top;
            have_box = true;
        } else {
            resolved.box_left = std::min(resolved.box_left, left);
            resolved.box_right = std::max(resolved.box_right, right);
            resolved.box_bottom = std::min(resolved.box_bottom, bottom);
            resolved.box_top = std::max(resolved.box_top, top);
        }
    }
    return true;
}

// Returns the complete BDF text, or an empty string with error set. A successful result is never
// empty, so callers can tell the two apart.
std::string WriteBdf(const Font& font, std::string& error) {
    ResolvedFont resolved;
    if (!ResolveFont(font, resolved, error)) return {};
    const long point_size = resolved.point_size;
    const std::vector<const Glyph*>& glyphs = resolved.glyphs;
    const std::vector<FontProperty>& properties = resolved.properties;
    const long box_left = resolved.box_left, box_right = resolved.box_right, box_bottom = resolved.box_bottom,
               box_top = resolved.box_top;

    std::string out;
    out += "STARTFONT 2.1\n";
    out += "FONT " + font.xlfd + "\n";
    // The stored size is in tenths of a point and the division drops any fraction, so 125 is
    // written as 12. The exact value survives in the POINT_SIZE property.
    AppendLine(out, "SIZE", {point_size / 10, resolved.resolution_x, resolved.resolution_y});
    AppendLine(out, "FONTBOUNDINGBOX", {box_right - box_left, box_top - box_bottom, box_left, box_bottom});
    out += "STARTPROPERTIES " + std::to_string(properties.size()) + "\n";
    for (const FontProperty& property : properties) {
        out += property.name + " ";
        out += property.is_string ? QuoteBdfString(property.text) : std::to_string(property.value);
        out += "\n";
    }
    out += "ENDPROPERTIES\n";
    out += "CHARS " + std::to_string(glyphs.size()) + "\n";
    for (const Glyph* glyph : glyphs) {
        out += "STARTCHAR " + glyph->name + "\n";
        out += "ENCODING " + std::to_string(glyph->encoding) + "\n";
        AppendLine(out, "SWIDTH", {ScalableWidth(glyph->advance, point_size, resolved.resolution_x), 0});
        AppendLine(out, "DWIDTH", {glyph->advance, 0});
        // BBX wants the offset of the bottom edge, whereas the glyph stores its top: ascent 7 with
        // height 9 gives -2, two rows below the baseline.
        AppendLine(out, "BBX", {glyph->width, glyph->height, glyph->left, glyph->ascent - glyph->height});
        out += "BITMAP\n";
        static constexpr char kHex[] = "0123456789ABCDEF";
        for (int y = 0; y < glyph->height; ++y) {
            // Each row is padded to whole bytes, leftmost pixel in the highest bit. A 10-pixel row
            // with ink in columns 0 and 9 becomes 8040. The inner loop asks ink() for columns past
            // the width here, so the padding bits depend on it returning false there.
            for (int byte_x = 0; byte_x < glyph->width; byte_x += 8) {
                unsigned byte = 0;
                for (int bit = 0; bit < 8; ++bit)
                    if (glyph->ink(byte_x + bit, y)) byte |= 0x80u >> bit;
                out += kHex[byte >> 4];
                out += kHex[byte & 0xF];
            }
            out += "\n";
        }
        out += "ENDCHAR\n";
    }
    out += "ENDFONT\n";
    return out;
}

}  // namespace qzfontgen
