// The pixel operations of the three reduced raster-op classes (copy,
// exclusive or, and the general and/xor form) and the run kernel through
// which every eight-bit fill writes a horizontal run of pixels.
#ifndef QZ_XSERVER_CFB_RASTER_OP_RUNS_H
#define QZ_XSERVER_CFB_RASTER_OP_RUNS_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "cfb/get_spans.h"
#include "cfb/pixel_masks.h"
#include "cfb/privates.h"
#include "region_records.h"

// Sixteen bytes of pixels: four words that the compiler keeps in one
// vector register on every target it builds for.
using CfbLane = CfbBits __attribute__((vector_size(16)));

// Applies apply (a word operation that also takes a lane, its operand
// words standing for every word of the lane) to count whole words from
// word on: four lanes at a time, then one lane at a time, the last words
// one by one. A fill that reads its destination runs near the store
// bandwidth this way; one word at a time it runs several times slower
// than the plain stores of the copy fill.
template <class Apply>
inline void cfbEachWordByLanes(CfbBits* word, int count, Apply apply) {
    constexpr int kLane = static_cast<int>(sizeof(CfbLane) / sizeof(CfbBits));
    // The first words one by one up to a lane boundary, so that no lane
    // straddles two cache lines.
    int i = 0;
    const int misaligned = static_cast<int>((reinterpret_cast<std::uintptr_t>(word) / sizeof(CfbBits)) % kLane);
    if (misaligned && count >= 4 * kLane)
        for (; i < kLane - misaligned; ++i) word[i] = apply(word[i]);
    for (; i + 4 * kLane <= count; i += 4 * kLane) {
        CfbLane a, b, c, d;
        std::memcpy(&a, word + i, sizeof a);
        std::memcpy(&b, word + i + kLane, sizeof b);
        std::memcpy(&c, word + i + 2 * kLane, sizeof c);
        std::memcpy(&d, word + i + 3 * kLane, sizeof d);
        a = apply(a);
        b = apply(b);
        c = apply(c);
        d = apply(d);
        std::memcpy(word + i, &a, sizeof a);
        std::memcpy(word + i + kLane, &b, sizeof b);
        std::memcpy(word + i + 2 * kLane, &c, sizeof c);
        std::memcpy(word + i + 3 * kLane, &d, sizeof d);
    }
    for (; i + kLane <= count; i += kLane) {
        CfbLane a;
        std::memcpy(&a, word + i, sizeof a);
        a = apply(a);
        std::memcpy(word + i, &a, sizeof a);
    }
    for (; i < count; ++i) word[i] = apply(word[i]);
}

// The three pixel operations. The and and xor words of a reduced rop hold
// one byte value in all four bytes, so a byte operation uses their low
// byte and the copy member fills whole words bytewise. Words writes count
// whole words from word on.
struct CfbCopyOp {
    CfbBits andWord, xorWord;
    CfbBits Whole(CfbBits) const { return xorWord; }
    CfbBits Masked(CfbBits d, CfbBits m) const { return cfbMaskedStore(d, xorWord, m); }
    unsigned char Byte(unsigned char) const { return static_cast<unsigned char>(xorWord); }
    void Words(CfbBits* word, int count) const {
        std::memset(word, static_cast<unsigned char>(xorWord), static_cast<std::size_t>(count) * sizeof(CfbBits));
    }
};
struct CfbXorOp {
    CfbBits andWord, xorWord;
    CfbBits Whole(CfbBits d) const { return d ^ xorWord; }
    CfbBits Masked(CfbBits d, CfbBits m) const { return d ^ (xorWord & m); }
    unsigned char Byte(unsigned char d) const { return static_cast<unsigned char>(d ^ xorWord); }
    void Words(CfbBits* word, int count) const {
        cfbEachWordByLanes(word, count, [x = xorWord](auto d) { return d ^ x; });
    }
};
struct CfbGeneralOp {
    CfbBits andWord, xorWord;
    CfbBits Whole(CfbBits d) const { return (d & andWord) ^ xorWord; }
    CfbBits Masked(CfbBits d, CfbBits m) const { return (d & (andWord | ~m)) ^ (xorWord & m); }
    unsigned char Byte(unsigned char d) const { return static_cast<unsigned char>((d & andWord) ^ xorWord); }
    void Words(CfbBits* word, int count) const {
        cfbEachWordByLanes(word, count, [a = andWord, x = xorWord](auto d) { return (d & a) ^ x; });
    }
};

// An operation with its whole words written one at a time, for the fills
// whose rows are short pieces (arcs, polygons) and keep their stores
// inline rather than calling memset.
template <class Op>
struct CfbWordByWord : Op {
    void Words(CfbBits* word, int count) const {
        for (int i = 0; i < count; ++i) word[i] = this->Whole(word[i]);
    }
};

// The operation of a validated GC, from its private's and and xor words.
template <class Op>
inline Op cfbRunOpOf(GCPtr gc) {
    const CfbGCPrivate* priv = cfbGetGCPrivate(gc);
    return Op{priv->andWord, priv->xorWord};
}

// Writes one run already cut into words, from its first word on: the
// masked start word when there is one, the whole words, the masked end
// word when there is one.
template <class Op>
inline void cfbWriteRun(CfbBits* word, const CfbRunMasks& cut, const Op& op) {
    if (cut.startMask) {
        *word = op.Masked(*word, cut.startMask);
        ++word;
    }
    op.Words(word, cut.wholeWords);
    word += cut.wholeWords;
    if (cut.endMask) *word = op.Masked(*word, cut.endMask);
}

// One run of width pixels (at least 1) from pixel x of a row, cut into
// words as the pixel format says; a run inside one word comes as the
// start mask alone.
template <class Op>
inline void cfbRun(unsigned char* row, int x, int width, const Op& op) {
    cfbWriteRun(reinterpret_cast<CfbBits*>(row) + (x >> CFB_PWSH), cfbMaskRun(x, width), op);
}

// Applies op to every pixel of each box: one byte per row for a box one
// pixel wide, otherwise the box's run on each of its rows.
template <class Op>
inline void cfbFillBoxRuns(const CfbPixels& pixels, int count, const BoxRecord* boxes, const Op& op) {
    for (int b = 0; b < count; ++b) {
        const BoxRecord& box = boxes[b];
        const int width = box.x2 - box.x1;
        int height = box.y2 - box.y1;
        if (width <= 0 || height <= 0) continue;
        unsigned char* row = pixels.base + box.y1 * pixels.stride;
        if (width == 1) {
            for (unsigned char* p = row + box.x1; height-- > 0; p += pixels.stride) *p = op.Byte(*p);
            continue;
        }
        const CfbRunMasks cut = cfbMaskRun(box.x1, width);
        for (; height-- > 0; row += pixels.stride)
            cfbWriteRun(reinterpret_cast<CfbBits*>(row) + (box.x1 >> CFB_PWSH), cut, op);
    }
}

#endif
