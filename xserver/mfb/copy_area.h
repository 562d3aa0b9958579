// Bit-block transfer between depth-1 drawables: the overlap-safe copy
// engine, the CopyArea and CopyPlane operations of depth-1 GCs, and the
// per-screen registry of plane copies from deeper sources.
#ifndef QZ_XSERVER_MFB_COPY_AREA_H
#define QZ_XSERVER_MFB_COPY_AREA_H

#include "graphics_context_records.h"
#include "basic_types.h"
#include "pixmap_records.h"
#include "region_records.h"

// Copies the boxes of the destination region (absolute destination
// coordinates, y-x banded) from the source points (absolute source
// position of each box's top-left pixel, one per box, in the same order)
// under raster function alu. Correct when source and destination overlap:
// the copy is careful when both are the same drawable or both are windows.
// No plane mask: callers that honour one test it first. false, with
// nothing copied, only when an overlapping copy of several boxes cannot
// get its temporary arrays.
//
// mfbDoBitblt dispatches on alu: GXcopy, GXxor, GXor and GXcopyInverted
// have their own variant, every other function the general one. The
// variants take the same arguments and may be called directly (their alu
// argument is then only read by the general one).
Bool mfbDoBitblt(DrawablePtr source, DrawablePtr destination, int alu, RegionPtr region, DDXPointPtr points);
Bool mfbDoBitbltCopy(DrawablePtr source, DrawablePtr destination, int alu, RegionPtr region, DDXPointPtr points);
Bool mfbDoBitbltXor(DrawablePtr source, DrawablePtr destination, int alu, RegionPtr region, DDXPointPtr points);
Bool mfbDoBitbltOr(DrawablePtr source, DrawablePtr destination, int alu, RegionPtr region, DDXPointPtr points);
Bool mfbDoBitbltCopyInverted(DrawablePtr source, DrawablePtr destination, int alu, RegionPtr region,
                             DDXPointPtr points);
Bool mfbDoBitbltGeneral(DrawablePtr source, DrawablePtr destination, int alu, RegionPtr region, DDXPointPtr points);

using MfbBitbltProcPtr = Bool (*)(DrawablePtr, DrawablePtr, int, RegionPtr, DDXPointPtr);
// The variant mfbDoBitblt runs for alu.
MfbBitbltProcPtr mfbBitbltVariant(int alu);

// The CopyArea slot of depth-1 GCs. Coordinates are drawable-relative.
// Answers the destination area the source could not supply (graphics
// exposures), or none; the caller destroys it.
RegionPtr mfbCopyArea(DrawablePtr source, DrawablePtr destination, GCPtr gc, int srcx, int srcy, int width, int height,
                      int dstx, int dsty);

// The CopyPlane slot of depth-1 GCs. A depth-1 source copies plane 1 as
// the GC's foreground and background bits say; a deeper source goes to the
// plane copy its screen registered. Plane 1 is the only plane of a bitmap:
// any other draws nothing.
RegionPtr mfbCopyPlane(DrawablePtr source, DrawablePtr destination, GCPtr gc, int srcx, int srcy, int width, int height,
                       int dstx, int dsty, CARD32 plane);

// A plane copy from a source deeper than one bit, with CopyPlane's arguments.
using MfbCopyPlaneProcPtr = RegionPtr (*)(DrawablePtr source, DrawablePtr destination, GCPtr gc, int srcx, int srcy,
                                          int width, int height, int dstx, int dsty, CARD32 plane);
// Registers the screen's plane copy (taking a screen private index in the
// first registration of a generation); false when no index can be had.
[[nodiscard]] Bool mfbRegisterCopyPlaneProc(ScreenPtr screen, MfbCopyPlaneProcPtr proc);

// The screen private index of the registry (-1 until first taken) and the
// generation it was taken in.
extern int copyPlaneScreenIndex;
extern int copyPlaneGeneration;

#endif
