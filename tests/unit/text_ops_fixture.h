// Text on the eight-bit test screen through the generic text procedures:
// the fixture wraps the screen's CreateGC and each GC's validation, so that
// after the framebuffer chose its table the GC gets a copy whose text slots
// are the generic ones, whose PushPixels is miPushPixels and, at depth 1,
// whose fills, images and copies are the monochrome framebuffer's own
// procedures. The framebuffers' own tables draw text with their fast paths;
// this fixture pins the generic path, which those are checked against.
#ifndef QZ_TESTS_UNIT_TEXT_OPS_FIXTURE_H
#define QZ_TESTS_UNIT_TEXT_OPS_FIXTURE_H

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>

#include "cfb/graphics_contexts.h"
#include "graphics_context_records.h"
#include "mfb/bit_masks.h"
#include "mfb/copy_area.h"
#include "mfb/fill_spans.h"
#include "mfb/graphics_contexts.h"
#include "mfb/images.h"
#include "mi/filled_rectangles.h"
#include "mi/glyph_blit.h"
#include "mi/text.h"
#include "mi/push_pixels.h"
#include "screen_records.h"

namespace textops {

inline CreateGCProcPtr wrappedCreateGC = nullptr;
inline std::map<const GCOps*, std::unique_ptr<GCOps>> copies;  // framebuffer table -> patched copy
inline std::set<const GCOps*> patchedTables;
inline GCFuncs eightBitFuncs{}, oneBitFuncs{};

// Depth-1 spans by the reduced raster operation of the GC's foreground.
inline void OneBitFillSpans(DrawablePtr drawable, GCPtr gc, int count, DDXPointPtr points, int* widths, int sorted) {
    switch (mfbReduceRop(gc->alu, gc->foreground)) {
    case 0: mfbBlackSolidFS(drawable, gc, count, points, widths, sorted); break;
    case 10: mfbInvertSolidFS(drawable, gc, count, points, widths, sorted); break;
    case 15: mfbWhiteSolidFS(drawable, gc, count, points, widths, sorted); break;
    default: break;
    }
}

inline void SetGenericSlots(GCOps* ops, int depth) {
    ops->PolyText8 = miPolyText8;
    ops->PolyText16 = miPolyText16;
    ops->ImageText8 = miImageText8;
    ops->ImageText16 = miImageText16;
    ops->PolyGlyphBlt = miPolyGlyphBlt;
    ops->ImageGlyphBlt = miImageGlyphBlt;
    ops->PushPixels = miPushPixels;
    if (depth == 1) {
        ops->FillSpans = OneBitFillSpans;
        ops->PolyFillRect = miPolyFillRect;
        ops->PutImage = mfbPutImage;
        ops->CopyArea = mfbCopyArea;
        ops->CopyPlane = mfbCopyPlane;
    }
}

inline void Patch(GCPtr gc) {
    if (GCOps* own = PrivateOps(gc)) {
        SetGenericSlots(own, gc->depth);
        return;
    }
    if (patchedTables.count(gc->ops)) return;
    std::unique_ptr<GCOps>& copy = copies[gc->ops];
    if (!copy) {
        copy = std::make_unique<GCOps>(*gc->ops);
        SetGenericSlots(copy.get(), gc->depth);
        copy->devPrivate.val = 0;
        patchedTables.insert(copy.get());
    }
    gc->ops = copy.get();
}

inline void Validate(GCPtr gc, CARD32 changes, DrawablePtr drawable) {
    (gc->depth == 1 ? mfbFuncs : cfbGCFuncs).ValidateGC(gc, changes, drawable);
    Patch(gc);
}

inline Bool CreateGC(GCPtr gc) {
    // The wrapped layer puts its own procedure back into the slot.
    const Bool made = wrappedCreateGC(gc);
    gc->screen->CreateGC = CreateGC;
    if (!made) return FALSE;
    gc->funcs = gc->funcs == &mfbFuncs ? &oneBitFuncs : &eightBitFuncs;
    Patch(gc);
    return TRUE;
}

// Wraps the screen's CreateGC and takes over the screen's pooled scratch
// GCs; other GCs made before keep their tables.
inline void Install(ScreenPtr screen) {
    eightBitFuncs = cfbGCFuncs;
    eightBitFuncs.ValidateGC = Validate;
    oneBitFuncs = mfbFuncs;
    oneBitFuncs.ValidateGC = Validate;
    wrappedCreateGC = screen->CreateGC;
    screen->CreateGC = CreateGC;
    for (GCPtr gc : screen->scratchGCs) {
        if (!gc) continue;
        if (gc->funcs == &mfbFuncs)
            gc->funcs = &oneBitFuncs;
        else if (gc->funcs == &cfbGCFuncs)
            gc->funcs = &eightBitFuncs;
        Patch(gc);
    }
}

}  // namespace textops

#endif
