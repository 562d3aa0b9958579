// The box blitters. Eight-bit pixels are whole bytes, so a row of a box is
// a run of bytes however source and destination are aligned within their
// words: the copy member moves it with memmove, the others combine it
// sixteen bytes at a time and finish byte by byte, never touching a byte
// outside the box's row.
#include "cfb/box_blitters.h"
#include "mfb/copy_order.h"

#include <cassert>
#include <cstdint>
#include <cstring>

#include "cfb/get_spans.h"
#include "cfb/pixel_masks.h"
#include "mfb/bit_masks.h"

namespace {

// Sixteen pixels in one vector register (the GCC and Clang vector
// extension); element-wise operations keep the byte layout.
using Chunk = std::uint32_t __attribute__((vector_size(16)));
constexpr long kChunk = sizeof(Chunk);

inline Chunk ChunkOf(CfbBits w) {
    return Chunk{w, w, w, w};
}

// The combining rules. Whole combines sixteen pixels, Byte one; every
// constant word repeats one byte, so a byte's rule is its low byte's.
struct CopyRule {
    static constexpr bool kMove = true;
    Chunk Whole(Chunk, Chunk s) const { return s; }
    std::uint8_t Byte(std::uint8_t, std::uint8_t s) const { return s; }
};
struct XorRule {
    static constexpr bool kMove = false;
    Chunk Whole(Chunk d, Chunk s) const { return d ^ s; }
    std::uint8_t Byte(std::uint8_t d, std::uint8_t s) const { return static_cast<std::uint8_t>(d ^ s); }
};
struct OrRule {
    static constexpr bool kMove = false;
    Chunk Whole(Chunk d, Chunk s) const { return d | s; }
    std::uint8_t Byte(std::uint8_t d, std::uint8_t s) const { return static_cast<std::uint8_t>(d | s); }
};
// (d AND ((s AND a1) XOR x1)) XOR ((s AND a2) XOR x2), the plane mask
// folded into the four words.
struct GeneralRule {
    static constexpr bool kMove = false;
    GeneralRule(int alu, unsigned long planeMask) {
        const MergeRopRec& rop = mergeRopBits[alu & 15];
        const CfbBits pm = cfbFillWord(static_cast<CARD32>(planeMask));
        a1 = rop.ca1 & pm;
        x1 = rop.cx1 | ~pm;
        a2 = rop.ca2 & pm;
        x2 = rop.cx2 & pm;
        ca1 = ChunkOf(a1);
        cx1 = ChunkOf(x1);
        ca2 = ChunkOf(a2);
        cx2 = ChunkOf(x2);
    }
    CfbBits a1, x1, a2, x2;
    Chunk ca1, cx1, ca2, cx2;
    Chunk Whole(Chunk d, Chunk s) const { return (d & ((s & ca1) ^ cx1)) ^ ((s & ca2) ^ cx2); }
    std::uint8_t Byte(std::uint8_t d, std::uint8_t s) const {
        const CfbBits r = (d & ((s & a1) ^ x1)) ^ ((s & a2) ^ x2);
        return static_cast<std::uint8_t>(r);
    }
};

// One row left to right. Safe when the source lies at or right of the
// destination in the same memory: each chunk is loaded before the store
// that may overlap it, and later chunks read only bytes not yet written.
template <class Rule>
inline void RowForward(std::uint8_t* d, const std::uint8_t* s, long w, const Rule& rule) {
    long i = 0;
    for (; i + kChunk <= w; i += kChunk) {
        Chunk sv, dv;
        std::memcpy(&sv, s + i, kChunk);
        std::memcpy(&dv, d + i, kChunk);
        dv = rule.Whole(dv, sv);
        std::memcpy(d + i, &dv, kChunk);
    }
    for (; i < w; ++i) d[i] = rule.Byte(d[i], s[i]);
}

// One row right to left, for a source left of the destination.
template <class Rule>
inline void RowBackward(std::uint8_t* d, const std::uint8_t* s, long w, const Rule& rule) {
    long i = w;
    for (; i >= kChunk; i -= kChunk) {
        Chunk sv, dv;
        std::memcpy(&sv, s + i - kChunk, kChunk);
        std::memcpy(&dv, d + i - kChunk, kChunk);
        dv = rule.Whole(dv, sv);
        std::memcpy(d + i - kChunk, &dv, kChunk);
    }
    while (i > 0) {
        --i;
        d[i] = rule.Byte(d[i], s[i]);
    }
}

template <class Rule>
void CopyBox(const CfbPixels& src, const CfbPixels& dst, const BoxRecord& box, PointRecord from, bool upward,
             bool backward, const Rule& rule) {
    const long w = box.x2 - box.x1;
    const long h = box.y2 - box.y1;
    if (w <= 0 || h <= 0) return;
    assert(box.x1 >= 0 && box.y1 >= 0 && box.x2 <= dst.width && box.y2 <= dst.height);
    assert(from.x >= 0 && from.y >= 0 && from.x + w <= src.width && from.y + h <= src.height);

    const MfbRowWalk walk = mfbRowWalk(box, from, h, upward, dst.stride, src.stride);
    std::uint8_t* d = dst.base + walk.dstRow * dst.stride + box.x1;
    const std::uint8_t* s = src.base + walk.srcRow * src.stride + from.x;
    for (long y = 0; y < h; ++y, d += walk.dstStep, s += walk.srcStep) {
        if constexpr (Rule::kMove) {
            std::memmove(d, s, static_cast<size_t>(w));
        } else if (backward) {
            RowBackward(d, s, w, rule);
        } else {
            RowForward(d, s, w, rule);
        }
    }
}

template <class Rule>
void Blit(DrawablePtr source, DrawablePtr destination, RegionPtr region, DDXPointPtr points, const Rule& rule) {
    const long n = RegionNumRects(region);
    if (n <= 0) return;
    const CfbPixels src = cfbDrawablePixels(source);
    const CfbPixels dst = cfbDrawablePixels(destination);
    const BoxRecord* boxes = RegionRects(region);
    const auto [upward, backward] = mfbCopyDirection(mfbCarefulCopy(source, destination), boxes, points);
    mfbVisitBoxes(boxes, points, n, upward, backward, [&](const BoxRecord& box, PointRecord from) {
        CopyBox(src, dst, box, from, upward, backward, rule);
    });
}

}  // namespace

