// Writing spans of source bits into depth-1 drawables under the GC's
// raster function: the SetSpans operation of depth-1 GCs.
#ifndef QZ_XSERVER_MFB_SET_SPANS_H
#define QZ_XSERVER_MFB_SET_SPANS_H

#include "graphics_context_records.h"
#include "mfb/bit_masks.h"
#include "basic_types.h"
#include "pixmap_records.h"

// Writes pixels [firstX, endX) of row y from the span whose first pixel is
// at spanX (source: the span's words, pixel spanX at bit 0 of the first),
// combining each with the destination by alu. base is the word of pixel
// (0, 0) and stride the words per row. firstX >= spanX.
void mfbSetScanline(int y, int spanX, int firstX, int endX, const MfbBits* source, int alu, MfbBits* base, long stride);

// Writes count spans (absolute points) from source, each span taking
// (width + 31) >> 5 words, through the composite clip under the GC's alu.
// The plane mask is not consulted. sorted: the points ascend in y.
void mfbSetSpans(DrawablePtr drawable, GCPtr gc, char* source, DDXPointPtr points, int* widths, int count, int sorted);

#endif
