// The best-size query of the framebuffer screens.
#ifndef QZ_XSERVER_MFB_BEST_SIZE_H
#define QZ_XSERVER_MFB_BEST_SIZE_H

#include "basic_types.h"
#include "screen_records.h"

// The screen's QueryBestSize: a cursor (class 0) is limited to the screen's
// size; a tile or stipple (classes 1 and 2) gets the smallest power of two
// not below its width (0 stays 0; a width above 32768, which has no such
// power in 16 bits, is answered as asked); other classes change nothing.
void mfbQueryBestSize(int cls, unsigned short* width, unsigned short* height, ScreenPtr screen);

#endif
