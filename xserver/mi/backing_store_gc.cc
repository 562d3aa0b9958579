// Backing store: the GC wrappers. A GC drawing on a window whose obscured
// parts are saved draws every operation twice: on the window through the
// procedures it displaced (they clip to the visible part) and on the
// window's backing pixmap through a second GC clipped to the saved region.
// Copies inside one window read obscured source parts from the pixmap.
#include "mi/backing_store.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core_services.h"
#include "dix/graphics_contexts.h"
#include "dix/windows.h"
#include "region/regions.h"
#include "operating_system.h"

namespace {

// A cheap-mode slot holds the displaced GCFuncs with this bit set, so the
// three modes can be told apart without reading one record as the other.
constexpr std::uintptr_t kCheapTag = 1;

// Clip components whose change makes the backing clip be computed again.
constexpr CARD32 kBackingClipBits = GCSubwindowMode | GCClipXOrigin | GCClipYOrigin | GCClipMask;
// Components the backing GC keeps for itself: its pattern origin follows
// the pixmap, its clip is the saved region, it never sends exposures.
constexpr CARD32 kBackingOwnBits = GCTileStipXOrigin | GCTileStipYOrigin | GCSubwindowMode | GCGraphicsExposures |
                                   GCClipXOrigin | GCClipYOrigin | GCClipMask;

// Makes no check itself: miBSGCIndex must have been taken and gc->privates must exist.
// miBSGCModeOf tests both before it reads the slot.
PrivateSlot& SlotOf(GCPtr gc) {
    return gc->privates[miBSGCIndex];
}

// Bit 0 can carry the tag because a GCFuncs record holds pointers and so starts on an even
// address: a table at 0x1000 is stored as 0x1001. gc->ops is left alone, so drawing in cheap mode
// goes straight to the GC's own procedures.
void SetCheap(GCPtr gc, const GCFuncs* displaced) {
    SlotOf(gc).val = static_cast<long>(reinterpret_cast<std::uintptr_t>(displaced) | kCheapTag);
    gc->funcs = &miBSCheapGCFuncs;
}

// The cast relies on the drawable header being the first member of the window record. Pixmaps give
// null, which callers take as having no backing store.
WindowPtr AsWindow(DrawablePtr drawable) {
    return drawable->kind == DRAWABLE_WINDOW ? reinterpret_cast<WindowPtr>(drawable) : nullptr;
}

// A region owned for the span of one procedure.
struct OwnedRegion {
    // May be null, when an allocation failed or nothing was computed yet; the destructor then does
    // nothing. Copying is forbidden because two owners would destroy the same region twice.
    RegionPtr r;
    explicit OwnedRegion(RegionPtr region) : r(region) {}
    ~OwnedRegion() {
        if (r) miRegionDestroy(r);
    }
    OwnedRegion(const OwnedRegion&) = delete;
    OwnedRegion& operator=(const OwnedRegion&) = delete;
    // Hands the region to the caller, who must destroy it or pass it on; the destructor then finds
    // null.
    RegionPtr release() {
        RegionPtr out = r;
        r = nullptr;
        return out;
    }
};

// ---- Cheap mode ---------------------------------------------------------------------

// Puts the displaced GCFuncs back for one call and the cheap table after.
struct CheapUnwrapped {
    // The GC must be in cheap mode on entry, otherwise miBSGetCheapFuncs gives null and the
    // wrapped call has no table to go through.
    GCPtr gc;
    explicit CheapUnwrapped(GCPtr g) : gc(g) { gc->funcs = miBSGetCheapFuncs(gc); }
    // Reads gc->funcs again instead of keeping the earlier pointer, so a table that the wrapped
    // procedure installed during the call becomes the new displaced one.
    ~CheapUnwrapped() { SetCheap(gc, gc->funcs); }
    CheapUnwrapped(const CheapUnwrapped&) = delete;
    CheapUnwrapped& operator=(const CheapUnwrapped&) = delete;
};

// The step from cheap to full mode. It is taken when the GC is validated for a window that has a
// record; a pixmap, a window without a record or a failed allocation leaves the GC cheap.
void CheapValidateGC(GCPtr gc, CARD32 changes, DrawablePtr drawable) {
    // Must come before miBSCreateGCPrivate, which saves gc->funcs as the displaced table. With the
    // cheap table still in place, full mode would wrap the cheap wrappers.
    gc->funcs = miBSGetCheapFuncs(gc);
    WindowPtr window = AsWindow(drawable);
    if (window && window->backingStoreRecord && miBSCreateGCPrivate(gc)) {
        // gc->funcs is the full-mode table by now, so this call runs FullValidateGC, which may
        // drop the GC straight back to cheap mode.
        gc->funcs->ValidateGC(gc, changes, drawable);
        return;
    }
    gc->funcs->ValidateGC(gc, changes, drawable);
    SetCheap(gc, gc->funcs);
}

void CheapChangeGC(GCPtr gc, CARD32 mask) {
    CheapUnwrapped unwrap(gc);
    gc->funcs->ChangeGC(gc, mask);
}

// The wrapper is reached through the destination's table, so the destination alone is unwrapped;
// the source keeps whatever mode it is in.
void CheapCopyGC(GCPtr source, CARD32 mask, GCPtr destination) {
    CheapUnwrapped unwrap(destination);
    destination->funcs->CopyGC(source, mask, destination);
}

// Does not use CheapUnwrapped, because its destructor would write to the GC after DestroyGC had
// finished with it.
void CheapDestroyGC(GCPtr gc) {
    gc->funcs = miBSGetCheapFuncs(gc);
    SlotOf(gc).ptr = nullptr;
    gc->funcs->DestroyGC(gc);
}

void CheapChangeClip(GCPtr gc, int kind, pointer value, int count) {
    CheapUnwrapped unwrap(gc);
    gc->funcs->ChangeClip(gc, kind, value, count);
}

void CheapDestroyClip(GCPtr gc) {
    CheapUnwrapped unwrap(gc);
    gc->funcs->DestroyClip(gc);
}

void CheapCopyClip(GCPtr destination, GCPtr source) {
    CheapUnwrapped unwrap(destination);
    destination->funcs->CopyClip(destination, source);
}

// ---- Full mode: GC maintenance --------------------------------------------------------

// Puts the displaced tables back for one call and the full-mode tables after.
struct FullUnwrapped {
    // The private is fetched once and used again in the destructor, so the wrapped call must not
    // take the GC out of full mode.
    GCPtr gc;
    BackingStoreGCPrivate* priv;
    explicit FullUnwrapped(GCPtr g) : gc(g), priv(miBSGetGCPrivate(g)) {
        gc->funcs = priv->wrappedFuncs;
        gc->ops = priv->wrappedOps;
    }
    ~FullUnwrapped() {
        // Both tables are read back, since the displaced procedures may have exchanged them during
        // the call.
        priv->wrappedFuncs = gc->funcs;
        priv->wrappedOps = gc->ops;
        gc->funcs = &miBSGCFuncs;
        gc->ops = &miBSGCOps;
    }
    FullUnwrapped(const FullUnwrapped&) = delete;
    FullUnwrapped& operator=(const FullUnwrapped&) = delete;
};

// The backing clip in window coordinates: the saved region cut to a region
// client clip, less what the window's inferiors show when drawing includes
// them (such drawing reaches the screen only). None when it is empty or
// cannot be made.
RegionPtr BackingClip(WindowPtr window, GCPtr gc, BackingStoreWindowRecord* bs) {
    // Nothing is saved, so there is nowhere to mirror to. Callers cannot tell this null from a
    // failed allocation and treat both alike: drawing goes to the window alone.
    if (!miRegionNotEmpty(&bs->savedRegion)) return nullptr;
    OwnedRegion clip(miRegionCreate(nullptr, 1));
    if (!clip.r) return nullptr;
    bool ok;
    if (gc->clientClipType == CT_REGION && gc->clientClip) {
        ok = miRegionCopy(clip.r, static_cast<RegionPtr>(gc->clientClip));
        // The client clip is stored relative to the clip origin, while savedRegion is
        // window-relative. A clip box from 0 to 10 with origin 5 covers 5 to 15 in the window, so
        // the move has to precede the intersection.
        miTranslateRegion(clip.r, gc->clipOrigin.x, gc->clipOrigin.y);
        ok = ok && miIntersect(clip.r, clip.r, &bs->savedRegion);
    } else {
        // Also taken for a pixmap client clip, which cannot be intersected as a region here;
        // FullValidateGC combines the two through SetClipmaskRgn.
        ok = miRegionCopy(clip.r, &bs->savedRegion);
    }
    if (ok && gc->subwindowMode == IncludeInferiors) {
        OwnedRegion shown(NotClippedByChildren(window));
        if (!shown.r) return nullptr;
        // The region comes in screen coordinates and is moved by the window's position to match
        // the window-relative clip before the subtraction.
        miTranslateRegion(shown.r, -window->header.x, -window->header.y);
        ok = miSubtract(clip.r, clip.r, shown.r);
    }
    if (!ok || !miRegionNotEmpty(clip.r)) return nullptr;
    return clip.release();
}

// Validates the GC for the window, then decides whether mirroring is worthwhile. If it is, the
// backing GC is brought up to date with values, origins and clip, in that order, and validated for
// the pixmap. If not, the GC goes back to cheap mode and is considered afresh at its next
// validation.
void FullValidateGC(GCPtr gc, CARD32 changes, DrawablePtr drawable) {
    BackingStoreGCPrivate* priv = miBSGetGCPrivate(gc);
    WindowPtr window = AsWindow(drawable);
    BackingStoreWindowRecord* bs = window ? miBSWindowRecord(window) : nullptr;
    // Set as soon as some condition rules out mirroring; each later step is then skipped, and the
    // private is freed further down.
    bool lift = bs == nullptr;

    gc->funcs = priv->wrappedFuncs;
    gc->ops = priv->wrappedOps;
    gc->funcs->ValidateGC(gc, changes, drawable);
    // The displaced validation commonly picks other drawing procedures, so the tables are stored
    // again. The GC keeps its own tables until the end of this procedure, which lets CopyGC and
    // CopyClip below read it unwrapped.
    priv->wrappedFuncs = gc->funcs;
    priv->wrappedOps = gc->ops;

    if (!lift &&
        (priv->guarantee == DrawGuaranteeBoth || bs->status == BackingNoPixmap || bs->status == BackingAllocFailed))
        lift = true;

    OwnedRegion clip(nullptr);
    bool clipComputed = false;
    // The clip depends on the window's clipping state, told by its serial number, and on the GC's
    // clip components. When neither changed, the clip already in the backing GC is kept and no
    // region work is done.
    if (!lift && (window->header.serialNumber != priv->clipSerial || (changes & kBackingClipBits))) {
        clipComputed = true;
        clip.r = BackingClip(window, gc, bs);
        if (!clip.r) {
            lift = true;
            // Drawing reaches the screen only: the window no longer shows
            // just its background. The root drawn through its children is
            // the cursor's and the background painter's: it stays clean.
            if (bs->status == BackingVirtual && (window->parent || gc->subwindowMode != IncludeInferiors))
                bs->status = BackingVirtualDirty;
        }
    }
    // An area held as virtual background needs real pixels once something is drawn on it, so the
    // pixmap is made at this point and not when the area was saved.
    if (!lift && !bs->backingPixmap) {
        miCreateBSPixmap(window, nullptr);
        if (!bs->backingPixmap) lift = true;
    }
    if (!lift && !priv->backingGC) {
        XID noExposures = FALSE;
        int status = Success;
        // Created once per private and reused by later validations. Exposures are off from the
        // start because GCGraphicsExposures is among kBackingOwnBits and is therefore never copied
        // from the client's GC.
        priv->backingGC = CreateGC(&bs->backingPixmap->header, GCGraphicsExposures, &noExposures, &status);
        if (!priv->backingGC || status != Success) {
            // A GC can come back together with an error status; it is freed so that the private
            // holds either a usable GC or null.
            if (priv->backingGC) (void)FreeGC(priv->backingGC, 0);
            priv->backingGC = nullptr;
            lift = true;
        }
    }
    // Changes are gathered rather than used directly: a new private starts with GCAllBits, so its
    // first validation carries over all components, whatever the caller reports as changed.
    priv->pendingChanges |= changes;
    if (lift) {
        // Frees the private and the backing GC and puts the wrapped ops and the cheap table in
        // place, so nothing after this may touch priv.
        miBSDestroyGCPrivate(gc);
        return;
    }

    GCPtr backing = priv->backingGC;
    // Copying these bits would overwrite the origins, the clip and the exposure setting that the
    // backing GC has for the pixmap.
    priv->pendingChanges &= ~kBackingOwnBits;
    if (priv->pendingChanges) (void)CopyGC(gc, backing, priv->pendingChanges);
    // Tiles and stipples must line up with those in the window. With a pattern origin of 10 and a
    // pixmap whose left edge is at 4, the origin inside the pixmap is 6. The comparison avoids
    // changing the backing GC when nothing moved.
    const int originX = gc->patternOrigin.x - bs->pixmapX, originY = gc->patternOrigin.y - bs->pixmapY;
    if (originX != backing->patternOrigin.x || originY != backing->patternOrigin.y) {
        // The value list holds XIDs, so a negative origin travels as its unsigned bit pattern.
        XID origin[2] = {static_cast<XID>(originX), static_cast<XID>(originY)};
        (void)DoChangeGC(backing, GCTileStipXOrigin | GCTileStipYOrigin, origin, 0);
    }
    priv->pendingChanges = 0;

    if (clipComputed) {
        if (gc->clientClipType == CT_PIXMAP) {
            // The framebuffers turn every pixmap clip into a region, so this
            // serves only a framebuffer that keeps pixmap clips.
            backing->funcs->CopyClip(backing, gc);
            // The backing GC gets a clip origin of its own just below, so the region is first made
            // relative to the client's clip origin. Leaving it window-relative would apply that
            // origin twice.
            miTranslateRegion(clip.r, -gc->clipOrigin.x, -gc->clipOrigin.y);
            XID origin[2] = {static_cast<XID>(gc->clipOrigin.x - bs->pixmapX),
                             static_cast<XID>(gc->clipOrigin.y - bs->pixmapY)};
            (void)DoChangeGC(backing, GCClipXOrigin | GCClipYOrigin, origin, 0);
            const BackingStoreScreenPrivate* sp = miBSGetScreenPrivate(gc->screen);
            if (sp->funcs->SetClipmaskRgn) sp->funcs->SetClipmaskRgn(backing, clip.r);
        } else {
            // The clip stays window-relative and the origin does the shift: for a pixmap at (100,
            // 50) the origin is (-100, -50), so a clip box starting at (100, 50) begins at the
            // pixmap's corner. BSCopy relies on these stored coordinates when it reads the
            // extents.
            XID origin[2] = {static_cast<XID>(-bs->pixmapX), static_cast<XID>(-bs->pixmapY)};
            (void)DoChangeGC(backing, GCClipXOrigin | GCClipYOrigin, origin, 0);
            // Ownership of the region passes to the backing GC here, hence the release; destroying
            // it on return would leave that GC with a dangling clip.
            backing->funcs->ChangeClip(backing, CT_REGION, clip.release(), 0);
            // ChangeClip is called directly through the table, so the change bit and the serial
            // bit are set by hand. The serial bit makes the comparison below fail and the backing
            // GC be validated with its new clip.
            backing->changeMask |= GCClipMask;
            backing->serialNumber |= GC_CHANGE_SERIAL_BIT;
        }
        // Recorded only after a clip was installed, so that the next validation with the same
        // serial may skip the computation.
        priv->clipSerial = window->header.serialNumber;
    }
    if (bs->backingPixmap->header.serialNumber != backing->serialNumber)
        ValidateGC(&bs->backingPixmap->header, backing);
    // Reports the condition and goes on; the GC still enters full mode.
    if (backing->clientClipType == CT_NONE) ErrorF("backing store clip list nil");
    // From here drawing comes to the BS procedures of this file, which find the displaced tables
    // in the private.
    gc->funcs = &miBSGCFuncs;
    gc->ops = &miBSGCOps;
}

// The backing GC is not touched here. The change reaches it through the changes argument of the
// next FullValidateGC.
void FullChangeGC(GCPtr gc, CARD32 mask) {
    FullUnwrapped unwrap(gc);
    gc->funcs->ChangeGC(gc, mask);
}

void FullCopyGC(GCPtr source, CARD32 mask, GCPtr destination) {
    FullUnwrapped unwrap(destination);
    destination->funcs->CopyGC(source, mask, destination);
}

// The displaced tables go back first and the slot is cleared, so DestroyGC sees a GC that looks as
// if it had never been wrapped. The private is freed only after its tables and backing GC have
// been used.
void FullDestroyGC(GCPtr gc) {
    BackingStoreGCPrivate* priv = miBSGetGCPrivate(gc);
    gc->funcs = priv->wrappedFuncs;
    gc->ops = priv->wrappedOps;
    if (priv->backingGC) (void)FreeGC(priv->backingGC, 0);
    SlotOf(gc).ptr = nullptr;
    Xfree(priv);
    gc->funcs->DestroyGC(gc);
}

void FullChangeClip(GCPtr gc, int kind, pointer value, int count) {
    FullUnwrapped unwrap(gc);
    gc->funcs->ChangeClip(gc, kind, value, count);
}

void FullDestroyClip(GCPtr gc) {
    FullUnwrapped unwrap(gc);
    gc->funcs->DestroyClip(gc);
}

void FullCopyClip(GCPtr destination, GCPtr source) {
    FullUnwrapped unwrap(destination);
    destination->funcs->CopyClip(destination, source);
}

// ---- Full mode: drawing -----------------------------------------------------------------

// Where the mirror of one drawing goes: the backing pixmap, its GC, and the
// pixmap's place in the window.
struct Backing {
    // Window-relative coordinates become pixmap coordinates by subtracting x and y. With either
    // pointer null the object tests false and the drawing is not mirrored.
    PixmapPtr pixmap = nullptr;
    GCPtr gc = nullptr;
    int x = 0, y = 0;
    explicit operator bool() const { return pixmap && gc; }
};

// Looks up the pixmap anew for each drawing, since it belongs to the window's record and not to
// the GC. An empty result makes callers draw on the window alone.
Backing BackingOf(DrawablePtr drawable, BackingStoreGCPrivate* priv) {
    Backing b;
    WindowPtr window = AsWindow(drawable);
    BackingStoreWindowRecord* bs = window ? miBSWindowRecord(window) : nullptr;
    if (!bs || !bs->backingPixmap || !priv->backingGC) return b;
    b.pixmap = bs->backingPixmap;
    b.gc = priv->backingGC;
    b.x = bs->pixmapX;
    b.y = bs->pixmapY;
    // The pixmap may have been replaced since the last validation.
    if (b.gc->serialNumber != b.pixmap->header.serialNumber) ValidateGC(&b.pixmap->header, b.gc);
    return b;
}

// Puts the GC's own tables in place for the window drawing; afterwards the
// full-mode ops come back and the funcs the GC had on entry (a layer above
// this one may have put its own there).
struct DrawUnwrapped {
    // Lives for the whole of a drawing procedure, so the early returns restore the tables too.
    // Without it, a displaced op that draws through gc->ops would enter the mirror again and draw
    // on the pixmap twice.
    GCPtr gc;
    BackingStoreGCPrivate* priv;
    const GCFuncs* entryFuncs;
    explicit DrawUnwrapped(GCPtr g) : gc(g), priv(miBSGetGCPrivate(g)), entryFuncs(g->funcs) {
        gc->ops = priv->wrappedOps;
        gc->funcs = priv->wrappedFuncs;
    }
    ~DrawUnwrapped() {
        // The ops are read back in case the drawing exchanged them; the funcs are not, so
        // wrappedFuncs keeps its value from before the call.
        priv->wrappedOps = gc->ops;
        gc->ops = &miBSGCOps;
        gc->funcs = entryFuncs;
    }
    DrawUnwrapped(const DrawUnwrapped&) = delete;
    DrawUnwrapped& operator=(const DrawUnwrapped&) = delete;
};

// A heap copy of count items of T, or none (also for a count that is not
// positive or whose size does not fit).
template <typename T>
T* CopyOf(const T* items, int count) {
    // The division keeps the byte count from wrapping round, which would give a block too small
    // for the copy that follows.
    if (count <= 0 || static_cast<std::size_t>(count) > SIZE_MAX / sizeof(T)) return nullptr;
    const std::size_t bytes = static_cast<std::size_t>(count) * sizeof(T);
    auto* copy = static_cast<T*>(Xalloc(bytes));
    if (copy) std::memcpy(copy, items, bytes);
    return copy;
}

// A coordinate moved into the pixmap, kept inside the 16-bit range.
INT16 Moved(long value, long by) {
    // The subtraction is done in long and then clamped: 32767 moved by -10 gives 32777, which is
    // stored as 32767. A plain cast would wrap it to a negative position on the other side of the
    // pixmap.
    return static_cast<INT16>(std::clamp(value - by, long{SHRT_MIN}, long{SHRT_MAX}));
}

// Points moved into the pixmap; with CoordModePrevious only the first
// point is absolute.
void MovePoints(DDXPointPtr points, int count, int mode, long dx, long dy) {
    for (int i = 0; i < count; i++) {
        // Later points are offsets from the one before and move along with the first. Points (5,
        // 5) and (3, 0) moved by (2, 2) become (3, 3) and (3, 0).
        if (mode == CoordModePrevious && i > 0) break;
        points[i].x = Moved(points[i].x, dx);
        points[i].y = Moved(points[i].y, dy);
    }
}

// Spans moved into the pixmap; spans in screen coordinates lose the
// window's position too. A span whose row leaves the 16-bit range is
// dropped (its width becomes 0) rather than folded onto another row.
void MoveSpans(DrawablePtr drawable, GCPtr gc, const Backing& b, DDXPointPtr points, int* widths, int count) {
    // With the window at screen x 200 and the pixmap at 10 inside it, a span at screen x 230 moves
    // by 210 and starts at 20 in the pixmap. Without translateToDrawable only the 10 is taken off.
    long dx = b.x, dy = b.y;
    if (gc->translateToDrawable) {
        dx += drawable->x;
        dy += drawable->y;
    }
    for (int i = 0; i < count; i++) {
        const long x = long{points[i].x} - dx, y = long{points[i].y} - dy;
        if (y < SHRT_MIN || y > SHRT_MAX || x < SHRT_MIN || x > SHRT_MAX) {
            widths[i] = 0;
            continue;
        }
        points[i].x = static_cast<INT16>(x);
        points[i].y = static_cast<INT16>(y);
    }
}

void BSFillSpans(DrawablePtr drawable, GCPtr gc, int count, DDXPointPtr points, int* widths, int sorted) {
    DrawUnwrapped unwrap(gc);
    Backing b = BackingOf(drawable, unwrap.priv);
    if (!b || count <= 0) {
        gc->ops->FillSpans(drawable, gc, count, points, widths, sorted);
        return;
    }
    // The lists are copied before the window is drawn, so the mirror starts from the caller's
    // values even if the window op changes its lists in place. If either copy fails nothing is
    // drawn at all, which keeps window and pixmap in step.
    DDXPointPtr p = CopyOf(points, count);
    int* w = CopyOf(widths, count);
    if (p && w) {
        gc->ops->FillSpans(drawable, gc, count, points, widths, sorted);
        MoveSpans(drawable, gc, b, p, w, count);
        b.gc->ops->FillSpans(&b.pixmap->header, b.gc, count, p, w, sorted);
    }
    Xfree(p);
    Xfree(w);
}

void BSSetSpans(DrawablePtr drawable, GCPtr gc, char* source, DDXPointPtr points, int* widths, int count, int sorted) {
    DrawUnwrapped unwrap(gc);
    Backing b = BackingOf(drawable, unwrap.priv);
    if (!b || count <= 0) {
        gc->ops->SetSpans(drawable, gc, source, points, widths, count, sorted);
        return;
    }
    // As in BSFillSpans, both lists are copied first, and a failed copy drops the drawing on both
    // sides. The pixel source is passed to both calls unchanged.
    DDXPointPtr p = CopyOf(points, count);
    int* w = CopyOf(widths, count);
    if (p && w) {
        gc->ops->SetSpans(drawable, gc, source, points, widths, count, sorted);
        // SetSpans walks the source by the widths, so a dropped span keeps
        // its width: it lands off the pixmap instead.
        long dx = b.x, dy = b.y;
        if (gc->translateToDrawable) {
            dx += drawable->x;
            dy += drawable->y;
        }
        for (int i = 0; i < count; i++) {
            p[i].x = Moved(p[i].x, dx);
            p[i].y = Moved(p[i].y, dy);
        }
        b.gc->ops->SetSpans(&b.pixmap->header, b.gc, source, p, w, count, sorted);
    }
    Xfree(p);
    Xfree(w);
}

void BSPutImage(DrawablePtr drawable, GCPtr gc, int depth, int x, int y, int width, int height, int leftPad, int format,
                char* data) {
    DrawUnwrapped unwrap(gc);
    // The position is passed by value, so no copy is needed: the same data is put on the window
    // and then at the shifted position in the pixmap.
    gc->ops->PutImage(drawable, gc, depth, x, y, width, height, leftPad, format, data);
    if (Backing b = BackingOf(drawable, unwrap.priv))
        b.gc->ops->PutImage(&b.pixmap->header, b.gc, depth, x - b.x, y - b.y, width, height, leftPad, format, data);
}

// Common path of CopyArea and CopyPlane, told apart by plane being 0 or not. A copy within one
// window is offered to miBSDoCopy first; otherwise the source is copied to the backing pixmap and
// then to the window. The caller owns the returned region, which may be null.
RegionPtr BSCopy(DrawablePtr source, DrawablePtr destination, GCPtr gc, int srcx, int srcy, int width, int height,
                 int dstx, int dsty, CARD32 plane) {
    // Must precede miBSDoCopy, which draws through gc->ops and expects the GC's own tables there.
    DrawUnwrapped unwrap(gc);
    const auto windowCopy = [&](DrawablePtr from) {
        return plane ? gc->ops->CopyPlane(from, destination, gc, srcx, srcy, width, height, dstx, dsty, plane)
                     : gc->ops->CopyArea(from, destination, gc, srcx, srcy, width, height, dstx, dsty);
    };
    WindowPtr window = AsWindow(destination);
    RegionPtr windowExposed = nullptr;
    if (source == destination && window &&
        miBSDoCopy(window, gc, srcx, srcy, width, height, dstx, dsty, plane, &windowExposed))
        return windowExposed;

    RegionPtr pixmapExposed = nullptr;
    Backing b = BackingOf(destination, unwrap.priv);
    if (b) {
        // The backing pixmap first: the window copy may overwrite its source.
        long sx = srcx, sy = srcy, dx = dstx, dy = dsty, w = width, h = height;
        bool any = true;
        // A pixmap clip has no region extents to read, so that copy goes out untrimmed and is left
        // to the clip.
        if (gc->clientClipType != CT_PIXMAP) {
            // Without a region clip in the backing GC there is no saved area to limit the copy to,
            // so the mirror is skipped.
            if (b.gc->clientClipType != CT_REGION || !b.gc->clientClip) {
                any = false;
            } else {
                // The clip is kept window-relative, like dstx and dsty, so they compare directly.
                // For dstx 10, width 100 and extents 50 to 80, the source moves by 40, the
                // destination starts at 50 and the width falls to 60, then to 30.
                const BoxRecord e = *miRegionExtents(static_cast<RegionPtr>(b.gc->clientClip));
                if (e.x1 - dx > 0) {
                    sx += e.x1 - dx;
                    w -= e.x1 - dx;
                    dx = e.x1;
                }
                if (e.y1 - dy > 0) {
                    sy += e.y1 - dy;
                    h -= e.y1 - dy;
                    dy = e.y1;
                }
                if (dx + w > e.x2) w = e.x2 - dx;
                if (dy + h > e.y2) h = e.y2 - dy;
                // A destination that misses the extents leaves a width or height of zero or less,
                // and the pixmap copy is skipped.
                any = w > 0 && h > 0;
            }
        }
        if (any) {
            GCPtr bgc = b.gc;
            DrawablePtr to = &b.pixmap->header;
            pixmapExposed = plane ? bgc->ops->CopyPlane(source, to, bgc, static_cast<int>(sx), static_cast<int>(sy),
                                                        static_cast<int>(w), static_cast<int>(h),
                                                        static_cast<int>(dx - b.x), static_cast<int>(dy - b.y), plane)
                                  : bgc->ops->CopyArea(source, to, bgc, static_cast<int>(sx), static_cast<int>(sy),
                                                       static_cast<int>(w), static_cast<int>(h),
                                                       static_cast<int>(dx - b.x), static_cast<int>(dy - b.y));
        }
    }
    windowExposed = windowCopy(source);
    // At most one region may leave this procedure: the pixmap's is merged into the window's and
    // destroyed, or returned itself when the window copy gave none.
    if (pixmapExposed) {
        if (windowExposed) {
            (void)miUnion(windowExposed, windowExposed, pixmapExposed);
            miRegionDestroy(pixmapExposed);
        } else {
            windowExposed = pixmapExposed;
        }
    }
    return windowExposed;
}

RegionPtr BSCopyArea(DrawablePtr source, DrawablePtr destination, GCPtr gc, int srcx, int srcy, int width, int height,
                     int dstx, int dsty) {
    return BSCopy(source, destination, gc, srcx, srcy, width, height, dstx, dsty, 0);
}

RegionPtr BSCopyPlane(DrawablePtr source, DrawablePtr destination, GCPtr gc, int srcx, int srcy, int width, int height,
                      int dstx, int dsty, CARD32 plane) {
    // Plane 0 selects no plane at all; the copy procedures refuse it too.
    if (plane == 0) {
        // Goes round BSCopy, where a plane of 0 means CopyArea and would turn this request into a
        // full copy.
        DrawUnwrapped unwrap(gc);
        return gc->ops->CopyPlane(source, destination, gc, srcx, srcy, width, height, dstx, dsty, plane);
    }
    return BSCopy(source, destination, gc, srcx, srcy, width, height, dstx, dsty, plane);
}

// The point-list operations: copy, draw the window, draw the pixmap.
template <typename Draw>
void MirrorPoints(DrawablePtr drawable, GCPtr gc, int mode, int count, DDXPointPtr points, Draw draw) {
    // The draw callback gets ops, drawable, GC and points as arguments, so the same call serves
    // the window with the GC's ops and the pixmap with the backing GC's ops.
    DrawUnwrapped unwrap(gc);
    Backing b = BackingOf(drawable, unwrap.priv);
    if (!b || count <= 0) {
        draw(gc->ops, drawable, gc, points);
        return;
    }
    DDXPointPtr copy = CopyOf(points, count);
    // Returns before the window is drawn, so a failed allocation loses the drawing on both sides
    // and does not let the pixmap fall behind.
    if (!copy) return;
    draw(gc->ops, drawable, gc, points);
    MovePoints(copy, count, mode, b.x, b.y);
    draw(b.gc->ops, &b.pixmap->header, b.gc, copy);
    Xfree(copy);
}

void BSPolyPoint(DrawablePtr drawable, GCPtr gc, int mode, int count, DDXPointPtr points) {
    MirrorPoints(drawable, gc, mode, count, points, [&](const GCOps* ops, DrawablePtr d, GCPtr g, DDXPointPtr p) {
        ops->PolyPoint(d, g, mode, count, p);
    });
}

void BSPolylines(DrawablePtr drawable, GCPtr gc, int mode, int count, DDXPointPtr points) {
    MirrorPoints(drawable, gc, mode, count, points, [&](const GCOps* ops, DrawablePtr d, GCPtr g, DDXPointPtr p) {
        ops->Polylines(d, g, mode, count, p);
    });
}

void BSFillPolygon(DrawablePtr drawable, GCPtr gc, int shape, int mode, int count, DDXPointPtr points) {
    MirrorPoints(drawable, gc, mode, count, points, [&](const GCOps* ops, DrawablePtr d, GCPtr g, DDXPointPtr p) {
        ops->FillPolygon(d, g, shape, mode, count, p);
    });
}

// The operations on lists of records with an (x, y) corner or end points.
template <typename T, typename Move, typename Draw>
void MirrorRecords(DrawablePtr drawable, GCPtr gc, int count, T* items, Move move, Draw draw) {
    // Same order as MirrorPoints: copy, draw the window, shift the copy, draw the pixmap. The move
    // callback shifts one record in place and decides which of its fields are positions.
    DrawUnwrapped unwrap(gc);
    Backing b = BackingOf(drawable, unwrap.priv);
    if (!b || count <= 0) {
        draw(gc->ops, drawable, gc, items);
        return;
    }
    T* copy = CopyOf(items, count);
    if (!copy) return;
    draw(gc->ops, drawable, gc, items);
    for (int i = 0; i < count; i++) move(copy[i], b.x, b.y);
    draw(b.gc->ops, &b.pixmap->header, b.gc, copy);
    Xfree(copy);
}

// Width, height and, for arcs, the angles are sizes and not positions, so they stay as they are.
template <typename T>
void MoveCorner(T& item, long dx, long dy) {
    item.x = Moved(item.x, dx);
    item.y = Moved(item.y, dy);
}

void BSPolySegment(DrawablePtr drawable, GCPtr gc, int count, xSegment* segments) {
    MirrorRecords(
        drawable, gc, count, segments,
        [](xSegment& s, long dx, long dy) {
            // Both ends are absolute positions, so both move, unlike the records shifted by
            // MoveCorner.
            s.x1 = Moved(s.x1, dx);
            s.y1 = Moved(s.y1, dy);
            s.x2 = Moved(s.x2, dx);
            s.y2 = Moved(s.y2, dy);
        },
        [&](const GCOps* ops, DrawablePtr d, GCPtr g, xSegment* s) { ops->PolySegment(d, g, count, s); });
}

void BSPolyRectangle(DrawablePtr drawable, GCPtr gc, int count, xRectangle* rects) {
    MirrorRecords(drawable, gc, count, rects, MoveCorner<xRectangle>,
                  [&](const GCOps* ops, DrawablePtr d, GCPtr g, xRectangle* r) { ops->PolyRectangle(d, g, count, r); });
}

void BSPolyArc(DrawablePtr drawable, GCPtr gc, int count, xArc* arcs) {
    MirrorRecords(drawable, gc, count, arcs, MoveCorner<xArc>,
                  [&](const GCOps* ops, DrawablePtr d, GCPtr g, xArc* a) { ops->PolyArc(d, g, count, a); });
}

void BSPolyFillRect(DrawablePtr drawable, GCPtr gc, int count, xRectangle* rects) {
    MirrorRecords(drawable, gc, count, rects, MoveCorner<xRectangle>,
                  [&](const GCOps* ops, DrawablePtr d, GCPtr g, xRectangle* r) { ops->PolyFillRect(d, g, count, r); });
}

void BSPolyFillArc(DrawablePtr drawable, GCPtr gc, int count, xArc* arcs) {
    MirrorRecords(drawable, gc, count, arcs, MoveCorner<xArc>,
                  [&](const GCOps* ops, DrawablePtr d, GCPtr g, xArc* a) { ops->PolyFillArc(d, g, count, a); });
}

int BSPolyText8(DrawablePtr drawable, GCPtr gc, int x, int y, int count, char* chars) {
    DrawUnwrapped unwrap(gc);
    // The window's result is the one returned. The result of the pixmap call is counted from the
    // pixmap's corner and means nothing to the caller.
    const int result = gc->ops->PolyText8(drawable, gc, x, y, count, chars);
    if (Backing b = BackingOf(drawable, unwrap.priv))
        (void)b.gc->ops->PolyText8(&b.pixmap->header, b.gc, x - b.x, y - b.y, count, chars);
    return result;
}

int BSPolyText16(DrawablePtr drawable, GCPtr gc, int x, int y, int count, unsigned short* chars) {
    DrawUnwrapped unwrap(gc);
    const int result = gc->ops->PolyText16(drawable, gc, x, y, count, chars);
    if (Backing b = BackingOf(drawable, unwrap.priv))
        (void)b.gc->ops->PolyText16(&b.pixmap->header, b.gc, x - b.x, y - b.y, count, chars);
    return result;
}

void BSImageText8(DrawablePtr drawable, GCPtr gc, int x, int y, int count, char* chars) {
    DrawUnwrapped unwrap(gc);
    gc->ops->ImageText8(drawable, gc, x, y, count, chars);
    if (Backing b = BackingOf(drawable, unwrap.priv))
        b.gc->ops->ImageText8(&b.pixmap->header, b.gc, x - b.x, y - b.y, count, chars);
}

void BSImageText16(DrawablePtr drawable, GCPtr gc, int x, int y, int count, unsigned short* chars) {
    DrawUnwrapped unwrap(gc);
    gc->ops->ImageText16(drawable, gc, x, y, count, chars);
    if (Backing b = BackingOf(drawable, unwrap.priv))
        b.gc->ops->ImageText16(&b.pixmap->header, b.gc, x - b.x, y - b.y, count, chars);
}

void BSImageGlyphBlt(DrawablePtr drawable, GCPtr gc, int x, int y, unsigned int count, CharInfoPtr* glyphs,
                     pointer glyphBase) {
    DrawUnwrapped unwrap(gc);
    gc->ops->ImageGlyphBlt(drawable, gc, x, y, count, glyphs, glyphBase);
    if (Backing b = BackingOf(drawable, unwrap.priv))
        b.gc->ops->ImageGlyphBlt(&b.pixmap->header, b.gc, x - b.x, y - b.y, count, glyphs, glyphBase);
}

void BSPolyGlyphBlt(DrawablePtr drawable, GCPtr gc, int x, int y, unsigned int count, CharInfoPtr* glyphs,
                    pointer glyphBase) {
    DrawUnwrapped unwrap(gc);
    gc->ops->PolyGlyphBlt(drawable, gc, x, y, count, glyphs, glyphBase);
    if (Backing b = BackingOf(drawable, unwrap.priv))
        b.gc->ops->PolyGlyphBlt(&b.pixmap->header, b.gc, x - b.x, y - b.y, count, glyphs, glyphBase);
}

// The GC and the bitmap come before the drawable in this op. The bitmap is only the mask to push
// through, so the same one serves both calls.
void BSPushPixels(GCPtr gc, PixmapPtr bitmap, DrawablePtr drawable, int width, int height, int x, int y) {
    DrawUnwrapped unwrap(gc);
    gc->ops->PushPixels(gc, bitmap, drawable, width, height, x, y);
    if (Backing b = BackingOf(drawable, unwrap.priv)) {
        // With translateToDrawable the position is a screen position, as for spans: x 230 in a
        // window at 200, with the pixmap at 10, becomes 20.
        long bx = long{x} - b.x, by = long{y} - b.y;
        if (gc->translateToDrawable) {
            bx -= drawable->x;
            by -= drawable->y;
        }
        b.gc->ops->PushPixels(b.gc, bitmap, &b.pixmap->header, width, height, static_cast<int>(bx),
                              static_cast<int>(by));
    }
}

// ---- miBSDoCopy ---------------------------------------------------------------------------

struct CopyBox {
    // A window-relative part of the copy's source. fromPixmap tells whether its pixels are read
    // from the backing pixmap or from the screen.
    BoxRecord box;
    bool fromPixmap;
};

// Boxes of the visible and the saved source parts, merged in y-x order.
std::size_t MergeBoxes(RegionPtr visible, RegionPtr obscured, CopyBox* out) {
    // Both regions keep their boxes sorted by y1 and then x1, so one pass merges them. out must
    // have room for the boxes of both regions together.
    const BoxRecord* v = RegionRects(visible);
    const BoxRecord* o = RegionRects(obscured);
    const long nv = RegionNumRects(visible), no = RegionNumRects(obscured);
    long i = 0, j = 0;
    std::size_t n = 0;
    while (i < nv && j < no) {
        // The obscured box goes first when it starts higher, or at the same y1 and further left.
        // Visible (0, 0), (20, 0) and obscured (10, 0) come out as 0, 10, 20.
        const bool takeObscured = o[j].y1 < v[i].y1 || (o[j].y1 == v[i].y1 && o[j].x1 < v[i].x1);
        if (takeObscured)
            out[n++] = CopyBox{o[j++], true};
        else
            out[n++] = CopyBox{v[i++], false};
    }
    while (i < nv) out[n++] = CopyBox{v[i++], false};
    while (j < no) out[n++] = CopyBox{o[j++], true};
    return n;
}

// Fills order with the indices of n boxes so that no box is overwritten
// before it is read, given the copy's direction.
void OrderBoxes(const CopyBox* boxes, std::size_t n, bool down, bool right, std::size_t* order) {
    // Take boxes A and B at y1 0 and C and D at y1 10, each pair from left to right. Up-left gives
    // A B C D, down-right D C B A, up-right B A D C and down-left C D A B.
    std::size_t k = 0;
    if (!down && !right) {
        for (std::size_t i = 0; i < n; i++) order[k++] = i;
    } else if (down && right) {
        for (std::size_t i = n; i-- > 0;) order[k++] = i;
    } else if (!down) {
        // Bands in list order, boxes within each band reversed.
        for (std::size_t start = 0; start < n;) {
            // A band is a run of boxes with the same y1; end stops at the first box of the next
            // band.
            std::size_t end = start;
            while (end < n && boxes[end].box.y1 == boxes[start].box.y1) end++;
            for (std::size_t i = end; i-- > start;) order[k++] = i;
            start = end;
        }
    } else {
        // Bands reversed, boxes within each band in list order.
        for (std::size_t end = n; end > 0;) {
            // Walks back to the first box of the band that ends just before end.
            std::size_t start = end - 1;
            while (start > 0 && boxes[start - 1].box.y1 == boxes[end - 1].box.y1) start--;
            for (std::size_t i = start; i < end; i++) order[k++] = i;
            end = start;
        }
    }
}

}  // namespace

