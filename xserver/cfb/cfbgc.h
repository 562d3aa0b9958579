// GC creation and validation of eight-bit GCs.
#ifndef QZ_XSERVER_CFB_CFBGC_H
#define QZ_XSERVER_CFB_CFBGC_H

#include "gcstruct.h"
#include "misc.h"

// The GCFuncs of every eight-bit GC.
extern const GCFuncs cfbGCFuncs;

// The screen's CreateGC for depth-8 GCs: no client clip, the shared
// operations and functions, translation to the drawable, and the private
// holding the raw raster function until the first validation. TRUE.
Bool cfbCreateGC(GCPtr gc);
// Slot 0 of cfbGCFuncs.
void cfbValidateGC(GCPtr gc, CARD32 changes, DrawablePtr drawable);

#endif
