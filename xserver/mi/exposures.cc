// Exposures and window painting.
#include "mi/exposures.h"

#include <climits>

#include "mi/drawing_helpers.h"
#include "dix/graphics_contexts.h"
#include "dix/resources.h"
#include "dix/windows.h"
#include "region/regions.h"
#include "operating_system.h"
#include "resource_records.h"

namespace {

// The largest batch one count field can number: counts are 16-bit.
constexpr long kMaxBatch = 65535;

// Joins the window's own mask with the one in its optional record, which may be absent; a
// selection in either is enough.
bool SelectsExposure(WindowPtr window) {
    Mask all = window->eventMask;
    if (window->optional) all |= window->optional->otherEventMasks;
    return (all & ExposureMask) != 0;
}

bool IsWindow(DrawablePtr drawable) {
    return drawable->kind != DRAWABLE_PIXMAP;
}

// The cast relies on the drawable header standing at the start of the window record, so test with
// IsWindow first.
WindowPtr AsWindow(DrawablePtr drawable) {
    return reinterpret_cast<WindowPtr>(drawable);
}

// The boxes of one event batch: the region's own, or only its bounding box
// when the region is too large to count or no event array can be had.
struct Batch {
    // Points into the region that was passed in, which must stay unchanged until the events are
    // filled. The events array belongs to whoever called StartBatch.
    const BoxRecord* boxes;
    long count;
    xEvent* events;
};

// Falling back to the bounding box makes a client repaint more than it needs but leaves out no
// exposed pixel. The region must not be empty, and events is null when even a single event cannot
// be allocated.
Batch StartBatch(RegionPtr region) {
    Batch b{RegionRects(region), RegionNumRects(region), nullptr};
    if (b.count > kMaxBatch) {
        b.boxes = &region->extents;
        b.count = 1;
    }
    b.events = static_cast<xEvent*>(Xalloc(static_cast<unsigned long>(b.count) * sizeof(xEvent)));
    if (!b.events && b.count > 1) {
        b.boxes = &region->extents;
        b.count = 1;
        b.events = static_cast<xEvent*>(Xalloc(sizeof(xEvent)));
    }
    return b;
}

}  // namespace

// The region is in the coordinates that dx and dy are measured in; subtracting them makes each box
// relative to the window. miWindowExposures passes the window's screen position.
void miSendExposures(WindowPtr window, RegionPtr region, int dx, int dy) {
    if (!miRegionNotEmpty(region)) return;
    Batch b = StartBatch(region);
    if (!b.events) return;
    for (long i = 0; i < b.count; i++) {
        xEvent& e = b.events[i];
        e = xEvent{};
        e.u.u.type = Expose;
        e.u.expose.window = static_cast<CARD32>(window->header.id);
        e.u.expose.x = static_cast<CARD16>(b.boxes[i].x1 - dx);
        e.u.expose.y = static_cast<CARD16>(b.boxes[i].y1 - dy);
        e.u.expose.width = static_cast<CARD16>(b.boxes[i].x2 - b.boxes[i].x1);
        e.u.expose.height = static_cast<CARD16>(b.boxes[i].y2 - b.boxes[i].y1);
        // Counts down to 0 so that the client can tell the last event of the batch: three boxes
        // give 2, 1, 0.
        e.u.expose.count = static_cast<CARD16>(b.count - 1 - i);
    }
    DeliverEvents(window, b.events, static_cast<int>(b.count), nullptr);
    Xfree(b.events);
}

