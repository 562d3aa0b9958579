// Window procedures of a depth-1 screen.
#include "mfb/windows.h"

#include "mfb/copy_area.h"
#include "mfb/fill_area.h"
#include "mfb/pixmaps.h"
#include "mfb/screen_init.h"
#include "mi/exposures.h"
#include "region/regions.h"
#include "os.h"
#include "scrnintstr.h"

namespace {

// A pattern that pads to 32 pixels and so can be rotated.
bool Rotatable(const PixmapRecord* pixmap) {
    const int width = pixmap->header.width;
    return width > 0 && width <= 32 && (width & (width - 1)) == 0;
}

// The window whose position a border pattern is aligned to: the window, or
// when its background is parent-relative its nearest ancestor whose
// background is not.
WindowPtr PatternWindow(WindowPtr window) {
    WindowPtr w = window;
    while (w->backgroundKind == BackgroundParentRelative && w->parent) w = w->parent;
    return w;
}

void RotateBy(PixmapPtr pixmap, int dx, int dy) {
    mfbXRotatePixmap(pixmap, dx);
    mfbYRotatePixmap(pixmap, dy);
}

void Destroy(ScreenPtr screen, PixmapPtr* pixmap) {
    if (*pixmap) screen->DestroyPixmap(*pixmap);
    *pixmap = nullptr;
}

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
        mfbTileAreaPPWCopy(&window->header, count, boxes, GXcopy, rotated);
    }
}

}  // namespace

Bool mfbCreateWindow(WindowPtr window) {
    MfbWindowPrivate* priv = mfbGetWindowPrivate(window);
    priv->fastBorder = 0;
    priv->fastBackground = 0;
    priv->rotationOrigin = PointRecord{0, 0};
    priv->rotatedBackground = nullptr;
    priv->rotatedBorder = nullptr;
    return TRUE;
}

Bool mfbDestroyWindow(WindowPtr window) {
    MfbWindowPrivate* priv = mfbGetWindowPrivate(window);
    Destroy(window->header.screen, &priv->rotatedBorder);
    Destroy(window->header.screen, &priv->rotatedBackground);
    return TRUE;
}

Bool mfbMapWindow(WindowPtr) {
    return TRUE;
}
Bool mfbUnmapWindow(WindowPtr) {
    return TRUE;
}

Bool mfbPositionWindow(WindowPtr window, int, int) {
    MfbWindowPrivate* priv = mfbGetWindowPrivate(window);
    const WindowRecord* aligned = nullptr;
    if (window->backgroundKind == BackgroundPixmap && priv->fastBackground) {
        RotateBy(priv->rotatedBackground, window->header.x - priv->rotationOrigin.x,
                 window->header.y - priv->rotationOrigin.y);
        aligned = window;
    }
    if (!window->borderIsPixel && priv->fastBorder) {
        WindowPtr pattern = PatternWindow(window);
        RotateBy(priv->rotatedBorder, pattern->header.x - priv->rotationOrigin.x,
                 pattern->header.y - priv->rotationOrigin.y);
        aligned = pattern;
    }
    if (aligned) priv->rotationOrigin = PointRecord{aligned->header.x, aligned->header.y};
    window->header.serialNumber = NEXT_SERIAL_NUMBER();
    return TRUE;
}