// The entries are matched to the GCFuncs fields by position, so a change of field order there has
// to be followed here and in miBSGCFuncs.
const GCFuncs miBSCheapGCFuncs = {
    CheapValidateGC, CheapChangeGC,    CheapCopyGC,   CheapDestroyGC,
    CheapChangeClip, CheapDestroyClip, CheapCopyClip, {nullptr},
};

const GCFuncs miBSGCFuncs = {
    FullValidateGC, FullChangeGC, FullCopyGC, FullDestroyGC, FullChangeClip, FullDestroyClip, FullCopyClip, {nullptr},
};

// Also matched by position. Each entry expects the GC in full mode, since DrawUnwrapped reads the
// private without testing it.
const GCOps miBSGCOps = {
    BSFillSpans,   BSSetSpans,      BSPutImage,    BSCopyArea,      BSCopyPlane,    BSPolyPoint,   BSPolylines,
    BSPolySegment, BSPolyRectangle, BSPolyArc,     BSFillPolygon,   BSPolyFillRect, BSPolyFillArc, BSPolyText8,
    BSPolyText16,  BSImageText8,    BSImageText16, BSImageGlyphBlt, BSPolyGlyphBlt, BSPushPixels,  {nullptr},
};

// The slot alone decides, not gc->funcs. The mode is therefore still known while the tables are
// swapped out for a call, which miBSDoCopy depends on.
BackingGCMode miBSGCModeOf(GCPtr gc) {
    if (miBSGCIndex < 0 || !gc->privates) return BackingGCMode::Unwrapped;
    const PrivateSlot& slot = SlotOf(gc);
    if (!slot.ptr) return BackingGCMode::Unwrapped;
    // A private comes from Xalloc and is aligned, so its address has bit 0 clear and cannot be
    // mistaken for a tagged table.
    return (static_cast<std::uintptr_t>(slot.val) & kCheapTag) ? BackingGCMode::Cheap : BackingGCMode::Full;
}

