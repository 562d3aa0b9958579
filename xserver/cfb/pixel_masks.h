// The eight-bit drawable layout and the word masks with which every
// colour-framebuffer routine cuts a row of pixels into words.
//
// Layout: one byte per pixel, an index into the colormap. Rows are 32-bit
// words in the machine's own word order, four pixels to a word, every row
// padded to a whole word. Pixel x of a row is byte x of the row: byte
// x & 3 of word x >> 2, bits 8(x & 3) to 8(x & 3) + 7, so shifting a word
// towards its high bits moves pixels to the right.
#ifndef QZ_XSERVER_CFB_PIXEL_MASKS_H
#define QZ_XSERVER_CFB_PIXEL_MASKS_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include "basic_types.h"

// One 32-bit word of four eight-bit pixels.
using CfbBits = std::uint32_t;

constexpr int CFB_PPW = 4;   // pixels per word
constexpr int CFB_PWSH = 2;  // log2 of CFB_PPW
constexpr int CFB_PIM = 3;   // pixel index mask inside a word
constexpr int CFB_PSZ = 8;   // bits per pixel
constexpr CfbBits CFB_ALL_ONES = 0xFFFFFFFFu;

// Bytes per row of an eight-bit drawable of the given width.
constexpr std::size_t cfbRowBytes(std::size_t width) {
    return ((width + 3) >> 2) << 2;
}

// The fill word of a pixel value: its low byte in all four bytes.
constexpr CfbBits cfbFillWord(CARD32 pixel) {
    return (pixel & 0xFFu) * 0x01010101u;
}

// cfbstarttab[i]: pixels i..3 of a word; 0 when a run starts on a word
// boundary (no partial first word).
inline constexpr CfbBits cfbstarttab[4] = {0x00000000u, 0xFFFFFF00u, 0xFFFF0000u, 0xFF000000u};
// cfbendtab[i]: pixels 0..i-1; 0 when a run ends on a word boundary.
inline constexpr CfbBits cfbendtab[4] = {0x00000000u, 0x000000FFu, 0x0000FFFFu, 0x00FFFFFFu};
// As cfbstarttab and cfbendtab, but a whole word at index 0: the two masks
// of a run that lies inside one word are ANDed together.
inline constexpr CfbBits cfbstartpartial[4] = {0xFFFFFFFFu, 0xFFFFFF00u, 0xFFFF0000u, 0xFF000000u};
inline constexpr CfbBits cfbendpartial[4] = {0xFFFFFFFFu, 0x000000FFu, 0x0000FFFFu, 0x00FFFFFFu};
// cfbmask[i]: pixel i alone; cfbrmask[i]: every pixel but i.
inline constexpr CfbBits cfbmask[4] = {0x000000FFu, 0x0000FF00u, 0x00FF0000u, 0xFF000000u};
inline constexpr CfbBits cfbrmask[4] = {0xFFFFFF00u, 0xFFFF00FFu, 0xFF00FFFFu, 0x00FFFFFFu};

static_assert(cfbstarttab[1] == ~cfbendpartial[1] && cfbstarttab[2] == ~cfbendpartial[2] &&
              cfbstarttab[3] == ~cfbendpartial[3]);
static_assert(cfbrmask[0] == ~cfbmask[0] && cfbrmask[1] == ~cfbmask[1] && cfbrmask[2] == ~cfbmask[2] &&
              cfbrmask[3] == ~cfbmask[3]);

// How one horizontal run of pixels is cut into words.
struct CfbRunMasks {
    CfbBits startMask;  // mask of the partial first word, or 0 for none
    CfbBits endMask;    // mask of the partial last word, or 0 for none
    int wholeWords;     // whole words between the two
};

// The cut of a run of width pixels (at least 1) starting at pixel x of a
// row. A run inside one word comes back as startMask alone (endMask 0, no
// whole word); otherwise the first word is word x >> 2 of the row, holding
// startMask's pixels when startMask is not 0.
constexpr CfbRunMasks cfbMaskRun(int x, int width) {
    const int first = x & CFB_PIM;
    if (first + width <= CFB_PPW) {
        return CfbRunMasks{cfbstartpartial[first] & cfbendpartial[(x + width) & CFB_PIM], 0, 0};
    }
    const CfbBits start = cfbstarttab[first];
    const CfbBits end = cfbendtab[(x + width) & CFB_PIM];
    const int whole = start ? (width - (CFB_PPW - first)) >> CFB_PWSH : width >> CFB_PWSH;
    return CfbRunMasks{start, end, whole};
}

// A word of a row that need not be word aligned in memory (a scratch
// header may lie over a client's image): through memcpy, which compiles
// to a plain load or store.
inline CfbBits cfbLoadWord(const unsigned char* p) {
    CfbBits w;
    std::memcpy(&w, p, sizeof w);
    return w;
}
inline void cfbStoreWord(unsigned char* p, CfbBits w) {
    std::memcpy(p, &w, sizeof w);
}

// A masked store: the pixels of mask take their value from source.
constexpr CfbBits cfbMaskedStore(CfbBits destination, CfbBits source, CfbBits mask) {
    return (destination & ~mask) | (source & mask);
}

#endif
