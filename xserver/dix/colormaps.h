// Colormaps: the colormap record's creation, copying and release, the
// allocation of read-only colours (an equal colour shared, the nearest one
// in static maps), writable cells and planes with their shared colour
// components, the release of cells by request and by client shut-down,
// storing and reading colours, the ColormapNotify walkers the screens'
// installation procedures use, and the fifteen colormap requests.
#ifndef QZ_XSERVER_DIX_COLORMAPS_H
#define QZ_XSERVER_DIX_COLORMAPS_H

#include "colormap_records.h"
#include "client_records.h"
#include "basic_types.h"
#include "screen_records.h"

// The class the default visual must have, or -1 for any; never changed.
extern int defaultColorVisualClass;

// ---- Maps ---------------------------------------------------------------------

// The screen's visual under id, or null when it announces none.
[[nodiscard]] VisualPtr FindVisual(const ScreenRecord& screen, VisualID id);

// Builds a colormap for the visual under id, registers it as a colormap
// resource and lets the screen's CreateColormap fill it. alloc is AllocNone
// or AllocAll (AllocAll on a static class only for the server's client,
// index 0). Success, BadMatch or BadAlloc; on failure nothing is kept.
[[nodiscard]] int CreateColormap(Colormap id, ScreenPtr screen, VisualPtr visual, ColormapPtr* out, int alloc,
                                 int client);

// The delete procedure of colormap resources: a client's map is uninstalled
// and the windows using it are told they now have none; the server's own
// maps are released quietly. Success.
int FreeColormap(pointer value, XID id);

// Makes a new map of the source's visual under newId and moves the client's
// cells of the source into it (every cell when the client made the source
// with AllocAll). Success or the error of CreateColormap.
[[nodiscard]] int CopyColormapAndFree(Colormap newId, ColormapPtr source, int client);

// ---- Read-only colours ----------------------------------------------------------

// Allocates a read-only cell holding the colour (first rounded by the
// screen's ResolveColor, and answered as stored) for the client;
// dynamic classes search from *pixel on. Success or BadAlloc.
[[nodiscard]] int AllocColor(ColormapPtr colormap, unsigned short* red, unsigned short* green, unsigned short* blue,
                             CARD32* pixel, int client);

// The software cursor's colours: item's red, green and blue (and, for
// DirectColor, its pixel as the place to start) give item->pixel, an equal
// cell or a temporary one, else the nearest colour. Never fails and records
// nothing for a client; FakeFreeColor returns a temporary cell.
void FakeAllocColor(ColormapPtr colormap, xColorItem* item);
void FakeFreeColor(ColormapPtr colormap, CARD32 pixel);

// True when id is one of the installed colormaps of the window's screen.
[[nodiscard]] Bool IsMapInstalled(Colormap id, WindowPtr window);

// ---- Writable cells, freeing, storing and reading ------------------------------

// colors writable cells, each with planes plane masks (the pixels and
// masks go to pixels[colors] and masks[planes]). Success or BadAlloc.
[[nodiscard]] int AllocColorCells(int client, ColormapPtr colormap, int colors, int planes, Bool contiguous,
                                  CARD32* pixels, CARD32* masks);

// colors writable cells with reds, greens and blues planes; the masks of
// the three channels go to *redMask, *greenMask, *blueMask. In a one-array
// map the cells share their components across the planes of the other
// channels. Success or BadAlloc.
[[nodiscard]] int AllocColorPlanes(int client, ColormapPtr colormap, int colors, int reds, int greens, int blues,
                                   Bool contiguous, CARD32* pixels, CARD32* redMask, CARD32* greenMask,
                                   CARD32* blueMask);

// Releases the client's cells pixels[i] | v for every combination v of the
// mask's bits. Goes on after a bad pixel: BadValue (clientErrorValue set),
// BadAccess for a cell the client does not hold, else Success. BadAccess
// at once on a map made with AllocAll.
[[nodiscard]] int FreeColors(ColormapPtr colormap, int client, int count, const CARD32* pixels, CARD32 mask);

// Stores the items into writable cells (items are resolved and completed
// in place) and hands the good ones to the screen. Goes on after a bad
// item: the last error (BadValue with clientErrorValue, BadAccess), else
// Success.
[[nodiscard]] int StoreColors(ColormapPtr colormap, int count, xColorItem* items);

// The colours of count pixels; BadValue (clientErrorValue the last bad
// pixel, its entry not reliable) when a pixel lies outside the map.
[[nodiscard]] int QueryColors(ColormapPtr colormap, int count, const CARD32* pixels, xrgb* out);

// ---- Notices and client shut-down -------------------------------------------------

// Window-tree walkers (value: a pointer to a colormap id): send a
// ColormapNotify, Uninstalled or Installed, to a window whose colormap is
// that id. Both answer TreeWalkChildren.
int TellLostMap(WindowPtr window, pointer value);
int TellGainedMap(WindowPtr window, pointer value);

// The delete procedure of the records that note a client's cells in
// another client's map: releases those cells. Success.
int FreeClientPixels(pointer value, XID id);

// ---- Requests 78-92 -----------------------------------------------------------------
int ProcCreateColormap(ClientPtr client);
int ProcFreeColormap(ClientPtr client);
int ProcCopyColormapAndFree(ClientPtr client);
int ProcInstallColormap(ClientPtr client);
int ProcUninstallColormap(ClientPtr client);
int ProcListInstalledColormaps(ClientPtr client);
int ProcAllocColor(ClientPtr client);
int ProcAllocNamedColor(ClientPtr client);
int ProcAllocColorCells(ClientPtr client);
int ProcAllocColorPlanes(ClientPtr client);
int ProcFreeColors(ClientPtr client);
int ProcStoreColors(ClientPtr client);
int ProcStoreNamedColor(ClientPtr client);
int ProcQueryColors(ClientPtr client);
int ProcLookupColor(ClientPtr client);

#endif
