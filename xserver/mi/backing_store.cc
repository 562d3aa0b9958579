// Backing store: installation, the screen wrappers, the window record and
// its pixmap, the slots that save, restore, copy out of and move the saved
// areas, and image and span reads through them. The GC wrappers that keep
// the saved areas in step with drawing are in mi/backing_store_gc.cc.
#include "mi/backing_store.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "core_services.h"
#include "dix/graphics_contexts.h"
#include "dix/privates.h"
#include "mi/exposures.h"
#include "region/regions.h"
#include "operating_system.h"

// Remembers what the covered parts of a window look like, so that uncovering, moving, copying or
// reading them need not send the client exposures. Each tracked window has a record with a
// window-relative savedRegion and a status: no pixmap, virtual (only a background is remembered),
// contents (a pixmap spanning the region's extents) or failed allocation. Saving grows the region
// and turns a virtual state into pixels where needed, restoring shrinks it, and translating refits
// both to a new geometry. Reads merge screen and saved bits in a temporary pixmap.
// miInitializeBackingStore must have run for the screen first, since the wrappers find their saved
// procedures through its private record.
int miBSScreenIndex = -1;
int miBSGCIndex = -1;
int miBSGeneration = 0;

// Each wrapper puts the saved procedure back, calls through the slot and
// installs itself again, so a layer wrapped around this one later sees a
// consistent slot.

void miInitializeBackingStore(ScreenPtr screen, const BackingStoreFuncs* funcs) {
    // Private indexes hold for one server generation: the first screen of a generation allocates
    // them and later screens share them.
    if (miBSGeneration != serverGeneration) {
        miBSScreenIndex = AllocateScreenPrivateIndex();
        // miBSGeneration is not advanced on this path, so the next call tries the allocation
        // again.
        if (miBSScreenIndex < 0) return;
        miBSGCIndex = AllocateGCPrivateIndex();
        miBSGeneration = serverGeneration;
    }
    // Up to the end of the allocations no slot has been touched, so an early return leaves the
    // screen with its previous procedures and no backing store.
    if (!AllocateGCPrivate(screen, miBSGCIndex, 0)) return;
    auto* priv = static_cast<BackingStoreScreenPrivate*>(Xalloc(sizeof(BackingStoreScreenPrivate)));
    if (!priv) return;
    priv->savedCloseScreen = screen->CloseScreen;
    priv->savedGetImage = screen->GetImage;
    priv->savedGetSpans = screen->GetSpans;
    priv->savedChangeWindowAttributes = screen->ChangeWindowAttributes;
    priv->savedCreateGC = screen->CreateGC;
    priv->savedDestroyWindow = screen->DestroyWindow;
    priv->funcs = funcs;
    // Until miBSSetDeviceCreateGC sets this, attribute changes neither create nor free window
    // records.
    priv->wrapNewGCs = false;

    screen->CloseScreen = miBSCloseScreen;
    screen->GetImage = miBSGetImage;
    screen->GetSpans = miBSGetSpans;
    screen->ChangeWindowAttributes = miBSChangeWindowAttributes;
    screen->CreateGC = miBSCreateGC;
    screen->DestroyWindow = miBSDestroyWindow;

    // These six slots are filled outright rather than wrapped: no earlier procedure is kept for
    // them, and miBSCloseScreen leaves them as they are.
    screen->SaveDoomedAreas = miBSSaveDoomedAreas;
    screen->RestoreAreas = miBSRestoreAreas;
    screen->ExposeCopy = miBSExposeCopy;
    screen->TranslateBackingStore = miBSTranslateBackingStore;
    screen->ClearBackingStore = miBSClearBackingStore;
    screen->DrawGuarantee = miBSDrawGuarantee;
    // The wrappers reach their saved procedures through this private, so none of them may run
    // before it is set.
    screen->privates[miBSScreenIndex].ptr = priv;
}

// Unwraps the six wrapped slots, frees the screen record and only then passes the call on. The
// record cannot be used after that, which is why the final call goes through the slot just
// restored.
Bool miBSCloseScreen(int index, ScreenPtr screen) {
    BackingStoreScreenPrivate* priv = miBSGetScreenPrivate(screen);
    screen->CloseScreen = priv->savedCloseScreen;
    screen->GetImage = priv->savedGetImage;
    screen->GetSpans = priv->savedGetSpans;
    screen->ChangeWindowAttributes = priv->savedChangeWindowAttributes;
    screen->CreateGC = priv->savedCreateGC;
    screen->DestroyWindow = priv->savedDestroyWindow;
    screen->privates[miBSScreenIndex].ptr = nullptr;
    Xfree(priv);
    return screen->CloseScreen(index, screen);
}

// miBSGetImage and miBSGetSpans are defined with the reads further down.

Bool miBSChangeWindowAttributes(WindowPtr window, CARD32 mask) {
    ScreenPtr screen = window->header.screen;
    BackingStoreScreenPrivate* priv = miBSGetScreenPrivate(screen);
    screen->ChangeWindowAttributes = priv->savedChangeWindowAttributes;
    // The wrapped procedure goes first, and its success is a condition for touching the record
    // below.
    const Bool result = screen->ChangeWindowAttributes(window, mask);
    screen->ChangeWindowAttributes = miBSChangeWindowAttributes;
    if (result && (mask & CWBackingStore) && miBSEnabled && priv->wrapNewGCs) {
        // A window under a save-under keeps a record even when its own attribute says NotUseful.
        // Both branches may be taken repeatedly: allocating keeps an existing record, and freeing
        // without one does nothing.
        if (window->backingStore != NotUseful || window->underSaveUnder)
            miBSAllocate(window);
        else
            miBSFree(window);
    }
    return result;
}

// Installs a device's CreateGC beneath this layer when miBSCreateGC is in the slot, so new GCs
// still pass through the wrapper; otherwise the procedure goes straight into the slot. Only the
// first case turns on the record handling in miBSChangeWindowAttributes.
void miBSSetDeviceCreateGC(ScreenPtr screen, CreateGCProcPtr createGC) {
    BackingStoreScreenPrivate* priv =
        miBSGeneration == serverGeneration && miBSScreenIndex >= 0 ? miBSGetScreenPrivate(screen) : nullptr;
    if (priv && screen->CreateGC == miBSCreateGC) {
        priv->savedCreateGC = createGC;
        priv->wrapNewGCs = true;
    } else {
        screen->CreateGC = createGC;
    }
}

// Frees the record after the wrapped procedure has returned, whatever its result. The window
// structure must therefore still be valid at that point, because miBSFree reads the window and its
// screen.
Bool miBSDestroyWindow(WindowPtr window) {
    ScreenPtr screen = window->header.screen;
    BackingStoreScreenPrivate* priv = miBSGetScreenPrivate(screen);
    screen->DestroyWindow = priv->savedDestroyWindow;
    const Bool result = screen->DestroyWindow(window);
    screen->DestroyWindow = miBSDestroyWindow;
    miBSFree(window);
    return result;
}