// Paints the background of region and reports the exposures, which may differ from region once
// backing store has restored some areas. The caller keeps both regions it passed: region comes
// back empty, and otherExposed comes back with the exposures added.
void miWindowExposures(WindowPtr window, RegionPtr region, RegionPtr otherExposed) {
    ScreenPtr screen = window->header.screen;
    RegionPtr exposures = region;
    // The result may be region itself, a separate region or null. The comparisons with region
    // further down decide whether it has to be destroyed here.
    if (window->backingStoreRecord && region) exposures = screen->RestoreAreas(window, region);

    const bool regionEmpty = !region || !miRegionNotEmpty(region);
    const bool exposuresEmpty = !exposures || !miRegionNotEmpty(exposures);
    if (regionEmpty && exposuresEmpty && !otherExposed) {
        if (exposures && exposures != region) miRegionDestroy(exposures);
        return;
    }

    const bool interested = SelectsExposure(window);
    if (otherExposed) {
        if (exposures) {
            (void)miUnion(otherExposed, exposures, otherExposed);
            if (exposures != region) miRegionDestroy(exposures);
        }
        exposures = otherExposed;
    }

    RegionRecord expRec;
    bool local = false;
    // RECTLIMIT matters just when someone selected Expose; otherwise the exact rectangles are
    // painted.
    if (interested && exposures && RegionNumRects(exposures) > RECTLIMIT) {
        // Many rectangles: one Expose and one paint of the bounding box.
        BoxRecord box = exposures->extents;
        // When both names mean the same region, the events need a box of their own, because region
        // is clipped for painting below while the reported box stays whole.
        if (exposures == region) {
            miRegionInit(&expRec, &box, 1);
            exposures = &expRec;
            local = true;
            miRegionReset(region, &box);
        } else {
            miRegionReset(exposures, &box);
            // The background has to cover everything the client will be told to redraw, so region
            // grows to the same box before it is clipped.
            if (region) (void)miUnion(region, region, exposures);
        }
        // The background painter does not clip.
        if (region) (void)miIntersect(region, region, &window->clipList);
        if (window->backingStoreRecord) {
            // The box is in screen coordinates, while this call takes a position relative to the
            // window. The region it returns is of no use here and is destroyed.
            RegionPtr ignored = screen->ClearBackingStore(window, box.x1 - window->header.x, box.y1 - window->header.y,
                                                          box.x2 - box.x1, box.y2 - box.y1, FALSE);
            miRegionDestroy(ignored);
        }
    }
    // Painting comes before the events, so the client draws on top of a fresh background.
    if (region && miRegionNotEmpty(region)) screen->PaintWindowBackground(window, region, 0);
    if (interested && exposures && miRegionNotEmpty(exposures))
        miSendExposures(window, exposures, window->header.x, window->header.y);
    if (local)
        miRegionUninit(&expRec);
    else if (exposures && exposures != region && exposures != otherExposed)
        miRegionDestroy(exposures);
    // Emptied last, because exposures may be this very region and is still read when the events
    // are built.
    if (region) miRegionEmpty(region);
}

