#include "cfb/cfbbstore.h"

// FIXME: the box copies through the blit engine. Until backing store keeps
// pixmaps nothing asks for them.
void cfbSaveAreas(PixmapPtr, RegionPtr, int, int, WindowPtr) {}

void cfbRestoreAreas(PixmapPtr, RegionPtr, int, int, WindowPtr) {}

const BackingStoreFuncs cfbBSFuncRec = {
    .SaveAreas = cfbSaveAreas,
    .RestoreAreas = cfbRestoreAreas,
    .SetClipmaskRgn = nullptr,
    .GetImagePixmap = nullptr,
    .GetSpansPixmap = nullptr,
};