BackingStoreGCPrivate* miBSGetGCPrivate(GCPtr gc) {
    return miBSGCModeOf(gc) == BackingGCMode::Full ? static_cast<BackingStoreGCPrivate*>(SlotOf(gc).ptr) : nullptr;
}

const GCFuncs* miBSGetCheapFuncs(GCPtr gc) {
    if (miBSGCModeOf(gc) != BackingGCMode::Cheap) return nullptr;
    // The tag must be masked off before use: 0x1001 in the slot stands for the table at 0x1000.
    return reinterpret_cast<const GCFuncs*>(static_cast<std::uintptr_t>(SlotOf(gc).val) & ~kCheapTag);
}

Bool miBSCreateGC(GCPtr gc) {
    ScreenPtr screen = gc->screen;
    BackingStoreScreenPrivate* priv = miBSGetScreenPrivate(screen);
    // The slot is put back for the length of the call, so the procedure below sees the screen as
    // if unwrapped. The wrapper returns to the slot whether or not the creation succeeded.
    screen->CreateGC = priv->savedCreateGC;
    const Bool result = screen->CreateGC(gc);
    screen->CreateGC = miBSCreateGC;
    // Done after the creation, so the table that the device chose for the GC becomes the displaced
    // one. A failed GC is not touched.
    if (result && priv->wrapNewGCs) SetCheap(gc, gc->funcs);
    return result;
}

