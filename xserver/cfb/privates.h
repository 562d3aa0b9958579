// The colour framebuffer's private records on windows and GCs, their
// indices (shared with the one-bit framebuffer) and their reservation on a
// screen.
#ifndef QZ_XSERVER_CFB_PRIVATES_H
#define QZ_XSERVER_CFB_PRIVATES_H

#include "graphics_context_records.h"
#include "mi/gc_procedures.h"
#include "basic_types.h"
#include "pixmap_records.h"
#include "screen_records.h"
#include "window_records.h"

// The GC private at cfbGCPrivateIndex. Its head is the MiGCPrivate both
// framebuffers share; its three framebuffer bytes hold the reduced rop
// (after validation GXcopy, GXxor, GXand, GXor, or GXset for the general
// case), a byte the colour framebuffer leaves unused, and the
// one-rectangle flag. A drawing routine turns a destination word d into
// (d & andWord) ^ xorWord, limited to the pixels it writes.
struct CfbGCPrivate {
    MiGCPrivate mi;
    CARD32 xorWord;
    CARD32 andWord;
};

// The window private at cfbWindowPrivateIndex; the one-bit framebuffer's
// window private has the same layout at the same index.
struct CfbWindowPrivate {
    unsigned char fastBorder;      // the border is a tile drawn from rotatedBorder
    unsigned char fastBackground;  // the background is a tile drawn from rotatedBackground
    PointRecord rotationOrigin;    // absolute position the rotated tiles are aligned to
    PixmapPtr rotatedBackground;   // owned, or none
    PixmapPtr rotatedBorder;       // owned, or none
};

// The shared indices, taken by the one-bit framebuffer once per generation.
extern int cfbWindowPrivateIndex;
extern int cfbGCPrivateIndex;

// The plane copy for source and destination depths the colour framebuffer
// does not copy itself; set to the generic plane copy by every allocation.
using CfbPuntCopyPlaneProcPtr = RegionPtr (*)(DrawablePtr source, DrawablePtr destination, GCPtr gc, int srcx, int srcy,
                                              int width, int height, int dstx, int dsty, CARD32 plane);
extern CfbPuntCopyPlaneProcPtr cfbPuntCopyPlane;

inline CfbGCPrivate* cfbGetGCPrivate(GCPtr gc) {
    return static_cast<CfbGCPrivate*>(gc->privates[cfbGCPrivateIndex].ptr);
}
inline CfbWindowPrivate* cfbGetWindowPrivate(WindowPtr window) {
    return static_cast<CfbWindowPrivate*>(window->privates[cfbWindowPrivateIndex].ptr);
}

// Reserves the window and GC private areas on the screen. Without index
// places, or with both holding -1, the indices come from the one-bit
// framebuffer (and are written to the places given); otherwise the given
// indices are used. false when an index or an area cannot be had.
[[nodiscard]] Bool cfbAllocatePrivates(ScreenPtr screen, int* windowIndex, int* gcIndex);

#endif
