// GC creation and validation of depth-1 GCs, on depth-1 screens and on the
// colour screen alike, and the shared operation tables they choose from.
#ifndef QZ_XSERVER_MFB_GRAPHICS_CONTEXTS_H
#define QZ_XSERVER_MFB_GRAPHICS_CONTEXTS_H

#include "graphics_context_records.h"
#include "mi/gc_procedures.h"
#include "basic_types.h"

// What both framebuffers' GC procedures share.

// The GCFuncs of a framebuffer: its own validation, the generic procedures
// for the rest.
constexpr GCFuncs mfbMakeGCFuncs(void (*validate)(GCPtr gc, CARD32 changes, DrawablePtr drawable)) {
    return GCFuncs{
        .ValidateGC = validate,
        .ChangeGC = miChangeGC,
        .CopyGC = miCopyGC,
        .DestroyGC = miDestroyGC,
        .ChangeClip = miChangeClip,
        .DestroyClip = miDestroyClip,
        .CopyClip = miCopyClip,
        .devPrivate = {.val = 0},
    };
}

// Starts a new GC: no client clip, the given tables, translation to the
// drawable, and the head of its private cleared but for the reduced rop
// and expose handling (on).
void mfbStartGC(GCPtr gc, const GCOps* ops, const GCFuncs* funcs, MiGCPrivate* head, unsigned char rop);

// The font test of the glyph fast paths: every glyph fits one word (at
// most 32 columns from the leftmost ink to the rightmost) and no
// character moves the pen left.
bool mfbFontFitsWord(FontPtr font);

// The GCFuncs of every depth-1 GC.
extern const GCFuncs mfbFuncs;

// The eleven shared operation tables (never written; private-copy word 0).
// The names say the foreground bit, the terminal-font image glyphs (TE)
// and the reduced function (Copy: set or clear, Invert).
extern const GCOps whiteTECopyOps;
extern const GCOps blackTECopyOps;
extern const GCOps whiteTEInvertOps;
extern const GCOps blackTEInvertOps;
extern const GCOps whiteCopyOps;
extern const GCOps blackCopyOps;
extern const GCOps whiteInvertOps;
extern const GCOps blackInvertOps;
extern const GCOps whiteWhiteCopyOps;
extern const GCOps blackBlackCopyOps;
extern const GCOps fgEqBgInvertOps;

// Sets a depth-1 GC up: no client clip, whiteCopyOps and mfbFuncs,
// translation to the drawable, the private's reduced rop. TRUE.
Bool mfbCreateGC(GCPtr gc);
// Slot 0 of mfbFuncs: composite clip, rotated pattern, reduced functions
// and the operations that match the GC's state.
void mfbValidateGC(GCPtr gc, CARD32 changes, DrawablePtr drawable);
// The shared table that fits the GC (zero-width solid lines, solid fill,
// a font at most 32 pixels wide, and a row of the common cases for its
// foreground and background bits and reduced rop), its fill-area procedure
// stored in the private; none when no row fits.
const GCOps* matchCommon(GCPtr gc);

#endif
