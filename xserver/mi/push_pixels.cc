/*
 * Turns the set bits of a bitmap into fills with the GC. The bitmap is read a row at a time into
 * one buffer, each row is scanned for runs of 1 bits, and the runs collect in a batch that is
 * passed to FillSpans when full and once more at the end.
 */
#include "mi/push_pixels.h"

#include <algorithm>
#include <cstring>

#include "operating_system.h"
#include "pixmap_records.h"
#include "screen_records.h"

namespace {

// The spans of one batch; full batches go out as they fill.
struct SpanBatch {
    DrawablePtr drawable;
    GCPtr gc;
    PointRecord points[kPushPixelsBatch];
    int widths[kPushPixelsBatch];
    int count = 0;

    void Flush() {
        // TRUE promises sorted spans; it holds because rows are walked downwards and runs left to
        // right.
        if (count > 0) gc->ops->FillSpans(drawable, gc, count, points, widths, TRUE);
        count = 0;
    }
    // Adds the run [x1, x2) of row y, cut to the coordinates a span holds.
    void Add(long x1, long x2, long y) {
        x1 = std::max(x1, -32768L);
        // x2 is exclusive, so 32768 keeps column 32767. The row is not checked here: the caller
        // must pass one that fits 16 bits.
        x2 = std::min(x2, 32768L);
        if (x1 >= x2) return;
        points[count].x = static_cast<INT16>(x1);
        points[count].y = static_cast<INT16>(y);
        widths[count] = static_cast<int>(x2 - x1);
        if (++count == kPushPixelsBatch) Flush();
    }
};

}  // namespace

void miPushPixels(GCPtr gc, PixmapPtr bitmap, DrawablePtr drawable, int width, int height, int x, int y) {
    // The area never reaches past the bitmap.
    width = std::min<int>(width, bitmap->header.width);
    height = std::min<int>(height, bitmap->header.height);
    if (width <= 0 || height <= 0) return;
    // Rounded up to whole 32-bit units: a width of 33 takes 2 units, 8 bytes.
    const size_t units = (static_cast<size_t>(width) + 31) / 32;
    auto* row = static_cast<CARD32*>(Xalloc(static_cast<unsigned long>(units * 4)));
    if (!row) return;

    ScreenPtr screen = bitmap->header.screen;
    SpanBatch batch{drawable, gc, {}, {}, 0};
    for (int h = 0; h < height; h++) {
        const long rowY = static_cast<long>(y) + h;
        if (rowY < -32768 || rowY > 32767) continue;
        PointRecord origin{0, static_cast<INT16>(h)};
        int spanWidth = width;
        screen->GetSpans(&bitmap->header, width, &origin, &spanWidth, 1, reinterpret_cast<char*>(row));

        // Bits least significant first in each 32-bit unit.
        bool inRun = false;
        long runStart = 0;
        for (int px = 0; px < width; px++) {
            const bool set = (row[px >> 5] >> (px & 31)) & 1;
            if (set && !inRun) {
                inRun = true;
                runStart = static_cast<long>(x) + px;
            } else if (!set && inRun) {
                inRun = false;
                batch.Add(runStart, static_cast<long>(x) + px, rowY);
            }
        }
        // A run that touches the right edge meets no 0 bit to end it, so it is closed here.
        if (inRun) batch.Add(runStart, static_cast<long>(x) + width, rowY);
    }
    Xfree(row);
    // Sends the last, partly filled batch, which would otherwise be lost.
    batch.Flush();
}
