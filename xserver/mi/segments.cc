#include "mi/segments.h"

#include "gcstruct.h"

void miPolySegment(DrawablePtr drawable, GCPtr gc, int nsegs, xSegment* segs) {
    for (int i = 0; i < nsegs; ++i) {
        // A copy: Polylines may rewrite its points.
        PointRecord ends[2] = {{segs[i].x1, segs[i].y1}, {segs[i].x2, segs[i].y2}};
        gc->ops->Polylines(drawable, gc, CoordModeOrigin, 2, ends);
    }
}
