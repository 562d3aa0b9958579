// Solid box and span fills of eight-bit drawables.
#include "cfb/solid_fills.h"

#include <cstring>

#include "cfb/privates.h"
#include "cfb/fill_spans.h"
#include "cfb/get_spans.h"
#include "cfb/pixel_masks.h"

namespace {

// The three pixel operations. The and and xor words of a reduced rop hold
// one byte value in all four bytes, so a byte operation uses their low
// byte and the copy member may fill whole words bytewise.
struct CopyOp {
    CfbBits andWord, xorWord;
    static constexpr bool kStore = true;
    CfbBits Whole(CfbBits) const { return xorWord; }
    CfbBits Masked(CfbBits d, CfbBits m) const { return (d & ~m) | (xorWord & m); }
    unsigned char Byte(unsigned char) const { return static_cast<unsigned char>(xorWord); }
};
struct XorOp {
    CfbBits andWord, xorWord;
    static constexpr bool kStore = false;
    CfbBits Whole(CfbBits d) const { return d ^ xorWord; }
    CfbBits Masked(CfbBits d, CfbBits m) const { return d ^ (xorWord & m); }
    unsigned char Byte(unsigned char d) const { return static_cast<unsigned char>(d ^ xorWord); }
};
struct GeneralOp {
    CfbBits andWord, xorWord;
    static constexpr bool kStore = false;
    CfbBits Whole(CfbBits d) const { return (d & andWord) ^ xorWord; }
    CfbBits Masked(CfbBits d, CfbBits m) const { return (d & (andWord | ~m)) ^ (xorWord & m); }
    unsigned char Byte(unsigned char d) const { return static_cast<unsigned char>((d & andWord) ^ xorWord); }
};

template <class Op>
Op OpOf(GCPtr gc) {
    const CfbGCPrivate* priv = cfbGetGCPrivate(gc);
    return Op{priv->andWord, priv->xorWord};
}

// Whole words of one row, from the first whole word on.
template <class Op>
inline void WholeWords(CfbBits* word, int count, const Op& op) {
    if constexpr (Op::kStore) {
        std::memset(word, static_cast<unsigned char>(op.xorWord), static_cast<std::size_t>(count) * sizeof(CfbBits));
    } else {
        for (int i = 0; i < count; ++i) word[i] = op.Whole(word[i]);
    }
}

// One run of width pixels (at least 1) from pixel x of a row, cut into
// words as the pixel format says.
template <class Op>
inline void Run(unsigned char* row, int x, int width, const Op& op) {
    CfbBits* word = reinterpret_cast<CfbBits*>(row) + (x >> CFB_PWSH);
    // A run inside one word comes as the start mask alone.
    const CfbRunMasks cut = cfbMaskRun(x, width);
    if (cut.startMask) {
        *word = op.Masked(*word, cut.startMask);
        ++word;
    }
    WholeWords(word, cut.wholeWords, op);
    word += cut.wholeWords;
    if (cut.endMask) *word = op.Masked(*word, cut.endMask);
}

template <class Op>
void FillBoxes(DrawablePtr drawable, int count, const BoxRecord* boxes, const Op& op) {
    const CfbPixels pixels = cfbDrawablePixels(drawable);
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
        for (; height-- > 0; row += pixels.stride) Run(row, box.x1, width, op);
    }
}

template <class Op>
void FillSpans(DrawablePtr drawable, GCPtr gc, int count, DDXPointPtr points, int* widths, int sorted) {
    const CfbClippedSpans spans = cfbClipSpansToGC(gc, count, points, widths, sorted);
    if (spans.count == 0) return;
    const Op op = OpOf<Op>(gc);
    const CfbPixels pixels = cfbDrawablePixels(drawable);
    for (int i = 0; i < spans.count; ++i) {
        const int width = spans.widths[i];
        if (width <= 0) continue;
        unsigned char* row = pixels.base + spans.points[i].y * pixels.stride;
        const int x = spans.points[i].x;
        if (width <= CFB_PPW) {
            for (unsigned char* p = row + x; p < row + x + width; ++p) *p = op.Byte(*p);
            continue;
        }
        Run(row, x, width, op);
    }
}

}  // namespace

void cfbFillRectSolidCopy(DrawablePtr drawable, GCPtr gc, int count, BoxPtr boxes) {
    FillBoxes(drawable, count, boxes, OpOf<CopyOp>(gc));
}

void cfbFillRectSolidXor(DrawablePtr drawable, GCPtr gc, int count, BoxPtr boxes) {
    FillBoxes(drawable, count, boxes, OpOf<XorOp>(gc));
}

void cfbFillRectSolidGeneral(DrawablePtr drawable, GCPtr gc, int count, BoxPtr boxes) {
    FillBoxes(drawable, count, boxes, OpOf<GeneralOp>(gc));
}

void cfbSolidSpansCopy(DrawablePtr drawable, GCPtr gc, int count, DDXPointPtr points, int* widths, int sorted) {
    FillSpans<CopyOp>(drawable, gc, count, points, widths, sorted);
}

void cfbSolidSpansXor(DrawablePtr drawable, GCPtr gc, int count, DDXPointPtr points, int* widths, int sorted) {
    FillSpans<XorOp>(drawable, gc, count, points, widths, sorted);
}

void cfbSolidSpansGeneral(DrawablePtr drawable, GCPtr gc, int count, DDXPointPtr points, int* widths, int sorted) {
    FillSpans<GeneralOp>(drawable, gc, count, points, widths, sorted);
}
