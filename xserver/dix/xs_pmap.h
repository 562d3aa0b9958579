// Drawables and pixmaps: the per-screen scratch pixmap header cache.
#ifndef QZ_XSERVER_DIX_XS_PMAP_H
#define QZ_XSERVER_DIX_XS_PMAP_H

#include "pixmapstr.h"

// Empties the screen's scratch pixmap cache (the first header is made on
// first use).
[[nodiscard]] Bool CreateScratchPixmapsForScreen(int screenIndex);
// Frees the screen's cached scratch pixmap header.
void FreeScratchPixmapsForScreen(int screenIndex);

#endif
