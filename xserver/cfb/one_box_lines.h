// Zero-width solid lines and segments of eight-bit GCs whose composite
// clip is a single box: segments inside the box are walked without
// clipping, the others are clipped to the box alone. The pixels are those
// of cfbLineSS and cfbSegmentSS with the same GC and box, to which a
// request goes when the clip is not a single box.
#ifndef QZ_XSERVER_CFB_ONE_BOX_LINES_H
#define QZ_XSERVER_CFB_ONE_BOX_LINES_H

#include "graphics_context_records.h"
#include "basic_types.h"

void cfb8LineSS1Rect(DrawablePtr drawable, GCPtr gc, int mode, int count, DDXPointPtr points);
void cfb8SegmentSS1Rect(DrawablePtr drawable, GCPtr gc, int count, xSegment* segments);

// One segment in drawable coordinates clipped to box (pixmap
// coordinates); endExcluded leaves its second end point out. One member
// per reduced rop class.
void cfb8ClippedLineCopy(DrawablePtr drawable, GCPtr gc, int x1, int y1, int x2, int y2, const BoxRecord& box,
                         bool endExcluded);
void cfb8ClippedLineXor(DrawablePtr drawable, GCPtr gc, int x1, int y1, int x2, int y2, const BoxRecord& box,
                        bool endExcluded);
void cfb8ClippedLineGeneral(DrawablePtr drawable, GCPtr gc, int x1, int y1, int x2, int y2, const BoxRecord& box,
                            bool endExcluded);

#endif
