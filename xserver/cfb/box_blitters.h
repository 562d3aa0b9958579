// The box blitters of the colour framebuffer: one algorithm in four
// members, one per raster-operation class, that copy the boxes of a
// destination region from their source points. They are safe when source
// and destination overlap in the same pixel memory.
#ifndef QZ_XSERVER_CFB_BOX_BLITTERS_H
#define QZ_XSERVER_CFB_BOX_BLITTERS_H

#include "basic_types.h"
#include "pixmap_records.h"
#include "region_records.h"

// A box blitter: copies each box of region (destination pixel-memory
// coordinates, y-x banded, inside the destination's pixel memory) from
// its source point (the source pixel that lands on the box's top-left
// pixel; one per box, in region order, every box at the same offset) under
// raster function alu and the low eight bits of planeMask. The copy is
// careful (rows bottom-up when the source lies above, right to left when
// it lies left) when source and destination are the same drawable or both
// are windows. Only the destination boxes are written and only source
// pixels of the boxes are read.
using CfbBitbltProcPtr = void (*)(DrawablePtr source, DrawablePtr destination, int alu, RegionPtr region,
                                  DDXPointPtr points, unsigned long planeMask);

// GXcopy with a full plane mask; alu and planeMask are not read.
void cfbDoBitbltCopy(DrawablePtr source, DrawablePtr destination, int alu, RegionPtr region, DDXPointPtr points,
                     unsigned long planeMask);
// GXxor with a full plane mask; alu and planeMask are not read.
void cfbDoBitbltXor(DrawablePtr source, DrawablePtr destination, int alu, RegionPtr region, DDXPointPtr points,
                    unsigned long planeMask);
// GXor with a full plane mask; alu and planeMask are not read.
void cfbDoBitbltOr(DrawablePtr source, DrawablePtr destination, int alu, RegionPtr region, DDXPointPtr points,
                   unsigned long planeMask);
// Any alu and plane mask: the merge of the alu's mergeRopBits row with the
// plane mask folded in; destination bits outside the mask never change.
void cfbDoBitbltGeneral(DrawablePtr source, DrawablePtr destination, int alu, RegionPtr region, DDXPointPtr points,
                        unsigned long planeMask);

// The member for alu and plane mask: copy, xor or or for those functions
// with all eight low plane-mask bits set, general otherwise.
CfbBitbltProcPtr cfbBitbltMember(int alu, unsigned long planeMask);

// Combines count pixels of a source row into a destination row under alu
// and the low eight bits of planeMask, as cfbDoBitbltGeneral does; the two
// rows must not overlap.
void cfbMergeRow(unsigned char* destination, const unsigned char* source, long count, int alu, unsigned long planeMask);

#endif