Bool mfbChangeWindowAttributes(WindowPtr window, CARD32 mask) {
    MfbWindowPrivate* priv = mfbGetWindowPrivate(window);
    const PointRecord position{window->header.x, window->header.y};

    // A new background realigns the border pattern to the window, so both
    // rotated copies share one origin.
    if ((mask & (CWBackPixmap | CWBackPixel)) && window->backgroundKind != BackgroundParentRelative &&
        priv->fastBorder && (priv->rotationOrigin.x != position.x || priv->rotationOrigin.y != position.y)) {
        RotateBy(priv->rotatedBorder, position.x - priv->rotationOrigin.x, position.y - priv->rotationOrigin.y);
        priv->rotationOrigin = position;
    }

    for (CARD32 rest = mask; rest != 0; rest &= rest - 1) {
        const CARD32 bit = rest & (~rest + 1);
        switch (bit) {
        case CWBackPixmap:
            if (window->backgroundKind == BackgroundParentRelative) {
                priv->fastBackground = 0;
                if (priv->rotatedBorder) {
                    WindowPtr ancestor = window->parent ? PatternWindow(window->parent) : window;
                    RotateBy(priv->rotatedBorder, ancestor->header.x - priv->rotationOrigin.x,
                             ancestor->header.y - priv->rotationOrigin.y);
                    priv->rotationOrigin = PointRecord{ancestor->header.x, ancestor->header.y};
                }
            } else if (window->backgroundKind == BackgroundPixmap && Rotatable(window->background.pixmap)) {
                mfbCopyRotatePixmap(window->background.pixmap, &priv->rotatedBackground, window->header.x,
                                    window->header.y);
                priv->fastBackground = priv->rotatedBackground != nullptr;
                if (priv->fastBackground) priv->rotationOrigin = position;
            } else {
                priv->fastBackground = 0;
            }
            break;
        case CWBackPixel: priv->fastBackground = 0; break;
        case CWBorderPixmap:
            if (!window->borderIsPixel && Rotatable(window->border.pixmap)) {
                WindowPtr pattern = PatternWindow(window);
                mfbCopyRotatePixmap(window->border.pixmap, &priv->rotatedBorder, pattern->header.x, pattern->header.y);
                priv->fastBorder = priv->rotatedBorder != nullptr;
                if (priv->fastBorder) priv->rotationOrigin = PointRecord{pattern->header.x, pattern->header.y};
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

void mfbCopyWindow(WindowPtr window, PointRecord oldOrigin, RegionPtr oldRegion) {
    const int dx = oldOrigin.x - window->header.x;
    const int dy = oldOrigin.y - window->header.y;
    miTranslateRegion(oldRegion, -dx, -dy);
    RegionPtr region = miRegionCreate(nullptr, 1);
    if (!region) return;
    if (miIntersect(region, &window->borderClip, oldRegion)) {
        const long count = RegionNumRects(region);
        if (count > 0) {
            auto* points = static_cast<PointRecord*>(Xalloc(static_cast<std::size_t>(count) * sizeof(PointRecord)));
            if (points) {
                const BoxRecord* boxes = RegionRects(region);
                for (long i = 0; i < count; ++i)
                    points[i] = PointRecord{static_cast<short>(boxes[i].x1 + dx), static_cast<short>(boxes[i].y1 + dy)};
                // Both ends are the window's screen bits, so the copy is careful about overlap.
                (void)mfbDoBitblt(&window->header, &window->header, GXcopy, region, points);
                Xfree(points);
            }
        }
    }
    miRegionDestroy(region);
}

void mfbPaintWindow(WindowPtr window, RegionPtr region, int what) {
    MfbWindowPrivate* priv = mfbGetWindowPrivate(window);
    if (what == MFB_PAINT_BACKGROUND) {
        switch (window->backgroundKind) {
        case BackgroundNone: return;
        case BackgroundParentRelative: {
            WindowPtr ancestor = PatternWindow(window);
            if (ancestor != window) ancestor->header.screen->PaintWindowBackground(ancestor, region, what);
            return;
        }
        case BackgroundPixel: FillRegion(window, region, true, window->background.pixel, nullptr); return;
        default:
            if (priv->fastBackground)
                FillRegion(window, region, false, 0, priv->rotatedBackground);
            else
                miPaintWindow(window, region, what);
            return;
        }
    }
    if (window->borderIsPixel)
        FillRegion(window, region, true, window->border.pixel, nullptr);
    else if (priv->fastBorder)
        FillRegion(window, region, false, 0, priv->rotatedBorder);
    else
        miPaintWindow(window, region, what);
}