namespace {

// A region owned for the span of one procedure.
struct ScopedRegion {
    // May be null when the creation failed; users test it before passing it on.
    RegionPtr r;
    explicit ScopedRegion(RegionPtr region) : r(region) {}
    ~ScopedRegion() {
        if (r) miRegionDestroy(r);
    }
    // Two owners would destroy the same region twice.
    ScopedRegion(const ScopedRegion&) = delete;
    ScopedRegion& operator=(const ScopedRegion&) = delete;
    // Hands the region to the caller, who must then destroy it; the destructor finds null and does
    // nothing.
    RegionPtr release() {
        RegionPtr out = r;
        r = nullptr;
        return out;
    }
};

// Gives the window a serial number that no validated GC carries, so GCs are validated again before
// they next draw on it. Needed whenever the backing pixmap is replaced, moved or dropped, since a
// GC may have been set up for the old state.
void RenewSerial(WindowPtr window) {
    window->header.serialNumber = NEXT_SERIAL_NUMBER();
}

// Screen coordinates with exclusive far edges: x 10 and width 100 give x1 10 and x2 110.
BoxRecord WindowBox(WindowPtr window) {
    const DrawableHeader& h = window->header;
    return BoxRecord{h.x, h.y, static_cast<short>(h.x + h.width), static_cast<short>(h.y + h.height)};
}

// The window's obscured area: its box minus its clip list, window-relative,
// cut to the shapes. False when a region operation ran out of memory (the
// result is then empty).
bool ObscuredArea(WindowPtr window, RegionPtr out) {
    BoxRecord box = WindowBox(window);
    // The clip list is in screen coordinates and the shapes are window-relative, so the
    // subtraction comes before the translation and the intersections after it. For a window at x
    // 100, 200 wide, whose clip list covers 100 to 250, the result is 250 to 300 on the screen and
    // 150 to 200 in the window.
    miRegionReset(out, &box);
    bool ok = miSubtract(out, out, &window->clipList);
    miTranslateRegion(out, -window->header.x, -window->header.y);
    if (ok && window->optional) {
        if (window->optional->boundingShape) ok = miIntersect(out, out, window->optional->boundingShape);
        if (ok && window->optional->clipShape) ok = miIntersect(out, out, window->optional->clipShape);
    }
    if (!ok) miRegionEmpty(out);
    return ok;
}

// Pixmap backgrounds are compared by identity, not by their pixels. Kinds without a value, such as
// BackgroundNone, match on the kind alone.
bool SameBackground(unsigned kindA, PixUnion a, unsigned kindB, PixUnion b) {
    if (kindA != kindB) return false;
    if (kindA == BackgroundPixel) return a.pixel == b.pixel;
    if (kindA == BackgroundPixmap) return a.pixmap == b.pixmap;
    return true;
}

// Gives up the reference that miTileVirtualBS took on the background pixmap. Resetting the kind
// makes a second call do nothing.
void DropVirtualPixmap(ScreenPtr screen, BackingStoreWindowRecord* bs) {
    if (bs->virtualBackgroundKind == BackgroundPixmap && bs->virtualBackground.pixmap)
        (void)screen->DestroyPixmap(bs->virtualBackground.pixmap);
    bs->virtualBackgroundKind = BackgroundNone;
    bs->virtualBackground.pixel = 0;
}

// A pixmap of the window's depth, or none when it would exceed the limit
// or cannot be made.
PixmapPtr MakeBackingPixmap(WindowPtr window, int width, int height) {
    // The extents of an empty saved region end here, so a caller with nothing to save gets null
    // just as for a failed allocation.
    if (width <= 0 || height <= 0) return nullptr;
    // Depths of 8 bits or fewer count as one byte per pixel. At 32 bits, 1000 by 500 pixels count
    // as 2,000,000 bytes; the 64-bit product cannot overflow for window-sized dimensions.
    const std::uint64_t bytesPerPixel = window->header.bitsPerPixel > 8 ? window->header.bitsPerPixel / 8u : 1u;
    const std::uint64_t bytes = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * bytesPerPixel;
    if (bytes > miBSMaxPixmapBytes) return nullptr;
    ScreenPtr screen = window->header.screen;
    return screen->CreatePixmap(screen, width, height, window->header.depth);
}

}  // namespace

// Switch read when a window's backing-store attribute changes; while it is false such changes
// leave the records alone.
bool miBSEnabled = true;

// Starts tracking a window, or brings an existing record into line with its present state. A
// failed allocation leaves the window without a record, which the other procedures treat as having
// no backing store.
void miBSAllocate(WindowPtr window) {
    ScreenPtr screen = window->header.screen;
    if (screen->backingStoreSupport == NotUseful) return;
    auto* bs = miBSWindowRecord(window);
    if (!bs) {
        bs = static_cast<BackingStoreWindowRecord*>(Xalloc(sizeof(BackingStoreWindowRecord)));
        if (!bs) return;
        bs->backingPixmap = nullptr;
        bs->pixmapX = bs->pixmapY = 0;
        // A null box makes the region empty.
        miRegionInit(&bs->savedRegion, nullptr, 1);
        // miBSRestoreAreas compares this with the current state to notice that the window has just
        // become viewable.
        bs->wasViewable = window->viewable;
        bs->status = BackingNoPixmap;
        bs->virtualBackgroundKind = BackgroundNone;
        bs->virtualBackground.pixel = 0;
        window->backingStoreRecord = bs;
    }
    if (bs->status == BackingNoPixmap &&
        ((window->backingStore == WhenMapped && window->viewable) || window->backingStore == Always)) {
        (void)ObscuredArea(window, &bs->savedRegion);
        // A viewable window may already have been drawn on, so it starts as dirty: the next save
        // must make a pixmap and copy real bits. An unviewable one becomes plain BackingVirtual in
        // miTileVirtualBS, since its contents are still only the background.
        if (window->viewable) bs->status = BackingVirtualDirty;
        miTileVirtualBS(window);
        // What was covered before tracking began is unknown, so the client is asked to draw it.
        // The region is already window-relative, hence the zero offsets.
        miSendExposures(window, &bs->savedRegion, 0, 0);
    } else if (!window->viewable && bs->status != BackingNoPixmap) {
        // An unviewable window that already had a state starts over with nothing saved.
        miRegionEmpty(&bs->savedRegion);
        miDestroyBSPixmap(window);
    }
}

// The pixmap and the remembered background hang off the record, so they are released before the
// region and the record itself. Does nothing for a window without a record.
void miBSFree(WindowPtr window) {
    auto* bs = miBSWindowRecord(window);
    if (!bs) return;
    miDestroyBSPixmap(window);
    miRegionUninit(&bs->savedRegion);
    Xfree(bs);
    window->backingStoreRecord = nullptr;
}

// Makes the window's current background stand for its saved area, without a pixmap. The window
// must have a record, and callers use this only when the status is not BackingContents, because
// the status is overwritten here.
void miTileVirtualBS(WindowPtr window) {
    auto* bs = miBSWindowRecord(window);
    ScreenPtr screen = window->header.screen;
    if (bs->virtualBackgroundKind == BackgroundPixmap) (void)screen->DestroyPixmap(bs->virtualBackground.pixmap);
    bs->virtualBackgroundKind = static_cast<CARD8>(window->backgroundKind);
    bs->virtualBackground = window->background;
    // The record holds its own reference, so the pixmap outlives a later change of the window's
    // background. DropVirtualPixmap or the next call here releases it.
    if (bs->virtualBackgroundKind == BackgroundPixmap) ++bs->virtualBackground.pixmap->refCount;
    // Dirty must survive: it is what makes the next save copy bits instead of relying on the
    // background.
    if (bs->status != BackingVirtualDirty) bs->status = BackingVirtual;
    // A parent-relative background depends on the window's position and cannot be kept as one
    // pixel or pixmap, so it is drawn into a real pixmap at once.
    if (bs->virtualBackgroundKind == BackgroundParentRelative) miCreateBSPixmap(window, nullptr);
}

