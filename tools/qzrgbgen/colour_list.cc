/*
 * Builds a table of colour names and their 8-bit levels in two passes. ParseColourList reads the
 * text line by line into entries of words plus a colour, and ExpandColourList turns those entries
 * into the final names: a run-together and a spaced spelling, numbered shades, and the two grey
 * ramps. Both append to the caller's vectors, carry on after a bad line or name, and answer
 * whether this call added no errors.
 */
#include "colour_list.h"

#include <algorithm>
#include <map>

namespace qzrgbgen {

namespace {

bool IsNameByte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Splits a line into its blank-separated fields.
std::vector<std::string_view> Fields(std::string_view line) {
    std::vector<std::string_view> fields;
    size_t pos = 0;
    while (pos < line.size()) {
        while (pos < line.size() && IsBlank(line[pos])) ++pos;
        const size_t start = pos;
        while (pos < line.size() && !IsBlank(line[pos])) ++pos;
        if (pos > start) fields.push_back(line.substr(start, pos - start));
    }
    return fields;
}

// Levels are stored as they are read, so a failure can leave `rgb` half written: "#12zz00" sets
// red before it fails. The parser then drops the whole entry.
bool ParseHexColour(std::string_view field, Rgb8& rgb) {
    if (field.size() != 7 || field[0] != '#') return false;
    uint8_t* levels[3] = {&rgb.red, &rgb.green, &rgb.blue};
    for (int i = 0; i < 3; ++i) {
        const int high = HexDigit(field[1 + 2 * i]);
        const int low = HexDigit(field[2 + 2 * i]);
        if (high < 0 || low < 0) return false;
        *levels[i] = static_cast<uint8_t>(high * 16 + low);
    }
    return true;
}

// a * b / c rounded to the nearest integer, halves upward; c > 0.
int RoundedRatio(int a, int b, int c) {
    // Adding c, half of the doubled divisor, makes the truncating division round: 128 * 205 / 255
    // gives (52480 + 255) / 510 = 103.
    return (2 * a * b + c) / (2 * c);
}

std::string Joined(const std::vector<std::string>& words, std::string_view separator) {
    std::string name;
    for (const std::string& word : words) {
        if (!name.empty()) name += separator;
        name += word;
    }
    return name;
}

}  // namespace

bool ParseColourList(std::string_view text, std::vector<ListedColour>& colours, std::vector<std::string>& errors) {
    const size_t errors_before = errors.size();
    int line_number = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        ++line_number;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const std::vector<std::string_view> fields = Fields(line);
        // Fields never yields an empty field, so its first byte can be read. A lone "#rrggbb"
        // counts as a comment here, not as a colour lacking a name.
        if (fields.empty() || fields[0][0] == '#') continue;

        ListedColour colour;
        colour.line = line_number;
        bool ok = fields.size() >= 2 && ParseHexColour(fields.back(), colour.rgb);
        // The last field is the colour, so the loop stops one short of it.
        for (size_t i = 0; ok && i + 1 < fields.size(); ++i) {
            ok = std::all_of(fields[i].begin(), fields[i].end(), IsNameByte);
            colour.words.emplace_back(fields[i]);
        }
        if (!ok) {
            errors.push_back("line " + std::to_string(line_number) +
                             ": expected \"<name> #rrggbb\", the name's words in small letters and digits");
            continue;
        }
        colours.push_back(std::move(colour));
    }
    return errors.size() == errors_before;
}

bool IsChromatic(Rgb8 rgb) {
    return rgb.red != rgb.green || rgb.green != rgb.blue;
}

// Scales the colour until its largest component is 255, then dims it by the factor for `number`.
// With (100, 50, 0) and number 3, the full levels are 255, 128, 0 and the result is 205, 103, 0.
// Shade 1 is thus the brightened colour, not necessarily the listed one.
Rgb8 Shade(Rgb8 rgb, int number) {
    static constexpr int kFactor[] = {255, 238, 205, 139};  // out of 255
    const int largest = std::max({rgb.red, rgb.green, rgb.blue});
    // Black would divide by zero below, and `number` indexes a table of four.
    if (largest == 0 || number < 1 || number > 4) return rgb;
    auto level = [&](uint8_t component) {
        const int full = RoundedRatio(component, 255, largest);
        return static_cast<uint8_t>(RoundedRatio(full, kFactor[number - 1], 255));
    };
    return {level(rgb.red), level(rgb.green), level(rgb.blue)};
}

bool ExpandColourList(const std::vector<ListedColour>& colours, std::vector<NamedColour>& names,
                      std::vector<std::string>& errors) {
    const size_t errors_before = errors.size();
    std::map<std::string, std::string> origin;  // name -> what gave it, for messages
    // The first source of a name keeps it; a repeat is an error even when the colours agree.
    auto add = [&](std::string name, Rgb8 rgb, const std::string& source) {
        const auto [it, inserted] = origin.emplace(name, source);
        if (!inserted) {
            errors.push_back("colour name \"" + name + "\" from " + source + " is already given by " + it->second);
            return;
        }
        names.push_back({std::move(name), rgb});
    };
    auto source_of = [](const ListedColour& colour) { return "line " + std::to_string(colour.line); };

    for (const ListedColour& colour : colours) {
        add(Joined(colour.words, ""), colour.rgb, source_of(colour));
        // A single word has the same spelling both ways and would clash with itself.
        if (colour.words.size() > 1) add(Joined(colour.words, " "), colour.rgb, source_of(colour));
    }
    for (const ListedColour& colour : colours) {
        // Greys get no shades: a listed "gray" would otherwise produce gray1 to gray4, which the
        // ramp below also adds.
        if (!IsChromatic(colour.rgb)) continue;
        const std::string stem = Joined(colour.words, "");
        for (int number = 1; number <= 4; ++number)
            add(stem + std::to_string(number), Shade(colour.rgb, number), "the shades of " + source_of(colour));
    }
    for (const char* stem : {"gray", "grey"}) {
        for (int n = 0; n <= 100; ++n) {
            // Percent to level, rounded: 50 gives 12800 / 100 = 128, and 100 gives 255.
            const auto level = static_cast<uint8_t>((n * 255 + 50) / 100);
            add(stem + std::to_string(n), {level, level, level}, std::string("the ") + stem + " ramp");
        }
    }
    return errors.size() == errors_before;
}

}  // namespace qzrgbgen
