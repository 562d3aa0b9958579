// The referee of the eight-bit tests: a plain array of pixels, one byte
// each, the raster functions worked out bit by bit from their truth table
// under a plane mask, and conversions from and to the packed layout (pixel
// x of a row at byte x, rows of stride bytes). Nothing here shares code
// with the framebuffer under test.
#ifndef QZ_TESTS_UNIT_PIXEL_MODEL_H
#define QZ_TESTS_UNIT_PIXEL_MODEL_H

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace pixelmodel {

// Result of raster function f for source bit s and destination bit d,
// read straight from the function number.
inline int RopBit(int f, int s, int d) {
    return (f >> (2 * (1 - s) + (1 - d))) & 1;
}

// f applied bit by bit to a source and destination pixel; bits outside
// the plane mask keep the destination's value.
inline std::uint8_t Rop(int f, std::uint8_t s, std::uint8_t d, std::uint8_t planeMask = 0xFF) {
    std::uint8_t r = 0;
    for (int b = 0; b < 8; ++b) {
        const int bit = (planeMask >> b) & 1 ? RopBit(f, (s >> b) & 1, (d >> b) & 1) : (d >> b) & 1;
        r = static_cast<std::uint8_t>(r | (bit << b));
    }
    return r;
}

struct PixelModel {
    int width = 0, height = 0;
    std::vector<std::uint8_t> px;

    PixelModel() = default;
    PixelModel(int w, int h, std::uint8_t fill = 0) : width(w), height(h), px(static_cast<std::size_t>(w) * h, fill) {}

    std::uint8_t Get(int x, int y) const { return px[static_cast<std::size_t>(y) * width + x]; }
    void Set(int x, int y, std::uint8_t v) { px[static_cast<std::size_t>(y) * width + x] = v; }
    bool Inside(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }

    static PixelModel FromBytes(const std::uint8_t* base, std::size_t stride, int w, int h) {
        PixelModel m(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) m.Set(x, y, base[y * stride + x]);
        return m;
    }
    // Writes the pixels into rows of stride bytes; the padding is left.
    void ToBytes(std::uint8_t* base, std::size_t stride) const {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) base[y * stride + x] = Get(x, y);
    }
    static PixelModel Random(int w, int h, std::mt19937& rng) {
        PixelModel m(w, h);
        for (auto& v : m.px) v = static_cast<std::uint8_t>(rng());
        return m;
    }
    bool operator==(const PixelModel& o) const { return width == o.width && height == o.height && px == o.px; }

    // The first differing pixel as text, for failure messages.
    std::string FirstDifference(const PixelModel& o) const {
        if (width != o.width || height != o.height) return "size differs";
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (Get(x, y) != o.Get(x, y))
                    return "pixel (" + std::to_string(x) + ", " + std::to_string(y) + "): got " +
                           std::to_string(Get(x, y)) + " want " + std::to_string(o.Get(x, y));
        return "equal";
    }
};

// The pattern index of coordinate v for a pattern of size placed with its
// column or row 0 at origin, repeating both ways.
inline int PatternIndex(long v, long origin, long size) {
    long r = (v - origin) % size;
    return static_cast<int>(r < 0 ? r + size : r);
}

}  // namespace pixelmodel

#endif
