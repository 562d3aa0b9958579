/*
 * Accepts fonts without any work, so realizing and unrealizing always succeed.
 */
#include "mfb/font_hooks.h"

Bool mfbRealizeFont(ScreenPtr, FontPtr) {
    return TRUE;
}

Bool mfbUnrealizeFont(ScreenPtr, FontPtr) {
    return TRUE;
}
