// Bitmaps as regions: the BitmapToRegion procedure of both framebuffers'
// screens, used for pixmap clip masks and window shapes.
#ifndef QZ_XSERVER_MFB_BITMAP_REGIONS_H
#define QZ_XSERVER_MFB_BITMAP_REGIONS_H

#include "basic_types.h"
#include "pixmap_records.h"
#include "region_records.h"

// A new region, in canonical form, of the set pixels of a depth-1 pixmap;
// none when memory is short.
[[nodiscard]] RegionPtr mfbPixmapToRegion(PixmapPtr pixmap);

#endif
