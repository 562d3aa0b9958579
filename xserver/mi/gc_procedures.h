// The GC procedures both framebuffers share: client clip handling, the
// composite clip, the head of their GC private and copy-on-write GCOps.
#ifndef QZ_MI_MIGC_H
#define QZ_MI_MIGC_H

#include "graphics_context_records.h"
#include "basic_types.h"
#include "pixmap_records.h"
#include "region_records.h"

// Head of both framebuffers' GC private, at the slot miGCPrivateIndex
// names; each framebuffer's own private continues after it.
struct MiGCPrivate {
    // Three bytes the framebuffer owns: its reduced raster operation, its
    // opaque-stipple operation, and its fill-area operation (monochrome)
    // or one-rectangle flag (colour).
    unsigned char rop;
    unsigned char ropOpStip;
    union {
        unsigned char ropFillArea;
        unsigned char oneRect;
    };
    // Set: area copies through this GC compute graphics exposures.
    unsigned int exposeHandling : 1;
    // Set: compositeClip belongs to the GC. Clear: it is borrowed (a
    // window's clip list) and never changed or destroyed through the GC.
    unsigned int ownsCompositeClip : 1;
    PixmapPtr rotatedPattern;  // owned, or none
    RegionPtr compositeClip;   // absolute drawable coordinates
};

// The GC private index of the framebuffer GC private, one per generation.
extern int miGCPrivateIndex;
void miRegisterGCPrivateIndex(int index);

inline MiGCPrivate* miGetGCPrivate(GCPtr gc) {
    return static_cast<MiGCPrivate*>(gc->privates[miGCPrivateIndex].ptr);
}

// GCFuncs procedures. ChangeGC and CopyGC do nothing: validation picks the
// changes up from the change mask.
void miChangeGC(GCPtr gc, CARD32 mask);
void miCopyGC(GCPtr source, CARD32 mask, GCPtr destination);
// Releases the rotated pattern, an owned composite clip and a private
// GCOps copy; the client clip is left to DestroyClip.
void miDestroyGC(GCPtr gc);
// Replaces the client clip. kind CT_NONE; CT_PIXMAP (value a depth-1
// pixmap whose reference is consumed: the clip becomes the region of its
// set pixels); CT_REGION (value a region the GC takes over); or a rectangle
// ordering (value an Xalloc'd array of count xRectangles, freed here).
// The GC ends with CT_REGION or CT_NONE. When memory is short the clip
// becomes an empty region, so nothing is drawn, or, when not even that can
// be had, none.
void miChangeClip(GCPtr gc, int kind, pointer value, int count);
void miDestroyClip(GCPtr gc);
// Gives destination a copy of source's client clip; when no copy can be
// made the destination's clip is left as it was.
void miCopyClip(GCPtr destination, GCPtr source);

// Recomputes the composite clip for drawing through gc on drawable: the
// drawable's visible area (a window's clip list, or with IncludeInferiors
// the area not clipped by its children; a pixmap's box) intersected with
// the client clip placed at the clip origin. The client clip is never
// written. When memory is short the composite clip ends empty.
void miComputeCompositeClip(GCPtr gc, DrawablePtr drawable);

// A private copy of a GCOps table, marked as such; null when memory is short.
[[nodiscard]] GCOps* miCreateGCOps(const GCOps* table);
// Frees a private copy; a shared table is left alone.
void miDestroyGCOps(const GCOps* table);

#endif