// Turns the saved area into real pixels. The pixmap spans the extents of savedRegion, and box
// limits which part is painted with the background; null means all of the extents. On return the
// status is BackingContents or BackingAllocFailed.
void miCreateBSPixmap(WindowPtr window, BoxPtr box) {
    auto* bs = miBSWindowRecord(window);
    ScreenPtr screen = window->header.screen;
    // A failed allocation is not retried on each call; the status has to be reset first, as
    // miDestroyBSPixmap or a save from an unrealized window does.
    if (bs->status == BackingAllocFailed) return;
    const bool wasVirtual = bs->status == BackingVirtual || bs->status == BackingVirtualDirty;
    const BoxRecord extents = *miRegionExtents(&bs->savedRegion);
    if (!bs->backingPixmap) {
        // The pixmap's origin is the corner of the saved extents: window point (x, y) lies at (x -
        // pixmapX, y - pixmapY). With extents from (150, 0) to (200, 100) the pixmap is 50 by 100,
        // and window point (160, 20) is at (10, 20).
        bs->pixmapX = extents.x1;
        bs->pixmapY = extents.y1;
        bs->backingPixmap = MakeBackingPixmap(window, extents.x2 - extents.x1, extents.y2 - extents.y1);
    }
    if (!bs->backingPixmap) {
        bs->pixmapX = bs->pixmapY = 0;
        bs->status = BackingAllocFailed;
        return;
    }
    // Must be set before the clear below: miBSClearBackingStore skips the painting when a virtual
    // background already matches, and with this status it always paints a defined one.
    bs->status = BackingContents;

    const unsigned ownKind = window->backgroundKind;
    const PixUnion ownBackground = window->background;
    // The clear paints with the window's own background, which may have changed since the
    // remembered one was recorded. The remembered one is swapped in for the call and the window's
    // own put back afterwards.
    if (wasVirtual) {
        window->backgroundKind = bs->virtualBackgroundKind;
        window->background = bs->virtualBackground;
        // An extra reference for the time the pixmap sits in the window; it is dropped when the
        // window's own background returns.
        if (window->backgroundKind == BackgroundPixmap) ++window->background.pixmap->refCount;
    }
    const BoxRecord area = box ? *box : extents;
    // An empty box, such as the old extents of a region that had nothing saved, leaves nothing to
    // paint.
    if (area.y1 != area.y2) {
        // Exposures are requested only if the state was not virtual: a virtual area is fully
        // described by its background, while other contents are unknown and must come from the
        // client.
        RegionPtr exposed =
            miBSClearBackingStore(window, area.x1, area.y1, area.x2 - area.x1, area.y2 - area.y1, !wasVirtual);
        if (exposed) {
            miSendExposures(window, exposed, window->header.x, window->header.y);
            miRegionDestroy(exposed);
        }
    }
    if (wasVirtual) {
        if (window->backgroundKind == BackgroundPixmap) (void)screen->DestroyPixmap(window->background.pixmap);
        window->backgroundKind = ownKind;
        window->background = ownBackground;
        DropVirtualPixmap(screen, bs);
    }
}

// Drops pixmap, remembered background and status but leaves savedRegion alone, so callers that no
// longer want the region must empty it themselves.
void miDestroyBSPixmap(WindowPtr window) {
    auto* bs = miBSWindowRecord(window);
    ScreenPtr screen = window->header.screen;
    if (bs->backingPixmap) (void)screen->DestroyPixmap(bs->backingPixmap);
    bs->backingPixmap = nullptr;
    bs->pixmapX = bs->pixmapY = 0;
    DropVirtualPixmap(screen, bs);
    bs->status = BackingNoPixmap;
    RenewSerial(window);
}

// Refits the pixmap to the current extents of savedRegion, which the caller has already updated.
// (dx, dy) is how far the saved bits move within the window; without saveBits a pixmap of another
// size is simply dropped. Does nothing when there is no pixmap.
void miResizeBackingStore(WindowPtr window, int dx, int dy, Bool saveBits) {
    auto* bs = miBSWindowRecord(window);
    PixmapPtr old = bs->backingPixmap;
    if (!old) return;
    ScreenPtr screen = window->header.screen;
    const BoxRecord extents = *miRegionExtents(&bs->savedRegion);
    const int width = extents.x2 - extents.x1, height = extents.y2 - extents.y1;
    PixmapPtr fresh = old;
    // A pixmap that already has the right size is reused, even if its origin changes.
    if (width != old->header.width || height != old->header.height) {
        if (saveBits) {
            fresh = MakeBackingPixmap(window, width, height);
            if (!fresh) bs->status = BackingAllocFailed;
        } else {
            fresh = nullptr;
            bs->status = BackingNoPixmap;
        }
    }
    if (!fresh) {
        bs->pixmapX = bs->pixmapY = 0;
    } else {
        // Turns the move in the window into a move between pixmaps by adding the shift of the
        // origin. With an old origin of 150, new extents starting at 140 and dx 0, the old pixels
        // are copied to x 10.
        dx += bs->pixmapX - extents.x1;
        dy += bs->pixmapY - extents.y1;
        bs->pixmapX = extents.x1;
        bs->pixmapY = extents.y1;
        // When old and fresh are the same pixmap the copy runs in place, and is needed only if the
        // bits shift.
        if (saveBits && (fresh != old || dx != 0 || dy != 0)) {
            GCPtr gc = GetScratchGC(fresh->header.depth, screen);
            if (gc) {
                ValidateGC(&fresh->header, gc);
                RegionPtr ignored = gc->ops->CopyArea(&old->header, &fresh->header, gc, 0, 0, old->header.width,
                                                      old->header.height, dx, dy);
                if (ignored) miRegionDestroy(ignored);
                FreeScratchGC(gc);
            }
        }
    }
    RenewSerial(window);
    // The old pixmap is the source of the copy, so it goes last. If no fresh one exists the
    // pointer becomes null, in step with the status set above.
    if (fresh != old) {
        (void)screen->DestroyPixmap(old);
        bs->backingPixmap = fresh;
    }
}

