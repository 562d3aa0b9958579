// The one-bit tables are built by constexpr formulas in the header; this
// unit checks them at compile time against the published values and holds
// the drawable-to-words lookup.
#include "mfb/bit_masks.h"

#include "screen_records.h"

namespace {

// The merge table as the raster functions define it, row by row:
// and1, xor1, and2, xor2 with 1 meaning all ones.
constexpr int kMergeRows[16][4] = {
    {0, 0, 0, 0},  // GXclear
    {1, 0, 0, 0},  // GXand
    {1, 0, 1, 0},  // GXandReverse
    {0, 0, 1, 0},  // GXcopy
    {1, 1, 0, 0},  // GXandInverted
    {0, 1, 0, 0},  // GXnoop
    {0, 1, 1, 0},  // GXxor
    {1, 1, 1, 0},  // GXor
    {1, 1, 1, 1},  // GXnor
    {0, 1, 1, 1},  // GXequiv
    {0, 1, 0, 1},  // GXinvert
    {1, 1, 0, 1},  // GXorReverse
    {0, 0, 1, 1},  // GXcopyInverted
    {1, 0, 1, 1},  // GXorInverted
    {1, 0, 0, 1},  // GXnand
    {0, 0, 0, 1},  // GXset
};

constexpr bool MergeTableMatches() {
    for (int f = 0; f < 16; ++f) {
        const MergeRopRec& r = mergeRopBits[f];
        const MfbBits want[4] = {kMergeRows[f][0] ? MFB_ALL_ONES : 0u, kMergeRows[f][1] ? MFB_ALL_ONES : 0u,
                                 kMergeRows[f][2] ? MFB_ALL_ONES : 0u, kMergeRows[f][3] ? MFB_ALL_ONES : 0u};
        if (r.ca1 != want[0] || r.cx1 != want[1] || r.ca2 != want[2] || r.cx2 != want[3]) return false;
    }
    return true;
}

// Every function, merged and masked-merged, gives its truth table on each
// of the four source and destination bit pairs, and the masked form keeps
// the bits outside the mask.
constexpr bool MergeFormulaExact() {
    for (int f = 0; f < 16; ++f) {
        for (int s = 0; s < 2; ++s) {
            for (int d = 0; d < 2; ++d) {
                const MfbBits src = s ? MFB_ALL_ONES : 0u, dst = d ? MFB_ALL_ONES : 0u;
                const bool want = (f >> (2 * (1 - s) + (1 - d))) & 1;
                const MfbBits wantWord = want ? MFB_ALL_ONES : 0u;
                if (mfbMergeRop(mergeRopBits[f], src, dst) != wantWord) return false;
                constexpr MfbBits m = 0x0F0F00FFu;
                const MfbBits masked = mfbMergeRopMask(mergeRopBits[f], src, dst, m);
                if (masked != ((wantWord & m) | (dst & ~m))) return false;
            }
        }
    }
    return true;
}

constexpr bool EdgeTablesMatch() {
    if (starttab[0] != 0 || starttab[32] != 0 || endtab[0] != 0 || endtab[32] != MFB_ALL_ONES) return false;
    for (int n = 1; n < 32; ++n) {
        if (starttab[n] != (MFB_ALL_ONES << n)) return false;
        if (endtab[n] != ((MfbBits{1} << n) - 1)) return false;
    }
    for (int n = 0; n < 32; ++n) {
        if (mask[n] != (MfbBits{1} << n) || rmask[n] != ~mask[n]) return false;
    }
    for (int x = 0; x < 32; ++x) {
        for (int w = 0; w < 32; ++w) {
            MfbBits want = 0;
            if (x + w <= 32)
                for (int b = x; b < x + w; ++b) want |= MfbBits{1} << b;
            if (x == 0 && w == 0) want = MFB_ALL_ONES;
            if (partmasks[x][w] != want) return false;
        }
    }
    return true;
}

constexpr bool InverseAluSwapsSourceHalves() {
    for (int f = 0; f < 16; ++f) {
        const int g = InverseAlu[f];
        if (InverseAlu[g] != f) return false;
        for (int s = 0; s < 2; ++s)
            for (int d = 0; d < 2; ++d)
                if (((g >> (2 * s + (1 - d))) & 1) != ((f >> (2 * (1 - s) + (1 - d))) & 1)) return false;
    }
    return true;
}

constexpr bool ReduceRopMatchesTruthTable() {
    for (int f = 0; f < 16; ++f) {
        for (int s = 0; s < 2; ++s) {
            const int r = mfbReduceRop(f, static_cast<CARD32>(s) | 0xFEu);  // only bit 0 counts
            for (int d = 0; d < 2; ++d) {
                const bool got = (r >> (2 * 0 + (1 - d))) & 1;  // r's source-1 half acts on d
                const bool want = (f >> (2 * (1 - s) + (1 - d))) & 1;
                if (got != want) return false;
            }
        }
    }
    return true;
}

static_assert(EdgeTablesMatch());
static_assert(partmasks[31][1] == 0x80000000u && partmasks[0][0] == MFB_ALL_ONES);
static_assert(partmasks[1][32 & 31] == 0 && partmasks[31][2] == 0 && partmasks[16][17] == 0);
static_assert(MergeTableMatches());
static_assert(MergeFormulaExact());
static_assert(InverseAluSwapsSourceHalves() && InverseAlu[GXcopy] == GXcopyInverted);
static_assert(ReduceRopMatchesTruthTable());
static_assert(mfbReduceRop(GXxor, 1) == 10 && mfbReduceRop(GXxor, 0) == 5);
static_assert(mfbReduceRop(GXcopyInverted, 0) == 15 && mfbReduceRop(GXequiv, 1) == 5);
static_assert(mfbFloorMod(-1, 3) == 2 && mfbFloorMod(33, 32) == 1 && mfbFloorMod(-32, 32) == 0);

}  // namespace

PixmapPtr mfbScreenPixmap(ScreenPtr screen) {
    return static_cast<PixmapPtr>(screen->devPrivate);
}

PixmapPtr mfbDrawablePixmap(DrawablePtr drawable) {
    return drawable->kind == DRAWABLE_PIXMAP ? reinterpret_cast<PixmapPtr>(drawable)
                                             : mfbScreenPixmap(drawable->screen);
}

MfbPixels mfbDrawablePixels(DrawablePtr drawable) {
    const PixmapRecord* pixmap = mfbDrawablePixmap(drawable);
    return MfbPixels{static_cast<MfbBits*>(pixmap->data), pixmap->rowBytes / 4};
}
