// The general polygon scan converter: any outline, by the GC's fill rule.
#ifndef QZ_MI_MIPOLYGEN_H
#define QZ_MI_MIPOLYGEN_H

#include "basic_types.h"
#include "mi/polygon_edges.h"
#include "pixmap_records.h"

// Fills a polygon given in absolute coordinates by the GC's fill rule
// (EvenOddRule by crossing parity, WindingRule by signed crossings) and the
// pixel rule of mi/polygon_edges.h, sending spans to FillSpans in batches of 200
// and then the rest. Fewer than 3 points draw nothing. Only the rows of the
// clip's extents (miSpanBounds) are scanned, and spans are cut to its
// columns before they go out, so the work follows the sides' crossings of
// the rows that can be seen. false, with nothing drawn, when the edges or a
// bucket block cannot be allocated.
[[nodiscard]] bool miFillGeneralPoly(DrawablePtr drawable, GCPtr gc, int count, const MiPolyPoint* points);

#endif
