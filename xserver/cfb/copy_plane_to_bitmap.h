// Plane copies from eight-bit drawables to one-bit drawables: one bit of
// every source pixel becomes one destination bit.
#ifndef QZ_XSERVER_CFB_COPY_PLANE_TO_BITMAP_H
#define QZ_XSERVER_CFB_COPY_PLANE_TO_BITMAP_H

#include <cstdint>

#include "basic_types.h"
#include "pixmap_records.h"
#include "region_records.h"

// Bit b (0 to 7) of count (0 to 32) consecutive pixels, pixel k in bit k
// of the result; reads exactly those count bytes. A bit above 7 gives 0.
std::uint32_t cfbGatherPlane(const unsigned char* pixels, int count, int bit);

// The index of the lowest set bit of a plane (callers pass one bit); 8 or
// more names no bit of an eight-bit pixel, and so does a plane of 0.
int cfbPlaneIndex(unsigned long plane);

// The box blitter from an eight-bit source to a one-bit destination: bit
// (the lowest set bit of bitPlane) of each source pixel is gathered into
// the destination boxes under alu (the plane mask is not folded in). Does
// nothing when bit 0 of planeMask is clear.
void cfbCopyPlane8to1(DrawablePtr source, DrawablePtr destination, int alu, RegionPtr region, DDXPointPtr points,
                      unsigned long planeMask, unsigned long bitPlane);
// cfbCopyPlane8to1 with a full plane mask and planeMask as the plane: the
// XYPixmap read of one plane.
void cfbCopyImagePlane(DrawablePtr source, DrawablePtr destination, int alu, RegionPtr region, DDXPointPtr points,
                       unsigned long planeMask);

#endif