// Paints the saved part of a window-relative rectangle with the window's background. With
// generateExposures it returns that part in screen coordinates, owned by the caller; null means
// there is nothing to expose.
RegionPtr miBSClearBackingStore(WindowPtr window, int x, int y, int width, int height, Bool generateExposures) {
    auto* bs = miBSWindowRecord(window);
    if (!bs || bs->status == BackingNoPixmap || bs->status == BackingAllocFailed) return nullptr;
    ScreenPtr screen = window->header.screen;
    // A zero width or height reaches to the window's far edge: x 30 in a window 200 wide gives
    // 170.
    if (width == 0) width = window->header.width - x;
    if (height == 0) height = window->header.height - y;
    if (width <= 0 || height <= 0) return nullptr;
    BoxRecord box{static_cast<short>(x), static_cast<short>(y), static_cast<short>(x + width),
                  static_cast<short>(y + height)};
    ScopedRegion region(miRegionCreate(&box, 1));
    if (!region.r) return nullptr;
    if (!miIntersect(region.r, region.r, &bs->savedRegion) || !miRegionNotEmpty(region.r)) return nullptr;

    // Clearing the whole window leaves nothing but background, so without a pixmap it is enough to
    // remember the current one.
    if (x == 0 && y == 0 && width == window->header.width && height == window->header.height) {
        // A window without a parent gives up its pixmap here; the status is then no longer
        // BackingContents, so the next line makes it virtual.
        if (!window->parent) miDestroyBSPixmap(window);
        if (bs->status != BackingContents) miTileVirtualBS(window);
    }

    WindowPtr owner = window;
    int tsX = 0, tsY = 0;
    // A parent-relative background belongs to the nearest ancestor that has its own, and its tile
    // is aligned to that ancestor. The sums give the ancestor's origin as seen from this window:
    // one step up from originX 30 gives tsX -30.
    while (owner->backgroundKind == BackgroundParentRelative && owner->parent) {
        tsX -= owner->originX;
        tsY -= owner->originY;
        owner = owner->parent;
    }
    // The walk can end at a window without a parent that is itself parent-relative; that counts as
    // no background and nothing is painted.
    const unsigned kind = owner->backgroundKind == BackgroundParentRelative ? BackgroundNone : owner->backgroundKind;
    const PixUnion background = owner->background;

    // A virtual area whose remembered background is the same already looks cleared, so no pixmap
    // is made for it.
    if (kind != BackgroundNone &&
        (bs->status == BackingContents ||
         !SameBackground(bs->virtualBackgroundKind, bs->virtualBackground, kind, background))) {
        // A different background over part of a virtual area needs real pixels. miCreateBSPixmap
        // first paints the remembered background over the whole extents, then the code below
        // covers the cleared part.
        if (!bs->backingPixmap) miCreateBSPixmap(window, nullptr);
        GCPtr gc = bs->backingPixmap ? GetScratchGC(window->header.depth, screen) : nullptr;
        if (gc) {
            XID values[3];
            CARD32 mask;
            if (kind == BackgroundPixel) {
                values[0] = background.pixel;
                // The values must stand in the order of their mask bits: foreground, fill style,
                // tile.
                values[1] = FillSolid;
                mask = GCForeground | GCFillStyle;
            } else {
                values[0] = FillTiled;
                // The tile is passed as a pointer instead of a resource id; the last argument of
                // DoChangeGC says so.
                values[1] = reinterpret_cast<XID>(background.pixmap);
                mask = GCFillStyle | GCTile;
            }
            (void)DoChangeGC(gc, mask, values, 1);
            // From window to pixmap coordinates: tsX -30 with pixmapX 150 puts the tile origin at
            // -180, which keeps the pattern aligned with the visible part of the window.
            XID origin[2] = {static_cast<XID>(tsX - bs->pixmapX), static_cast<XID>(tsY - bs->pixmapY)};
            (void)DoChangeGC(gc, GCTileStipXOrigin | GCTileStipYOrigin, origin, 1);
            ValidateGC(&bs->backingPixmap->header, gc);
            const long count = RegionNumRects(region.r);
            // The division keeps the size computation from overflowing; when it would, or when
            // memory runs out, the fill is skipped.
            auto* rects = count > 0 && static_cast<std::size_t>(count) <= SIZE_MAX / sizeof(xRectangle)
                              ? static_cast<xRectangle*>(Xalloc(static_cast<std::size_t>(count) * sizeof(xRectangle)))
                              : nullptr;
            if (rects) {
                const BoxRecord* b = RegionRects(region.r);
                for (long i = 0; i < count; ++i)
                    rects[i] =
                        xRectangle{static_cast<INT16>(b[i].x1 - bs->pixmapX), static_cast<INT16>(b[i].y1 - bs->pixmapY),
                                   static_cast<CARD16>(b[i].x2 - b[i].x1), static_cast<CARD16>(b[i].y2 - b[i].y1)};
                gc->ops->PolyFillRect(&bs->backingPixmap->header, gc, static_cast<int>(count), rects);
                Xfree(rects);
            }
            FreeScratchGC(gc);
        }
    }
    if (!generateExposures) return nullptr;
    miTranslateRegion(region.r, window->header.x, window->header.y);
    // Releasing passes ownership to the caller; on the earlier returns the guard destroys the
    // region.
    return region.release();
}

// Clears a window-relative region box by box without asking for exposures. Boxes of a region are
// never empty, so the zero-size rule of miBSClearBackingStore does not come into play.
void miBSClearBackingRegion(WindowPtr window, RegionPtr region) {
    const long count = RegionNumRects(region);
    const BoxRecord* b = RegionRects(region);
    for (long i = 0; i < count; ++i) {
        const BoxRecord box = b[i];
        RegionPtr none = miBSClearBackingStore(window, box.x1, box.y1, box.x2 - box.x1, box.y2 - box.y1, FALSE);
        if (none) miRegionDestroy(none);
    }
}

// Draws a remembered background into a drawable. The region is moved by (x, y), which is also
// where the tile origin goes, so (x, y) is the place of the window's origin in the drawable. The
// GC keeps the values set here; the callers in this file pass scratch GCs.
void miBSFillVirtualBits(DrawablePtr drawable, GCPtr gc, RegionPtr region, int x, int y, int backgroundKind,
                         PixUnion background, CARD32 planeMask) {
    // Without a background there are no defined bits, and the drawable keeps what it has.
    if (backgroundKind == static_cast<int>(BackgroundNone)) return;
    XID values[6];
    int n = 0;
    CARD32 mask = GCPlaneMask;
    // Values are appended in ascending order of their mask bits, as DoChangeGC reads them, so the
    // tests below cannot be reordered freely.
    values[n++] = planeMask;
    if (backgroundKind == static_cast<int>(BackgroundPixel)) {
        if (gc->foreground != background.pixel) {
            mask |= GCForeground;
            values[n++] = background.pixel;
        }
        if (gc->fillStyle != FillSolid) {
            mask |= GCFillStyle;
            values[n++] = FillSolid;
        }
    } else {
        if (gc->fillStyle != FillTiled) {
            mask |= GCFillStyle;
            values[n++] = FillTiled;
        }
        if (gc->tileIsPixel || gc->tile.pixmap != background.pixmap) {
            mask |= GCTile;
            values[n++] = reinterpret_cast<XID>(background.pixmap);
        }
        if (gc->patternOrigin.x != x) {
            mask |= GCTileStipXOrigin;
            values[n++] = static_cast<XID>(x);
        }
        if (gc->patternOrigin.y != y) {
            mask |= GCTileStipYOrigin;
            values[n++] = static_cast<XID>(y);
        }
    }
    (void)DoChangeGC(gc, mask, values, 1);
    WindowPtr window = drawable->kind == DRAWABLE_WINDOW ? reinterpret_cast<WindowPtr>(drawable) : nullptr;
    ScreenPtr screen = drawable->screen;
    // The two DrawGuarantee calls, 1 before and 0 after, bracket the drawing on a window with a
    // record and must stay paired.
    if (window && window->backingStoreRecord) screen->DrawGuarantee(window, gc, 1);
    // The numbers differ when the GC was changed above or last validated for another drawable;
    // drawing without validation would use stale settings.
    if (drawable->serialNumber != gc->serialNumber) ValidateGC(drawable, gc);
    const long count = RegionNumRects(region);
    auto* rects = count > 0 && static_cast<std::size_t>(count) <= SIZE_MAX / sizeof(xRectangle)
                      ? static_cast<xRectangle*>(Xalloc(static_cast<std::size_t>(count) * sizeof(xRectangle)))
                      : nullptr;
    if (rects) {
        const BoxRecord* b = RegionRects(region);
        for (long i = 0; i < count; ++i)
            rects[i] = xRectangle{static_cast<INT16>(b[i].x1 + x), static_cast<INT16>(b[i].y1 + y),
                                  static_cast<CARD16>(b[i].x2 - b[i].x1), static_cast<CARD16>(b[i].y2 - b[i].y1)};
        gc->ops->PolyFillRect(drawable, gc, static_cast<int>(count), rects);
        Xfree(rects);
    }
    if (window && window->backingStoreRecord) screen->DrawGuarantee(window, gc, 0);
}

