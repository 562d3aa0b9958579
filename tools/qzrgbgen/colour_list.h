// The colour list and the rules that turn it into the names the server
// looks up.
//
// A list line is "<word> [<word>...] #rrggbb": the words of one name in
// small ASCII letters and digits, separated by blanks. The names written
// out for one line are the words joined ("lightgoldenrodyellow") and, for a
// name of more than one word, the words with single spaces ("light goldenrod
// yellow"). A chromatic colour (red, green and blue not all equal) also gets
// the numbered shades 1 to 4 of its joined name: shade 1 scales the colour
// so that its largest component is 255, shades 2, 3 and 4 are shade 1 times
// 238/255, 205/255 and 139/255, every component rounded to the nearest
// integer (halves upward). gray0 to gray100 and grey0 to grey100 are level
// (N * 255 + 50) / 100 of 255.
#ifndef QZ_TOOLS_QZRGBGEN_COLOUR_LIST_H
#define QZ_TOOLS_QZRGBGEN_COLOUR_LIST_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qzrgbgen {

struct Rgb8 {
    uint8_t red = 0, green = 0, blue = 0;
    friend bool operator==(const Rgb8&, const Rgb8&) = default;
};

// One line of the list: the words of the name and its colour.
struct ListedColour {
    std::vector<std::string> words;
    Rgb8 rgb;
    int line = 0;  // 1-based line of the list, for messages
};

// One record of the database: a name in the form the server looks up.
struct NamedColour {
    std::string name;
    Rgb8 rgb;
};

// Reads the list's text; blank lines and lines starting with '#' are
// skipped. Every malformed line adds one message to `errors`; the answer is
// true only when there was none.
[[nodiscard]] bool ParseColourList(std::string_view text, std::vector<ListedColour>& colours,
                                   std::vector<std::string>& errors);

[[nodiscard]] bool IsChromatic(Rgb8 rgb);

// Shade `number` (1 to 4) of a chromatic colour.
[[nodiscard]] Rgb8 Shade(Rgb8 rgb, int number);

// Every name the listed colours give, the shades and the gray ramps, in
// that order. A name given twice, by any rule, adds a message to `errors`
// and makes the answer false.
[[nodiscard]] bool ExpandColourList(const std::vector<ListedColour>& colours, std::vector<NamedColour>& names,
                                    std::vector<std::string>& errors);

}  // namespace qzrgbgen

#endif
