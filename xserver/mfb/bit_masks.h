// The one-bit drawable layout and the read-only mask and raster-operation
// tables that both framebuffers address their pixels through.
//
// Layout: one bit per pixel in rows of 32-bit words in the machine's own
// word order, every row padded to a whole word. Pixel x of a row is bit
// x & 31 of word x >> 5, bit 0 the leftmost pixel, so shifting a word
// towards its high bits moves pixels to the right. Pixel value 1 is called
// white and 0 black.
#ifndef QZ_XSERVER_MFB_BIT_MASKS_H
#define QZ_XSERVER_MFB_BIT_MASKS_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include "basic_types.h"
#include "pixmap_records.h"

// One 32-bit word of one-bit pixels.
using MfbBits = std::uint32_t;

constexpr int MFB_PPW = 32;  // pixels per word
constexpr int MFB_PWSH = 5;  // log2 of MFB_PPW
constexpr int MFB_PIM = 31;  // pixel index mask inside a word
constexpr MfbBits MFB_ALL_ONES = 0xFFFFFFFFu;

// Bytes per row of a depth-1 drawable of the given width.
constexpr std::size_t mfbRowBytes(std::size_t width) {
    return ((width + 31) >> 5) << 2;
}

// ---- Edge masks ---------------------------------------------------------------
namespace mfb_tables {
constexpr MfbBits StartEntry(int n) {
    return (n == 0 || n == 32) ? 0 : (MFB_ALL_ONES << n);
}
constexpr MfbBits EndEntry(int n) {
    return n == 32 ? MFB_ALL_ONES : ((MfbBits{1} << n) - 1);
}

struct StartTable {
    MfbBits v[33];
};
struct PartTable {
    MfbBits v[32][32];
};
struct WordTable {
    MfbBits v[32];
};

constexpr StartTable MakeStart() {
    StartTable t{};
    for (int n = 0; n <= 32; ++n) t.v[n] = StartEntry(n);
    return t;
}
constexpr StartTable MakeEnd() {
    StartTable t{};
    for (int n = 0; n <= 32; ++n) t.v[n] = EndEntry(n);
    return t;
}
constexpr PartTable MakePart() {
    PartTable t{};
    for (int x = 0; x < 32; ++x)
        for (int w = 0; w < 32; ++w) t.v[x][w] = (x + w <= 32) ? (EndEntry(w) << x) : 0;
    // A run of exactly 32 pixels on a word boundary indexes [0][32 & 31].
    t.v[0][0] = MFB_ALL_ONES;
    return t;
}
constexpr WordTable MakeMask(bool complement) {
    WordTable t{};
    for (int n = 0; n < 32; ++n) t.v[n] = complement ? ~(MfbBits{1} << n) : (MfbBits{1} << n);
    return t;
}
inline constexpr StartTable kStart = MakeStart();
inline constexpr StartTable kEnd = MakeEnd();
inline constexpr PartTable kPart = MakePart();
inline constexpr WordTable kMask = MakeMask(false);
inline constexpr WordTable kRmask = MakeMask(true);
}  // namespace mfb_tables

// starttab[n]: bits n..31 (0 for n = 0 and n = 32), the mask of a run's
// first word when it starts at bit n.
inline constexpr const MfbBits (&starttab)[33] = mfb_tables::kStart.v;
// endtab[n]: bits 0..n-1 (all ones for n = 32), the mask of a run's last
// word when it ends before bit n.
inline constexpr const MfbBits (&endtab)[33] = mfb_tables::kEnd.v;
// partmasks[x][w]: w bits from bit x when x + w <= 32, else 0; [0][0] is
// all ones (a whole word; the width index is taken modulo 32).
inline constexpr const MfbBits (&partmasks)[32][32] = mfb_tables::kPart.v;
// mask[n]: the bit of pixel n of a word; rmask[n] its complement.
inline constexpr const MfbBits (&mask)[32] = mfb_tables::kMask.v;
inline constexpr const MfbBits (&rmask)[32] = mfb_tables::kRmask.v;

// ---- Raster operations ----------------------------------------------------------
// The merge form of one raster function on whole words:
//     dst' = (dst & ((src & ca1) ^ cx1)) ^ ((src & ca2) ^ cx2)
struct MergeRopRec {
    MfbBits ca1, cx1, ca2, cx2;
};

