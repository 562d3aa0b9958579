// Backing-store copies of the eight-bit screen.
#include "cfb/backing_store.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "cfb/box_blitters.h"
#include "cfb/get_spans.h"
#include "region/regions.h"
#include "operating_system.h"

namespace {

// Copies the region's boxes from source to destination, each box from its
// own top-left corner moved by (dx, dy) in the source. Only the part that
// lies inside both pixmaps is copied: a region reaching past either (a
// window whose coordinates wrapped its saved area past the backing pixmap)
// must never read or write outside their memory. The source points live
// only for the call; nothing is copied when they cannot be had.
void CopyBoxes(DrawablePtr source, DrawablePtr destination, RegionPtr region, int dx, int dy) {
    const long x1 = std::max<long>(0, -long{dx}), y1 = std::max<long>(0, -long{dy});
    const long x2 = std::min<long>(destination->width, long{source->width} - dx);
    const long y2 = std::min<long>(destination->height, long{source->height} - dy);
    if (x2 <= x1 || y2 <= y1) return;
    BoxRecord inside{static_cast<short>(x1), static_cast<short>(y1), static_cast<short>(x2), static_cast<short>(y2)};
    RegionRecord clipped;
    miRegionInit(&clipped, &inside, 1);
    if (miIntersect(&clipped, &clipped, region)) {
        const long count = RegionNumRects(&clipped);
        auto* points = count > 0 && static_cast<unsigned long>(count) <= SIZE_MAX / sizeof(PointRecord)
                           ? static_cast<PointRecord*>(Xalloc(static_cast<std::size_t>(count) * sizeof(PointRecord)))
                           : nullptr;
        if (points) {
            const BoxRecord* boxes = RegionRects(&clipped);
            for (long i = 0; i < count; ++i)
                points[i] = PointRecord{static_cast<short>(boxes[i].x1 + dx), static_cast<short>(boxes[i].y1 + dy)};
            cfbDoBitbltCopy(source, destination, GXcopy, &clipped, points, ~0ul);
            Xfree(points);
        }
    }
    miRegionUninit(&clipped);
}

}  // namespace

void cfbSaveAreas(PixmapPtr pixmap, RegionPtr region, int x, int y, WindowPtr window) {
    CopyBoxes(&cfbDrawablePixmap(&window->header)->header, &pixmap->header, region, x, y);
}

void cfbRestoreAreas(PixmapPtr pixmap, RegionPtr region, int x, int y, WindowPtr window) {
    CopyBoxes(&pixmap->header, &cfbDrawablePixmap(&window->header)->header, region, -x, -y);
}

const BackingStoreFuncs cfbBSFuncRec = {
    .SaveAreas = cfbSaveAreas,
    .RestoreAreas = cfbRestoreAreas,
    .SetClipmaskRgn = nullptr,
    .GetImagePixmap = nullptr,
    .GetSpansPixmap = nullptr,
};
