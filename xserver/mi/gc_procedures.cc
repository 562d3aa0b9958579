// The GC procedures both framebuffers share.
#include "mi/gc_procedures.h"

#include <cstring>

#include "dix/windows.h"
#include "region/regions.h"
#include "operating_system.h"
#include "screen_records.h"
#include "window_records.h"

// Stays -1 until miRegisterGCPrivateIndex stores the real index.
int miGCPrivateIndex = -1;

namespace {

// Borrowed as the composite clip when no region can be had: nothing is
// drawn, and a borrowed clip is never changed or destroyed.
RegionRecord clipNothing = {{0, 0, 0, 0}, &miEmptyData};

// Region boxes hold 16-bit edges: a 40000 pixel wide pixmap is cut to 32767, where a plain cast
// would wrap to -25536.
constexpr int kMaxBoxEdge = 32767;

// dst = base ∩ (clip moved by dx, dy), without writing clip: a moved copy
// is cut at the coordinate limit, which no drawable reaches. dst may be
// base. On failure dst is left empty.
bool IntersectPlaced(RegionPtr dst, RegionPtr base, RegionPtr clip, int dx, int dy) {
    if (dx == 0 && dy == 0) return miIntersect(dst, base, clip);
    RegionRecord placed;
    miRegionInit(&placed, nullptr, 0);
    if (!miRegionCopy(&placed, clip)) {
        miRegionUninit(&placed);
        miRegionEmpty(dst);
        return false;
    }
    // Only the private copy moves. The GC keeps its client clip relative to the clip origin, and
    // moving it in place would shift it again at each computation.
    miTranslateRegion(&placed, dx, dy);
    bool ok = miIntersect(dst, base, &placed);
    miRegionUninit(&placed);
    return ok;
}

// Drops an owned composite clip and borrows region instead.
void BorrowCompositeClip(MiGCPrivate* priv, RegionPtr region) {
    // The flag must be read before it is cleared: it alone tells an owned region, which has to be
    // freed, from a borrowed one.
    if (priv->ownsCompositeClip) miRegionDestroy(priv->compositeClip);
    priv->compositeClip = region;
    priv->ownsCompositeClip = 0;
}

// Builds the composite clip in screen coordinates from the window's visible region and the client
// clip, if there is one. The window's own clipList is only ever borrowed, while a region from
// NotClippedByChildren belongs to this function, so each path either keeps it as the composite
// clip or destroys it.
void ComputeWindowClip(GCPtr gc, MiGCPrivate* priv, WindowPtr window) {
    RegionPtr windowRegion = &window->clipList;
    bool temporary = false;
    if (gc->subwindowMode == IncludeInferiors) {
        windowRegion = NotClippedByChildren(window);
        temporary = windowRegion != nullptr;
        if (!windowRegion) windowRegion = &clipNothing;
    }
    // With no client clip the window region serves as it is: a temporary one passes to the GC, and
    // clipList is borrowed without a copy.
    if (gc->clientClipType == CT_NONE || !gc->clientClip) {
        if (temporary) {
            if (priv->ownsCompositeClip) miRegionDestroy(priv->compositeClip);
            priv->compositeClip = windowRegion;
            priv->ownsCompositeClip = 1;
        } else {
            BorrowCompositeClip(priv, windowRegion);
        }
        return;
    }

    auto* clip = static_cast<RegionPtr>(gc->clientClip);
    // The client clip is relative to the window, so a window at x 100 with a clip origin of 5
    // moves it by 105.
    int dx = window->header.x + gc->clipOrigin.x;
    int dy = window->header.y + gc->clipOrigin.y;
    // An owned region is overwritten in place. If the intersection fails it is left empty, so
    // nothing is drawn rather than too much.
    if (priv->ownsCompositeClip) {
        (void)IntersectPlaced(priv->compositeClip, windowRegion, clip, dx, dy);
        if (temporary) miRegionDestroy(windowRegion);
        return;
    }
    // A temporary region doubles as base and destination. Creation can therefore fail only when
    // there is no temporary to release.
    RegionPtr composite = temporary ? windowRegion : miRegionCreate(nullptr, 1);
    if (!composite) {
        BorrowCompositeClip(priv, &clipNothing);
        return;
    }
    (void)IntersectPlaced(composite, windowRegion, clip, dx, dy);
    // The old pointer can be dropped without a destroy, since owned regions were dealt with above
    // and this one was borrowed.
    priv->compositeClip = composite;
    priv->ownsCompositeClip = 1;
}

// Pixmap clips are in the pixmap's own coordinates: the box starts at 0,0 and the client clip
// moves by the clip origin alone. The result is always an owned region, unless none can be
// created.
void ComputePixmapClip(GCPtr gc, MiGCPrivate* priv, DrawablePtr drawable) {
    BoxRecord box = {0, 0, static_cast<short>(drawable->width > kMaxBoxEdge ? kMaxBoxEdge : drawable->width),
                     static_cast<short>(drawable->height > kMaxBoxEdge ? kMaxBoxEdge : drawable->height)};
    if (priv->ownsCompositeClip) {
        miRegionReset(priv->compositeClip, &box);
    } else {
        RegionPtr composite = miRegionCreate(&box, 1);
        if (!composite) {
            BorrowCompositeClip(priv, &clipNothing);
            return;
        }
        priv->compositeClip = composite;
        priv->ownsCompositeClip = 1;
    }
    if (gc->clientClipType == CT_REGION && gc->clientClip)
        (void)IntersectPlaced(priv->compositeClip, priv->compositeClip, static_cast<RegionPtr>(gc->clientClip),
                              gc->clipOrigin.x, gc->clipOrigin.y);
}

}  // namespace

