// Window procedures of the eight-bit screen.
#include "cfb/windows.h"

#include "cfb/privates.h"
#include "cfb/box_blitters.h"
#include "cfb/pixmaps.h"
#include "mfb/copy_clipping.h"
#include "mfb/windows.h"
#include "region/regions.h"
#include "operating_system.h"
#include "screen_records.h"

namespace {

// The eight-bit pattern procedures of the shared window code.
struct Patterns {
    // A tile that widens to one word per row: 1, 2 or 4 pixels wide.
    static bool Rotatable(const PixmapRecord* pixmap) {
        const int bits = pixmap->header.width * pixmap->header.bitsPerPixel;
        return bits > 0 && bits <= 32 && (bits & (bits - 1)) == 0;
    }
    static void Rotate(PixmapPtr pixmap, int dx, int dy) {
        cfbXRotatePixmap(pixmap, dx);
        cfbYRotatePixmap(pixmap, dy);
    }
    static void CopyRotate(PixmapPtr pattern, PixmapPtr* rotated, int x, int y) {
        cfbCopyRotatePixmap(pattern, rotated, x, y);
    }
};

}  // namespace

WindowPtr cfbPatternWindow(WindowPtr window) {
    return mfbPatternWindow(window);
}

Bool cfbCreateWindow(WindowPtr window) {
    mfbClearWindowPrivate(cfbGetWindowPrivate(window));
    return TRUE;
}

Bool cfbDestroyWindow(WindowPtr window) {
    mfbReleaseWindowPatterns(window->header.screen, cfbGetWindowPrivate(window));
    return TRUE;
}

Bool cfbMapWindow(WindowPtr) {
    return TRUE;
}

Bool cfbUnmapWindow(WindowPtr) {
    return TRUE;
}

Bool cfbPositionWindow(WindowPtr window, int, int) {
    mfbRealignWindowPatterns<Patterns>(window, cfbGetWindowPrivate(window));
    return TRUE;
}

Bool cfbChangeWindowAttributes(WindowPtr window, CARD32 mask) {
    mfbChangeWindowPatterns<Patterns>(window, cfbGetWindowPrivate(window), mask);
    return TRUE;
}

void cfbCopyWindow(WindowPtr window, PointRecord oldOrigin, RegionPtr region) {
    mfbCopyWindowBoxes(window, oldOrigin, region, [window](RegionPtr destination, DDXPointPtr points) {
        // Both ends are the screen's pixels; the blitter orders the copy
        // for the overlap of two windows.
        WindowPtr root = WindowTable ? WindowTable[window->header.screen->index] : nullptr;
        DrawablePtr screenDrawable = root ? &root->header : &window->header;
        cfbDoBitbltCopy(screenDrawable, screenDrawable, GXcopy, destination, points, ~0ul);
    });
}
