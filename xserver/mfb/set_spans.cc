// Writing spans into depth-1 drawables.
#include "mfb/set_spans.h"

#include <algorithm>

#include "mfb/screen_init.h"
#include "region_records.h"

// Works a destination word at a time: the matching span bits are fetched, shifted to their place
// in the word and merged by the raster function.
void mfbSetScanline(int y, int spanX, int firstX, int endX, const MfbBits* source, int alu, MfbBits* base,
                    long stride) {
    if (firstX >= endX) return;
    const MergeRopRec& rop = mergeRopBits[alu & 15];
    MfbBits* row = base + static_cast<long>(y) * stride;
    // Walk the destination words of the run; each takes its pixels from
    // the span at the same offset.
    long x = firstX;
    while (x < endX) {
        const int offset = static_cast<int>(x & MFB_PIM);
        // Stops at the word's end or the run's. A run from 30 to 70 is cut into 2, 32 and 6
        // pixels.
        const int n = static_cast<int>(std::min<long>(MFB_PPW - offset, endX - x));
        const MfbBits bits = mfbFetchBits(source, x - spanX, n) << offset;
        MfbBits* d = row + (x >> MFB_PWSH);
        if (n == MFB_PPW)
            *d = mfbMergeRop(rop, bits, *d);
        else
            *d = mfbMergeRopMask(rop, bits, *d, partmasks[offset][n]);
        x += n;
    }
}

void mfbSetSpans(DrawablePtr drawable, GCPtr gc, char* source, DDXPointPtr points, int* widths, int count, int sorted) {
    const int alu = gc->alu;
    RegionPtr clip = mfbGetGCPrivate(gc)->mi.compositeClip;
    const MfbPixels bits = mfbDrawablePixels(drawable);
    const long yMax = static_cast<long>(drawable->y) + drawable->height;
    const BoxRecord* boxes = RegionRects(clip);
    const long nboxes = RegionNumRects(clip);
    const MfbBits* span = reinterpret_cast<const MfbBits*>(source);

    long cursor = 0;  // sorted spans: first box whose band may hold the current row
    for (int i = 0; i < count; ++i) {
        const MfbBits* current = span;
        const long width = std::max(widths[i], 0);
        // Advances before any skip, so clipped or off-drawable spans still use up their source
        // words. A width of 33 takes 2 words.
        span += (width + 31) >> MFB_PWSH;
        const long x = points[i].x, y = points[i].y;
        const long xEnd = x + width;
        if (width == 0) continue;
        if (sorted) {
            // Later spans lie no higher, so none of them can be on the drawable either.
            if (y >= yMax) break;
            for (long b = cursor; b < nboxes; ++b) {
                const BoxRecord& box = boxes[b];
                // Region boxes are ordered by band, then left to right, so no later box can hold
                // this row.
                if (box.y1 > y) break;
                if (box.y2 <= y) {
                    // The box ends above this row and later rows lie no higher, so the next spans
                    // can start past it.
                    cursor = b + 1;
                    continue;
                }
                if (box.x1 >= xEnd) break;
                if (box.x2 <= x) continue;
                const long lo = std::max<long>(box.x1, x), hi = std::min<long>(box.x2, xEnd);
                mfbSetScanline(static_cast<int>(y), static_cast<int>(x), static_cast<int>(lo), static_cast<int>(hi),
                               current, alu, bits.base, bits.stride);
                // Boxes of a band do not overlap, so a span ending inside this one has no pixels
                // left to write.
                if (xEnd <= box.x2) break;
            }
        } else {
            // Unsorted spans may go back up, so a row off the drawable skips just itself and the
            // box search restarts at the first box.
            if (y < 0 || y >= yMax) continue;
            for (long b = 0; b < nboxes; ++b) {
                const BoxRecord& box = boxes[b];
                if (box.y1 > y) break;
                if (box.y2 <= y) continue;
                if (box.x1 >= xEnd || box.x2 <= x) continue;
                const long lo = std::max<long>(box.x1, x), hi = std::min<long>(box.x2, xEnd);
                mfbSetScanline(static_cast<int>(y), static_cast<int>(x), static_cast<int>(lo), static_cast<int>(hi),
                               current, alu, bits.base, bits.stride);
            }
        }
    }
}
