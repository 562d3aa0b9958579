// GC creation of depth-1 GCs, on depth-1 screens and on the colour screen
// alike.
#ifndef QZ_XSERVER_MFB_MFBGC_H
#define QZ_XSERVER_MFB_MFBGC_H

#include "gcstruct.h"
#include "misc.h"

// The GCFuncs of every depth-1 GC.
extern const GCFuncs mfbFuncs;

// Sets a depth-1 GC up: no client clip, the shared operations and
// functions, translation to the drawable, the private's reduced rop.
// TRUE.
Bool mfbCreateGC(GCPtr gc);
// Slot 0 of mfbFuncs.
void mfbValidateGC(GCPtr gc, CARD32 changes, DrawablePtr drawable);

#endif
