// Reading spans out of depth-1 drawables.
#include "mfb/get_spans.h"

#include <algorithm>
#include <cstring>

#include "mfb/bit_masks.h"

void mfbGetSpans(DrawablePtr drawable, int, DDXPointPtr points, int* widths, int count, char* destination) {
    const PixmapRecord* pixmap = mfbDrawablePixmap(drawable);
    const MfbBits* base = static_cast<const MfbBits*>(pixmap->data);
    // The row step is counted in 32-bit words, to match the type of base.
    const long stride = pixmap->rowBytes / 4;
    const long rowPixels = stride * MFB_PPW;
    const long rows = pixmap->header.height;
    char* out = destination;

    for (int i = 0; i < count; ++i) {
        const long width = widths[i];
        if (width <= 0) continue;
        const long words = (width + 31) >> MFB_PWSH;
        MfbBits* dst = reinterpret_cast<MfbBits*>(out);
        // The words are cleared and out moves on before the row test, so a span above or below the
        // pixmap still takes its place as zeros and later spans land where the caller expects
        // them.
        std::memset(dst, 0, static_cast<std::size_t>(words) * sizeof(MfbBits));
        out += words * sizeof(MfbBits);

        const long x = points[i].x, y = points[i].y;
        if (y < 0 || y >= rows) continue;
        // The span is cut at the ends of the padded row.
        const long first = std::max(x, 0L);
        const long end = std::min(x + width, rowPixels);
        const MfbBits* row = base + y * stride;
        // Each destination word j holds pixels x + 32j .. x + 32j + 31.
        for (long j = (first - x) >> MFB_PWSH; first < end && j < words; ++j) {
            // For x = -5 and width 40, first is 0 and end is 35: word 0 takes pixels 0 to 26
            // shifted up by 5, and word 1 takes pixels 27 to 34 unshifted.
            const long lo = std::max(x + j * MFB_PPW, first);
            const long hi = std::min(x + (j + 1) * MFB_PPW, end);
            if (lo >= hi) break;
            dst[j] |= mfbFetchBits(row, lo, static_cast<int>(hi - lo)) << (lo - (x + j * MFB_PPW));
        }
    }
}
