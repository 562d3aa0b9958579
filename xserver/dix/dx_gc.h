// Graphics contexts: the per-screen scratch GCs and the default stipple.
#ifndef QZ_XSERVER_DIX_DX_GC_H
#define QZ_XSERVER_DIX_DX_GC_H

#include "misc.h"

// Make and free one scratch GC per depth of the screen.
[[nodiscard]] Bool CreateGCperDepth(int screenIndex);
void FreeGCperDepth(int screenIndex);
// Make and free the screen's default 16 x 16 stipple.
[[nodiscard]] Bool CreateDefaultStipple(int screenIndex);
void FreeDefaultStipple(int screenIndex);

#endif
