// How both framebuffers' copies order their work when source and
// destination may share pixel memory: the direction of the copy, the
// order of the boxes and the order of the rows of one box.
#ifndef QZ_XSERVER_MFB_COPY_ORDER_H
#define QZ_XSERVER_MFB_COPY_ORDER_H

#include <cstddef>

#include "basic_types.h"
#include "pixmap_records.h"
#include "region_records.h"

// Whether a copy between the two drawables must order its work (they may
// share pixel memory).
inline bool mfbCarefulCopy(DrawablePtr source, DrawablePtr destination) {
    return source == destination || (source->kind == DRAWABLE_WINDOW && destination->kind == DRAWABLE_WINDOW);
}

// The direction of a copy: rows bottom-up when the source lies above its
// destination, right to left when it lies to the left; neither for a copy
// that need not be careful. Every box moves by the same offset, so the
// first box and its point tell.
struct MfbCopyDirection {
    bool upward;
    bool backward;
};
inline MfbCopyDirection mfbCopyDirection(bool careful, const BoxRecord* boxes, const PointRecord* points) {
    if (!careful) return MfbCopyDirection{false, false};
    return MfbCopyDirection{points[0].y < boxes[0].y1, points[0].x < boxes[0].x1};
}

// Calls visit(box, point) for the n boxes in an order safe for a copy
// whose rows go upward (bottom band first) and whose rows run backward
// (right box first within a band), without reordering any array.
template <class Visit>
void mfbVisitBoxes(const BoxRecord* boxes, const PointRecord* points, long n, bool upward, bool backward,
                   Visit&& visit) {
    if (!upward && !backward) {
        for (long i = 0; i < n; ++i) visit(boxes[i], points[i]);
        return;
    }
    long bandStart = upward ? n - 1 : 0;
    while (upward ? bandStart >= 0 : bandStart < n) {
        long first = bandStart, last = bandStart;
        const short y1 = boxes[bandStart].y1;
        while (first > 0 && boxes[first - 1].y1 == y1) --first;
        while (last + 1 < n && boxes[last + 1].y1 == y1) ++last;
        if (backward) {
            for (long i = last; i >= first; --i) visit(boxes[i], points[i]);
        } else {
            for (long i = first; i <= last; ++i) visit(boxes[i], points[i]);
        }
        bandStart = upward ? first - 1 : last + 1;
    }
}

// The rows of one box copy of h rows from point from: the first
// destination and source rows and the step between rows (in the strides'
// unit), bottom row first when the copy goes upward.
struct MfbRowWalk {
    long dstRow, srcRow;
    std::ptrdiff_t dstStep, srcStep;
};
inline MfbRowWalk mfbRowWalk(const BoxRecord& box, PointRecord from, long h, bool upward, std::ptrdiff_t dstStride,
                             std::ptrdiff_t srcStride) {
    if (upward) return MfbRowWalk{box.y2 - 1, from.y + h - 1, -dstStride, -srcStride};
    return MfbRowWalk{box.y1, from.y, dstStride, srcStride};
}

#endif