namespace mfb_tables {
// Bit (2 * (1 - s) + (1 - d)) of function f is its result for source bit s
// and destination bit d; the merge words follow from the four results.
constexpr MergeRopRec MergeEntry(int f) {
    const bool r00 = (f >> 3) & 1, r01 = (f >> 2) & 1, r10 = (f >> 1) & 1, r11 = f & 1;  // r<s><d>
    // With source bit s: result = (d & a_s) ^ b_s, where a_s = r_s0 ^ r_s1, b_s = r_s0.
    const bool a0 = r00 != r01, b0 = r00, a1 = r10 != r11, b1 = r10;
    auto word = [](bool bit) { return bit ? MFB_ALL_ONES : MfbBits{0}; };
    // (s & ca1) ^ cx1 must be a_s: cx1 = a0, ca1 = a0 ^ a1; likewise for b_s.
    return MergeRopRec{word(a0 != a1), word(a0), word(b0 != b1), word(b0)};
}
struct MergeTable {
    MergeRopRec v[16];
};
constexpr MergeTable MakeMerge() {
    MergeTable t{};
    for (int f = 0; f < 16; ++f) t.v[f] = MergeEntry(f);
    return t;
}
inline constexpr MergeTable kMerge = MakeMerge();
}  // namespace mfb_tables

// mergeRopBits[f]: the four merge words of raster function f (GXclear 0 to GXset 15).
inline constexpr const MergeRopRec (&mergeRopBits)[16] = mfb_tables::kMerge.v;

// InverseAlu[f]: the function that gives on the inverted source what f gives
// on the source (the two source halves of f's truth table swapped).
inline constexpr int InverseAlu[16] = {0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15};

// The merge formula on whole words.
constexpr MfbBits mfbMergeRop(const MergeRopRec& rop, MfbBits src, MfbBits dst) {
    return (dst & ((src & rop.ca1) ^ rop.cx1)) ^ ((src & rop.ca2) ^ rop.cx2);
}
// The merge formula changing only the bits set in m.
constexpr MfbBits mfbMergeRopMask(const MergeRopRec& rop, MfbBits src, MfbBits dst, MfbBits m) {
    return (dst & (((src & rop.ca1) ^ rop.cx1) | ~m)) ^ (((src & rop.ca2) ^ rop.cx2) & m);
}

// The four effects a raster function has once its source bit is known.
constexpr int RROP_BLACK = GXclear;    // 0
constexpr int RROP_NOP = GXnoop;       // 5
constexpr int RROP_INVERT = GXinvert;  // 10
constexpr int RROP_WHITE = GXset;      // 15

// The effect of alu with source bit (bit 0 of src): 0, 5, 10 or 15.
constexpr int mfbReduceRop(int alu, CARD32 src) {
    const int half = (src & 1) ? (alu & 3) : ((alu >> 2) & 3);
    return half * 5;
}

// ---- Pattern offsets --------------------------------------------------------------
// The remainder of n by a positive modulus, always in 0 .. m - 1, for every
// pattern, rotation and tile offset (n may be negative).
constexpr int mfbFloorMod(long n, long m) {
    long r = n % m;
    if (r < 0) r += m;
    return static_cast<int>(r);
}

// ---- Drawable bits ------------------------------------------------------------------
// The words a drawable's pixels live in: a pixmap's own, or for a window
// the screen pixmap's, addressed with the window's absolute coordinates.
struct MfbPixels {
    MfbBits* base;          // word of pixel (0, 0)
    std::ptrdiff_t stride;  // words per row
};

// The screen pixmap of a screen (the pixmap laid over its framebuffer).
PixmapPtr mfbScreenPixmap(ScreenPtr screen);
// The pixmap holding a drawable's pixels: the pixmap itself, or for a
// window its screen's pixmap.
PixmapPtr mfbDrawablePixmap(DrawablePtr drawable);
// The pixel words of a window or pixmap.
MfbPixels mfbDrawablePixels(DrawablePtr drawable);

// n pixels (1 to 32) of a row from pixel first (>= 0) on, in bits 0 .. n - 1
// of the result; reads only the words those pixels lie in.
inline MfbBits mfbFetchBits(const MfbBits* row, long first, int n) {
    const MfbBits* p = row + (first >> MFB_PWSH);
    const int offset = static_cast<int>(first & MFB_PIM);
    MfbBits bits = p[0] >> offset;
    if (offset + n > MFB_PPW) bits |= p[1] << (MFB_PPW - offset);
    return bits & endtab[n];
}

// ---- Word quads -------------------------------------------------------------------
// Four neighbouring words in one vector register (the GCC and Clang vector
// extension): the whole-word inner loops step four words at a time. Word k
// of the memory is element k, so element-wise operations keep the layout.
using MfbQuad = MfbBits __attribute__((vector_size(16)));
inline MfbQuad mfbLoadQuad(const MfbBits* p) {
    MfbQuad q;
    std::memcpy(&q, p, sizeof q);
    return q;
}
inline void mfbStoreQuad(MfbBits* p, MfbQuad q) {
    std::memcpy(p, &q, sizeof q);
}
inline MfbQuad mfbQuadOf(MfbBits w) {
    return MfbQuad{w, w, w, w};
}

// Address of the word holding pixel (x, y).
inline MfbBits* mfbWordAt(const MfbPixels& bits, int x, int y) {
    return bits.base + static_cast<std::ptrdiff_t>(y) * bits.stride + (x >> MFB_PWSH);
}

#endif
