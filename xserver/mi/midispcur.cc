// The software cursor's drawing layer.
#include "mi/midispcur.h"

#include "dix.h"
#include "dix/dx_prvt.h"
#include "os.h"

int miDCScreenIndex = -1;

namespace {

int miDCGeneration = 0;

Bool DCRealizeCursor(ScreenPtr screen, CursorPtr cursor) {
    if (cursor->image->refCount <= 1) cursor->image->screenPrivates[screen->index] = nullptr;
    return TRUE;
}

Bool DCUnrealizeCursor(ScreenPtr, CursorPtr) {
    return TRUE;
}

// FIXME: the cursor images, the save pixmap and the copies through the
// root window's GCs. Until drawing through GCs exists nothing is saved or
// drawn, so the sprite layer never sees the cursor shown and never takes
// it down.
Bool DCPutUpCursor(ScreenPtr, CursorPtr, int, int, CARD32, CARD32) {
    return FALSE;
}

Bool DCSaveUnderCursor(ScreenPtr, int, int, int, int) {
    return FALSE;
}

Bool DCRestoreUnderCursor(ScreenPtr, int, int, int, int) {
    return TRUE;
}

Bool DCMoveCursor(ScreenPtr, CursorPtr, int, int, int, int, int, int, CARD32, CARD32) {
    return FALSE;
}

Bool DCChangeSave(ScreenPtr, int, int, int, int, int, int) {
    return FALSE;
}

}  // namespace

const SpriteCursorFuncs miDCFuncs = {
    .RealizeCursor = DCRealizeCursor,
    .UnrealizeCursor = DCUnrealizeCursor,
    .PutUpCursor = DCPutUpCursor,
    .SaveUnderCursor = DCSaveUnderCursor,
    .RestoreUnderCursor = DCRestoreUnderCursor,
    .MoveCursor = DCMoveCursor,
    .ChangeSave = DCChangeSave,
};

Bool miDCInitialize(ScreenPtr screen, PointerScreenFuncs* screenFuncs) {
    if (miDCGeneration != serverGeneration) {
        miDCScreenIndex = AllocateScreenPrivateIndex();
        if (miDCScreenIndex < 0) return FALSE;
        miDCGeneration = serverGeneration;
    }
    auto* priv = static_cast<CursorDrawScreenPrivate*>(Xcalloc(sizeof(CursorDrawScreenPrivate)));
    if (!priv) return FALSE;
    priv->CloseScreen = screen->CloseScreen;
    screen->CloseScreen = miDCCloseScreen;
    screen->privates[miDCScreenIndex].ptr = priv;
    if (!miSpriteInitialize(screen, &miDCFuncs, screenFuncs)) {
        screen->CloseScreen = priv->CloseScreen;
        screen->privates[miDCScreenIndex].ptr = nullptr;
        Xfree(priv);
        return FALSE;
    }
    return TRUE;
}

Bool miDCCloseScreen(int index, ScreenPtr screen) {
    CursorDrawScreenPrivate* priv = miDCGetScreenPrivate(screen);
    screen->CloseScreen = priv->CloseScreen;
    // No GC or pixmap is made before the drawing exists; see above.
    if (priv->save) screen->DestroyPixmap(priv->save);
    if (priv->temp) screen->DestroyPixmap(priv->temp);
    screen->privates[miDCScreenIndex].ptr = nullptr;
    Xfree(priv);
    return screen->CloseScreen(index, screen);
}

void miRecolorCursor(ScreenPtr screen, CursorPtr cursor, Bool displayed) {
    screen->UnrealizeCursor(screen, cursor);
    screen->RealizeCursor(screen, cursor);
    if (displayed) screen->DisplayCursor(screen, cursor);
}
