// The stipple tables of the colour framebuffer. Four stipple bits (a
// nibble; bit k belongs to pixel k of an eight-bit word) pick one of
// sixteen word pairs, and a destination word d becomes
// (d AND cfb8StippleAnd[n]) XOR cfb8StippleXor[n]. One set of tables
// serves the whole server; its key says which raster function,
// foreground, background and plane mask they were built for, and every
// user rebuilds them when the key differs from its GC's.
//
// Also here: the constant expansion tables, the nibble stores along a run
// of pixels, and the per-row clip masks of 32-pixel-wide glyphs.
#ifndef QZ_XSERVER_CFB_STIPPLE_TABLES_H
#define QZ_XSERVER_CFB_STIPPLE_TABLES_H

#include <cstdint>

#include "cfb/pixel_masks.h"
#include "graphics_context_records.h"
#include "basic_types.h"
#include "pixmap_records.h"
#include "region_records.h"

namespace cfb8_tables {
constexpr CfbBits NibbleMask(int n) {
    CfbBits m = 0;
    for (int k = 0; k < 4; ++k)
        if (n & (1 << k)) m |= CfbBits{0xFF} << (8 * k);
    return m;
}
struct Sixteen {
    CfbBits v[16];
};
struct ThirtyTwo {
    CfbBits v[32];
};
constexpr Sixteen MakeMasks() {
    Sixteen t{};
    for (int n = 0; n < 16; ++n) t.v[n] = NibbleMask(n);
    return t;
}
constexpr ThirtyTwo MakeBitLen() {
    ThirtyTwo t{};
    for (int n = 0; n < 32; ++n) t.v[n] = CFB_ALL_ONES << n;
    return t;
}
inline constexpr Sixteen kMasks = MakeMasks();
inline constexpr ThirtyTwo kBitLen = MakeBitLen();
}  // namespace cfb8_tables

// cfb8StippleMasks[n]: 0xFF in byte k where bit k of n is set: the pixels
// of a word a nibble selects. QuartetPixelMaskTable holds the same values
// for the terminal-font text.
inline constexpr const CfbBits (&cfb8StippleMasks)[16] = cfb8_tables::kMasks.v;
inline constexpr const CfbBits (&QuartetPixelMaskTable)[16] = cfb8_tables::kMasks.v;
// QuartetBitsTable[n]: the low n bits set.
inline constexpr CfbBits QuartetBitsTable[5] = {0, 1, 3, 7, 15};
// cfb8BitLenMasks[n]: all ones shifted left by n; its complement holds the
// low n bits.
inline constexpr const CfbBits (&cfb8BitLenMasks)[32] = cfb8_tables::kBitLen.v;

static_assert(cfb8StippleMasks[5] == 0x00FF00FFu && cfb8StippleMasks[14] == 0xFFFFFF00u);
static_assert(cfb8BitLenMasks[31] == 0x80000000u);

// ---- The tables and their key ---------------------------------------------
// Mode 0 until the first build, then FillStippled (2) or
// FillOpaqueStippled (3). Foreground, background and plane mask are kept
// as their low eight bits; a transparent build leaves the background.
extern int cfb8StippleMode;
extern int cfb8StippleAlu;
extern CARD32 cfb8StippleFg;
extern CARD32 cfb8StippleBg;
extern CARD32 cfb8StipplePm;
// GXcopy (every and-word 0: the xor-words are the finished pixels),
// GXxor, GXand, GXor, or GXset for the general case.
extern int cfb8StippleRRop;
extern CfbBits cfb8StippleAnd[16];
extern CfbBits cfb8StippleXor[16];

// Transparent tables: pixels whose bit is 1 take alu with the foreground
// under the plane mask, the others never change. TRUE.
Bool cfb8SetStipple(int alu, CARD32 foreground, CARD32 planeMask);
// Opaque tables: bit 1 takes the foreground's result, bit 0 the
// background's; the reduced rop is the two's when they agree, else GXset.
// TRUE.
Bool cfb8SetOpaqueStipple(int alu, CARD32 foreground, CARD32 background, CARD32 planeMask);

// Builds the transparent tables unless they are current for the values.
inline void cfb8CheckStipple(int alu, CARD32 foreground, CARD32 planeMask) {
    if (cfb8StippleMode != FillStippled || cfb8StippleAlu != alu || cfb8StippleFg != (foreground & 0xFF) ||
        cfb8StipplePm != (planeMask & 0xFF))
        (void)cfb8SetStipple(alu, foreground, planeMask);
}
// Builds the opaque tables unless they are current for the values.
inline void cfb8CheckOpaqueStipple(int alu, CARD32 foreground, CARD32 background, CARD32 planeMask) {
    if (cfb8StippleMode != FillOpaqueStippled || cfb8StippleAlu != alu || cfb8StippleFg != (foreground & 0xFF) ||
        cfb8StippleBg != (background & 0xFF) || cfb8StipplePm != (planeMask & 0xFF))
        (void)cfb8SetOpaqueStipple(alu, foreground, background, planeMask);
}

// The stipple of a GC that the unnatural stipple fills draw, with the
// tables set for its fill style (transparent for FillStippled, opaque
// otherwise); none, and no tables set, when the stipple has no pixels.
inline PixmapPtr cfb8PrepareStipple(GCPtr gc) {
    PixmapPtr stipple = gc->stipple;
    if (!stipple || stipple->header.width == 0 || stipple->header.height == 0) return nullptr;
    if (gc->fillStyle == FillStippled)
        cfb8CheckStipple(gc->alu, gc->foreground, gc->planeMask);
    else
        cfb8CheckOpaqueStipple(gc->alu, gc->foreground, gc->background, gc->planeMask);
    return stipple;
}

// ---- Nibble stores --------------------------------------------------------
// A whole word under nibble n, and a word of which only the pixels of
// mask m may change.
inline CfbBits cfb8StippleWord(CfbBits d, unsigned n) {
    return (d & cfb8StippleAnd[n]) ^ cfb8StippleXor[n];
}
inline CfbBits cfb8StippleWordMasked(CfbBits d, unsigned n, CfbBits m) {
    return (d & (cfb8StippleAnd[n] | ~m)) ^ (cfb8StippleXor[n] & m);
}

// Stores the current tables along a run of width pixels (at least 1) from
// pixel x of a row; row points at the row's pixel 0, on a word boundary.
// bits: the 32 stipple bits of the row rotated so that its low nibble
// belongs to the word holding pixel x; after each word they rotate right
// by 4. Runs of 64 pixels or more with reduced rop GXcopy are written one
// column of words at a time (each nibble decoded once per run).
void cfb8StippleRun32(unsigned char* row, int x, int width, CfbBits bits);

// The same for a stipple of any width: stippleRow is the row of the
// stipple (stippleWidth bits in 32-bit words, bit 0 the leftmost column)
// and startColumn (0 .. stippleWidth - 1) the column of the leftmost pixel
// of the word holding pixel x; the columns repeat after the last.
void cfb8StippleRunAnyWidth(unsigned char* row, int x, int width, const unsigned char* stippleRow, int stippleWidth,
                            int startColumn);

// ---- Glyph clip masks -----------------------------------------------------
// Bit i of masks[j] stands for pixel (x + i, y + j) of a rectangle of
// width (1 to 32) and height rows against count boxes of a banded region.
// Answers 0 when no pixel of the rectangle lies in the boxes, 1 when all
// do (masks untouched), 2 otherwise, with every mask holding exactly the
// visible pixels of its row.
int cfb8ComputeClipMasks32(const BoxRecord* boxes, int count, int x, int y, int width, int height, CARD32* masks);

#endif