void miRegisterGCPrivateIndex(int index) {
    miGCPrivateIndex = index;
}

void miChangeGC(GCPtr, CARD32) {}

void miCopyGC(GCPtr, CARD32, GCPtr) {}

// Releases what the GC's private record owns, then its ops table if that is a private copy. A
// borrowed composite clip is merely forgotten, because it belongs to a window or is the shared
// empty region.
void miDestroyGC(GCPtr gc) {
    MiGCPrivate* priv = miGetGCPrivate(gc);
    if (priv->rotatedPattern) gc->screen->DestroyPixmap(priv->rotatedPattern);
    priv->rotatedPattern = nullptr;
    if (priv->ownsCompositeClip) miRegionDestroy(priv->compositeClip);
    priv->compositeClip = nullptr;
    priv->ownsCompositeClip = 0;
    miDestroyGCOps(gc->ops);
}

// Takes over value whatever its kind: a bitmap is turned into a region and its reference dropped,
// a region is kept as it is, and a rectangle list is converted and freed. Callers must not use
// value afterwards.
void miChangeClip(GCPtr gc, int kind, pointer value, int count) {
    // The new clip is built before the old one goes, from the value the
    // call consumes in every case.
    RegionPtr region = nullptr;
    if (kind == CT_PIXMAP) {
        auto* bitmap = static_cast<PixmapPtr>(value);
        region = gc->screen->BitmapToRegion(bitmap);
        gc->screen->DestroyPixmap(bitmap);
    } else if (kind == CT_REGION) {
        region = static_cast<RegionPtr>(value);
    } else if (kind != CT_NONE) {
        region = miRectsToRegion(count, static_cast<xRectangle*>(value), kind);
        Xfree(value);
    }
    // Failing to build the clip must not lift it: an empty clip draws nothing.
    if (kind != CT_NONE && !region) region = miRegionCreate(nullptr, 0);

    // DestroyClip reads the type and pointer still in the GC, so it has to run before they are
    // replaced; run later, it would free the new region and leak the old one.
    gc->funcs->DestroyClip(gc);
    gc->clientClip = region;
    gc->clientClipType = region ? CT_REGION : CT_NONE;
    gc->changeMask |= GCClipMask;
}

// The stored type decides how the clip is released. Resetting it to CT_NONE makes a second call
// harmless.
void miDestroyClip(GCPtr gc) {
    if (gc->clientClipType == CT_PIXMAP)
        gc->screen->DestroyPixmap(static_cast<PixmapPtr>(gc->clientClip));
    else if (gc->clientClipType == CT_REGION)
        miRegionDestroy(static_cast<RegionPtr>(gc->clientClip));
    gc->clientClip = nullptr;
    gc->clientClipType = CT_NONE;
}

void miCopyClip(GCPtr destination, GCPtr source) {
    switch (source->clientClipType) {
    case CT_PIXMAP: {
        auto* pixmap = static_cast<PixmapPtr>(source->clientClip);
        // ChangeClip consumes the pixmap it is given, so the extra reference keeps the source GC's
        // clip alive.
        ++pixmap->refCount;
        destination->funcs->ChangeClip(destination, CT_PIXMAP, pixmap, 0);
        break;
    }
    case CT_REGION: {
        // The region is duplicated because ChangeClip keeps the one it receives, and two GCs
        // sharing it would both destroy it.
        RegionPtr copy = miRegionCreate(nullptr, 1);
        if (!copy) return;
        if (!miRegionCopy(copy, static_cast<RegionPtr>(source->clientClip))) {
            miRegionDestroy(copy);
            return;
        }
        destination->funcs->ChangeClip(destination, CT_REGION, copy, 0);
        break;
    }
    default: destination->funcs->ChangeClip(destination, CT_NONE, nullptr, 0); break;
    }
}

void miComputeCompositeClip(GCPtr gc, DrawablePtr drawable) {
    MiGCPrivate* priv = miGetGCPrivate(gc);
    if (drawable->kind == DRAWABLE_WINDOW)
        ComputeWindowClip(gc, priv, reinterpret_cast<WindowPtr>(drawable));
    else
        ComputePixmapClip(gc, priv, drawable);
}

// Makes a heap copy of an ops table that can be altered for one GC. The nonzero devPrivate value
// marks it as freeable for miDestroyGCOps.
GCOps* miCreateGCOps(const GCOps* table) {
    auto* copy = static_cast<GCOps*>(Xalloc(sizeof(GCOps)));
    if (!copy) return nullptr;
    std::memcpy(static_cast<void*>(copy), table, sizeof(GCOps));
    copy->devPrivate.val = 1;
    return copy;
}

void miDestroyGCOps(const GCOps* table) {
    // Tables whose devPrivate is 0 are shared and left alone, so this can be called on whatever
    // table a GC holds, null included.
    if (table && table->devPrivate.val != 0) Xfree(const_cast<GCOps*>(table));
}