// Saves the bits of a screen region that is about to be covered. (dx, dy) is how far the window
// has moved from the place where its bits still lie on the screen; it is zero when the window has
// not moved.
void miBSSaveDoomedAreas(WindowPtr window, RegionPtr region, int dx, int dy) {
    auto* bs = miBSWindowRecord(window);
    if (!bs) return;
    // The window is going off the screen. Only Always keeps contents through that, so for other
    // settings everything saved is dropped.
    if (!window->realized) {
        bs->wasViewable = window->viewable;
        if (window->backingStore != Always) {
            miRegionEmpty(&bs->savedRegion);
            miDestroyBSPixmap(window);
            return;
        }
        // Gives a failed allocation another chance; the code below then tries to create the pixmap
        // again.
        if (bs->status == BackingAllocFailed) bs->status = BackingNoPixmap;
    }
    // An untouched window without a background has no bits worth keeping, so the region is not
    // recorded and will be exposed normally.
    if (bs->status == BackingVirtual && bs->virtualBackgroundKind == BackgroundNone) return;
    if (!miRegionNotEmpty(region)) return;

    // Every translation of the caller's region is undone exactly at the end.
    int shiftX = window->header.x, shiftY = window->header.y;
    miTranslateRegion(region, -shiftX, -shiftY);
    // Taken before the union, because only the area saved earlier stands for background; the newly
    // added part gets its bits from the screen.
    BoxRecord oldExtents = *miRegionExtents(&bs->savedRegion);
    if (!miUnion(&bs->savedRegion, &bs->savedRegion, region)) {
        // The saved region could not grow: what is saved no longer covers
        // what is obscured, so forget it and let the exposures repaint.
        miRegionEmpty(&bs->savedRegion);
        miDestroyBSPixmap(window);
        miTranslateRegion(region, shiftX, shiftY);
        return;
    }
    // BackingVirtual means the window still shows only its background, so extending the region is
    // enough and no bits are copied.
    if (bs->status != BackingVirtual) {
        if (!bs->backingPixmap)
            miCreateBSPixmap(window, &oldExtents);
        else
            miResizeBackingStore(window, 0, 0, TRUE);
        // The pixmap may be missing after a failed allocation or resize, and then nothing is
        // copied.
        if (bs->backingPixmap) {
            if (bs->pixmapX != 0 || bs->pixmapY != 0) {
                // SaveAreas takes the region in pixmap coordinates together with the offset back
                // to the screen. With the window at x 100 and pixmapX 150, screen box 250 to 300
                // becomes 0 to 50 and shiftX becomes 250.
                miTranslateRegion(region, -bs->pixmapX, -bs->pixmapY);
                shiftX += bs->pixmapX;
                shiftY += bs->pixmapY;
            }
            const BackingStoreScreenPrivate* priv = miBSGetScreenPrivate(window->header.screen);
            priv->funcs->SaveAreas(bs->backingPixmap, region, shiftX - dx, shiftY - dy, window);
        }
    }
    miTranslateRegion(region, shiftX, shiftY);
}

// Puts saved bits back into an uncovered screen region and returns what still has to be exposed.
// The result is either the caller's region, possibly reduced, or a new region that the caller must
// destroy as well. Without a record the region comes back unchanged.
RegionPtr miBSRestoreAreas(WindowPtr window, RegionPtr region) {
    auto* bs = miBSWindowRecord(window);
    if (!bs) return region;
    const int wx = window->header.x, wy = window->header.y;
    RegionPtr result = region;
    if (bs->status == BackingContents) {
        // Moved to screen coordinates to compare with the caller's region; each path below moves
        // it back or, after a failure, empties it.
        miTranslateRegion(&bs->savedRegion, wx, wy);
        ScopedRegion restored(miRegionCreate(nullptr, 1));
        bool ok = restored.r && miIntersect(restored.r, region, &bs->savedRegion);
        if (ok && miRegionNotEmpty(restored.r)) {
            if (!miSubtract(&bs->savedRegion, &bs->savedRegion, region) || !miSubtract(region, region, restored.r)) {
                // Bookkeeping failed: restore nothing and expose everything.
                miTranslateRegion(&bs->savedRegion, -wx, -wy);
                miRegionEmpty(&bs->savedRegion);
                miDestroyBSPixmap(window);
                (void)miUnion(region, region, restored.r);
            } else {
                const BackingStoreScreenPrivate* priv = miBSGetScreenPrivate(window->header.screen);
                // The offsets lead from the screen to the pixmap: a window at x 100 with pixmapX
                // 150 subtracts 250. This must precede the resize below, which changes the
                // pixmap's origin.
                priv->funcs->RestoreAreas(bs->backingPixmap, restored.r, wx + bs->pixmapX, wy + bs->pixmapY, window);
                miTranslateRegion(&bs->savedRegion, -wx, -wy);
                // What is still covered stays saved in a smaller pixmap; once nothing is left the
                // pixmap goes too.
                if (miRegionNotEmpty(&bs->savedRegion))
                    miResizeBackingStore(window, 0, 0, TRUE);
                else
                    miDestroyBSPixmap(window);
            }
        } else {
            miTranslateRegion(&bs->savedRegion, -wx, -wy);
        }
    } else if (bs->status == BackingVirtual || bs->status == BackingVirtualDirty) {
        miTranslateRegion(&bs->savedRegion, wx, wy);
        // In the virtual case the caller's region stays whole and the answer is a separate region.
        // If that cannot be made, the whole region is returned for exposure.
        RegionPtr fresh = miRegionCreate(nullptr, 1);
        if (fresh) {
            bool ok;
            if (SameBackground(bs->virtualBackgroundKind, bs->virtualBackground, window->backgroundKind,
                               window->background)) {
                // Areas that were virtual hold only background, so the client need not redraw
                // them.
                ok = miSubtract(fresh, region, &bs->savedRegion);
            } else {
                // The background has changed since it was recorded, so the entire saved area is
                // out of date: the new one is remembered and all of that area is added to the
                // exposures, covered or not.
                miTileVirtualBS(window);
                ok = miUnion(fresh, region, &bs->savedRegion);
            }
            if (ok) {
                result = fresh;
            } else {
                miRegionDestroy(fresh);
            }
        }
        if (!miSubtract(&bs->savedRegion, &bs->savedRegion, region)) miRegionEmpty(&bs->savedRegion);
        miTranslateRegion(&bs->savedRegion, -wx, -wy);
    } else if (window->viewable && !bs->wasViewable && window->backingStore != Always) {
        (void)ObscuredArea(window, &bs->savedRegion);
        // The window has just become viewable with nothing kept. Tracking starts in the virtual
        // state, and the whole box is returned so that the client draws the covered parts as well.
        miTileVirtualBS(window);
        BoxRecord box = WindowBox(window);
        RegionPtr whole = miRegionCreate(&box, 1);
        if (whole) result = whole;
    }
    bs->wasViewable = window->viewable;
    return result;
}

