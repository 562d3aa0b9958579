// The copies through which backing store saves and restores window areas
// of the eight-bit screen.
#ifndef QZ_XSERVER_CFB_BACKING_STORE_H
#define QZ_XSERVER_CFB_BACKING_STORE_H

#include "mi/backing_store.h"
#include "basic_types.h"

// Copies every box of region (pixmap coordinates) from the screen at the
// box moved by (x, y) into the pixmap.
void cfbSaveAreas(PixmapPtr pixmap, RegionPtr region, int x, int y, WindowPtr window);
// Copies every box of region (screen coordinates) from the pixmap at the
// box moved by (-x, -y) onto the screen.
void cfbRestoreAreas(PixmapPtr pixmap, RegionPtr region, int x, int y, WindowPtr window);

// The screen's BackingStoreFuncs: the two copies and three empty slots.
extern const BackingStoreFuncs cfbBSFuncRec;

#endif
