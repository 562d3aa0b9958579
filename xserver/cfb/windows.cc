// Window procedures of the eight-bit screen.
#include "cfb/windows.h"

#include <cstddef>
#include <cstdint>

#include "cfb/privates.h"
#include "cfb/box_blitters.h"
#include "cfb/pixmaps.h"
#include "region/regions.h"
#include "os.h"
#include "scrnintstr.h"

namespace {

// A tile that widens to one word per row: 1, 2 or 4 pixels wide.
bool Qualifies(const PixmapRecord* pixmap) {
    const int bits = pixmap->header.width * pixmap->header.bitsPerPixel;
    return bits > 0 && bits <= 32 && (bits & (bits - 1)) == 0;
}

void RotateBy(PixmapPtr pixmap, int dx, int dy) {
    cfbXRotatePixmap(pixmap, dx);
    cfbYRotatePixmap(pixmap, dy);
}

// Rotates a rotated pattern from the private's rotation origin to the
// window's position; the caller stores the new origin.
void RotateTo(CfbWindowPrivate* priv, PixmapPtr pixmap, const WindowRecord* window) {
    RotateBy(pixmap, window->header.x - priv->rotationOrigin.x, window->header.y - priv->rotationOrigin.y);
}

void StoreOrigin(CfbWindowPrivate* priv, const WindowRecord* window) {
    priv->rotationOrigin = PointRecord{window->header.x, window->header.y};
}

}  // namespace

WindowPtr cfbPatternWindow(WindowPtr window) {
    WindowPtr w = window;
    while (w->backgroundKind == BackgroundParentRelative && w->parent) w = w->parent;
    return w;
}

Bool cfbCreateWindow(WindowPtr window) {
    CfbWindowPrivate* priv = cfbGetWindowPrivate(window);
    priv->fastBorder = 0;
    priv->fastBackground = 0;
    priv->rotationOrigin = PointRecord{0, 0};
    priv->rotatedBackground = nullptr;
    priv->rotatedBorder = nullptr;
    return TRUE;
}

Bool cfbDestroyWindow(WindowPtr window) {
    CfbWindowPrivate* priv = cfbGetWindowPrivate(window);
    ScreenPtr screen = window->header.screen;
    if (priv->rotatedBorder) screen->DestroyPixmap(priv->rotatedBorder);
    if (priv->rotatedBackground) screen->DestroyPixmap(priv->rotatedBackground);
    priv->rotatedBackground = nullptr;
    priv->rotatedBorder = nullptr;
    return TRUE;
}

Bool cfbMapWindow(WindowPtr) {
    return TRUE;
}

Bool cfbUnmapWindow(WindowPtr) {
    return TRUE;
}

Bool cfbPositionWindow(WindowPtr window, int, int) {
    CfbWindowPrivate* priv = cfbGetWindowPrivate(window);
    const WindowRecord* aligned = nullptr;
    if (window->backgroundKind == BackgroundPixmap && priv->fastBackground) {
        RotateTo(priv, priv->rotatedBackground, window);
        aligned = window;
    }
    if (!window->borderIsPixel && priv->fastBorder) {
        // Both patterns share one rotation origin: the border is rotated
        // from the same old origin the background was.
        const WindowRecord* pattern = cfbPatternWindow(window);
        RotateTo(priv, priv->rotatedBorder, pattern);
        aligned = pattern;
    }
    if (aligned) StoreOrigin(priv, aligned);
    return TRUE;
}

Bool cfbChangeWindowAttributes(WindowPtr window, CARD32 mask) {
    CfbWindowPrivate* priv = cfbGetWindowPrivate(window);

    // Once the background is no longer parent-relative the border pattern
    // follows the window again.
    if ((mask & (CWBackPixmap | CWBackPixel)) && window->backgroundKind != BackgroundParentRelative &&
        priv->fastBorder &&
        (priv->rotationOrigin.x != window->header.x || priv->rotationOrigin.y != window->header.y)) {
        RotateTo(priv, priv->rotatedBorder, window);
        StoreOrigin(priv, window);
    }

    for (CARD32 rest = mask; rest != 0; rest &= rest - 1) {
        const CARD32 bit = rest & (~rest + 1);
        switch (bit) {
        case CWBackPixmap:
            if (window->backgroundKind == BackgroundNone) {
                priv->fastBackground = 0;
            } else if (window->backgroundKind == BackgroundParentRelative) {
                priv->fastBackground = 0;
                if (priv->rotatedBorder) {
                    const WindowRecord* pattern = cfbPatternWindow(window);
                    RotateTo(priv, priv->rotatedBorder, pattern);
                    StoreOrigin(priv, pattern);
                }
            } else if (window->backgroundKind == BackgroundPixmap && Qualifies(window->background.pixmap)) {
                cfbCopyRotatePixmap(window->background.pixmap, &priv->rotatedBackground, window->header.x,
                                    window->header.y);
                if (priv->rotatedBackground) {
                    priv->fastBackground = 1;
                    StoreOrigin(priv, window);
                } else {
                    priv->fastBackground = 0;
                }
            } else {
                priv->fastBackground = 0;
            }
            break;
        case CWBackPixel: priv->fastBackground = 0; break;
        case CWBorderPixmap:
            if (!window->borderIsPixel && Qualifies(window->border.pixmap)) {
                const WindowRecord* pattern = cfbPatternWindow(window);
                cfbCopyRotatePixmap(window->border.pixmap, &priv->rotatedBorder, pattern->header.x, pattern->header.y);
                if (priv->rotatedBorder) {
                    priv->fastBorder = 1;
                    StoreOrigin(priv, pattern);
                } else {
                    priv->fastBorder = 0;
                }
            } else {
                priv->fastBorder = 0;
            }
            break;
        case CWBorderPixel: priv->fastBorder = 0; break;
        default: break;
        }
    }
    return TRUE;
}

void cfbCopyWindow(WindowPtr window, PointRecord oldOrigin, RegionPtr region) {
    const int dx = oldOrigin.x - window->header.x;
    const int dy = oldOrigin.y - window->header.y;
    miTranslateRegion(region, -dx, -dy);
    RegionPtr destination = miRegionCreate(nullptr, 1);
    if (!destination) return;
    if (!miIntersect(destination, &window->borderClip, region) || RegionNil(destination)) {
        miRegionDestroy(destination);
        return;
    }
    const long count = RegionNumRects(destination);
    if (static_cast<unsigned long>(count) > SIZE_MAX / sizeof(PointRecord)) {
        miRegionDestroy(destination);
        return;
    }
    auto* points = static_cast<PointRecord*>(Xalloc(static_cast<std::size_t>(count) * sizeof(PointRecord)));
    if (points) {
        const BoxRecord* boxes = RegionRects(destination);
        for (long i = 0; i < count; ++i)
            points[i] = PointRecord{static_cast<short>(boxes[i].x1 + dx), static_cast<short>(boxes[i].y1 + dy)};
        // Both ends are the screen's pixels; the blitter orders the copy
        // for the overlap of two windows.
        WindowPtr root = WindowTable ? WindowTable[window->header.screen->index] : nullptr;
        DrawablePtr screenDrawable = root ? &root->header : &window->header;
        cfbDoBitbltCopy(screenDrawable, screenDrawable, GXcopy, destination, points, ~0ul);
        Xfree(points);
    }
    miRegionDestroy(destination);
}