// Supplies the source areas of a copy that were covered on the screen. The exposed region is
// relative to the source window; on return it holds only the parts that could not be supplied.
void miBSExposeCopy(WindowPtr source, DrawablePtr destination, GCPtr gc, RegionPtr exposed, int srcx, int srcy,
                    int dstx, int dsty, CARD32 plane) {
    auto* bs = miBSWindowRecord(source);
    if (!bs || !miRegionNotEmpty(exposed) || bs->status == BackingNoPixmap || bs->status == BackingAllocFailed) return;
    ScopedRegion saved(miRegionCreate(nullptr, 1));
    if (!saved.r || !miIntersect(saved.r, exposed, &bs->savedRegion)) return;
    if (!miSubtract(exposed, exposed, saved.r)) {
        // The caller keeps its whole region and sends GraphicsExpose for it.
        (void)miUnion(exposed, exposed, saved.r);
        return;
    }
    // Leads from source window to destination: srcx 20 and dstx 50 move the boxes by 30.
    const int dx = dstx - srcx, dy = dsty - srcy;
    if (bs->status == BackingVirtual || bs->status == BackingVirtualDirty) {
        GCPtr scratch = GetScratchGC(destination->depth, destination->screen);
        if (scratch) {
            CARD32 mask = 0;
            // The fill then combines with the destination through the same raster function as the
            // caller's copy.
            if (scratch->alu != gc->alu) mask |= GCFunction;
            if (scratch->planeMask != gc->planeMask) mask |= GCPlaneMask;
            if (mask) (void)CopyGC(gc, scratch, mask);
            miBSFillVirtualBits(destination, scratch, saved.r, dx, dy, bs->virtualBackgroundKind, bs->virtualBackground,
                                ~0u);
            FreeScratchGC(scratch);
        }
    } else if (bs->status == BackingContents) {
        // A nonzero plane selects CopyPlane. Source boxes are shifted by the pixmap's origin,
        // destination boxes by (dx, dy).
        const long count = RegionNumRects(saved.r);
        const BoxRecord* b = RegionRects(saved.r);
        for (long i = 0; i < count; ++i) {
            RegionPtr ignored =
                plane ? gc->ops->CopyPlane(&bs->backingPixmap->header, destination, gc, b[i].x1 - bs->pixmapX,
                                           b[i].y1 - bs->pixmapY, b[i].x2 - b[i].x1, b[i].y2 - b[i].y1, b[i].x1 + dx,
                                           b[i].y1 + dy, plane)
                      : gc->ops->CopyArea(&bs->backingPixmap->header, destination, gc, b[i].x1 - bs->pixmapX,
                                          b[i].y1 - bs->pixmapY, b[i].x2 - b[i].x1, b[i].y2 - b[i].y1, b[i].x1 + dx,
                                          b[i].y1 + dy);
            if (ignored) miRegionDestroy(ignored);
        }
    }
}

// Adapts the saved area after the window was moved or resized; the window already has its new
// geometry and clip list. A null oldClip means the old contents are not kept, otherwise they moved
// by (dx, dy) within the window. Returns the newly tracked parts to expose, in screen coordinates
// and owned by the caller, or null.
RegionPtr miBSTranslateBackingStore(WindowPtr window, int dx, int dy, RegionPtr oldClip, int oldX, int oldY) {
    auto* bs = miBSWindowRecord(window);
    if (!bs) return nullptr;
    if (bs->status == BackingNoPixmap || bs->status == BackingAllocFailed) {
        // Nothing is kept, and the region no longer fits the window's new
        // shape: left as it is, a later save would count its stale parts
        // (even visible ones) as saved and restore them without exposure.
        miRegionEmpty(&bs->savedRegion);
        return nullptr;
    }
    const int wx = window->header.x, wy = window->header.y;
    ScopedRegion newSaved(miRegionCreate(nullptr, 1));
    if (!newSaved.r) return nullptr;
    (void)ObscuredArea(window, newSaved.r);

    // Nothing old survives: the saved area becomes what is covered now, all of it is repainted
    // with background and all of it is returned.
    if (!oldClip) {
        if (!miRegionCopy(&bs->savedRegion, newSaved.r)) miRegionEmpty(&bs->savedRegion);
        miTranslateRegion(newSaved.r, wx, wy);
        // Only a pixmap of the right size is kept for the repaint; any other is dropped.
        miResizeBackingStore(window, 0, 0, FALSE);
        RegionPtr none = miBSClearBackingStore(window, 0, 0, 0, 0, FALSE);
        if (none) miRegionDestroy(none);
        return newSaved.release();
    }

    // A remembered background is tied to the old position, so it becomes pixels that can move.
    // This has to happen while savedRegion still describes the old place.
    if ((dx != 0 || dy != 0) && bs->status != BackingContents) miCreateBSPixmap(window, nullptr);
    ScopedRegion doomed(miRegionCreate(nullptr, 1));
    if (!doomed.r) return nullptr;
    // Brings the old clip list to new window coordinates and the later call undoes it exactly.
    // With oldX 100 and dx 10, screen x 120 becomes 30. Intersected with the covered area, it
    // gives the bits that were visible and are now hidden.
    miTranslateRegion(oldClip, dx - oldX, dy - oldY);
    const bool doomedOk = miIntersect(doomed.r, oldClip, newSaved.r);
    miTranslateRegion(oldClip, oldX - dx, oldY - dy);
    if (!doomedOk) miRegionEmpty(doomed.r);

    // Saved contents move with the bits; what leaves the window is gone,
    // so a later growth exposes that area instead of bringing it back.
    miTranslateRegion(&bs->savedRegion, dx, dy);
    {
        BoxRecord inside{0, 0, static_cast<short>(window->header.width), static_cast<short>(window->header.height)};
        ScopedRegion box(miRegionCreate(&inside, 1));
        if (!box.r || !miIntersect(&bs->savedRegion, &bs->savedRegion, box.r)) miRegionEmpty(&bs->savedRegion);
    }
    // Saved parts that are now visible stay in the region as well, so that miBSRestoreAreas can
    // still put them back.
    if (!miUnion(newSaved.r, newSaved.r, &bs->savedRegion)) {
        // Keep the moved saved region only; the rest is exposed as usual.
        miRegionEmpty(newSaved.r);
        (void)miUnion(newSaved.r, newSaved.r, &bs->savedRegion);
    }
    // The record takes the union while newSaved receives the moved old region. The resize needs
    // the new extents in the record, and the subtraction after it needs the old region to find the
    // parts without contents.
    std::swap(*newSaved.r, bs->savedRegion);
    miResizeBackingStore(window, dx, dy, TRUE);
    if (!miSubtract(newSaved.r, &bs->savedRegion, newSaved.r)) miRegionEmpty(newSaved.r);
    if (miRegionNotEmpty(doomed.r)) {
        // Bits that were visible until now are fetched from the screen below, so they need neither
        // background nor exposure.
        if (!miSubtract(newSaved.r, newSaved.r, doomed.r)) miRegionEmpty(newSaved.r);
        miTranslateRegion(doomed.r, wx, wy);
        ScreenPtr screen = window->header.screen;
        // The bits still lie at the window's old place. With wx 120, oldX 100 and dx 10 the offset
        // is 30, so a doomed pixel now at screen x 150 is read from x 120.
        screen->SaveDoomedAreas(window, doomed.r, dx + wx - oldX, dy + wy - oldY);
    }
    if (!miRegionNotEmpty(newSaved.r)) return nullptr;
    // Paints the parts for which no bits exist, so they hold background until the client answers
    // the exposures.
    miBSClearBackingRegion(window, newSaved.r);
    miTranslateRegion(newSaved.r, wx, wy);
    return newSaved.release();
}

