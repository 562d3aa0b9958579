// Bitmaps as regions: the BitmapToRegion procedure of both framebuffers'
// screens, used for pixmap clip masks and window shapes.
#ifndef QZ_XSERVER_MFB_BITMAP_REGIONS_H
#define QZ_XSERVER_MFB_BITMAP_REGIONS_H

#include "misc.h"
#include "pixmapstr.h"
#include "regionstr.h"

// A new region, in canonical form, of the set pixels of a depth-1 pixmap;
// none when memory is short.
[[nodiscard]] RegionPtr mfbPixmapToRegion(PixmapPtr pixmap);

#endif
