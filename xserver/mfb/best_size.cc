#include "mfb/best_size.h"

void mfbQueryBestSize(int cls, unsigned short* width, unsigned short* height, ScreenPtr screen) {
    switch (cls) {
    case CursorShape:
        if (*width > screen->width) *width = static_cast<unsigned short>(screen->width);
        if (*height > screen->height) *height = static_cast<unsigned short>(screen->height);
        break;
    case TileShape:
    case StippleShape: {
        const unsigned w = *width;
        // Above 32768 the next power of two does not fit the reply's 16
        // bits; the width asked for is the best the server can say.
        if (w == 0 || w > 32768) break;
        unsigned power = 1;
        while (power < w) power <<= 1;
        *width = static_cast<unsigned short>(power);
        break;
    }
    default: break;
    }
}