// ---- Reads through the saved areas ------------------------------------------------------

namespace {

// The wrapped GetImage, called with the slot discipline.
void WrappedGetImage(BackingStoreScreenPrivate* priv, DrawablePtr drawable, int x, int y, int width, int height,
                     unsigned int format, CARD32 planeMask, char* destination) {
    ScreenPtr screen = drawable->screen;
    screen->GetImage = priv->savedGetImage;
    screen->GetImage(drawable, x, y, width, height, format, planeMask, destination);
    screen->GetImage = miBSGetImage;
}

// The next window of a depth-first walk of top's family, or none.
WindowPtr NextInFamily(WindowPtr window, WindowPtr top) {
    // Children come before siblings, and the climb ends at top, so top's own siblings are never
    // visited.
    if (window->firstChild) return window->firstChild;
    while (window != top) {
        if (window->nextSibling) return window->nextSibling;
        window = window->parent;
    }
    return nullptr;
}

// Copies every box of region (window coordinates) from the window's backing
// pixmap into image at the box moved by (dx, dy).
void CopySavedBoxes(BackingStoreWindowRecord* bs, RegionPtr region, PixmapPtr image, GCPtr gc, int dx, int dy) {
    // The window must have a backing pixmap, and the GC must be validated for the image.
    const long count = RegionNumRects(region);
    const BoxRecord* b = RegionRects(region);
    for (long i = 0; i < count; ++i) {
        RegionPtr ignored =
            gc->ops->CopyArea(&bs->backingPixmap->header, &image->header, gc, b[i].x1 - bs->pixmapX,
                              b[i].y1 - bs->pixmapY, b[i].x2 - b[i].x1, b[i].y2 - b[i].y1, b[i].x1 + dx, b[i].y1 + dy);
        if (ignored) miRegionDestroy(ignored);
    }
}

}  // namespace

// Reads an image as if nothing covered the window. The visible bits are copied into a temporary
// pixmap, the saved bits and borders of the window and its inferiors fill the gaps, and the
// wrapped procedure reads the result. Failures to set this up fall back to reading the screen
// alone.
void miBSGetImage(DrawablePtr drawable, int x, int y, int width, int height, unsigned int format, CARD32 planeMask,
                  char* destination) {
    ScreenPtr screen = drawable->screen;
    BackingStoreScreenPrivate* priv = miBSGetScreenPrivate(screen);
    WindowPtr window = drawable->kind == DRAWABLE_WINDOW ? reinterpret_cast<WindowPtr>(drawable) : nullptr;
    if (!window || window->visibility == VisibilityUnobscured || width <= 0 || height <= 0) {
        WrappedGetImage(priv, drawable, x, y, width, height, format, planeMask, destination);
        return;
    }
    // Computed in long and checked before use, because boxes store short coordinates and a
    // narrowed value would wrap.
    const long ax1 = long{drawable->x} + x, ay1 = long{drawable->y} + y;
    const long ax2 = ax1 + width, ay2 = ay1 + height;
    if (ax1 < SHRT_MIN || ay1 < SHRT_MIN || ax2 > SHRT_MAX || ay2 > SHRT_MAX) {
        WrappedGetImage(priv, drawable, x, y, width, height, format, planeMask, destination);
        return;
    }
    const int depth = drawable->depth;
    BoxRecord bounds{static_cast<short>(ax1), static_cast<short>(ay1), static_cast<short>(ax2),
                     static_cast<short>(ay2)};
    ScopedRegion remaining(miRegionCreate(&bounds, 1));
    ScopedRegion work(miRegionCreate(nullptr, 1));
    if (!remaining.r || !work.r) {
        WrappedGetImage(priv, drawable, x, y, width, height, format, planeMask, destination);
        return;
    }
    PixmapPtr image = nullptr;
    GCPtr gc = nullptr;
    bool failed = false;
    // Parents come before their children, so a child's saved bits land over those of its parent,
    // whose own covered area includes the child.
    for (WindowPtr w = window; w && !failed; w = NextInFamily(w, window)) {
        auto* bs = miBSWindowRecord(w);
        // Only viewable windows with a record and the drawable's depth contribute; the copy into
        // the image needs matching depths.
        if (!w->viewable || w->header.depth != depth || !bs) continue;
        BoxRecord local{static_cast<short>(ax1 - w->header.x), static_cast<short>(ay1 - w->header.y),
                        static_cast<short>(ax2 - w->header.x), static_cast<short>(ay2 - w->header.y)};
        const bool savedMeets = miRectIn(&bs->savedRegion, &local) != RectOutside;
        const bool borderMeets = miRectIn(remaining.r, miRegionExtents(&w->borderRegion)) != RectOutside;
        if (!savedMeets && !borderMeets) continue;
        // The image is made when the first window has something to add. If none does, the screen
        // is read directly at the end.
        if (!image) {
            image = screen->CreatePixmap(screen, width, height, depth);
            gc = image ? GetScratchGC(static_cast<unsigned>(depth), screen) : nullptr;
            if (!image || !gc) {
                failed = true;
                break;
            }
            // The copy takes in child windows, which the default mode would clip out.
            XID mode = IncludeInferiors;
            (void)ChangeGC(gc, GCSubwindowMode, &mode);
            ValidateGC(&image->header, gc);
            // What the screen shows of the area, inferiors included.
            DrawablePtr from = drawable;
            int fx = x, fy = y;
            // Copying from the parent also captures the window's border, which lies outside its
            // own coordinates. The area's corner is recomputed relative to the parent.
            if (window->parent) {
                from = &window->parent->header;
                fx = static_cast<int>(ax1 - from->x);
                fy = static_cast<int>(ay1 - from->y);
            }
            RegionPtr ignored = gc->ops->CopyArea(from, &image->header, gc, fx, fy, width, height, 0, 0);
            if (ignored) miRegionDestroy(ignored);
            // From here on remaining holds only what the screen could not show, so saved bits
            // never overwrite visible ones.
            if (!miSubtract(remaining.r, remaining.r, &window->borderClip)) {
                failed = true;
                break;
            }
        }
        // The window's origin in image coordinates: a window at x 100 and an area starting at 120
        // give -20.
        const int dx = static_cast<int>(w->header.x - ax1), dy = static_cast<int>(w->header.y - ay1);
        // The saved inside of this window within what the screen lacks.
        if (!miIntersect(work.r, remaining.r, &w->insideRegion)) continue;
        miTranslateRegion(work.r, -w->header.x, -w->header.y);
        if (!miIntersect(work.r, work.r, &bs->savedRegion)) continue;
        if (miRegionNotEmpty(work.r)) {
            // For a virtual area without a pixel or pixmap background the image keeps what the
            // screen copy left there.
            if (bs->status == BackingContents && bs->backingPixmap) {
                CopySavedBoxes(bs, work.r, image, gc, dx, dy);
            } else if ((bs->status == BackingVirtual || bs->status == BackingVirtualDirty) &&
                       (bs->virtualBackgroundKind == BackgroundPixel ||
                        bs->virtualBackgroundKind == BackgroundPixmap)) {
                miBSFillVirtualBits(&image->header, gc, work.r, dx, dy, bs->virtualBackgroundKind,
                                    bs->virtualBackground, ~CARD32{0});
            }
        }
        // The border within what the screen lacks.
        if (!miSubtract(work.r, &w->borderRegion, &w->insideRegion) || !miIntersect(work.r, work.r, remaining.r))
            continue;
        if (miRegionNotEmpty(work.r)) {
            // The fill expects a window-relative region, and (dx, dy) also aligns a border tile to
            // the window's origin.
            miTranslateRegion(work.r, -w->header.x, -w->header.y);
            miBSFillVirtualBits(&image->header, gc, work.r, dx, dy,
                                w->borderIsPixel ? BackgroundPixel : BackgroundPixmap, w->border, ~CARD32{0});
        }
    }
    if (failed || !image) {
        if (gc) FreeScratchGC(gc);
        if (image) (void)screen->DestroyPixmap(image);
        WrappedGetImage(priv, drawable, x, y, width, height, format, planeMask, destination);
        return;
    }
    // The image's own corner is the requested area's corner, hence 0, 0.
    WrappedGetImage(priv, &image->header, 0, 0, width, height, format, planeMask, destination);
    (void)screen->DestroyPixmap(image);
    FreeScratchGC(gc);
}

