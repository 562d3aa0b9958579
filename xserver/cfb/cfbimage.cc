#include "cfb/cfbimage.h"

#include <cstring>

#include "cfb/cfbgetsp.h"
#include "cfb/cfbmskbits.h"

// FIXME: XYPixmap images (one bitmap per plane) and the plane-mask fast
// paths; until then an XYPixmap request reads as zeros.
void cfbGetImage(DrawablePtr drawable, int x, int y, int width, int height, unsigned int format, CARD32 planeMask,
                 char* destination) {
    if (width <= 0 || height <= 0) return;
    const size_t rowBytes = cfbRowBytes(static_cast<size_t>(width));
    auto* out = reinterpret_cast<unsigned char*>(destination);
    if (format != ZPixmap) {
        std::memset(out, 0, rowBytes * static_cast<size_t>(height));
        return;
    }
    const auto mask = static_cast<unsigned char>(planeMask & 0xFF);
    for (int row = 0; row < height; row++, out += rowBytes) {
        PointRecord point{static_cast<short>(drawable->x + x), static_cast<short>(drawable->y + y + row)};
        int w = width;
        cfbGetSpans(drawable, width, &point, &w, 1, reinterpret_cast<char*>(out));
        if (mask != 0xFF) {
            for (int i = 0; i < width; i++) out[i] &= mask;
        }
    }
}
