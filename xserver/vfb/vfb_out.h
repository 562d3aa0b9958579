// The virtual framebuffer device: screen descriptions, pixmap formats and
// the screen initialisation. The entry points the rest of the server calls
// (vfbInitialize, InitOutput, AbortDDX, ddxGiveUp, OsVendorInit) are
// declared in dix.h.
#ifndef QZ_XSERVER_VFB_VFB_OUT_H
#define QZ_XSERVER_VFB_VFB_OUT_H

#include "dix.h"
#include "scrnintstr.h"

// One configured screen.
struct vfbScreenInfo {
    int width;
    int height;
    int depth;
    CARD32 whitePixel;
    CARD32 blackPixel;
    unsigned lineBias;
};

extern vfbScreenInfo vfbScreens[MAXSCREENS];
extern int vfbNumScreens;
// Depths 1 to 32 offered as pixmap formats besides the screens' own.
extern bool vfbPixmapDepths[MAXDEPTH + 1];

// The screen initialisation InitOutput hands to AddScreen.
Bool vfbScreenInit(int index, ScreenPtr screen, int argc, char** argv);

#endif
