// The screen-sized depth-8 pixmap the eight-bit framebuffer benches draw
// into: a screen record of the given size whose devPrivate is a pixmap
// header over the caller's pixel memory (rows of width bytes).
#ifndef QZ_BENCH_CFB_BENCH_SCREEN_H
#define QZ_BENCH_CFB_BENCH_SCREEN_H

#include "pixmap_records.h"
#include "screen_records.h"

inline void MakeBenchScreen(ScreenRecord& screen, PixmapRecord& pixmap, unsigned char* pixels, int width, int height) {
    screen.width = static_cast<short>(width);
    screen.height = static_cast<short>(height);
    pixmap.header.kind = DRAWABLE_PIXMAP;
    pixmap.header.depth = 8;
    pixmap.header.bitsPerPixel = 8;
    pixmap.header.width = static_cast<unsigned short>(width);
    pixmap.header.height = static_cast<unsigned short>(height);
    pixmap.header.screen = &screen;
    pixmap.refCount = 1;
    pixmap.rowBytes = width;
    pixmap.data = pixels;
    screen.devPrivate = &pixmap;
}

#endif
