// The procedures through which the backing-store layer saves window areas
// of a depth-1 screen into a backing pixmap and puts them back.
#ifndef QZ_XSERVER_MFB_MFBBSTORE_H
#define QZ_XSERVER_MFB_MFBBSTORE_H

#include "misc.h"
#include "pixmapstr.h"
#include "regionstr.h"

// Copies, for every box of the region (backing-pixmap coordinates), the
// screen pixels at the box moved by (xOrigin, yOrigin) into the pixmap.
void mfbSaveAreas(PixmapPtr pixmap, RegionPtr region, int xOrigin, int yOrigin, WindowPtr window);
// Copies, for every box of the region (screen coordinates), the pixmap
// pixels at the box moved by (-xOrigin, -yOrigin) onto the screen. Both
// ignore window clipping: the region says which pixels move.
void mfbRestoreAreas(PixmapPtr pixmap, RegionPtr region, int xOrigin, int yOrigin, WindowPtr window);

// FIXME: mfbBSFuncRec, the BackingStoreFuncs table {mfbSaveAreas,
// mfbRestoreAreas, none, none, none}, belongs here once the backing-store
// layer declares its table type.

#endif
