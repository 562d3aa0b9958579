#include "mi/segments.h"

#include "graphics_context_records.h"
#include "mi/clip_cover.h"

void miPolySegment(DrawablePtr drawable, GCPtr gc, int nsegs, xSegment* segs) {
    // The segments are one request: once a piece of a wide one covers the
    // clip, the segments after it draw nothing.
    MiCoverScope cover(drawable, gc, gc->lineWidth != 0 && miCoverEligible(gc));
    for (int i = 0; i < nsegs && !miCovered(drawable, gc); ++i) {
        // A copy: Polylines may rewrite its points.
        PointRecord ends[2] = {{segs[i].x1, segs[i].y1}, {segs[i].x2, segs[i].y2}};
        gc->ops->Polylines(drawable, gc, CoordModeOrigin, 2, ends);
    }
}
