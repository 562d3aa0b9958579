// The span tables of whole wide ellipses (the runs of each row of the
// upper half of the ring a pen traces), their per-generation cache, kept
// as a resource of the server's own client so it is emptied at reset, and
// the drawing of a whole wide ellipse straight from its table.
#ifndef QZ_XSERVER_MI_WIDE_ELLIPSE_SPANS_H
#define QZ_XSERVER_MI_WIDE_ELLIPSE_SPANS_H

#include <cstdint>

#include "basic_types.h"
#include "pixmap_records.h"
#include "resource_records.h"

struct _xArc;
using ProtocolArc = _xArc;

// ---- Wide-ellipse span tables and their cache --------------------------------
// One row of a wide ellipse's upper half: the left run [lx, lx + lw) and
// the right run [rx, rx + rw), columns relative to the centre column.
// Held in 32 bits so wide rings of large ellipses cannot overflow.
struct WideEllipseRow {
    int32_t lx, lw, rx, rw;
};

struct WideEllipseSpans {
    WideEllipseRow* rows;
    int32_t count1;  // solid rows (one run)
    int32_t count2;  // split rows (two runs)
    int32_t k;       // rows from the first solid row to the upper centre row
    uint8_t top;     // a lone pixel above the first row (first entry skipped)
    uint8_t bottom;  // an even height: a centre row drawn once follows
    uint8_t hole;    // a one-pixel gap at the centre column of the first split row
};

// The span table of (max(lw, 1), width, height): from the cache for
// heights up to 1500. Taller ellipses bypass the cache; the last bypassed
// table is kept for the next call of the same size (the pieces of one
// dashed arc), so *mustFree is always cleared and no caller frees a table.
// A table stays valid until the next call or miFreeArcCache. None when
// memory runs out.
WideEllipseSpans* miComputeWideEllipse(int lw, const ProtocolArc& arc, bool* mustFree);
// Draws the whole ellipse of the arc with the GC's line width (at least 1)
// in one unsorted FillSpans call.
void miFillWideEllipse(DrawablePtr drawable, GCPtr gc, const ProtocolArc& arc);

// Delete procedure of the arc-cache resource type: releases every cached
// table and resets the use stamp; with an id (the reset of the server's own
// client) the type is also forgotten, so the next generation registers it
// again.
int miFreeArcCache(pointer value, XID id);

// The cache's registered type (0 until the first miss of a generation) and
// entry count in use, for tests.
RESTYPE miArcCacheType();
int miArcCacheEntries();
bool miArcCacheHolds(int lw, int width, int height);

#endif