void cfbDoBitbltCopy(DrawablePtr source, DrawablePtr destination, int, RegionPtr region, DDXPointPtr points,
                     unsigned long) {
    Blit(source, destination, region, points, CopyRule{});
}

void cfbDoBitbltXor(DrawablePtr source, DrawablePtr destination, int, RegionPtr region, DDXPointPtr points,
                    unsigned long) {
    Blit(source, destination, region, points, XorRule{});
}

void cfbDoBitbltOr(DrawablePtr source, DrawablePtr destination, int, RegionPtr region, DDXPointPtr points,
                   unsigned long) {
    Blit(source, destination, region, points, OrRule{});
}

void cfbDoBitbltGeneral(DrawablePtr source, DrawablePtr destination, int alu, RegionPtr region, DDXPointPtr points,
                        unsigned long planeMask) {
    Blit(source, destination, region, points, GeneralRule(alu, planeMask));
}

void cfbMergeRow(unsigned char* destination, const unsigned char* source, long count, int alu,
                 unsigned long planeMask) {
    if (count <= 0) return;
    if (alu == GXcopy && (planeMask & 0xFF) == 0xFF) {
        std::memcpy(destination, source, static_cast<size_t>(count));
        return;
    }
    RowForward(destination, source, count, GeneralRule(alu, planeMask));
}

CfbBitbltProcPtr cfbBitbltMember(int alu, unsigned long planeMask) {
    if ((planeMask & 0xFF) != 0xFF) return cfbDoBitbltGeneral;
    switch (alu) {
    case GXcopy: return cfbDoBitbltCopy;
    case GXxor: return cfbDoBitbltXor;
    case GXor: return cfbDoBitbltOr;
    default: return cfbDoBitbltGeneral;
    }
}
