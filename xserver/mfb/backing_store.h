// The procedures through which the backing-store layer saves window areas
// of a depth-1 screen into a backing pixmap and puts them back.
#ifndef QZ_XSERVER_MFB_BACKING_STORE_H
#define QZ_XSERVER_MFB_BACKING_STORE_H

#include "mi/backing_store.h"
#include "basic_types.h"
#include "pixmap_records.h"
#include "region_records.h"

// Copies, for every box of the region (backing-pixmap coordinates), the
// screen pixels at the box moved by (xOrigin, yOrigin) into the pixmap.
void mfbSaveAreas(PixmapPtr pixmap, RegionPtr region, int xOrigin, int yOrigin, WindowPtr window);
// Copies, for every box of the region (screen coordinates), the pixmap
// pixels at the box moved by (-xOrigin, -yOrigin) onto the screen. Both
// ignore window clipping: the region says which pixels move.
void mfbRestoreAreas(PixmapPtr pixmap, RegionPtr region, int xOrigin, int yOrigin, WindowPtr window);

// The table a depth-1 screen gives the backing-store layer: saving and
// restoring only; the clip-mask and pixmap slots stay empty.
extern const BackingStoreFuncs mfbBSFuncRec;

#endif
