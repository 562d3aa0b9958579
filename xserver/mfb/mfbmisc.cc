/*
 * Adjusts a requested size in place: cursor sizes are cut down to the screen's, and tile or
 * stipple widths are raised to a power of two, so 20 becomes 32.
 */
#include "mfb/mfbmisc.h"

void mfbQueryBestSize(int cls, unsigned short* width, unsigned short* height, ScreenPtr screen) {
    switch (cls) {
    case CursorShape:
        if (*width > screen->width) *width = static_cast<unsigned short>(screen->width);
        if (*height > screen->height) *height = static_cast<unsigned short>(screen->height);
        break;
    case TileShape:
    case StippleShape: {
        const unsigned w = *width;
        if (w == 0) break;
        unsigned power = 1;
        while (power < w) power <<= 1;
        *width = static_cast<unsigned short>(power);
        break;
    }
    default:
        break;
    }
}
