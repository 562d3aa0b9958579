// What the depth-1 procedures read besides pixels: the window and GC
// private records and their indices (shared with the colour framebuffer),
// the one visual of a depth-1 screen, and the private allocation.
#ifndef QZ_XSERVER_MFB_SCREEN_INIT_H
#define QZ_XSERVER_MFB_SCREEN_INIT_H

#include "graphics_context_records.h"
#include "mi/gc_procedures.h"
#include "basic_types.h"
#include "pixmap_records.h"
#include "region_records.h"
#include "screen_records.h"
#include "window_records.h"

// A fill-area procedure: fills count non-empty boxes, lying inside the
// drawable (absolute screen coordinates for a window), under the raster
// function alu with the rotated pattern (unused by the solid fills).
using MfbFillAreaProcPtr = void (*)(DrawablePtr drawable, int count, BoxPtr boxes, int alu, PixmapPtr pattern);

// The depth-1 GC private at mfbGCPrivateIndex. Its head is the shared
// MiGCPrivate, whose three framebuffer bytes hold here:
//   mi.rop          the reduced raster operation, mfbReduceRop(alu, foreground): 0, 5, 10 or 15;
//   mi.ropOpStip    the function FillOpaqueStippled fills with through mfbTileFS;
//   mi.ropFillArea  the function passed to fillArea.
struct MfbGCPrivate {
    MiGCPrivate mi;
    MfbFillAreaProcPtr fillArea;  // how mfbPolyFillRect fills boxes
};

// The window private at mfbWindowPrivateIndex (the colour framebuffer's
// window private has the same index and layout).
struct MfbWindowPrivate {
    unsigned char fastBorder;      // the border is a pixmap rotated into rotatedBorder
    unsigned char fastBackground;  // the background is a pixmap rotated into rotatedBackground
    PointRecord rotationOrigin;    // screen position the rotated copies are aligned to
    PixmapPtr rotatedBackground;   // owned, or none
    PixmapPtr rotatedBorder;       // owned, or none
};

// Indices taken once per server generation; mfbGeneration is the
// generation they were taken in (0 before the first).
extern int mfbWindowPrivateIndex;
extern int mfbGCPrivateIndex;
extern int mfbGeneration;

// The StaticGray visual of a depth-1 screen (identifier made per
// generation), its identifier, and the depth record announcing it.
extern VisualRecord mfbVisual;
extern VisualID mfbVID;
extern DepthRecord mfbDepth;

inline MfbGCPrivate* mfbGetGCPrivate(GCPtr gc) {
    return static_cast<MfbGCPrivate*>(gc->privates[mfbGCPrivateIndex].ptr);
}
inline MfbWindowPrivate* mfbGetWindowPrivate(WindowPtr window) {
    return static_cast<MfbWindowPrivate*>(window->privates[mfbWindowPrivateIndex].ptr);
}

// Takes the indices (first call of a generation) and reserves a window and
// a GC private area on the screen. The index out places may be null.
// false when a reservation fails; the indices stay taken.
[[nodiscard]] Bool mfbAllocatePrivates(ScreenPtr screen, int* windowIndex, int* gcIndex);

// Makes a depth-1 screen over framebuffer (xsize x ysize pixels, rows of
// width pixels): the privates, the monochrome procedure slots, one
// StaticGray visual, then the generic screen set-up. false when the
// privates or the generic set-up fail.
[[nodiscard]] Bool mfbScreenInit(ScreenPtr screen, pointer framebuffer, int xsize, int ysize, int dpix, int dpiy,
                                 int width);
// Frees the block in the screen's screen-pixmap field. TRUE. No screen
// installs it: a depth-1 screen keeps the generic CloseScreen.
Bool mfbCloseScreen(int index, ScreenPtr screen);

#endif
