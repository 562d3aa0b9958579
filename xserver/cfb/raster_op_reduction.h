// Raster-op reduction of the colour framebuffer: a GC's raster function,
// pixel and plane mask become one pair of words, and (d AND and) XOR xor
// applies them to four pixels of a destination word d.
#ifndef QZ_XSERVER_CFB_RASTER_OP_REDUCTION_H
#define QZ_XSERVER_CFB_RASTER_OP_REDUCTION_H

#include "cfb/pixel_masks.h"
#include "basic_types.h"

// The reduced rop classes the drawing routines have members for: GXcopy
// (the and word is 0), GXxor (all ones), GXand (the xor word is 0), GXor
// (the and word is the complement of the xor word) and GXset for every
// other pair of words.
//
// Only the low eight bits of pixel and planeMask count. Destination bits
// outside the plane mask keep their value: the and word has them set and
// the xor word clear.
int cfbReduceRasterOp(int alu, CARD32 pixel, CARD32 planeMask, CfbBits* andWord, CfbBits* xorWord);

#endif