// The caller must have the GC's own funcs in place, not the cheap table, because whatever is found
// in gc->funcs is what full mode will wrap. The slot is overwritten without a look at its old
// value.
Bool miBSCreateGCPrivate(GCPtr gc) {
    auto* priv = static_cast<BackingStoreGCPrivate*>(Xalloc(sizeof(BackingStoreGCPrivate)));
    if (!priv) return FALSE;
    priv->backingGC = nullptr;
    priv->guarantee = DrawGuaranteeNone;
    priv->clipSerial = 0;
    // Nothing has been carried to a backing GC yet, so the first full validation copies all the
    // components it may.
    priv->pendingChanges = GCAllBits;
    priv->wrappedOps = gc->ops;
    priv->wrappedFuncs = gc->funcs;
    gc->funcs = &miBSGCFuncs;
    gc->ops = &miBSGCOps;
    SlotOf(gc).ptr = priv;
    return TRUE;
}

// Ends in cheap mode even for a GC that miBSDrawGuarantee took straight from unwrapped to full.
void miBSDestroyGCPrivate(GCPtr gc) {
    BackingStoreGCPrivate* priv = miBSGetGCPrivate(gc);
    if (!priv) return;
    // Overwrites the slot that held the private, so priv is fetched before and freed after. From
    // here the GC no longer refers to it.
    SetCheap(gc, priv->wrappedFuncs);
    gc->ops = priv->wrappedOps;
    if (priv->backingGC) (void)FreeGC(priv->backingGC, 0);
    Xfree(priv);
}

