// The process-wide store that merges the spans of overlapping wide-arc
// pieces so each pixel is drawn once, and the area a drawing can change,
// outside which no span is stored.
#ifndef QZ_XSERVER_MI_ARC_SPAN_STORE_H
#define QZ_XSERVER_MI_ARC_SPAN_STORE_H

#include <cstdint>

#include "basic_types.h"
#include "pixmap_records.h"

// ---- The area a drawing can change ----------------------------------------------
// The rows and columns (span coordinates: screen coordinates when the GC
// translates to the drawable) that drawing through the GC on the drawable
// can change: the drawable's own rectangle, cut to the extents of the GC's
// composite clip when the GC has one. x2 and y2 are exclusive. Arc work
// outside it is neither computed nor stored.
struct ArcClipBox {
    int32_t x1, y1, x2, y2;
};
ArcClipBox miArcClipBox(DrawablePtr drawable, GCPtr gc);

// ---- Span store ---------------------------------------------------------------
// Adds columns [xmin, xmax) of row y, merged with every span of the row it
// overlaps or touches. A span that cannot be stored is dropped, and so is
// the part of a span outside the area of the segment being drawn (see
// miArcSegment; other callers store everything).
void newFinalSpan(int y, int xmin, int xmax);
// The area of the segment being drawn, for as long as the object lives:
// newFinalSpan drops what lies outside it. The area open before is put
// back when the object goes. Outside any segment the area is everywhere.
class SegmentArea {
public:
    explicit SegmentArea(const ArcClipBox& box);
    SegmentArea(const SegmentArea&) = delete;
    SegmentArea& operator=(const SegmentArea&) = delete;
    ~SegmentArea();

private:
    ArcClipBox saved_;
};
const ArcClipBox& currentSegmentArea();
// Sends every stored span through the GC's FillSpans in one sorted call and
// empties the store; an empty store calls nothing.
void fillSpans(DrawablePtr drawable, GCPtr gc);
// What the store holds, for tests: span count and row range.
struct ArcSpanStoreState {
    int spans;
    int minY, maxY;
};
ArcSpanStoreState miArcSpanStoreState();

#endif
