// Fills with a tile rotated to one word per row.
#include "cfb/word_tile_fills.h"

#include <cstdint>
#include <cstring>

#include "cfb/privates.h"
#include "cfb/fill_spans.h"
#include "cfb/get_spans.h"
#include "cfb/pixel_masks.h"
#include "cfb/raster_op_runs.h"
#include "mfb/bit_masks.h"
#include "pixmap_records.h"

namespace {

// The word of tile row index (0 .. height - 1).
inline CfbBits TileWord(const PixmapRecord* tile, int index) {
    return *reinterpret_cast<const CfbBits*>(static_cast<const unsigned char*>(tile->data) +
                                             static_cast<std::ptrdiff_t>(index) * tile->rowBytes);
}

inline int FloorMod(int a, int m) {
    const int r = a % m;
    return r < 0 ? r + m : r;
}

// The raster function folded with the plane mask, as the general members
// apply it.
struct Merge {
    CfbBits ca1, cx1, ca2, cx2;
    Merge(int alu, CARD32 planeMask) {
        const MergeRopRec& rop = mergeRopBits[alu & 15];
        const CfbBits pm = cfbFillWord(planeMask);
        ca1 = rop.ca1 & pm;
        cx1 = rop.cx1 | ~pm;
        ca2 = rop.ca2 & pm;
        cx2 = rop.cx2 & pm;
    }
    CfbGeneralOp Row(CfbBits s) const { return CfbGeneralOp{(s & ca1) ^ cx1, (s & ca2) ^ cx2}; }
};

// count copies of s from word on, two words to a store where the row
// allows it.
inline void StoreWords(CfbBits* word, int count, CfbBits s) {
    if (count > 0 && (reinterpret_cast<std::uintptr_t>(word) & 4)) {
        *word++ = s;
        --count;
    }
    const std::uint64_t pair = s | (std::uint64_t{s} << 32);
    for (int i = 0; i < count >> 1; ++i) std::memcpy(word + 2 * i, &pair, sizeof pair);
    if (count & 1) word[count - 1] = s;
}

// Stores of the copy member: the tile word itself, two words to a store
// where the row allows it.
struct CopyRow {
    CfbBits s;
    CfbBits Masked(CfbBits d, CfbBits m) const { return cfbMaskedStore(d, s, m); }
    void Words(CfbBits* word, int count) const { StoreWords(word, count, s); }
};

template <bool kCopy>
void Boxes(DrawablePtr drawable, GCPtr gc, int count, const BoxRecord* boxes) {
    const PixmapRecord* tile = cfbGetGCPrivate(gc)->mi.rotatedPattern;
    if (!tile || tile->header.height == 0) return;
    const int height = tile->header.height;
    const Merge merge(gc->alu, gc->planeMask);
    const CfbPixels pixels = cfbDrawablePixels(drawable);
    for (int b = 0; b < count; ++b) {
        const BoxRecord& box = boxes[b];
        const int width = box.x2 - box.x1;
        if (width <= 0) continue;
        int index = FloorMod(box.y1, height);
        // The box's cut into words is the same on every row.
        const CfbRunMasks cut = cfbMaskRun(box.x1, width);
        unsigned char* row = pixels.base + box.y1 * pixels.stride;
        for (int y = box.y1; y < box.y2; ++y, row += pixels.stride) {
            const CfbBits s = TileWord(tile, index);
            CfbBits* word = reinterpret_cast<CfbBits*>(row) + (box.x1 >> CFB_PWSH);
            if constexpr (kCopy)
                cfbWriteRun(word, cut, CopyRow{s});
            else
                cfbWriteRun(word, cut, merge.Row(s));
            if (++index == height) index = 0;
        }
    }
}

template <bool kCopy>
void Spans(DrawablePtr drawable, GCPtr gc, int count, DDXPointPtr points, int* widths, int sorted) {
    const PixmapRecord* tile = cfbGetGCPrivate(gc)->mi.rotatedPattern;
    if (!tile || tile->header.height == 0) return;
    const CfbClippedSpans spans = cfbClipSpansToGC(gc, count, points, widths, sorted);
    if (spans.count == 0) return;
    const int height = tile->header.height;
    // A height that is a power of two takes its row by a mask.
    const bool powerOfTwo = (height & (height - 1)) == 0;
    const Merge merge(gc->alu, gc->planeMask);
    const CfbPixels pixels = cfbDrawablePixels(drawable);
    for (int i = 0; i < spans.count; ++i) {
        const int width = spans.widths[i];
        if (width <= 0) continue;
        const int x = spans.points[i].x, y = spans.points[i].y;
        unsigned char* row = pixels.base + y * pixels.stride;
        if constexpr (kCopy) {
            const int index = powerOfTwo ? (y & (height - 1)) : FloorMod(y, height);
            cfbRun(row, x, width, CopyRow{TileWord(tile, index)});
        } else {
            cfbRun(row, x, width, merge.Row(TileWord(tile, FloorMod(y, height))));
        }
    }
}

}  // namespace

void cfbFillRectTile32Copy(DrawablePtr drawable, GCPtr gc, int count, BoxPtr boxes) {
    Boxes<true>(drawable, gc, count, boxes);
}

void cfbFillRectTile32General(DrawablePtr drawable, GCPtr gc, int count, BoxPtr boxes) {
    Boxes<false>(drawable, gc, count, boxes);
}

void cfbTile32FSCopy(DrawablePtr drawable, GCPtr gc, int count, DDXPointPtr points, int* widths, int sorted) {
    Spans<true>(drawable, gc, count, points, widths, sorted);
}

void cfbTile32FSGeneral(DrawablePtr drawable, GCPtr gc, int count, DDXPointPtr points, int* widths, int sorted) {
    Spans<false>(drawable, gc, count, points, widths, sorted);
}
