// Reading spans out of eight-bit drawables.
#include "cfb/get_spans.h"

#include <cassert>
#include <cstring>

#include "cfb/pixel_masks.h"
#include "mfb/get_spans.h"
#include "operating_system.h"
#include "screen_records.h"

PixmapPtr cfbDrawablePixmap(DrawablePtr drawable) {
    if (drawable->kind == DRAWABLE_PIXMAP) return reinterpret_cast<PixmapPtr>(drawable);
    return static_cast<PixmapPtr>(drawable->screen->devPrivate);
}

CfbPixels cfbDrawablePixels(DrawablePtr drawable) {
    PixmapPtr pixmap = cfbDrawablePixmap(drawable);
    return CfbPixels{static_cast<unsigned char*>(pixmap->data), pixmap->rowBytes, pixmap->header.width,
                     pixmap->header.height};
}

void cfbGetSpans(DrawablePtr drawable, int maxWidth, DDXPointPtr points, int* widths, int count, char* destination) {
    if (drawable->bitsPerPixel == 1) {
        mfbGetSpans(drawable, maxWidth, points, widths, count, destination);
        return;
    }
    if (drawable->bitsPerPixel != CFB_PSZ) {
        assert(!"cfbGetSpans: invalid depth");
        ErrorF("cfbGetSpans: invalid depth\n");
        return;
    }
    const CfbPixels pixels = cfbDrawablePixels(drawable);
    const long rowEnd = static_cast<long>(pixels.stride);  // the padded row, in pixels
    auto* out = reinterpret_cast<unsigned char*>(destination);

    // One pixel alone: the whole first word, the pixel in its low byte.
    if (count == 1 && widths[0] == 1) {
        const long x = points[0].x, y = points[0].y;
        CfbBits word = 0;
        if (x >= 0 && x < rowEnd && y >= 0 && y < pixels.height) word = pixels.base[y * pixels.stride + x];
        std::memcpy(out, &word, sizeof word);
        return;
    }

    for (int i = 0; i < count; i++) {
        const long width = widths[i];
        if (width <= 0) continue;
        const long x = points[i].x, y = points[i].y;
        // The span is cut at the end of the padded row; what it names left
        // of the row or outside the rows reads as 0 and is never fetched.
        const long end = x + width < rowEnd ? x + width : rowEnd;
        const long w = end > x ? end - x : 0;
        if (w > 0) {
            const long first = x < 0 ? -x : 0;
            const long inside = w - first;
            if (y < 0 || y >= pixels.height || inside <= 0) {
                std::memset(out, 0, static_cast<size_t>(w));
            } else {
                if (first > 0) std::memset(out, 0, static_cast<size_t>(first));
                std::memcpy(out + first, pixels.base + y * pixels.stride + x + first, static_cast<size_t>(inside));
            }
        }
        // The next span starts where the caller's layout puts it, after
        // the whole width asked for.
        out += cfbRowBytes(static_cast<size_t>(width));
    }
}
