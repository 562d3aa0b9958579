// MIT-SHM: images and pixmaps in client shared-memory segments.
#ifndef QZ_XSERVER_EXT_EXTSHM_H
#define QZ_XSERVER_EXT_EXTSHM_H

#include "misc.h"
#include "scrnintstr.h"

// Registers the extension MIT-SHM, once per server generation.
void ShmExtensionInit();

// Lets MIT-SHM use the framebuffer procedures (shared-memory pixmaps and
// direct image puts) on the screen; called by the generic screen set-up
// for every screen with framebuffer memory.
void ShmRegisterFbFuncs(ScreenPtr screen);

#endif
