// Reading spans out of depth-1 drawables: the GetSpans procedure of
// one-bit drawables.
#ifndef QZ_XSERVER_MFB_GET_SPANS_H
#define QZ_XSERVER_MFB_GET_SPANS_H

#include "basic_types.h"
#include "pixmap_records.h"

// Copies each span's pixels (absolute points: screen coordinates for a
// window) into destination, the span's first pixel at bit 0 of a fresh
// 32-bit word; each span takes (width + 31) >> 5 words. Pixels outside the
// drawable's pixel data (left of 0, right of the padded row, rows above or
// below) read as 0. maxWidth is not used.
void mfbGetSpans(DrawablePtr drawable, int maxWidth, DDXPointPtr points, int* widths, int count, char* destination);

#endif
