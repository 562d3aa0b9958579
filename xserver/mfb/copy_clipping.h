// The clipping both framebuffers' area copies and window moves share: the
// region of source pixels a copy may read, the clamping of the source box
// and the source point of each destination box.
#ifndef QZ_XSERVER_MFB_COPY_CLIPPING_H
#define QZ_XSERVER_MFB_COPY_CLIPPING_H

#include <climits>
#include <cstddef>
#include <cstdint>

#include "dix/windows.h"
#include "graphics_context_records.h"
#include "basic_types.h"
#include "operating_system.h"
#include "pixmap_records.h"
#include "region/regions.h"
#include "region_records.h"
#include "window_records.h"

// The region of source pixels an area copy may read. fast: none, the
// source box is only cut to the source drawable's extent; otherwise
// region, made for this copy (and destroyed by the caller) when made.
struct MfbCopySourceClip {
    RegionPtr region = nullptr;
    bool made = false;
    bool fast = false;
};

// The source clip of a copy through gc, whose composite clip is
// compositeClip. false when the region of a window's inferiors could not
// be made.
inline bool mfbCopySourceClip(DrawablePtr source, DrawablePtr destination, GCPtr gc, RegionPtr compositeClip,
                              MfbCopySourceClip* clip) {
    if (source->kind == DRAWABLE_PIXMAP) {
        if (source == destination && gc->clientClipType == CT_NONE)
            clip->region = compositeClip;
        else
            clip->fast = true;
        return true;
    }
    WindowPtr window = reinterpret_cast<WindowPtr>(source);
    if (gc->subwindowMode != IncludeInferiors) {
        clip->region = &window->clipList;
    } else if (!window->parent) {
        clip->fast = true;
    } else if (source == destination && gc->clientClipType == CT_NONE) {
        clip->region = compositeClip;
    } else {
        clip->region = NotClippedByChildren(window);
        if (!clip->region) return false;
        clip->made = true;
    }
    return true;
}

// Cuts the box (x1, y1)-(x2, y2) to the drawable's extent; true when it
// lay wholly inside and nothing was cut.
inline bool mfbClampToDrawable(const DrawableHeader* drawable, long& x1, long& y1, long& x2, long& y2) {
    bool inside = true;
    const long left = drawable->x, top = drawable->y;
    const long right = left + drawable->width, bottom = top + drawable->height;
    if (x1 < left) {
        x1 = left;
        inside = false;
    }
    if (y1 < top) {
        y1 = top;
        inside = false;
    }
    if (x2 > right) {
        x2 = right;
        inside = false;
    }
    if (y2 > bottom) {
        y2 = bottom;
        inside = false;
    }
    return inside;
}

// Cuts the box (x1, y1)-(x2, y2) to clip.
inline void mfbClampToBox(const BoxRecord& clip, long& x1, long& y1, long& x2, long& y2) {
    if (x1 < clip.x1) x1 = clip.x1;
    if (y1 < clip.y1) y1 = clip.y1;
    if (x2 > clip.x2) x2 = clip.x2;
    if (y2 > clip.y2) y2 = clip.y2;
}

// The source point of each of count destination boxes, all moved by
// (dx, dy).
inline void mfbSourcePoints(const BoxRecord* boxes, long count, long dx, long dy, PointRecord* points) {
    for (long i = 0; i < count; ++i)
        points[i] = PointRecord{static_cast<short>(boxes[i].x1 + dx), static_cast<short>(boxes[i].y1 + dy)};
}

// The part of a window move both framebuffers share: translates
// oldRegion (the window's area at its old place, absolute; in place) by
// the move, cuts it to the window's border clip and hands what is left,
// with the source point of each of its boxes, to copy(region, points).
// Nothing is copied when nothing is left or memory is short.
template <class Copy>
void mfbCopyWindowBoxes(WindowPtr window, PointRecord oldOrigin, RegionPtr oldRegion, Copy&& copy) {
    const int dx = oldOrigin.x - window->header.x;
    const int dy = oldOrigin.y - window->header.y;
    miTranslateRegion(oldRegion, -dx, -dy);
    RegionPtr region = miRegionCreate(nullptr, 1);
    if (!region) return;
    if (miIntersect(region, &window->borderClip, oldRegion)) {
        const long count = RegionNumRects(region);
        if (count > 0 && static_cast<unsigned long>(count) <= SIZE_MAX / sizeof(PointRecord)) {
            auto* points = static_cast<PointRecord*>(Xalloc(static_cast<std::size_t>(count) * sizeof(PointRecord)));
            if (points) {
                mfbSourcePoints(RegionRects(region), count, dx, dy, points);
                copy(region, points);
                Xfree(points);
            }
        }
    }
    miRegionDestroy(region);
}

#endif