// Reads spans from the screen, the backing pixmap or a merge of both, depending on how their
// bounding box meets the saved area. The points arrive in screen coordinates, and when a pixmap is
// read they are rewritten in place to that pixmap's coordinates.
void miBSGetSpans(DrawablePtr drawable, int maxWidth, DDXPointPtr points, int* widths, int count, char* destination) {
    ScreenPtr screen = drawable->screen;
    BackingStoreScreenPrivate* priv = miBSGetScreenPrivate(screen);
    const auto wrapped = [&](DrawablePtr from) {
        screen->GetSpans = priv->savedGetSpans;
        screen->GetSpans(from, maxWidth, points, widths, count, destination);
        screen->GetSpans = miBSGetSpans;
    };
    WindowPtr window = drawable->kind == DRAWABLE_WINDOW ? reinterpret_cast<WindowPtr>(drawable) : nullptr;
    auto* bs = window ? miBSWindowRecord(window) : nullptr;
    if (!bs || count <= 0) {
        wrapped(drawable);
        return;
    }
    // The extremes start inverted, so the first span sets all four. The far edges are exclusive,
    // which is why each row counts up to y + 1.
    long x1 = LONG_MAX, y1 = LONG_MAX, x2 = LONG_MIN, y2 = LONG_MIN;
    for (int i = 0; i < count; i++) {
        x1 = std::min<long>(x1, points[i].x);
        x2 = std::max<long>(x2, long{points[i].x} + widths[i]);
        y1 = std::min<long>(y1, points[i].y);
        y2 = std::max<long>(y2, long{points[i].y} + 1);
    }
    const long wx = window->header.x, wy = window->header.y;
    x1 -= wx;
    x2 -= wx;
    y1 -= wy;
    y2 -= wy;
    // The box is window-relative by now; spans that all have zero width give x1 equal to x2 and
    // have nothing to merge.
    if (x1 < SHRT_MIN || y1 < SHRT_MIN || x2 > SHRT_MAX || y2 > SHRT_MAX || x1 >= x2) {
        wrapped(drawable);
        return;
    }
    BoxRecord box{static_cast<short>(x1), static_cast<short>(y1), static_cast<short>(x2), static_cast<short>(y2)};
    const int where = miRectIn(&bs->savedRegion, &box);
    if (where == RectOutside) {
        wrapped(drawable);
        return;
    }
    if (where == RectPartial) {
        // The spans meet both the screen and the saved areas, and the
        // backing pixmap covers only the saved areas: the two are joined in
        // a pixmap of the spans' bounding box, read from there.
        const int bw = box.x2 - box.x1, bh = box.y2 - box.y1;
        PixmapPtr joined = screen->CreatePixmap(screen, bw, bh, drawable->depth);
        GCPtr gc = joined ? GetScratchGC(drawable->depth, screen) : nullptr;
        // Stays null if the pixmap or the GC could not be made, so the single test below covers
        // all these failures.
        ScopedRegion saved(gc ? miRegionCreate(&box, 1) : nullptr);
        if (!saved.r || !miIntersect(saved.r, saved.r, &bs->savedRegion)) {
            if (gc) FreeScratchGC(gc);
            if (joined) (void)screen->DestroyPixmap(joined);
            wrapped(drawable);
            return;
        }
        ValidateGC(&joined->header, gc);
        // The screen comes first and the saved parts are drawn over it, since the covered areas of
        // this copy do not hold the window's own bits.
        RegionPtr ignored = gc->ops->CopyArea(drawable, &joined->header, gc, box.x1, box.y1, bw, bh, 0, 0);
        if (ignored) miRegionDestroy(ignored);
        if (bs->status == BackingContents && bs->backingPixmap) {
            CopySavedBoxes(bs, saved.r, joined, gc, -box.x1, -box.y1);
        } else if (bs->status == BackingVirtual || bs->status == BackingVirtualDirty) {
            miBSFillVirtualBits(&joined->header, gc, saved.r, -box.x1, -box.y1, bs->virtualBackgroundKind,
                                bs->virtualBackground, ~CARD32{0});
        }
        for (int i = 0; i < count; i++) {
            // From screen to merged pixmap: point 160 in a window at x 100 with box.x1 40 becomes
            // 20.
            points[i].x = static_cast<INT16>(points[i].x - wx - box.x1);
            points[i].y = static_cast<INT16>(points[i].y - wy - box.y1);
        }
        wrapped(&joined->header);
        (void)screen->DestroyPixmap(joined);
        FreeScratchGC(gc);
        return;
    }
    // The spans lie wholly in the saved area, so the backing pixmap alone can answer; a virtual
    // area is turned into pixels first.
    if (!bs->backingPixmap) miCreateBSPixmap(window, nullptr);
    if (!bs->backingPixmap) {
        wrapped(drawable);
        return;
    }
    PixmapPtr pixmap = bs->backingPixmap;
    // The points are moved only once the pixmap is known to exist, because the fallback above
    // needs them in screen coordinates.
    for (int i = 0; i < count; i++) {
        points[i].x = static_cast<INT16>(points[i].x - wx - bs->pixmapX);
        points[i].y = static_cast<INT16>(points[i].y - wy - bs->pixmapY);
    }
    wrapped(&pixmap->header);
}
