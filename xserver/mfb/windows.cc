// Window procedures of a depth-1 screen.
#include "mfb/windows.h"

#include "mfb/copy_area.h"
#include "mfb/copy_clipping.h"
#include "mfb/fill_area.h"
#include "mfb/pixmaps.h"
#include "mfb/screen_init.h"
#include "mi/exposures.h"
#include "region/regions.h"
#include "operating_system.h"
#include "screen_records.h"

namespace {

// The depth-1 pattern procedures of the shared window code.
struct Patterns {
    // A pattern that pads to 32 pixels and so can be rotated.
    static bool Rotatable(const PixmapRecord* pixmap) {
        const int width = pixmap->header.width;
        // Powers of two up to 32 divide a 32-pixel word evenly, so repeated copies meet without a
        // seam. Width 24 fails, since 24 & 23 is 16.
        return width > 0 && width <= 32 && (width & (width - 1)) == 0;
    }
    static void Rotate(PixmapPtr pixmap, int dx, int dy) {
        mfbXRotatePixmap(pixmap, dx);
        mfbYRotatePixmap(pixmap, dy);
    }
    static void CopyRotate(PixmapPtr pattern, PixmapPtr* rotated, int x, int y) {
        mfbCopyRotatePixmap(pattern, rotated, x, y);
    }
};

// Fills the region's boxes with the background or border pixel or
// rotated pattern.
void FillRegion(WindowPtr window, RegionPtr region, bool isPixel, CARD32 pixel, PixmapPtr rotated) {
    const int count = static_cast<int>(RegionNumRects(region));
    if (count == 0) return;
    BoxPtr boxes = RegionRects(region);
    if (isPixel) {
        if (pixel & 1)
            mfbSolidWhiteArea(&window->header, count, boxes, GXcopy, nullptr);
        else
            mfbSolidBlackArea(&window->header, count, boxes, GXcopy, nullptr);
    } else {
        // Needs a rotated copy. mfbPaintWindow passes one when the fast flag is on, and that flag
        // is set just when the copy was made.
        mfbTileAreaPPWCopy(&window->header, count, boxes, GXcopy, rotated);
    }
}

}  // namespace

WindowPtr mfbPatternWindow(WindowPtr window) {
    WindowPtr w = window;
    while (w->backgroundKind == BackgroundParentRelative && w->parent) w = w->parent;
    // A window without a parent ends the walk even when its own background is parent-relative.
    return w;
}

Bool mfbCreateWindow(WindowPtr window) {
    // The other procedures test these flags and pointers, so they must hold defined values first.
    mfbClearWindowPrivate(mfbGetWindowPrivate(window));
    return TRUE;
}

Bool mfbDestroyWindow(WindowPtr window) {
    mfbReleaseWindowPatterns(window->header.screen, mfbGetWindowPrivate(window));
    return TRUE;
}

Bool mfbMapWindow(WindowPtr) {
    return TRUE;
}
Bool mfbUnmapWindow(WindowPtr) {
    return TRUE;
}

Bool mfbPositionWindow(WindowPtr window, int, int) {
    // The new position is read from the window's header, so it must be stored there before this
    // call.
    mfbRealignWindowPatterns<Patterns>(window, mfbGetWindowPrivate(window));
    // A new serial number makes GCs validated against the old position validate again before
    // drawing.
    window->header.serialNumber = NEXT_SERIAL_NUMBER();
    return TRUE;
}

Bool mfbChangeWindowAttributes(WindowPtr window, CARD32 mask) {
    // mask says which attributes changed; their new values are read from the window, so they must
    // already be stored.
    mfbChangeWindowPatterns<Patterns>(window, mfbGetWindowPrivate(window), mask);
    return TRUE;
}

void mfbCopyWindow(WindowPtr window, PointRecord oldOrigin, RegionPtr oldRegion) {
    mfbCopyWindowBoxes(window, oldOrigin, oldRegion, [window](RegionPtr region, DDXPointPtr points) {
        // Both ends are the window's screen bits, so the copy is careful about overlap.
        (void)mfbDoBitblt(&window->header, &window->header, GXcopy, region, points);
    });
}

void mfbPaintWindow(WindowPtr window, RegionPtr region, int what) {
    MfbWindowPrivate* priv = mfbGetWindowPrivate(window);
    if (what == MFB_PAINT_BACKGROUND) {
        switch (window->backgroundKind) {
        case BackgroundNone: return;
        case BackgroundParentRelative: {
            WindowPtr ancestor = mfbPatternWindow(window);
            // The ancestor paints with its own pattern and alignment; the region is absolute and
            // needs no shift. If the walk ends at the window itself nothing is painted, which also
            // stops the call from repeating without end.
            if (ancestor != window) ancestor->header.screen->PaintWindowBackground(ancestor, region, what);
            return;
        }
        case BackgroundPixel: FillRegion(window, region, true, window->background.pixel, nullptr); return;
        default:
            // Patterns that cannot be rotated, such as one 24 wide, or whose copy could not be
            // made, go to miPaintWindow.
            if (priv->fastBackground)
                FillRegion(window, region, false, 0, priv->rotatedBackground);
            else
                miPaintWindow(window, region, what);
            return;
        }
    }
    // Reached for any what other than MFB_PAINT_BACKGROUND.
    if (window->borderIsPixel)
        FillRegion(window, region, true, window->border.pixel, nullptr);
    else if (priv->fastBorder)
        FillRegion(window, region, false, 0, priv->rotatedBorder);
    else
        miPaintWindow(window, region, what);
}
