// GC creation and validation of eight-bit GCs: the raster-op reduction
// into the GC private, the composite clip, the rotated pattern, and the
// choice of each drawing operation for the GC's current state.
#ifndef QZ_XSERVER_CFB_GRAPHICS_CONTEXTS_H
#define QZ_XSERVER_CFB_GRAPHICS_CONTEXTS_H

#include "cfb/privates.h"
#include "graphics_context_records.h"
#include "basic_types.h"

// The GCFuncs of every eight-bit GC.
extern const GCFuncs cfbGCFuncs;

// The four shared operation tables for GCs with thin solid lines, a solid
// fill, reduced rop GXcopy and a font whose glyphs fit 32 pixels: terminal
// fonts (TE) or others (NonTE), with a composite clip of one box (1Rect)
// or any other clip. Their private word is 0.
extern const GCOps cfbNonTEOps;
extern const GCOps cfbNonTEOps1Rect;
extern const GCOps cfbTEOps;
extern const GCOps cfbTEOps1Rect;
// The table a GC uses when it needs a private copy and none can be had:
// every slot draws right in any GC state, choosing by the state at each
// call. A GC holding it asks for its own copy again at its next
// validation.
extern const GCOps cfbAnyStateOps;

// The screen's CreateGC: depth-1 GCs go to the one-bit framebuffer; an
// eight-bit GC gets no client clip, cfbNonTEOps, cfbGCFuncs, translation
// to the drawable, and a private holding the raw raster function until
// its first validation (which sees every change bit). TRUE, or the
// one-bit framebuffer's answer.
Bool cfbCreateGC(GCPtr gc);

// Slot 0 of cfbGCFuncs. Recomputes the composite clip when the clip or
// the drawable changed, keeps the private's reduced rop and words, widens
// narrow stipples, keeps the tile or stipple rotated to the drawable's
// origin, and picks the GC's operations: a shared table when one fits,
// else the GC's own copy with each slot chosen for its state.
void cfbValidateGC(GCPtr gc, CARD32 changes, DrawablePtr drawable);

// One of the four shared tables when it fits the GC's state, else none.
const GCOps* cfbMatchCommon(GCPtr gc, const CfbGCPrivate* priv);

// Writes the extents of the GC's composite clip to standard error. No
// caller; kept for debugging.
void dumpGC(GCPtr gc);

#endif
