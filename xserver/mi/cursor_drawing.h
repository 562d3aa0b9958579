// The software cursor's drawing layer: turns cursors into depth-1 pixmaps,
// saves the pixels under the cursor, draws it and puts the pixels back,
// all through ordinary GCs on the root window.
#ifndef QZ_XSERVER_MI_CURSOR_DRAWING_H
#define QZ_XSERVER_MI_CURSOR_DRAWING_H

#include "cursor_records.h"
#include "graphics_context_records.h"
#include "mi/pointer.h"
#include "mi/software_cursor.h"
#include "basic_types.h"
#include "screen_records.h"

// The layer's record on a screen; GCs and pixmaps are made on first use.
struct CursorDrawScreenPrivate {
    GCPtr sourceGC;
    GCPtr maskGC;
    GCPtr saveGC;
    GCPtr restoreGC;
    GCPtr moveGC;
    GCPtr pixSourceGC;
    GCPtr pixMaskGC;
    CloseScreenProcPtr CloseScreen;
    PixmapPtr save;
    PixmapPtr temp;
};

// A cursor image realized on one screen, in the image's word for the
// screen: source AND mask, and mask AND NOT source, both depth 1.
struct RealizedCursorBits {
    PixmapPtr source;
    PixmapPtr mask;
};

extern int miDCScreenIndex;

inline CursorDrawScreenPrivate* miDCGetScreenPrivate(ScreenPtr screen) {
    return static_cast<CursorDrawScreenPrivate*>(screen->privates[miDCScreenIndex].ptr);
}

// This layer's drawing procedures for the sprite layer.
extern const SpriteCursorFuncs miDCFuncs;

// Installs the software cursor on the screen: this layer, then the sprite
// layer, which installs the pointer layer with the device's procedures.
// false, leaving the screen as it was, when an index or memory is refused.
[[nodiscard]] Bool miDCInitialize(ScreenPtr screen, PointerScreenFuncs* screenFuncs);

Bool miDCCloseScreen(int index, ScreenPtr screen);

// The screen's RecolorCursor: realizes the cursor again and, when it is
// shown, displays it again.
void miRecolorCursor(ScreenPtr screen, CursorPtr cursor, Bool displayed);

#endif
