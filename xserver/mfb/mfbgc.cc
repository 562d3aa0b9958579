/*
 * Sets up depth-1 GCs and maintains two derived values in the GC private: the composite clip and
 * the reduced raster function. Creation points the GC at shared constant tables and leaves the
 * clip null. Validation then computes the clip when it is absent or out of date and derives the
 * function again, while the other GC functions go to the generic mi code.
 */
#include "mfb/mfbgc.h"

#include "mfb/maskbits.h"
#include "mfb/mfbscrinit.h"
#include "mi/migc.h"
#include "regionstr.h"

namespace {

// FIXME: the depth-1 operation tables and their choice at validation. Until
// they exist every operation of a depth-1 GC draws nothing.
void NoFillSpans(DrawablePtr, GCPtr, int, DDXPointPtr, int*, int) {}
void NoSetSpans(DrawablePtr, GCPtr, char*, DDXPointPtr, int*, int, int) {}
void NoPutImage(DrawablePtr, GCPtr, int, int, int, int, int, int, int, char*) {}
// The result is the region of exposed areas; null gives the caller nothing to own or destroy.
RegionPtr NoCopyArea(DrawablePtr, DrawablePtr, GCPtr, int, int, int, int, int, int) {
    return nullptr;
}
RegionPtr NoCopyPlane(DrawablePtr, DrawablePtr, GCPtr, int, int, int, int, int, int, CARD32) {
    return nullptr;
}
void NoPoints(DrawablePtr, GCPtr, int, int, DDXPointPtr) {}
void NoSegments(DrawablePtr, GCPtr, int, xSegment*) {}
void NoRectangles(DrawablePtr, GCPtr, int, xRectangle*) {}
void NoArcs(DrawablePtr, GCPtr, int, xArc*) {}
void NoPolygon(DrawablePtr, GCPtr, int, int, int, DDXPointPtr) {}
// The result is the x at which the next string would start, so returning x reports an advance of
// zero.
int NoText8(DrawablePtr, GCPtr, int x, int, int, char*) {
    return x;
}
int NoText16(DrawablePtr, GCPtr, int x, int, int, unsigned short*) {
    return x;
}
void NoImageText8(DrawablePtr, GCPtr, int, int, int, char*) {}
void NoImageText16(DrawablePtr, GCPtr, int, int, int, unsigned short*) {}
void NoGlyphs(DrawablePtr, GCPtr, int, int, unsigned int, CharInfoPtr*, pointer) {}
void NoPushPixels(GCPtr, PixmapPtr, DrawablePtr, int, int, int, int) {}
void NoFillArea(DrawablePtr, int, BoxPtr, int, PixmapPtr) {}

constexpr GCOps whiteCopyOps = {
    .FillSpans = NoFillSpans,
    .SetSpans = NoSetSpans,
    .PutImage = NoPutImage,
    .CopyArea = NoCopyArea,
    .CopyPlane = NoCopyPlane,
    .PolyPoint = NoPoints,
    .Polylines = NoPoints,
    .PolySegment = NoSegments,
    .PolyRectangle = NoRectangles,
    .PolyArc = NoArcs,
    .FillPolygon = NoPolygon,
    .PolyFillRect = NoRectangles,
    .PolyFillArc = NoArcs,
    .PolyText8 = NoText8,
    .PolyText16 = NoText16,
    .ImageText8 = NoImageText8,
    .ImageText16 = NoImageText16,
    .ImageGlyphBlt = NoGlyphs,
    .PolyGlyphBlt = NoGlyphs,
    .PushPixels = NoPushPixels,
    .devPrivate = {.val = 0},
};

// A change to any of these makes the composite clip stale: the origin and mask alter the client
// clip, and the subwindow mode decides whether child windows are cut out of it.
constexpr CARD32 kClipChanges = GCClipXOrigin | GCClipYOrigin | GCClipMask | GCSubwindowMode;

}  // namespace

const GCFuncs mfbFuncs = {
    .ValidateGC = mfbValidateGC,
    .ChangeGC = miChangeGC,
    .CopyGC = miCopyGC,
    .DestroyGC = miDestroyGC,
    .ChangeClip = miChangeClip,
    .DestroyClip = miDestroyClip,
    .CopyClip = miCopyClip,
    .devPrivate = {.val = 0},
};

Bool mfbCreateGC(GCPtr gc) {
    gc->clientClip = nullptr;
    gc->clientClipType = CT_NONE;
    gc->ops = &whiteCopyOps;
    gc->funcs = &mfbFuncs;
    gc->translateToDrawable = 1;
    MfbGCPrivate* priv = mfbGetGCPrivate(gc);
    // The GC stores only alu and foreground; this value is derived from both, so it must be
    // derived again whenever either changes.
    priv->mi.rop = static_cast<unsigned char>(mfbReduceRop(gc->alu, gc->foreground));
    priv->mi.ropOpStip = 0;
    priv->mi.ropFillArea = 0;
    priv->mi.exposeHandling = 1;
    priv->mi.ownsCompositeClip = 0;
    priv->mi.rotatedPattern = nullptr;
    // Null makes the first validation compute a clip whatever the change bits say;
    // ownsCompositeClip is 0 to match, as there is no region to free.
    priv->mi.compositeClip = nullptr;
    priv->fillArea = NoFillArea;
    return TRUE;
}

// FIXME: pattern rotation, raster-op reduction and the choice of
// operations; until the operations exist validation only keeps the
// composite clip, which the generic GC code reads.
void mfbValidateGC(GCPtr gc, CARD32 changes, DrawablePtr drawable) {
    MfbGCPrivate* priv = mfbGetGCPrivate(gc);
    // The drawable's serial number differs from the one in the GC when the GC was last validated
    // for another drawable or for an earlier state of this one. GC_CHANGE_SERIAL_BIT is masked off
    // because it marks pending GC changes and is not part of the drawable's number.
    if ((changes & kClipChanges) || drawable->serialNumber != (gc->serialNumber & ~GC_CHANGE_SERIAL_BIT) ||
        !priv->mi.compositeClip) {
        miComputeCompositeClip(gc, drawable);
    }
    // Runs at every validation without looking at the change bits, so a new alu or foreground
    // cannot leave an old function behind.
    priv->mi.rop = static_cast<unsigned char>(mfbReduceRop(gc->alu, gc->foreground));
}