// Works out which pixels of a copy had no visible source, paints the window background there and
// returns them relative to the destination. The caller owns the result. Null means that the GC
// wants no graphics exposures, that the source was wholly available, or that memory ran out.
RegionPtr miHandleExposures(DrawablePtr source, DrawablePtr destination, GCPtr gc, int srcx, int srcy, int width,
                            int height, int dstx, int dsty, unsigned long plane) {
    ScreenPtr screen = gc->screen;
    const bool sourceIsWindow = IsWindow(source);
    const bool sourceHasBS = sourceIsWindow && AsWindow(source)->backingStoreRecord;
    // With no events wanted, no window to paint and no backing store to copy from, the result
    // would have no use.
    if (!gc->graphicsExposures && !IsWindow(destination) && (!sourceIsWindow || !sourceHasBS)) return nullptr;

    // Edges are summed in long and cut to 16 bits, so they stop at the limit instead of wrapping:
    // srcx 32000 with width 1000 ends at 32767, not at a negative column.
    BoxRecord sourceBox = miClampedBox(srcx, srcy, long{srcx} + width, long{srcy} + height);

    // The visible part of the source, relative to the source.
    RegionPtr sourceClip = nullptr;
    // Becomes false when destClip is the same region as sourceClip, so that the clean-up paths
    // destroy it once and not twice.
    bool sourceClipCopied = true;
    if (sourceIsWindow) {
        WindowPtr w = AsWindow(source);
        BoxRecord absolute = miClampedBox(long{sourceBox.x1} + source->x, long{sourceBox.y1} + source->y,
                                          long{sourceBox.x2} + source->x, long{sourceBox.y2} + source->y);
        if (gc->subwindowMode == IncludeInferiors) {
            sourceClip = NotClippedByChildren(w);
            if (!sourceClip) return nullptr;
            // A source rectangle wholly inside the visible area leaves nothing exposed. This
            // region was made for us and must be destroyed before returning, unlike the window's
            // own clip list in the other branch.
            if (miRectIn(sourceClip, &absolute) == RectInside) {
                miRegionDestroy(sourceClip);
                return nullptr;
            }
        } else {
            if (miRectIn(&w->clipList, &absolute) == RectInside) return nullptr;
            // The clip list is copied because the translation below works in place and would
            // otherwise shift the window's own clipping.
            sourceClip = miRegionCreate(nullptr, 1);
            if (!sourceClip) return nullptr;
            (void)miRegionCopy(sourceClip, &w->clipList);
        }
        miTranslateRegion(sourceClip, -source->x, -source->y);
    } else {
        // Every pixel read lies within the pixmap, so nothing can be missing.
        if (sourceBox.x1 >= 0 && sourceBox.y1 >= 0 && sourceBox.x2 <= source->width && sourceBox.y2 <= source->height)
            return nullptr;
        BoxRecord box = miClampedBox(0, 0, source->width, source->height);
        sourceClip = miRegionCreate(&box, 1);
        if (!sourceClip) return nullptr;
    }

    // The area the destination can show, relative to the destination.
    RegionPtr destClip = nullptr;
    if (destination == source) {
        destClip = sourceClip;
        sourceClipCopied = false;
    } else if (IsWindow(destination)) {
        WindowPtr w = AsWindow(destination);
        if (gc->subwindowMode == IncludeInferiors) {
            destClip = NotClippedByChildren(w);
        } else {
            destClip = miRegionCreate(nullptr, 1);
            if (destClip) (void)miRegionCopy(destClip, &w->clipList);
        }
        if (destClip) miTranslateRegion(destClip, -destination->x, -destination->y);
    } else {
        BoxRecord box = miClampedBox(0, 0, destination->width, destination->height);
        destClip = miRegionCreate(&box, 1);
    }
    if (!destClip) {
        miRegionDestroy(sourceClip);
        return nullptr;
    }

    // The parts of the source rectangle that are hidden or outside.
    RegionPtr exposed = miRegionCreate(nullptr, 1);
    if (!exposed) {
        miRegionDestroy(sourceClip);
        if (sourceClipCopied) miRegionDestroy(destClip);
        return nullptr;
    }
    (void)miInverse(exposed, sourceClip, &sourceBox);
    // This must happen before the translation, while exposed is still in source coordinates.
    if (sourceHasBS)
        screen->ExposeCopy(AsWindow(source), destination, gc, exposed, srcx, srcy, dstx, dsty,
                           static_cast<CARD32>(plane));
    // Moves the missing part to where the copy would have put it. Copying 40 columns from column
    // 80 of a pixmap 100 wide to column 0 leaves 100 to 120 missing, which become 20 to 40 in the
    // destination.
    miTranslateRegion(exposed, dstx - srcx, dsty - srcy);
    (void)miIntersect(exposed, exposed, destClip);

    // Above RECTLIMIT rectangles the bounding box is reported instead, but just for a window
    // destination, whose background can be painted over the whole box.
    bool collapse = gc->graphicsExposures && RegionNumRects(exposed) > RECTLIMIT && IsWindow(destination);
    if (collapse && sourceIsWindow) {
        WindowPtr w = AsWindow(source);
        RegionPtr shape = nullptr;
        // For a shaped source window the box is used only if the source rectangle lies wholly
        // inside the shape. The clip shape is preferred, and the bounding shape stands in when
        // there is none.
        if (w->optional) shape = w->optional->clipShape ? w->optional->clipShape : w->optional->boundingShape;
        if (shape && miRectIn(shape, &sourceBox) != RectInside) collapse = false;
    }
    BoxRecord extents = exposed->extents;
    if (collapse) {
        miRegionReset(exposed, &extents);
        if (AsWindow(destination)->backingStoreRecord) {
            RegionPtr ignored = screen->ClearBackingStore(AsWindow(destination), extents.x1, extents.y1,
                                                          extents.x2 - extents.x1, extents.y2 - extents.y1, FALSE);
            miRegionDestroy(ignored);
        }
    }
    if (IsWindow(destination) && AsWindow(destination)->backgroundKind != BackgroundNone) {
        WindowPtr w = AsWindow(destination);
        miTranslateRegion(exposed, destination->x, destination->y);
        // The bounding box may reach past the visible area that the exact rectangles were cut to,
        // so it is clipped again before painting.
        if (collapse) (void)miIntersect(exposed, exposed, &w->clipList);
        screen->PaintWindowBackground(w, exposed, 0);
        // The clipping above cannot be undone by moving the region back, so the saved box is
        // restored instead; it is already relative to the destination. Without collapsing, the
        // reverse translation is enough.
        if (collapse)
            miRegionReset(exposed, &extents);
        else
            miTranslateRegion(exposed, -destination->x, -destination->y);
    }

    miRegionDestroy(sourceClip);
    if (sourceClipCopied) miRegionDestroy(destClip);
    if (gc->graphicsExposures) return exposed;
    miRegionDestroy(exposed);
    return nullptr;
}

