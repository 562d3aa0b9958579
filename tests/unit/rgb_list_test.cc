// The colour-list rules of the database builder, run on the project's own
// list and on small lists of the test's own. Expected values are written
// out as the 8-bit levels X programs expect, worked out by hand from the
// shade rule, not by the builder.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "colour_list.h"

namespace {

using qzrgbgen::NamedColour;
using qzrgbgen::Rgb8;

// Splits a 0xRRGGBB literal into its components; each cast keeps the low eight bits of the shifted
// value, so 0xc6e3ff gives c6, e3 and ff.
Rgb8 Hex(unsigned value) {
    return {static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
}

// What one run of the builder left behind. The map holds each name once while count holds every
// record, so the two sizes differ exactly when a name was written twice.
struct Expanded {
    bool ok = false;
    std::vector<std::string> errors;
    std::map<std::string, Rgb8> names;
    size_t count = 0;  // records written, duplicates included

    // Matches the name byte for byte, with no folding of case or spaces, so a lookup that fails
    // says something about the names the builder wrote.
    [[nodiscard]] std::optional<Rgb8> find(const std::string& name) const {
        const auto it = names.find(name);
        if (it == names.end()) return std::nullopt;
        return it->second;
    }
};

// Runs the builder's two steps on text, parsing and then expanding, with one error vector for
// both.
Expanded Expand(const std::string& text) {
    Expanded result;
    std::vector<qzrgbgen::ListedColour> colours;
    std::vector<NamedColour> names;
    result.ok = qzrgbgen::ParseColourList(text, colours, result.errors);
    // Expansion runs only on a list that parsed, so after a parse failure the errors are the
    // parser's alone.
    if (result.ok) result.ok = qzrgbgen::ExpandColourList(colours, names, result.errors);
    // emplace keeps the first record of a repeated name and drops later ones, which is why count
    // is taken from the vector.
    for (const NamedColour& named : names) result.names.emplace(named.name, named.rgb);
    result.count = names.size();
    return result;
}

// Reads and expands the project's list on the first call and hands the same result to every later
// caller.
const Expanded& ProjectList() {
    static const Expanded expanded = [] {
        std::string text;
        // A file that can't be opened leaves text empty, and the empty list still goes through
        // Expand; binary mode lets the parser see the line ends as stored.
        if (std::FILE* file = std::fopen(QZ_COLOUR_LIST, "rb")) {
            char buffer[4096];
            // The buffer has no terminator, so each chunk is appended by the length read.
            size_t got;
            while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
            std::fclose(file);
        }
        return Expand(text);
    }();
    return expanded;
}

// The ASSERT leaves only this helper, so a caller's loop goes on to its next name after a missing
// one; it also guards the dereferences of got below.
void ExpectColour(const Expanded& list, const std::string& name, unsigned rgb) {
    SCOPED_TRACE(name);
    const std::optional<Rgb8> got = list.find(name);
    ASSERT_TRUE(got.has_value()) << "no colour named \"" << name << "\"";
    // Two digits for each 8-bit component and the terminator take seven bytes.
    char text[8];
    std::snprintf(text, sizeof text, "%02x%02x%02x", got->red, got->green, got->blue);
    EXPECT_EQ(*got, Hex(rgb)) << "got #" << text;
}

TEST(RgbList, ProjectListBuildsWithoutErrors) {
    const Expanded& list = ProjectList();
    // ok can be false with no message recorded, so errors[0] is read only when there is one.
    ASSERT_TRUE(list.ok) << (list.errors.empty() ? "the list is empty or unreadable" : list.errors[0]);
    EXPECT_EQ(list.count, list.names.size());
}

// Shade 1 scales the largest component to 255; shades 2-4 are shade 1
// times 238/255, 205/255 and 139/255, rounded to nearest, halves upward
// (chocolate's green, 105 * 255 / 210 = 127.5, and darkorchid's red,
// 153 * 255 / 204 = 191.25, sit on and near the edge). green, maroon,
// purple and lightgoldenrod are shaded from their X values.
TEST(RgbList, NumberedShadesFollowTheScalingRule) {
    struct Case {
        const char* name;
        unsigned shade[4];
    };
    // Worked through for maroon, b03060 or 176, 48, 96: shade 1 is 255, 48 * 255 / 176 = 69.5 to
    // 70, and 139, giving ff468b. Shades 2-4 start from the rounded shade 1: darkolivegreen4's red
    // is 203 * 139 / 255 = 110.65, so 6f, where the unrounded 202.57 would give 6e.
    const Case cases[] = {
        {"red", {0xff0000, 0xee0000, 0xcd0000, 0x8b0000}},
        {"green", {0x00ff00, 0x00ee00, 0x00cd00, 0x008b00}},
        {"blue", {0x0000ff, 0x0000ee, 0x0000cd, 0x00008b}},
        {"cyan", {0x00ffff, 0x00eeee, 0x00cdcd, 0x008b8b}},
        {"magenta", {0xff00ff, 0xee00ee, 0xcd00cd, 0x8b008b}},
        {"yellow", {0xffff00, 0xeeee00, 0xcdcd00, 0x8b8b00}},
        {"slategray", {0xc6e3ff, 0xb9d4ee, 0x9fb6cd, 0x6c7c8b}},
        {"antiquewhite", {0xfff0db, 0xeee0cc, 0xcdc1b0, 0x8b8377}},
        {"lightsteelblue", {0xcae1ff, 0xbdd2ee, 0xa2b5cd, 0x6e7b8b}},
        {"thistle", {0xffe1ff, 0xeed2ee, 0xcdb5cd, 0x8b7b8b}},
        {"chartreuse", {0x7fff00, 0x77ee00, 0x66cd00, 0x458b00}},
        {"darkolivegreen", {0xcbff70, 0xbdee69, 0xa3cd5a, 0x6f8b3d}},
        {"lightgoldenrod", {0xffed8b, 0xeedd82, 0xcdbf70, 0x8b814c}},
        {"navajowhite", {0xffdead, 0xeecfa1, 0xcdb28b, 0x8b795e}},
        {"maroon", {0xff468b, 0xee4182, 0xcd3870, 0x8b264c}},
        {"purple", {0xaa22ff, 0x9f20ee, 0x891bcd, 0x5d138b}},
        {"chocolate", {0xff8024, 0xee7722, 0xcd671d, 0x8b4614}},
        {"steelblue", {0x63b8ff, 0x5cacee, 0x5094cd, 0x36648b}},
        {"darkorchid", {0xbf3fff, 0xb23bee, 0x9a33cd, 0x68228b}},
        {"orchid", {0xff83fa, 0xee7ae9, 0xcd69c9, 0x8b4788}},
    };
    const Expanded& list = ProjectList();
    // Shade n sits at index n - 1, and its name is the joined name with the digit appended, as in
    // red1.
    for (const Case& c : cases)
        for (int n = 1; n <= 4; ++n) ExpectColour(list, c.name + std::to_string(n), c.shade[n - 1]);
}

// The values X programs expect where they differ from CSS, the CSS values
// under "web", the X names outside CSS, and the untouched CSS and ramp
// entries around them.
TEST(RgbList, ProjectListCarriesTheXValues) {
    struct Case {
        const char* name;
        unsigned rgb;
    };
    // Ramp entry n is n * 255 / 100 with halves upward: gray1 is 2.55, so 03, gray50 is 127.5, so
    // 80, and gray99 is 252.45, so fc.
    const Case cases[] = {
        {"gray", 0xbebebe},
        {"grey", 0xbebebe},
        {"green", 0x00ff00},
        {"maroon", 0xb03060},
        {"purple", 0xa020f0},
        {"web gray", 0x808080},
        {"webgray", 0x808080},
        {"web grey", 0x808080},
        {"webgrey", 0x808080},
        {"web green", 0x008000},
        {"webgreen", 0x008000},
        {"web maroon", 0x800000},
        {"webmaroon", 0x800000},
        {"web purple", 0x800080},
        {"webpurple", 0x800080},
        {"lightgoldenrod", 0xeedd82},
        {"light goldenrod", 0xeedd82},
        {"violetred", 0xd02090},
        {"violet red", 0xd02090},
        {"navyblue", 0x000080},
        {"navy blue", 0x000080},
        {"lightslateblue", 0x8470ff},
        {"light slate blue", 0x8470ff},
        {"darkgray", 0xa9a9a9},
        {"darkgrey", 0xa9a9a9},
        {"lime", 0x00ff00},
        {"red", 0xff0000},
        {"navy", 0x000080},
        {"rebeccapurple", 0x663399},
        {"light goldenrod yellow", 0xfafad2},
        {"lightgoldenrodyellow", 0xfafad2},
        {"light yellow", 0xffffe0},
        {"navajo white", 0xffdead},
        {"dark green", 0x006400},
        {"gray0", 0x000000},
        {"grey1", 0x030303},
        {"gray50", 0x808080},
        {"grey50", 0x808080},
        {"gray99", 0xfcfcfc},
        {"gray100", 0xffffff},
    };
    const Expanded& list = ProjectList();
    for (const Case& c : cases) ExpectColour(list, c.name, c.rgb);
    // Achromatic colours have no numbered shades: gray1 is the ramp's.
    for (const char* absent : {"black1", "white4", "webgray1", "silver2", "gray101", "light goldenrod1",
                               "lightgoldenrod yellow", "light  yellow", " red", "Red"}) {
        SCOPED_TRACE(absent);
        // Shades exist for the joined form only, names are either fully joined or fully spaced
        // with single spaces, and the ramp stops at 100.
        EXPECT_FALSE(list.find(absent).has_value());
    }
}

TEST(RgbList, NamesAreWrittenJoinedAndSpaced) {
    // The input mixes a comment, a blank line, tabs, runs of spaces, a carriage return and hex
    // digits in both cases, all of which the parser must accept.
    const Expanded list = Expand(
        "# comment\n\n  light\tgoldenrod   yellow  #FaFaD2 \r\nred #ff0000\n"
        "web  gray #808080\n");
    ASSERT_TRUE(list.ok) << list.errors[0];
    ExpectColour(list, "lightgoldenrodyellow", 0xfafad2);
    ExpectColour(list, "light goldenrod yellow", 0xfafad2);
    // The base is 250, 250, 210, so shade 1's blue is 210 * 255 / 250 = 214.2, or d6, and shade
    // 4's is 214 * 139 / 255 = 116.65, or 75.
    ExpectColour(list, "lightgoldenrodyellow1", 0xffffd6);
    ExpectColour(list, "lightgoldenrodyellow4", 0x8b8b75);
    ExpectColour(list, "red", 0xff0000);
    ExpectColour(list, "red3", 0xcd0000);
    ExpectColour(list, "webgray", 0x808080);
    ExpectColour(list, "web gray", 0x808080);
    // Two forms of the three-word name, one of each single word, four
    // shades of each chromatic name and the two ramps.
    EXPECT_EQ(list.count, 2u + 1u + 2u + 4u * 2u + 2u * 101u);
    // A spaced name gets no shades, and neither does a colour whose three components are equal.
    EXPECT_FALSE(list.find("light goldenrod yellow1").has_value());
    EXPECT_FALSE(list.find("webgray1").has_value());
}

TEST(RgbList, BadListsAreRefused) {
    struct Case {
        const char* name;
        const char* text;
        const char* message;  // part of the first message
    };
    const Case cases[] = {
        {"capital letter", "Red #ff0000\n", "line 1"},
        {"no colour", "\nred\n", "line 2"},
        {"no hash", "red ff0000\n", "line 1"},
        {"short colour", "red #ff000\n", "line 1"},
        {"bad hex digit", "red #ff00g0\n", "line 1"},
        {"trailing field", "red #ff0000 x\n", "line 1"},
        {"punctuation in a word", "light-red #ff8080\n", "line 1"},
        {"same name twice", "red #ff0000\nred #ee0000\n", "\"red\" from line 2"},
        {"joined form meets a one-word name", "dark green #006400\ndarkgreen #006400\n", "\"darkgreen\""},
        {"listed name meets a shade", "blue #0000ff\nblue2 #0000ee\n", "\"blue2\""},
        {"listed name meets the ramp", "gray5 #0d0d0d\n", "\"gray5\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Expanded list = Expand(c.text);
        EXPECT_FALSE(list.ok);
        // Stops the whole test, later cases included, since errors[0] can't be read from an empty
        // vector.
        ASSERT_FALSE(list.errors.empty());
        EXPECT_NE(list.errors[0].find(c.message), std::string::npos) << list.errors[0];
    }
}

}  // namespace
