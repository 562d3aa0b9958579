// Colormaps of depth-1 screens.
#ifndef QZ_XSERVER_MFB_MFBCMAP_H
#define QZ_XSERVER_MFB_MFBCMAP_H

#include "misc.h"
#include "scrnintstr.h"

// Makes the default colormap of a depth-1 screen (AllocNone, for the
// server's client, under the screen's default colormap identifier) and
// installs it; false when it cannot be made.
[[nodiscard]] Bool mfbCreateDefColormap(ScreenPtr screen);

#endif