// Sends one GraphicsExpose for each box, or a single NoExpose when the region is null or empty.
// The boxes go out unshifted, so they must already be relative to the drawable, as
// miHandleExposures returns them.
void miSendGraphicsExpose(ClientPtr client, RegionPtr region, XID drawable, int major, int minor) {
    if (region && miRegionNotEmpty(region)) {
        Batch b = StartBatch(region);
        if (b.events) {
            for (long i = 0; i < b.count; i++) {
                xEvent& e = b.events[i];
                e = xEvent{};
                e.u.u.type = GraphicsExpose;
                e.u.graphicsExposure.drawable = static_cast<CARD32>(drawable);
                e.u.graphicsExposure.x = static_cast<CARD16>(b.boxes[i].x1);
                e.u.graphicsExposure.y = static_cast<CARD16>(b.boxes[i].y1);
                e.u.graphicsExposure.width = static_cast<CARD16>(b.boxes[i].x2 - b.boxes[i].x1);
                e.u.graphicsExposure.height = static_cast<CARD16>(b.boxes[i].y2 - b.boxes[i].y1);
                e.u.graphicsExposure.minorEvent = static_cast<CARD16>(minor);
                e.u.graphicsExposure.majorEvent = static_cast<BYTE>(major);
                e.u.graphicsExposure.count = static_cast<CARD16>(b.count - 1 - i);
            }
            TryClientEvents(client, b.events, static_cast<int>(b.count), 0, 0, nullptr);
            Xfree(b.events);
        }
        return;
    }
    xEvent e{};
    e.u.u.type = NoExpose;
    e.u.noExposure.drawable = static_cast<CARD32>(drawable);
    e.u.noExposure.majorEvent = static_cast<BYTE>(major);
    e.u.noExposure.minorEvent = static_cast<CARD16>(minor);
    TryClientEvents(client, &e, 1, 0, 0, nullptr);
}

// ============================================================================
// Painting through a cached GC
// ============================================================================

namespace {

// One GC for each screen index, made by miPaintWindow on first need and cleared by tossGC.
GCPtr screenContext[MAXSCREENS] = {};
int numGCs = 0;
// Zero means that no resource type is registered. It returns to zero when the last cached GC goes,
// so the next paint registers a new type.
RESTYPE ResType = 0;

// The components miPaintWindow may set, in mask-bit order.
enum PaintValue { kFunction, kForeground, kFillStyle, kTile, kTileX, kTileY, kSubwindow, kClipMask, kValues };
constexpr CARD32 kPaintBits[kValues] = {GCFunction,        GCForeground,      GCFillStyle,     GCTile,
                                        GCTileStipXOrigin, GCTileStipYOrigin, GCSubwindowMode, GCClipMask};
// The changes are packed by walking this table, while dixChangeGC takes its values in order of
// rising mask bit, so the two orders must agree.
static_assert(GCFunction < GCForeground && GCForeground < GCFillStyle && GCFillStyle < GCTile &&
              GCTile < GCTileStipXOrigin && GCTileStipYOrigin < GCSubwindowMode && GCSubwindowMode < GCClipMask);

}  // namespace

// Delete procedure of the resource type. It clears the cache entry before freeing the GC, so that
// miPaintWindow makes a new one instead of using a dangling pointer.
int tossGC(pointer value, XID id) {
    auto* gc = static_cast<GCPtr>(value);
    const int index = gc->screen->index;
    if (index >= 0 && index < MAXSCREENS && screenContext[index] == gc) screenContext[index] = nullptr;
    (void)FreeGC(gc, id);
    if (--numGCs == 0) ResType = 0;
    return Success;
}

