// Pushed pixels of eight-bit drawables for FillSolid with reduced rop
// GXcopy. Each bitmap word, shifted by the first pixel's place in its
// word, feeds eight destination words a nibble each; a nibble's pixels are
// stored with the GC private's xor word and the others never change.
#include "cfb/push_pixels.h"

#include <algorithm>
#include <cstdint>

#include "cfb/stipple_tables.h"
#include "cfb/privates.h"
#include "cfb/get_spans.h"
#include "cfb/glyph_text.h"
#include "cfb/pixel_masks.h"
#include "mfb/push_pixels.h"
#include "region/regions.h"
#include "pixmap_records.h"

namespace {

inline void StoreNibble(CfbBits* word, unsigned n, CfbBits pixel) {
    if (!n) return;
    const CfbBits m = cfb8StippleMasks[n];
    *word = (*word & ~m) | (pixel & m);
}

}  // namespace

void cfbPushPixels8(GCPtr gc, PixmapPtr bitmap, DrawablePtr drawable, int dx, int dy, int xOrg, int yOrg) {
    if (!bitmap || dx <= 0 || dy <= 0) return;
    // Never more than the bitmap holds.
    dx = std::min<int>(dx, bitmap->header.width);
    dy = std::min<int>(dy, bitmap->header.height);
    if (dx <= 0 || dy <= 0) return;
    const std::int64_t x = xOrg, y = yOrg;
    switch (cfbClassifyBox(cfbGetGCPrivate(gc)->mi.compositeClip, x, y, x + dx, y + dy)) {
    case RectOutside: return;
    case RectPartial: mfbPushPixels(gc, bitmap, drawable, dx, dy, xOrg, yOrg); return;
    default: break;
    }
    const CfbPixels pixels = cfbDrawablePixels(drawable);
    const CfbBits pixel = cfbGetGCPrivate(gc)->xorWord;
    const int o = static_cast<int>(x & CFB_PIM);
    const int groups = (dx + o) >> 5;
    // Words of the tail: those that hold pixels of the push after the groups.
    const int tailWords = ((dx + o + 3) >> 2) - 8 * groups;
    const int rest = (dx + o) & 31;
    const CfbBits tailMask = ~cfb8BitLenMasks[rest];
    const bool readTail = (tailMask >> o) != 0;
    const auto* source = static_cast<const unsigned char*>(bitmap->data);
    const std::size_t sourceStride = static_cast<std::size_t>(bitmap->rowBytes);
    unsigned char* row = pixels.base + y * pixels.stride;
    for (int r = 0; r < dy; ++r, row += pixels.stride, source += sourceStride) {
        const auto* in = reinterpret_cast<const CfbBits*>(source);
        CfbBits* word = reinterpret_cast<CfbBits*>(row) + (x >> CFB_PWSH);
        CfbBits carry = 0;
        for (int g = 0; g < groups; ++g) {
            const CfbBits w = *in++;
            CfbBits bits = carry | (w << o);
            for (int k = 0; k < 8; ++k, bits >>= 4) StoreNibble(word++, bits & 15, pixel);
            carry = o ? w >> (32 - o) : 0;
        }
        CfbBits bits = carry;
        if (readTail) bits |= *in << o;
        bits &= tailMask;
        for (int k = 0; k < tailWords; ++k, bits >>= 4) StoreNibble(word++, bits & 15, pixel);
    }
}
