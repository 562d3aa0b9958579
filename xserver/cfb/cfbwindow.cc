#include "cfb/cfbwindow.h"

#include "cfb/cfballpriv.h"
#include "scrnintstr.h"

Bool cfbCreateWindow(WindowPtr window) {
    CfbWindowPrivate* priv = cfbGetWindowPrivate(window);
    priv->fastBorder = 0;
    priv->fastBackground = 0;
    priv->rotationOrigin = PointRecord{window->header.x, window->header.y};
    priv->rotatedBackground = nullptr;
    priv->rotatedBorder = nullptr;
    return TRUE;
}

Bool cfbDestroyWindow(WindowPtr window) {
    CfbWindowPrivate* priv = cfbGetWindowPrivate(window);
    ScreenPtr screen = window->header.screen;
    if (priv->rotatedBackground) screen->DestroyPixmap(priv->rotatedBackground);
    if (priv->rotatedBorder) screen->DestroyPixmap(priv->rotatedBorder);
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

// FIXME: keep small background and border tiles rotated to the window's
// origin for the fast paint paths. Until the window painting exists there
// is nothing to keep up to date.
Bool cfbPositionWindow(WindowPtr, int, int) {
    return TRUE;
}

Bool cfbChangeWindowAttributes(WindowPtr, CARD32) {
    return TRUE;
}

// FIXME: the window-content copy through the blit engine.
void cfbCopyWindow(WindowPtr, PointRecord, RegionPtr) {}
