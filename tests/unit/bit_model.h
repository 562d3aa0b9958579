// The referee of the depth-1 tests: a plain array of pixels, one byte per
// bit, with get and set, the raster functions from their truth table, and
// conversions from and to the packed layout (pixel x at bit x & 31 of word
// x >> 5, rows of whole 32-bit words). Nothing here shares code with the
// framebuffer under test.
#ifndef QZ_TESTS_UNIT_BIT_MODEL_H
#define QZ_TESTS_UNIT_BIT_MODEL_H

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace bitmodel {

// Result of raster function f for source bit s and destination bit d, read
// straight from the function number.
inline bool Rop(int f, bool s, bool d) {
    return (f >> (2 * (1 - s) + (1 - d))) & 1;
}

struct BitModel {
    int width = 0, height = 0;
    std::vector<std::uint8_t> px;

    BitModel() = default;
    BitModel(int w, int h) : width(w), height(h), px(static_cast<std::size_t>(w) * h, 0) {}

    bool Get(int x, int y) const { return px[static_cast<std::size_t>(y) * width + x] != 0; }
    void Set(int x, int y, bool v) { px[static_cast<std::size_t>(y) * width + x] = v ? 1 : 0; }
    bool Inside(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }

    // Reads width x height pixels from packed rows of stride words.
    static BitModel FromWords(const std::uint32_t* words, std::size_t stride, int w, int h) {
        BitModel m(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) m.Set(x, y, (words[y * stride + (x >> 5)] >> (x & 31)) & 1);
        return m;
    }
    // Writes the pixels into packed rows, leaving the padding bits alone.
    void ToWords(std::uint32_t* words, std::size_t stride) const {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                std::uint32_t& w = words[y * stride + (x >> 5)];
                const std::uint32_t bit = std::uint32_t{1} << (x & 31);
                w = Get(x, y) ? (w | bit) : (w & ~bit);
            }
    }
    bool operator==(const BitModel& o) const { return width == o.width && height == o.height && px == o.px; }

    // The first differing pixel as text, for failure messages.
    std::string FirstDifference(const BitModel& o) const {
        if (width != o.width || height != o.height) return "size differs";
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (Get(x, y) != o.Get(x, y))
                    return "pixel (" + std::to_string(x) + ", " + std::to_string(y) + "): got " +
                           std::to_string(Get(x, y)) + " want " + std::to_string(o.Get(x, y));
        return "equal";
    }
};

// Fills words with random bits from a seeded generator.
inline void Randomize(std::uint32_t* words, std::size_t count, std::mt19937& rng) {
    for (std::size_t i = 0; i < count; ++i) words[i] = static_cast<std::uint32_t>(rng());
}

// The pixel of a pattern of size w x h at (x, y) when the pattern origin is
// (ox, oy): the pattern is laid from the origin in both directions.
inline int PatternIndex(long v, long origin, long size) {
    long r = (v - origin) % size;
    return static_cast<int>(r < 0 ? r + size : r);
}

}  // namespace bitmodel

#endif
