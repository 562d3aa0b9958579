/*
 * Empties and frees a screen's single scratch pixmap slot, clearing the pointer after the free so
 * no stale header remains.
 */
#include "dix/xs_pmap.h"

#include "os.h"
#include "scrnintstr.h"

CARD32 globalSerialNumber = 0;

Bool CreateScratchPixmapsForScreen(int screenIndex) {
    screenInfo.screens[screenIndex]->scratchPixmap = nullptr;
    return TRUE;
}

void FreeScratchPixmapsForScreen(int screenIndex) {
    ScreenPtr screen = screenInfo.screens[screenIndex];
    Xfree(screen->scratchPixmap);
    screen->scratchPixmap = nullptr;
}
