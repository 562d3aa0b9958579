// Colormaps of depth-1 screens: one fixed two-cell gray map per screen, of
// which exactly one is installed; installing another only renames it.
#ifndef QZ_XSERVER_MFB_COLORMAPS_H
#define QZ_XSERVER_MFB_COLORMAPS_H

#include "basic_types.h"
#include "screen_records.h"

// The colormap last installed on each screen, by screen number; none at
// start.
extern ColormapPtr mfbInstalledMaps[MAXSCREENS];

// Writes the identifier of the screen's installed map. 1.
int mfbListInstalledColormaps(ScreenPtr screen, Colormap* ids);
// Records the map as the installed one, telling the screen's windows that
// the old map was lost and the new one gained; nothing when it already is.
void mfbInstallColormap(ColormapPtr colormap);
// Puts the screen's default map back when this one is installed and is not
// the default.
void mfbUninstallColormap(ColormapPtr colormap);
// Allocates the two cells, the white one at the screen's white pixel, for
// the server's client; false when either cannot be allocated.
[[nodiscard]] Bool mfbCreateColormap(ColormapPtr colormap);
// Does nothing.
void mfbDestroyColormap(ColormapPtr colormap);
// Rounds a colour to white or black by its luminance.
void mfbResolveColor(unsigned short* red, unsigned short* green, unsigned short* blue, VisualPtr visual);

// The screen's visual whose identifier is its root visual, or none.
VisualPtr mfbRootVisual(ScreenPtr screen);

// Makes the default colormap of a depth-1 screen (AllocNone, for the
// server's client, under the screen's default colormap identifier) and
// installs it; false when it cannot be made.
[[nodiscard]] Bool mfbCreateDefColormap(ScreenPtr screen);

#endif
