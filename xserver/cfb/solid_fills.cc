// Solid box and span fills of eight-bit drawables.
#include "cfb/solid_fills.h"

#include "cfb/privates.h"
#include "cfb/fill_spans.h"
#include "cfb/get_spans.h"
#include "cfb/pixel_masks.h"
#include "cfb/raster_op_runs.h"

namespace {

// Clips the spans to the GC first, then applies one pixel operation to what is left. Op is a
// template parameter, so the choice of operation is made once per call and not per pixel.
template <class Op>
void FillSpans(DrawablePtr drawable, GCPtr gc, int count, DDXPointPtr points, int* widths, int sorted) {
    const CfbClippedSpans spans = cfbClipSpansToGC(gc, count, points, widths, sorted);
    // A count of zero covers both spans clipped away entirely and clipped spans that could not be
    // stored.
    if (spans.count == 0) return;
    const Op op = cfbRunOpOf<Op>(gc);
    const CfbPixels pixels = cfbDrawablePixels(drawable);
    for (int i = 0; i < spans.count; ++i) {
        const int width = spans.widths[i];
        if (width <= 0) continue;
        unsigned char* row = pixels.base + spans.points[i].y * pixels.stride;
        const int x = spans.points[i].x;
        // A span no wider than a word is done byte by byte, which needs no edge masks even when it
        // straddles words: 3 pixels from x = 6 touch bytes 6 and 7 of one word and byte 8 of the
        // next.
        if (width <= CFB_PPW) {
            for (unsigned char* p = row + x; p < row + x + width; ++p) *p = op.Byte(*p);
            continue;
        }
        cfbRun(row, x, width, op);
    }
}

}  // namespace

// The operation is built from the GC once and applied to the whole box list. The boxes are not
// clipped here, unlike the spans below.
void cfbFillRectSolidCopy(DrawablePtr drawable, GCPtr gc, int count, BoxPtr boxes) {
    cfbFillBoxRuns(cfbDrawablePixels(drawable), count, boxes, cfbRunOpOf<CfbCopyOp>(gc));
}

void cfbFillRectSolidXor(DrawablePtr drawable, GCPtr gc, int count, BoxPtr boxes) {
    cfbFillBoxRuns(cfbDrawablePixels(drawable), count, boxes, cfbRunOpOf<CfbXorOp>(gc));
}

// Works from both words of the GC private: with and word 0xF0 and xor word 0x05 in a byte, a pixel
// 0xAB becomes 0xA0 XOR 0x05 = 0xA5.
void cfbFillRectSolidGeneral(DrawablePtr drawable, GCPtr gc, int count, BoxPtr boxes) {
    cfbFillBoxRuns(cfbDrawablePixels(drawable), count, boxes, cfbRunOpOf<CfbGeneralOp>(gc));
}

void cfbSolidSpansCopy(DrawablePtr drawable, GCPtr gc, int count, DDXPointPtr points, int* widths, int sorted) {
    FillSpans<CfbCopyOp>(drawable, gc, count, points, widths, sorted);
}

void cfbSolidSpansXor(DrawablePtr drawable, GCPtr gc, int count, DDXPointPtr points, int* widths, int sorted) {
    FillSpans<CfbXorOp>(drawable, gc, count, points, widths, sorted);
}

void cfbSolidSpansGeneral(DrawablePtr drawable, GCPtr gc, int count, DDXPointPtr points, int* widths, int sorted) {
    FillSpans<CfbGeneralOp>(drawable, gc, count, points, widths, sorted);
}
