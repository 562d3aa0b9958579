// Writing spans into eight-bit drawables.
#include "cfb/set_spans.h"

#include "cfb/privates.h"
#include "cfb/box_blitters.h"
#include "cfb/get_spans.h"
#include "cfb/pixel_masks.h"

void cfbSetScanline(int y, int xOrigin, int xStart, int xEnd, const unsigned char* source, int alu, unsigned char* base,
                    int rowWords, unsigned long planeMask) {
    if (xEnd <= xStart) return;
    // Rows are counted in words but pixels in bytes: with rowWords 160, y 2 and xStart 5 the
    // offset is 2 * 160 * 4 + 5 = 1285. Widening y first keeps the product out of int arithmetic.
    unsigned char* d =
        base + static_cast<std::ptrdiff_t>(y) * rowWords * static_cast<std::ptrdiff_t>(sizeof(CfbBits)) + xStart;
    // Clipping on the left skips source pixels too: a span starting at 10 and cut to start at 14
    // reads from its fifth byte.
    cfbMergeRow(d, source + (xStart - xOrigin), xEnd - xStart, alu, planeMask);
}

void cfbSetSpans(DrawablePtr drawable, GCPtr gc, char* source, DDXPointPtr points, int* widths, int count, int sorted) {
    RegionPtr clip = cfbGetGCPrivate(gc)->mi.compositeClip;
    if (!clip || count <= 0) return;
    const int alu = gc->alu;
    const unsigned long planeMask = gc->planeMask;
    const BoxRecord* boxes = RegionRects(clip);
    const long nbox = RegionNumRects(clip);
    const CfbPixels pixels = cfbDrawablePixels(drawable);
    const int rowWords = static_cast<int>(pixels.stride / static_cast<std::ptrdiff_t>(sizeof(CfbBits)));
    // The points are in pixel-memory coordinates, so the bottom includes the drawable's own y
    // offset.
    const long yMax = static_cast<long>(drawable->y) + drawable->height;
    const auto* span = reinterpret_cast<const unsigned char*>(source);

    long cursor = 0;  // sorted spans: boxes wholly above the current row are passed for good
    for (int i = 0; i < count; ++i) {
        const long width = widths[i];
        // An empty span occupies no source words, so skipping it without moving span keeps the
        // data in step.
        if (width <= 0) continue;
        const long x = points[i].x, y = points[i].y;
        const long xEnd = x + width;
        auto piece = [&](const BoxRecord& box) {
            const long from = box.x1 > x ? box.x1 : x;
            const long to = box.x2 < xEnd ? box.x2 : xEnd;
            cfbSetScanline(static_cast<int>(y), static_cast<int>(x), static_cast<int>(from), static_cast<int>(to), span,
                           alu, pixels.base, rowWords, planeMask);
        };
        if (sorted) {
            // Rows do not decrease in sorted input, so the remaining spans lie below the drawable
            // as well.
            if (y >= yMax) return;
            for (long b = cursor; b < nbox; ++b) {
                const BoxRecord& box = boxes[b];
                // Boxes are ordered by band, so the boxes after this one start below the row too.
                if (box.y1 > y) break;
                if (box.y2 <= y) {
                    cursor = b + 1;
                    continue;
                }
                // Within a band the boxes run left to right; nothing further can meet the span.
                if (box.x1 > xEnd) break;
                if (box.x2 <= x) continue;
                piece(box);
                if (xEnd <= box.x2) break;
            }
        } else if (y >= 0 && y < yMax) {
            // Unsorted rows may go back up, so the search starts from the first box for each span
            // and cursor is not used.
            for (long b = 0; b < nbox; ++b) {
                const BoxRecord& box = boxes[b];
                if (box.y1 > y) break;
                if (box.y2 <= y) continue;
                // A box that merely touches the span's end (x1 equal to xEnd) passes this test;
                // cfbSetScanline drops the resulting empty piece.
                if (box.x1 <= xEnd && box.x2 > x) piece(box);
            }
        }
        // Advances by the full padded width, however much was clipped: a span of 5 pixels uses 8
        // source bytes.
        span += cfbRowBytes(static_cast<size_t>(width));
    }
}
