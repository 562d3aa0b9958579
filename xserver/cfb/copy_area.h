// Area and plane copies of the colour framebuffer: the CopyArea and
// CopyPlane operations of eight-bit GCs and the front end they share,
// which clips the copy and hands its boxes to a box blitter.
#ifndef QZ_XSERVER_CFB_COPY_AREA_H
#define QZ_XSERVER_CFB_COPY_AREA_H

#include "graphics_context_records.h"
#include "basic_types.h"
#include "region_records.h"

// A box blitter as the front end calls it: the six arguments of the area
// blitters (cfb/box_blitters.h) and the bit plane of a plane copy.
using CfbBoxBlitProcPtr = void (*)(DrawablePtr source, DrawablePtr destination, int alu, RegionPtr region,
                                   DDXPointPtr points, unsigned long planeMask, unsigned long bitPlane);

// Copies the source rectangle (coordinates relative to the drawables) to
// the destination through blit: the source's visible area (its clip list,
// the area not clipped by its children under IncludeInferiors, or for a
// pixmap its extent) moved onto the destination and cut by the GC's
// composite clip. A destination window that is not realized draws nothing
// and answers none. Otherwise, when the GC asks for exposure handling and
// the source could not supply the whole rectangle, answers the exposure
// region for the caller to destroy (none when graphics exposures are off);
// none otherwise. Boxes are kept in full integers until stored, so
// rectangles near the coordinate limits never wrap.
RegionPtr cfbBitBlt(DrawablePtr source, DrawablePtr destination, GCPtr gc, int srcx, int srcy, int width, int height,
                    int dstx, int dsty, CfbBoxBlitProcPtr blit, unsigned long bitPlane);

// The CopyArea of eight-bit GCs: cfbBitBlt with the area blitter for the
// GC's raster function and plane mask.
RegionPtr cfbCopyArea(DrawablePtr source, DrawablePtr destination, GCPtr gc, int srcx, int srcy, int width, int height,
                      int dstx, int dsty);
// A twin of cfbCopyArea that no table references.
RegionPtr cfb32CopyArea(DrawablePtr source, DrawablePtr destination, GCPtr gc, int srcx, int srcy, int width,
                        int height, int dstx, int dsty);

// Runs the area blitter for alu and planeMask over a region the caller
// built (GetImage).
void cfbDoBitblt(DrawablePtr source, DrawablePtr destination, int alu, RegionPtr region, DDXPointPtr points,
                 unsigned long planeMask);

// The CopyPlane of eight-bit GCs, also registered with the one-bit
// framebuffer for one-bit destinations with eight-bit sources. A one-bit
// source paints the GC's foreground on 1 bits and its background on 0
// bits (only plane 1 exists; any other plane draws nothing and answers
// the exposures); an eight-bit source onto an eight-bit destination does
// the same with bitPlane of each source pixel, leaving destination pixels
// whose source was not available as they are; onto a one-bit destination
// it writes the plane bits as the depth-1 GC's foreground and background
// bits say. Answers the exposure region as cfbBitBlt does.
RegionPtr cfbCopyPlane(DrawablePtr source, DrawablePtr destination, GCPtr gc, int srcx, int srcy, int width, int height,
                       int dstx, int dsty, CARD32 bitPlane);
// A twin of cfbCopyPlane that no table references.
RegionPtr cfb32CopyPlane(DrawablePtr source, DrawablePtr destination, GCPtr gc, int srcx, int srcy, int width,
                         int height, int dstx, int dsty, CARD32 bitPlane);

// The box blitter from a one-bit source to an eight-bit destination: each
// source bit picks its destination word's nibble of the opaque-stipple
// tables, which the caller has made current; alu, planeMask and bitPlane
// are carried by the tables and not read.
void cfbCopyPlane1to8(DrawablePtr source, DrawablePtr destination, int alu, RegionPtr region, DDXPointPtr points,
                      unsigned long planeMask, unsigned long bitPlane);
// The box blitter from an eight-bit source to an eight-bit destination:
// bitPlane of each source pixel picks the opaque-stipple tables' nibble.
// Careful as the area blitters when the two may share memory.
void cfbCopyPlane8to8(DrawablePtr source, DrawablePtr destination, int alu, RegionPtr region, DDXPointPtr points,
                      unsigned long planeMask, unsigned long bitPlane);

#endif
