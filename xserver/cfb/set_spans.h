// Writing spans into eight-bit drawables: the SetSpans of eight-bit GCs.
#ifndef QZ_XSERVER_CFB_SET_SPANS_H
#define QZ_XSERVER_CFB_SET_SPANS_H

#include "graphics_context_records.h"
#include "basic_types.h"
#include "pixmap_records.h"

// Writes the spans of the source buffer (the layout cfbGetSpans reads:
// each span on a fresh 32-bit word, (width + 3) / 4 words) at their points
// (pixel-memory coordinates) under the GC's raster function and plane
// mask, cut by the composite clip. Sorted spans (by row) stop at the first
// span at or below the drawable's bottom; unsorted spans outside the rows
// 0 .. bottom - 1 are skipped.
void cfbSetSpans(DrawablePtr drawable, GCPtr gc, char* source, DDXPointPtr points, int* widths, int count, int sorted);

// Writes pixels xStart .. xEnd - 1 of row y of a span that starts at
// xOrigin (source points at the span's first pixel) into the pixel memory
// at base (rows of rowWords words) under alu (0 to 15, not reduced) and
// the low eight bits of planeMask. Nothing for xEnd <= xStart.
void cfbSetScanline(int y, int xOrigin, int xStart, int xEnd, const unsigned char* source, int alu, unsigned char* base,
                    int rowWords, unsigned long planeMask);

#endif