void miBSDrawGuarantee(WindowPtr window, GCPtr gc, int guarantee) {
    if (!window->backingStoreRecord) return;
    // A failed allocation is passed over: the GC stays unwrapped and the lookup below finds no
    // private to set.
    if (miBSGCModeOf(gc) == BackingGCMode::Unwrapped) (void)miBSCreateGCPrivate(gc);
    // A cheap-mode GC takes no guarantee: its next validation decides.
    if (BackingStoreGCPrivate* priv = miBSGetGCPrivate(gc)) {
        // Other values are ignored and leave the earlier guarantee. The new one takes effect at
        // the next FullValidateGC, which lifts the wrapper for DrawGuaranteeBoth.
        if (guarantee == DrawGuaranteeNone || guarantee == DrawGuaranteeBoth) priv->guarantee = guarantee;
    }
}

// Splits the source into visible and saved boxes, orders them by the copy's direction and copies
// each to both the window and the pixmap. What neither side held is then cleared at the
// destination. Before the first copy a failure returns FALSE; after it the result is TRUE even if
// the exposure work fails.
Bool miBSDoCopy(WindowPtr window, GCPtr gc, int srcx, int srcy, int width, int height, int dstx, int dsty, CARD32 plane,
                RegionPtr* exposed) {
    BackingStoreWindowRecord* bs = miBSWindowRecord(window);
    BackingStoreGCPrivate* priv = miBSGetGCPrivate(gc);
    if (!bs || !priv || !priv->backingGC || !bs->backingPixmap || width <= 0 || height <= 0) return FALSE;
    const long wx = window->header.x, wy = window->header.y;
    const long sx1 = wx + srcx, sy1 = wy + srcy, sx2 = sx1 + width, sy2 = sy1 + height;
    // Both the screen box and the window-relative one must fit 16 bits.
    if (sx1 < SHRT_MIN || sy1 < SHRT_MIN || sx2 > SHRT_MAX || sy2 > SHRT_MAX) return FALSE;
    if (srcx < SHRT_MIN || srcy < SHRT_MIN || long{srcx} + width > SHRT_MAX || long{srcy} + height > SHRT_MAX)
        return FALSE;

    // In screen coordinates, because clipList is; the parts are made window-relative once they are
    // separated.
    BoxRecord box{static_cast<short>(sx1), static_cast<short>(sy1), static_cast<short>(sx2), static_cast<short>(sy2)};
    OwnedRegion visible(miRegionCreate(&box, 1));
    OwnedRegion obscured(miRegionCreate(&box, 1));
    if (!visible.r || !obscured.r) return FALSE;
    if (!miIntersect(visible.r, visible.r, &window->clipList) || !miSubtract(obscured.r, obscured.r, visible.r))
        return FALSE;
    miTranslateRegion(visible.r, static_cast<int>(-wx), static_cast<int>(-wy));
    miTranslateRegion(obscured.r, static_cast<int>(-wx), static_cast<int>(-wy));
    // An obscured part that was not saved drops out here and is found again as uncovered area
    // after the copy.
    if (!miIntersect(obscured.r, obscured.r, &bs->savedRegion)) return FALSE;
    // With no saved pixels to read, this procedure has nothing to add, and the caller's usual copy
    // does the work.
    if (!miRegionNotEmpty(obscured.r)) return FALSE;

    // The box list and its order: when they cannot be had the caller
    // copies the usual way (the obscured parts are then exposed).
    const std::size_t n =
        static_cast<std::size_t>(RegionNumRects(visible.r)) + static_cast<std::size_t>(RegionNumRects(obscured.r));
    // Dividing by the sum of both element sizes keeps each of the two allocation sizes below from
    // overflowing.
    if (n > SIZE_MAX / (sizeof(CopyBox) + sizeof(std::size_t))) return FALSE;
    auto* boxes = static_cast<CopyBox*>(Xalloc(n * sizeof(CopyBox)));
    auto* order = static_cast<std::size_t*>(Xalloc(n * sizeof(std::size_t)));
    if (!boxes || !order) {
        Xfree(boxes);
        Xfree(order);
        return FALSE;
    }
    *exposed = nullptr;
    const std::size_t count = MergeBoxes(visible.r, obscured.r, boxes);
    // For a downward copy an equal x counts as rightward, so a copy straight down is a plain
    // reversal of the list, and a copy straight up keeps list order.
    OrderBoxes(boxes, count, dsty > srcy, dsty > srcy ? dstx >= srcx : dstx > srcx, order);

    // Each box is copied separately, and exposures worked out per box would report areas that
    // another box supplies. They are off during the loop, and one region is built for the whole
    // copy afterwards.
    const unsigned int graphicsExposures = gc->graphicsExposures;
    gc->graphicsExposures = FALSE;
    const int dx = dstx - srcx, dy = dsty - srcy;
    GCPtr bgc = priv->backingGC;
    PixmapPtr pixmap = bs->backingPixmap;
    // The validation before this drawing may be out of date if the pixmap was replaced since;
    // BackingOf makes the same test.
    if (bgc->serialNumber != pixmap->header.serialNumber) ValidateGC(&pixmap->header, bgc);
    DrawablePtr win = &window->header, pix = &pixmap->header;
    const int px = bs->pixmapX, py = bs->pixmapY;
    const auto copy = [plane](GCPtr through, DrawablePtr from, DrawablePtr to, int x, int y, int w, int h, int tx,
                              int ty) {
        RegionPtr r = plane ? through->ops->CopyPlane(from, to, through, x, y, w, h, tx, ty, plane)
                            : through->ops->CopyArea(from, to, through, x, y, w, h, tx, ty);
        // A copy may still return a region; it is destroyed here, as nobody else would own it.
        if (r) miRegionDestroy(r);
    };
    for (std::size_t k = 0; k < count; k++) {
        const CopyBox& c = boxes[order[k]];
        const int x1 = c.box.x1, y1 = c.box.y1, w = c.box.x2 - c.box.x1, h = c.box.y2 - c.box.y1;
        if (c.fromPixmap) {
            // The window is written before the pixmap, because the second copy may overwrite its
            // own source. With the pixmap at (100, 50), a box at (120, 60) and a move of (10, 0),
            // pixels go from pixmap (20, 10) to window (130, 60) and pixmap (30, 10).
            copy(gc, pix, win, x1 - px, y1 - py, w, h, x1 + dx, y1 + dy);
            copy(bgc, pix, pix, x1 - px, y1 - py, w, h, x1 + dx - px, y1 + dy - py);
        } else {
            // Here the pixmap comes first for the same reason: the copy within the window may
            // overwrite the pixels that the pixmap still needs. The two GCs clip the same
            // destination to the saved and the visible parts.
            copy(bgc, win, pix, x1, y1, w, h, x1 + dx - px, y1 + dy - py);
            copy(gc, win, win, x1, y1, w, h, x1 + dx, y1 + dy);
        }
    }
    gc->graphicsExposures = graphicsExposures;
    Xfree(boxes);
    Xfree(order);

    // What neither the screen nor backing store held: painted with the
    // background at the destination, cleared in backing store, and
    // reported when the client asked for exposures.
    OwnedRegion covered(miRegionCreate(nullptr, 1));
    // The pixels are already copied, so the answer is TRUE with no exposed region; FALSE would
    // make the caller copy a second time.
    if (!covered.r) return TRUE;
    BoxRecord source{static_cast<short>(srcx), static_cast<short>(srcy), static_cast<short>(srcx + width),
                     static_cast<short>(srcy + height)};
    bool ok = miUnion(covered.r, visible.r, obscured.r);
    if (ok && miRectIn(covered.r, &source) == RectInside) {
        // All of the source was held somewhere. The region is emptied but kept, so a GC that asks
        // for exposures gets an empty region and not null.
        miRegionEmpty(covered.r);
    } else if (ok && miInverse(covered.r, covered.r, &source)) {
        // covered now holds what was missing from the source, window-relative. It is moved to the
        // destination and to screen coordinates: with dx 10 and the window at 200, a gap from 0 to
        // 20 becomes 210 to 230, comparable with clipList.
        miTranslateRegion(covered.r, static_cast<int>(dx + wx), static_cast<int>(dy + wy));
        OwnedRegion shown(miRegionCreate(nullptr, 1));
        if (shown.r && miIntersect(shown.r, covered.r, &window->clipList) && miRegionNotEmpty(shown.r))
            window->header.screen->PaintWindowBackground(window, shown.r, 0);
        // Back to window-relative, still at the destination, which is the form for clearing the
        // saved areas and for the region given to the caller.
        miTranslateRegion(covered.r, static_cast<int>(-wx), static_cast<int>(-wy));
        miBSClearBackingRegion(window, covered.r);
    } else {
        return TRUE;
    }
    // Ownership goes to the caller. If exposures were not asked for, the region is destroyed on
    // return and *exposed stays null.
    if (graphicsExposures) *exposed = covered.release();
    return TRUE;
}
