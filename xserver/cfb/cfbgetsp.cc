/*
 * Resolves a drawable to the pixmap holding its pixels, then copies clipped spans from it into one
 * packed, zero-padded buffer.
 */
#include "cfb/cfbgetsp.h"

#include <cstring>

#include "cfb/cfbmskbits.h"
#include "scrnintstr.h"

PixmapPtr cfbDrawablePixmap(DrawablePtr drawable) {
    // The cast needs the drawable header to stay the pixmap record's first member.
    if (drawable->kind == DRAWABLE_PIXMAP) return reinterpret_cast<PixmapPtr>(drawable);
    return static_cast<PixmapPtr>(drawable->screen->devPrivate);
}

void cfbGetSpans(DrawablePtr drawable, int, DDXPointPtr points, int* widths, int count, char* destination) {
    PixmapPtr pixmap = cfbDrawablePixmap(drawable);
    const auto* pixels = static_cast<const unsigned char*>(pixmap ? pixmap->data : nullptr);
    const long rowBytes = pixmap ? pixmap->rowBytes : 0;
    const long height = pixmap ? pixmap->header.height : 0;
    auto* out = reinterpret_cast<unsigned char*>(destination);
    for (int i = 0; i < count; i++) {
        const long width = widths[i] > 0 ? widths[i] : 0;
        const size_t spanBytes = cfbRowBytes(static_cast<size_t>(width));
        // Clearing first gives padding, clipped pixels and a null pixmap their zeros.
        std::memset(out, 0, spanBytes);
        const long x = points[i].x;
        const long y = points[i].y;
        if (pixels && y >= 0 && y < height) {
            // Only the part of the span inside the row is read.
            const long first = x < 0 ? -x : 0;
            // With rowBytes 100 and width 10, x = -3 copies offsets 3 to 9, x = 96 offsets 0 to 3,
            // and x = 120 gives last = -20, so nothing.
            const long last = (x + width > rowBytes) ? rowBytes - x : width;
            if (last > first) std::memcpy(out + first, pixels + y * rowBytes + x + first, static_cast<size_t>(last - first));
        }
        // Skipped rows advance too, keeping later spans in place.
        out += spanBytes;
    }
}
