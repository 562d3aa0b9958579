// Colormaps and the allocation of read-only colours: the colormap record's
// creation and release, AllocColor with its search for an equal or
// nearest colour, reading colours back, and the ColormapNotify walkers the
// screens' installation procedures use.
#ifndef QZ_XSERVER_DIX_DX_CMAP_H
#define QZ_XSERVER_DIX_DX_CMAP_H

#include "colormapst.h"
#include "dixstruct.h"
#include "misc.h"
#include "scrnintstr.h"

// The class the default visual must have, or -1 for any; never changed.
extern int defaultColorVisualClass;

// Builds a colormap for the visual under id, registers it as a colormap
// resource and lets the screen's CreateColormap fill it. alloc is AllocNone
// or AllocAll (AllocAll on a static class only for the server's client,
// index 0). Success, BadMatch or BadAlloc; on failure nothing is kept.
[[nodiscard]] int CreateColormap(Colormap id, ScreenPtr screen, VisualPtr visual, ColormapPtr* out, int alloc,
                                 int client);

// The delete procedure of colormap resources: a client's map is uninstalled
// first, the server's own default maps are not. Success.
int FreeColormap(pointer value, XID id);

// Allocates a read-only cell holding the colour (first rounded by the
// screen's ResolveColor, and answered as stored) for the client;
// dynamic classes search from *pixel on. Success or BadAlloc.
[[nodiscard]] int AllocColor(ColormapPtr colormap, unsigned short* red, unsigned short* green, unsigned short* blue,
                             CARD32* pixel, int client);

// The colours of count pixels; BadValue (and nothing reliable in out) when
// a pixel lies outside the map.
[[nodiscard]] int QueryColors(ColormapPtr colormap, int count, const CARD32* pixels, xrgb* out);

// Window-tree walkers (value: a pointer to a colormap id): send a
// ColormapNotify, Uninstalled or Installed, to a window whose colormap is
// that id. Both answer TreeWalkChildren.
int TellLostMap(WindowPtr window, pointer value);
int TellGainedMap(WindowPtr window, pointer value);

// The delete procedure of the records that note a client's cells in
// another client's map: releases those cells. Success.
int FreeClientPixels(pointer value, XID id);

#endif
