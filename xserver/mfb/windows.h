// The window procedures of a depth-1 screen. They keep padded, rotated
// copies of pixmap backgrounds and borders (in the window private) so
// that painting them is a plain 32-wide tile fill, and move window bits
// after a window moves.
#ifndef QZ_XSERVER_MFB_WINDOWS_H
#define QZ_XSERVER_MFB_WINDOWS_H

#include "basic_types.h"
#include "pixmap_records.h"
#include "region_records.h"
#include "screen_records.h"
#include "window_records.h"

// The window whose position a window's border pattern is aligned to: the
// window, or while its background is parent-relative its nearest ancestor
// whose background is not.
WindowPtr mfbPatternWindow(WindowPtr window);

// What both framebuffers do to their window privates, which share one
// layout: the fast flags, the rotation origin and the owned rotated
// copies of the background and border.

// No fast patterns, no rotated copies, rotation origin (0, 0).
template <class Private>
void mfbClearWindowPrivate(Private* priv) {
    priv->fastBorder = 0;
    priv->fastBackground = 0;
    priv->rotationOrigin = PointRecord{0, 0};
    priv->rotatedBackground = nullptr;
    priv->rotatedBorder = nullptr;
}

// Releases the rotated copies, border first.
template <class Private>
void mfbReleaseWindowPatterns(ScreenPtr screen, Private* priv) {
    if (priv->rotatedBorder) screen->DestroyPixmap(priv->rotatedBorder);
    if (priv->rotatedBackground) screen->DestroyPixmap(priv->rotatedBackground);
    priv->rotatedBackground = nullptr;
    priv->rotatedBorder = nullptr;
}

// The window procedures below take the framebuffer's pattern procedures
// as a class Patterns with three static members:
//   bool Rotatable(const PixmapRecord* pattern): it widens to one word;
//   void Rotate(PixmapPtr rotated, int dx, int dy);
//   void CopyRotate(PixmapPtr pattern, PixmapPtr* rotated, int x, int y):
//     (re)makes the rotated copy, none when memory is short.

// Rotates a rotated copy from the private's rotation origin to the
// position of window.
template <class Patterns, class Private>
void mfbRotateToWindow(Private* priv, PixmapPtr rotated, const WindowRecord* window) {
    Patterns::Rotate(rotated, window->header.x - priv->rotationOrigin.x, window->header.y - priv->rotationOrigin.y);
}

// After a move: rotates the fast copies from the rotation origin to the
// window's position (the border's to its pattern window's) and stores the
// position the last one was aligned to as the new origin. Both copies
// share one origin, so the border is rotated from the same old origin the
// background was.
template <class Patterns, class Private>
void mfbRealignWindowPatterns(WindowPtr window, Private* priv) {
    const WindowRecord* aligned = nullptr;
    if (window->backgroundKind == BackgroundPixmap && priv->fastBackground) {
        mfbRotateToWindow<Patterns>(priv, priv->rotatedBackground, window);
        aligned = window;
    }
    if (!window->borderIsPixel && priv->fastBorder) {
        const WindowRecord* pattern = mfbPatternWindow(window);
        mfbRotateToWindow<Patterns>(priv, priv->rotatedBorder, pattern);
        aligned = pattern;
    }
    if (aligned) priv->rotationOrigin = PointRecord{aligned->header.x, aligned->header.y};
}

// Keeps the rotated background and border in step with the window's new
// background or border (mask: the protocol's window value-mask bits).
template <class Patterns, class Private>
void mfbChangeWindowPatterns(WindowPtr window, Private* priv, CARD32 mask) {
    const PointRecord position{window->header.x, window->header.y};

    // Once the background is no longer parent-relative the border pattern
    // follows the window again, so both rotated copies share one origin.
    if ((mask & (CWBackPixmap | CWBackPixel)) && window->backgroundKind != BackgroundParentRelative &&
        priv->fastBorder && (priv->rotationOrigin.x != position.x || priv->rotationOrigin.y != position.y)) {
        mfbRotateToWindow<Patterns>(priv, priv->rotatedBorder, window);
        priv->rotationOrigin = position;
    }

    for (CARD32 rest = mask; rest != 0; rest &= rest - 1) {
        const CARD32 bit = rest & (~rest + 1);
        switch (bit) {
        case CWBackPixmap:
            if (window->backgroundKind == BackgroundParentRelative) {
                priv->fastBackground = 0;
                if (priv->rotatedBorder) {
                    const WindowRecord* pattern = mfbPatternWindow(window);
                    mfbRotateToWindow<Patterns>(priv, priv->rotatedBorder, pattern);
                    priv->rotationOrigin = PointRecord{pattern->header.x, pattern->header.y};
                }
            } else if (window->backgroundKind == BackgroundPixmap && Patterns::Rotatable(window->background.pixmap)) {
                Patterns::CopyRotate(window->background.pixmap, &priv->rotatedBackground, position.x, position.y);
                priv->fastBackground = priv->rotatedBackground != nullptr;
                if (priv->fastBackground) priv->rotationOrigin = position;
            } else {
                priv->fastBackground = 0;
            }
            break;
        case CWBackPixel: priv->fastBackground = 0; break;
        case CWBorderPixmap:
            if (!window->borderIsPixel && Patterns::Rotatable(window->border.pixmap)) {
                const WindowRecord* pattern = mfbPatternWindow(window);
                Patterns::CopyRotate(window->border.pixmap, &priv->rotatedBorder, pattern->header.x, pattern->header.y);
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
}

// Paint kinds of mfbPaintWindow.
constexpr int MFB_PAINT_BACKGROUND = 0;
constexpr int MFB_PAINT_BORDER = 1;

// Screen slots; all answer true.
Bool mfbCreateWindow(WindowPtr window);
Bool mfbDestroyWindow(WindowPtr window);
// Realigns the rotated copies to the window's new position and gives the
// window a new serial number.
Bool mfbPositionWindow(WindowPtr window, int x, int y);
// Makes, refreshes or drops the rotated copies as the changed background
// and border attributes in mask require.
Bool mfbChangeWindowAttributes(WindowPtr window, CARD32 mask);
Bool mfbMapWindow(WindowPtr window);
Bool mfbUnmapWindow(WindowPtr window);

// Moves the window's surviving bits from their place before the move: the
// old region (absolute, translated here in place) moved with the window and
// cut to the border clip is copied from where it was.
void mfbCopyWindow(WindowPtr window, PointRecord oldOrigin, RegionPtr oldRegion);

// The screen's PaintWindowBackground (what 0) and PaintWindowBorder (what
// 1): fills the region (absolute) with the window's background or border.
void mfbPaintWindow(WindowPtr window, RegionPtr region, int what);

#endif
