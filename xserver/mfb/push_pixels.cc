/*
 * Draws the set bits of a depth-1 bitmap onto a drawable by one of two routes. mfbSolidPP folds
 * the GC's function and foreground into a single raster function and makes one bit copy through
 * the composite clip. mfbPushPixels scans the rows for runs of ones and queues them in a
 * SpanBatch, which passes them to the GC's FillSpans. Both limit coordinates to 16 bits before
 * narrowing them.
 */
#include "mfb/push_pixels.h"

#include <algorithm>
#include <cstdint>

#include "mfb/bit_masks.h"
#include "mfb/copy_area.h"
#include "mfb/screen_init.h"
#include "region/regions.h"
#include "operating_system.h"
#include "region_records.h"

namespace {

constexpr int kSpanBatch = 128;
constexpr int64_t kMin16 = -32768, kMax16 = 32767;

int64_t Clamp16(int64_t v) {
    return std::clamp(v, kMin16, kMax16);
}

// The spans of one push, handed to FillSpans a batch at a time.
struct SpanBatch {
    GCPtr gc;
    DrawablePtr drawable;
    PointRecord points[kSpanBatch]{};
    int widths[kSpanBatch]{};
    int n = 0;

    SpanBatch(GCPtr g, DrawablePtr d) : gc(g), drawable(d) {}

    // Passes sorted as TRUE, which holds because mfbPushPixels adds rows top down and runs left to
    // right.
    void Flush() {
        if (n > 0) gc->ops->FillSpans(drawable, gc, n, points, widths, TRUE);
        n = 0;
    }
    // The run [start, end) of row y. Only the part inside the 16-bit
    // coordinate range can be on any drawable; the rest is dropped so no
    // coordinate wraps into view.
    void Add(int64_t start, int64_t end, int64_t y) {
        start = std::max(start, kMin16);
        end = std::min(end, kMax16 + 1);
        if (end <= start) return;
        points[n] = PointRecord{static_cast<short>(start), static_cast<short>(y)};
        widths[n] = static_cast<int>(end - start);
        if (++n == kSpanBatch) Flush();
    }
};

}  // namespace

void mfbSolidPP(GCPtr gc, PixmapPtr bitmap, DrawablePtr drawable, int width, int height, int x, int y) {
    if (!(gc->planeMask & 1)) return;
    int alu = gc->alu;
    // The low two bits of alu give the results for source 1 and the next two those for source 0,
    // so the foreground picks a pair. OR with 4 then keeps the destination where the bitmap is 0.
    // GXcopy (3) becomes 7, which sets pixels, with foreground 1, and 4, which clears them, with
    // foreground 0.
    if (!(gc->foreground & 1)) alu >>= 2;
    alu = (alu & 3) | 4;
    if (alu == GXnoop) return;

    // The box in 32-bit arithmetic, limited to the 16-bit range only now,
    // so a push near 32767 cannot wrap into view.
    BoxRecord box{static_cast<short>(Clamp16(x)), static_cast<short>(Clamp16(y)),
                  static_cast<short>(Clamp16(int64_t{x} + width)), static_cast<short>(Clamp16(int64_t{y} + height))};
    if (box.x1 >= box.x2 || box.y1 >= box.y2) return;
    RegionRecord region;
    miRegionInit(&region, &box, 1);
    if (miIntersect(&region, &region, mfbGetGCPrivate(gc)->mi.compositeClip)) {
        const long count = RegionNumRects(&region);
        if (count > 0) {
            auto* points = static_cast<DDXPointPtr>(Xalloc(static_cast<size_t>(count) * sizeof(PointRecord)));
            if (points) {
                const BoxRecord* boxes = RegionRects(&region);
                // Each box's source point is its corner relative to the push: with x 10, a box
                // starting at 14 reads from column 4.
                for (long i = 0; i < count; ++i)
                    points[i] = PointRecord{static_cast<short>(boxes[i].x1 - x), static_cast<short>(boxes[i].y1 - y)};
                (void)mfbDoBitblt(&bitmap->header, drawable, alu, &region, points);
                Xfree(points);
            }
        }
    }
    miRegionUninit(&region);
}

void mfbPushPixels(GCPtr gc, PixmapPtr bitmap, DrawablePtr drawable, int width, int height, int x, int y) {
    SpanBatch batch(gc, drawable);
    const auto* base = static_cast<const unsigned char*>(bitmap->data);
    const int fullWords = width >> MFB_PWSH, tail = width & MFB_PIM;
    for (int r = 0; r < height; ++r) {
        const int64_t row = int64_t{y} + r;
        // Add narrows y unchecked, so rows outside 16 bits must be dropped here.
        if (row < kMin16 || row > kMax16) continue;
        const auto* words = reinterpret_cast<const MfbBits*>(base + static_cast<size_t>(r) * bitmap->rowBytes);
        bool inRun = false;
        int64_t runStart = 0;
        // Run state lives outside the lambda, so a run crossing words stays one span: with x 10,
        // bits 30 to 34 give start 40 and width 5.
        auto scan = [&](MfbBits word, int bits, int column) {
            for (int b = 0; b < bits; ++b) {
                const bool one = (word >> b) & 1;
                if (one && !inRun) {
                    runStart = int64_t{x} + column + b;
                    inRun = true;
                } else if (!one && inRun) {
                    batch.Add(runStart, int64_t{x} + column + b, row);
                    inRun = false;
                }
            }
        };
        for (int w = 0; w < fullWords; ++w) scan(words[w], MFB_PPW, w * MFB_PPW);
        if (tail) scan(words[fullWords], tail, fullWords * MFB_PPW);
        if (inRun) batch.Add(runStart, int64_t{x} + width, row);
    }
    batch.Flush();
}
