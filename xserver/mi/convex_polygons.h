// The convex polygon scan converter.
#ifndef QZ_MI_MIPOLYCON_H
#define QZ_MI_MIPOLYCON_H

#include <cstdint>

#include "basic_types.h"
#include "mi/polygon_edges.h"
#include "pixmap_records.h"

// The smallest and largest y of the points; returns the index of the first
// point of smallest y.
int getPolyYBounds(const MiPolyPoint* points, int count, int64_t* ymin, int64_t* ymax);

// Fills a convex polygon given in absolute coordinates with one FillSpans
// call, by the pixel rule of mi/polygon_edges.h. Fewer than 3 points draw
// nothing; so does an outline that turns out not to be convex (a walker
// meets a vertex above the current row). Only the rows of the clip's
// extents (miSpanBounds) are walked, the walkers placed on the first of
// them directly, and spans are cut to its columns; the vertices are still
// all visited, so an outline that is not convex draws nothing wherever it
// turns. false only when the span arrays cannot be had.
[[nodiscard]] bool miFillConvexPoly(DrawablePtr drawable, GCPtr gc, int count, const MiPolyPoint* points);

#endif
