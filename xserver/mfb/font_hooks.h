// Font hooks of the framebuffer screens: fonts need no per-screen form.
#ifndef QZ_XSERVER_MFB_FONT_HOOKS_H
#define QZ_XSERVER_MFB_FONT_HOOKS_H

#include "basic_types.h"
#include "screen_records.h"

// Both do nothing and answer TRUE.
Bool mfbRealizeFont(ScreenPtr screen, FontPtr font);
Bool mfbUnrealizeFont(ScreenPtr screen, FontPtr font);

#endif