// Paints region, given in screen coordinates, with the window's background when what is 0 and with
// its border otherwise. Windows that match the root's depth and pixel size are drawn through the
// root with the screen's cached GC; others get a scratch GC on the window itself.
void miPaintWindow(WindowPtr window, RegionPtr region, int what) {
    ScreenPtr screen = window->header.screen;
    ChangeGCVal wanted[kValues] = {};
    CARD32 mask = 0;

    if (what == 0) {
        switch (window->backgroundKind) {
        case BackgroundNone: return;
        case BackgroundParentRelative:
            // The parent paints the same region with its own background, so tiles stay aligned to
            // the parent. A chain of such windows climbs one level at each call, and a window
            // without a parent paints nothing.
            if (window->parent) window->parent->header.screen->PaintWindowBackground(window->parent, region, 0);
            return;
        case BackgroundPixel:
            wanted[kForeground].val = window->background.pixel;
            wanted[kFillStyle].val = FillSolid;
            mask |= GCForeground | GCFillStyle;
            break;
        default:
            wanted[kTile].ptr = window->background.pixmap;
            wanted[kFillStyle].val = FillTiled;
            mask |= GCTile | GCFillStyle | GCTileStipXOrigin | GCTileStipYOrigin;
            break;
        }
    } else if (window->borderIsPixel) {
        wanted[kForeground].val = window->border.pixel;
        wanted[kFillStyle].val = FillSolid;
        mask |= GCForeground | GCFillStyle;
    } else {
        wanted[kTile].ptr = window->border.pixmap;
        wanted[kFillStyle].val = FillTiled;
        mask |= GCTile | GCFillStyle | GCTileStipXOrigin | GCTileStipYOrigin;
    }
    wanted[kFunction].val = GXcopy;
    wanted[kClipMask].ptr = nullptr;
    mask |= GCFunction | GCClipMask;

    const long count = RegionNumRects(region);
    // Rejects an empty region and a count whose byte size would overflow.
    if (count <= 0 || static_cast<unsigned long>(count) > ULONG_MAX / sizeof(xRectangle)) return;
    auto* rects = static_cast<xRectangle*>(Xalloc(static_cast<unsigned long>(count) * sizeof(xRectangle)));
    if (!rects) return;

    // The tile origin follows the window whose background is shown.
    WindowPtr origin = window;
    if (what == 1)
        while (origin->backgroundKind == BackgroundParentRelative && origin->parent) origin = origin->parent;

    WindowPtr root = WindowTable ? WindowTable[screen->index] : nullptr;
    WindowPtr drawable = window;
    GCPtr gc = nullptr;
    bool scratch = false;
    RegionRecord savedClip{};
    INT16 savedX = 0, savedY = 0;
    if (root && window->header.depth == root->header.depth &&
        window->header.bitsPerPixel == root->header.bitsPerPixel) {
        GCPtr& cached = screenContext[screen->index];
        // A reference to the array slot, so assigning it fills the cache, and tossGC clearing the
        // slot is seen here too.
        if (!cached) {
            if (ResType == 0) ResType = CreateNewResourceType(tossGC);
            if (ResType == 0) {
                Xfree(rects);
                return;
            }
            int status = Success;
            cached = CreateGC(&window->header, 0, nullptr, &status);
            if (!cached) {
                Xfree(rects);
                return;
            }
            // Counted before AddResource, because a failure there runs tossGC, which takes one off
            // again.
            numGCs++;
            if (!AddResource(FakeClientID(0), ResType, cached)) {
                // The type's delete procedure (tossGC) has freed it.
                Xfree(rects);
                return;
            }
        }
        gc = cached;
        drawable = root;
        // Without this, the root's child windows would clip the drawing away. It also means that
        // nothing but the region limits the painting, so callers have to clip it beforehand.
        wanted[kSubwindow].val = IncludeInferiors;
        mask |= GCSubwindowMode;
        wanted[kTileX].val = static_cast<CARD32>(origin->header.x);
        wanted[kTileY].val = static_cast<CARD32>(origin->header.y);
    } else {
        gc = GetScratchGC(window->header.depth, screen);
        if (!gc) {
            Xfree(rects);
            return;
        }
        scratch = true;
        if (what == 1) {
            // The border lies outside the inside: draw with the window at
            // the screen's corner and the whole screen as its clip list.
            savedX = window->header.x;
            savedY = window->header.y;
            // The record is kept by plain copy and still holds the original clip data, which the
            // initialisation below overwrites without freeing.
            savedClip = window->clipList;
            window->header.x = 0;
            window->header.y = 0;
            BoxRecord whole{0, 0, screen->width, screen->height};
            miRegionInit(&window->clipList, &whole, 1);
            // A new serial number makes the GC count as out of date, so it is validated against
            // the temporary position and clip.
            window->header.serialNumber = NEXT_SERIAL_NUMBER();
            wanted[kTileX].val = static_cast<CARD32>(origin->header.x);
            wanted[kTileY].val = static_cast<CARD32>(origin->header.y);
        } else {
            // Drawing is relative to the window here, so its own corner is the tile origin.
            wanted[kTileX].val = 0;
            wanted[kTileY].val = 0;
        }
    }

    // Opens a bracket around the drawing for backing store; the call with 0 after the fill closes
    // it.
    if (drawable->backingStoreRecord) screen->DrawGuarantee(drawable, gc, 1);

    // Change only what differs, so repeated paints cost no validation.
    ChangeGCVal changes[kValues];
    CARD32 changeMask = 0;
    int n = 0;
    for (int i = 0; i < kValues; i++) {
        const CARD32 bit = kPaintBits[i];
        if (!(mask & bit)) continue;
        bool differs = false;
        switch (bit) {
        case GCFunction: differs = gc->alu != wanted[i].val; break;
        case GCForeground: differs = gc->foreground != wanted[i].val; break;
        // The pixmap member is compared only when the tile is not a plain pixel.
        case GCTile: differs = gc->tileIsPixel || gc->tile.pixmap != wanted[i].ptr; break;
        case GCFillStyle: differs = gc->fillStyle != wanted[i].val; break;
        // The origin travels as an unsigned 32-bit value; narrowing restores the sign, so
        // 4294967291 compares as -5.
        case GCTileStipXOrigin: differs = gc->patternOrigin.x != static_cast<INT16>(wanted[i].val); break;
        case GCTileStipYOrigin: differs = gc->patternOrigin.y != static_cast<INT16>(wanted[i].val); break;
        case GCSubwindowMode: differs = gc->subwindowMode != wanted[i].val; break;
        case GCClipMask: differs = gc->clientClipType != CT_NONE; break;
        default: break;
        }
        if (!differs) continue;
        changes[n++] = wanted[i];
        changeMask |= bit;
    }
    if (changeMask) (void)dixChangeGC(nullptr, gc, changeMask, nullptr, changes);
    // Has to follow both the GC changes and any new window serial number, so that the fill uses
    // procedures and clipping that match.
    if (drawable->header.serialNumber != gc->serialNumber) ValidateGC(&drawable->header, gc);

    const BoxRecord* boxes = RegionRects(region);
    for (long i = 0; i < count; i++) {
        // Subtracting the drawable's position makes the boxes relative to it. For a border drawn
        // with the scratch GC the window stands at 0, 0, so screen coordinates pass through
        // unchanged.
        rects[i].x = static_cast<INT16>(boxes[i].x1 - drawable->header.x);
        rects[i].y = static_cast<INT16>(boxes[i].y1 - drawable->header.y);
        rects[i].width = static_cast<CARD16>(boxes[i].x2 - boxes[i].x1);
        rects[i].height = static_cast<CARD16>(boxes[i].y2 - boxes[i].y1);
    }
    gc->ops->PolyFillRect(&drawable->header, gc, static_cast<int>(count), rects);

    if (drawable->backingStoreRecord) screen->DrawGuarantee(drawable, gc, 0);
    if (scratch) {
        if (what == 1) {
            // The temporary clip is released before the saved record returns; in the other order
            // the window's real clip data would be freed. The new serial number below then makes
            // GCs validated against the temporary state out of date.
            miRegionUninit(&window->clipList);
            window->clipList = savedClip;
            window->header.x = savedX;
            window->header.y = savedY;
            window->header.serialNumber = NEXT_SERIAL_NUMBER();
        }
        FreeScratchGC(gc);
    }
    Xfree(rects);
}

// Fills the whole drawable with the GC's background colour by lending it to the foreground for one
// rectangle. The GC's function, fill style and clip still apply, since nothing else in it is
// changed.
void miClearDrawable(DrawablePtr drawable, GCPtr gc) {
    XID foreground = gc->foreground;
    XID background = gc->background;
    (void)DoChangeGC(gc, GCForeground, &background, 0);
    // The changed foreground takes effect for drawing once the GC is validated. The same is done
    // after the old value is restored, so the caller gets the GC back ready for this drawable.
    ValidateGC(drawable, gc);
    xRectangle rect{0, 0, drawable->width, drawable->height};
    gc->ops->PolyFillRect(drawable, gc, 1, &rect);
    (void)DoChangeGC(gc, GCForeground, &foreground, 0);
    ValidateGC(drawable, gc);
}
