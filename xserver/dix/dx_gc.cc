/*
 * Builds, changes, validates and frees graphics contexts. A new record comes from one allocation,
 * gets its defaults, is handed to the screen's CreateGC hook, and then takes the caller's
 * components through ChangeGC, DoChangeGC and dixChangeGC, the last of which stores them one by
 * one. A change marks the record through changeMask and serialNumber; ValidateGC passes the
 * gathered bits to the screen's code and records the drawable the GC now fits. The GC holds
 * references on its tile and stipple, which FreeGC gives back. Scratch GCs come from a per-screen
 * pool tracked by scratchGCsInUse, or are made fresh when no slot fits.
 */
#include "dix/dx_gc.h"

#include "dix/dx_prvt.h"
#include "dix/dx_resrc.h"
#include "os.h"
#include "resource.h"
#include "scrnintstr.h"

// Set by dixChangeGC when it refuses a value, an identifier or an unknown mask bit. BadMatch and
// BadAlloc leave it as it was, so it has meaning only beside the errors that set it.
XID clientErrorValue = 0;

namespace {

// Shared by the GCs that have the default dashes, so it must not be written through gc->dashes.
// The address also serves as a mark: a list is freed only when it differs from this one.
unsigned char DefaultDash[2] = {4, 4};

// One block of the screen's GC size: the record, its slots, its areas.
GCPtr AllocateGC(ScreenPtr screen) {
    auto* gc = static_cast<GCPtr>(Xalloc(screen->totalGCSize));
    if (!gc) return nullptr;
    // The private slots lie directly behind the record in the same block, so a single Xfree
    // releases both. The other fields are not set here; SetDefaults must run before they are read.
    gc->privates = screen->gcPrivateLen ? reinterpret_cast<PrivateSlot*>(gc + 1) : nullptr;
    if (gc->privates) LayOutPrivates(gc->privates, screen->gcPrivateLen, screen->gcPrivateSizes);
    return gc;
}

// The attributes every new GC starts with; the caller adjusts the rest.
void SetDefaults(GCPtr gc, ScreenPtr screen, unsigned depth) {
    gc->screen = screen;
    gc->depth = static_cast<CARD8>(depth);
    gc->alu = GXcopy;
    gc->planeMask = ~CARD32{0};
    gc->serialNumber = 0;
    gc->funcs = nullptr;
    gc->ops = nullptr;
    gc->foreground = 0;
    gc->background = 1;
    gc->lineWidth = 0;
    gc->lineStyle = LineSolid;
    gc->capStyle = CapButt;
    gc->joinStyle = JoinMiter;
    gc->fillStyle = FillSolid;
    gc->fillRule = EvenOddRule;
    gc->arcMode = ArcPieSlice;
    gc->subwindowMode = ClipByChildren;
    gc->graphicsExposures = TRUE;
    gc->clientClipType = CT_NONE;
    gc->translateToDrawable = 0;
    gc->unusedStyleBits = 0;
    gc->tileIsPixel = TRUE;
    gc->tile.pixel = 0;
    gc->stipple = nullptr;
    gc->patternOrigin = PointRecord{0, 0};
    gc->clipOrigin = PointRecord{0, 0};
    gc->lastWindowOrigin = PointRecord{0, 0};
    gc->clientClip = nullptr;
    gc->dashOffset = 0;
    gc->dashCount = 2;
    gc->dashes = DefaultDash;
    // FIXME: the default font, once fonts are opened.
    gc->font = nullptr;
    // Every component counts as changed, so the first ValidateGC makes the screen's code look at
    // the whole GC.
    gc->changeMask = GCAllBits;
}

// Accepts null, so callers can pass an unset tile or stipple.
void ReleasePixmap(ScreenPtr screen, PixmapPtr pixmap) {
    if (pixmap && screen->DestroyPixmap) screen->DestroyPixmap(pixmap);
}

// The pixmap of a tile, stipple or clip-mask word, by identifier or record.
PixmapPtr PixmapOf(ChangeGCValPtr pointers, CARD32* values, int index) {
    // The index is the component's position among the supplied values, not its bit number. The
    // pointer form takes the record as it is, with no lookup or type check.
    if (pointers) return static_cast<PixmapPtr>(pointers[index].ptr);
    return static_cast<PixmapPtr>(LookupIDByType(values[index], ResourceTypePixmap));
}

}  // namespace

GCPtr CreateScratchGC(ScreenPtr screen, unsigned depth) {
    GCPtr gc = AllocateGC(screen);
    if (!gc) return nullptr;
    SetDefaults(gc, screen, depth);
    if (!screen->CreateGC || !screen->CreateGC(gc)) {
        // A plain Xfree is enough: the defaults hold no pixmap reference, and the dash list is the
        // static one.
        Xfree(gc);
        return nullptr;
    }
    return gc;
}

GCPtr CreateGC(DrawablePtr drawable, CARD32 mask, XID* values, int* status) {
    ScreenPtr screen = drawable->screen;
    GCPtr gc = AllocateGC(screen);
    if (!gc) {
        *status = BadAlloc;
        return nullptr;
    }
    SetDefaults(gc, screen, drawable->depth);
    gc->serialNumber = GC_CHANGE_SERIAL_BIT;
    if (mask & GCForeground) {
        // Applying the foreground makes the pixel tile.
        gc->tileIsPixel = FALSE;
        // A non-pixel tile with a null pixmap marks a tile still to be filled. With foreground 7,
        // dixChangeGC turns it into a pixel tile of 7. Later foreground changes find tileIsPixel
        // set and leave the tile alone.
        gc->tile.pixmap = nullptr;
    }
    gc->stipple = screen->defaultStipple;
    // The GC holds its own reference, dropped when GCStipple replaces the stipple or FreeGC runs.
    // The test is needed because a screen may have no default stipple.
    if (gc->stipple) gc->stipple->refCount++;
    if (!screen->CreateGC || !screen->CreateGC(gc)) {
        *status = BadAlloc;
    } else {
        *status = mask ? ChangeGC(gc, mask, values) : Success;
    }
    if (*status != Success) {
        // An error before the foreground was applied, or a failed CreateGC hook, leaves the tile
        // marked as unfilled. It becomes a plain pixel tile here so that FreeGC and the screen's
        // destroy hooks do not meet a null pixmap.
        if (!gc->tileIsPixel && !gc->tile.pixmap) {
            gc->tileIsPixel = TRUE;
            gc->tile.pixel = 0;
        }
        (void)FreeGC(gc, 0);
        return nullptr;
    }
    return gc;
}

// FIXME: fonts are not opened yet, so a font component is refused, and a
// tiled fill with a pixel tile keeps its pixel until the default tile can
// be made here.
int dixChangeGC(ClientPtr, GCPtr gc, CARD32 mask, CARD32* values, ChangeGCValPtr pointers) {
    ScreenPtr screen = gc->screen;
    int error = Success;
    int index = 0;
    // The extra bit keeps the GC's serial from equalling that of the drawable it was last
    // validated for, which shows that ValidateGC must run again.
    gc->serialNumber |= GC_CHANGE_SERIAL_BIT;
    CARD32 remaining = mask;
    while (remaining && error == Success) {
        // Isolates the lowest set bit, so values are consumed in ascending bit order. Mask 0x14
        // gives 0x4 (foreground) with values[0], then 0x10 (line width) with values[1]. The loop
        // stops at the first error, and components stored before it stay changed.
        const CARD32 bit = remaining & (~remaining + 1);
        remaining &= ~bit;
        gc->changeMask |= bit;
        const int i = index++;
        const CARD32 value = pointers ? pointers[i].val : values[i];
        // Works because the allowed constants run from 0 up to the limit without gaps. For the
        // line style the limit is LineDoubleDash, 2: a 2 is stored, while a 3 sets BadValue and
        // the old style remains.
        auto check = [&](CARD32 v, CARD32 limit) {
            if (v <= limit) return true;
            clientErrorValue = v;
            error = BadValue;
            return false;
        };
        switch (bit) {
            case GCFunction:
                if (check(value, GXset)) gc->alu = static_cast<CARD8>(value);
                break;
            case GCPlaneMask: gc->planeMask = value; break;
            case GCForeground:
                gc->foreground = value;
                if (!gc->tileIsPixel && !gc->tile.pixmap) {
                    gc->tileIsPixel = TRUE;
                    gc->tile.pixel = value;
                }
                break;
            case GCBackground: gc->background = value; break;
            case GCLineWidth: gc->lineWidth = static_cast<CARD16>(value); break;
            case GCLineStyle:
                if (check(value, LineDoubleDash)) gc->lineStyle = value;
                break;
            case GCCapStyle:
                if (check(value, CapProjecting)) gc->capStyle = value;
                break;
            case GCJoinStyle:
                if (check(value, JoinBevel)) gc->joinStyle = value;
                break;
            case GCFillStyle:
                if (check(value, FillOpaqueStippled)) gc->fillStyle = value;
                break;
            case GCFillRule:
                if (check(value, WindingRule)) gc->fillRule = value;
                break;
            case GCTile:
            case GCStipple: {
                PixmapPtr pixmap = PixmapOf(pointers, values, i);
                if (!pixmap) {
                    clientErrorValue = pointers ? 0 : value;
                    error = BadPixmap;
                    break;
                }
                // A tile must have the GC's own depth, while a stipple is a bitmap of depth 1.
                // Both must belong to the GC's screen.
                const unsigned depth = bit == GCTile ? gc->depth : 1;
                if (pixmap->header.depth != depth || pixmap->header.screen != screen) {
                    error = BadMatch;
                    break;
                }
                // Taken before the old pixmap is released. If the same pixmap is set again and the
                // GC holds its last reference, the count goes from 1 to 2 and back to 1 instead of
                // reaching zero.
                pixmap->refCount++;
                if (bit == GCTile) {
                    if (!gc->tileIsPixel) ReleasePixmap(screen, gc->tile.pixmap);
                    gc->tileIsPixel = FALSE;
                    gc->tile.pixmap = pixmap;
                } else {
                    ReleasePixmap(screen, gc->stipple);
                    gc->stipple = pixmap;
                }
                break;
            }
            // The origin is the low 16 bits read as a signed number, so 0xFFFF means -1.
            case GCTileStipXOrigin: gc->patternOrigin.x = static_cast<INT16>(value); break;
            case GCTileStipYOrigin: gc->patternOrigin.y = static_cast<INT16>(value); break;
            case GCFont:
                clientErrorValue = pointers ? 0 : value;
                error = BadFont;
                break;
            case GCSubwindowMode:
                if (check(value, IncludeInferiors)) gc->subwindowMode = value;
                break;
            case GCGraphicsExposures:
                if (check(value, xTrue)) gc->graphicsExposures = value;
                break;
            case GCClipXOrigin: gc->clipOrigin.x = static_cast<INT16>(value); break;
            case GCClipYOrigin: gc->clipOrigin.y = static_cast<INT16>(value); break;
            case GCClipMask: {
                PixmapPtr pixmap = nullptr;
                // None, or a null record in the pointer form, is valid and removes the clip; a
                // non-null name that finds no pixmap is BadPixmap.
                if (pointers ? pointers[i].ptr != nullptr : value != None) {
                    pixmap = PixmapOf(pointers, values, i);
                    if (!pixmap) {
                        clientErrorValue = pointers ? 0 : value;
                        error = BadPixmap;
                        break;
                    }
                    if (pixmap->header.depth != 1 || pixmap->header.screen != screen) {
                        error = BadMatch;
                        break;
                    }
                    pixmap->refCount++;
                }
                if (gc->funcs) gc->funcs->ChangeClip(gc, pixmap ? CT_PIXMAP : CT_NONE, pixmap, 0);
                break;
            }
            case GCDashOffset: gc->dashOffset = static_cast<CARD16>(value); break;
            case GCDashList: {
                const unsigned char v = static_cast<unsigned char>(value);
                if (v == 0) {
                    clientErrorValue = 0;
                    error = BadValue;
                    break;
                }
                unsigned char* list = DefaultDash;
                // A single dash value stands for equal on and off lengths: 6 gives {6, 6}, while 4
                // reuses the shared default. The new list is allocated before the old one is
                // freed, so BadAlloc leaves the GC with its former dashes.
                if (v != 4) {
                    list = static_cast<unsigned char*>(Xalloc(2));
                    if (!list) {
                        error = BadAlloc;
                        break;
                    }
                    list[0] = list[1] = v;
                }
                if (gc->dashes != DefaultDash) Xfree(gc->dashes);
                gc->dashes = list;
                gc->dashCount = 2;
                break;
            }
            case GCArcMode:
                if (check(value, ArcPieSlice)) gc->arcMode = value;
                break;
            default:
                clientErrorValue = mask;
                error = BadValue;
                break;
        }
    }
    // Runs after an error too, because earlier components may already be stored. It receives the
    // full requested mask, not just the bits that were applied.
    if (gc->funcs) gc->funcs->ChangeGC(gc, mask);
    return error;
}

int DoChangeGC(GCPtr gc, CARD32 mask, XID* values, int pointerFlag) {
    // Each word is an XID wide enough to hold a record.
    const int count = __builtin_popcount(mask);
    // A 32-bit mask has at most 32 set bits, so the array cannot overflow.
    ChangeGCVal local[32];
    for (int i = 0; i < count && i < 32; i++) {
        if (pointerFlag) local[i].ptr = reinterpret_cast<pointer>(values[i]);
        else local[i].val = static_cast<CARD32>(values[i]);
    }
    if (!pointerFlag) {
        CARD32 plain[32];
        for (int i = 0; i < count && i < 32; i++) plain[i] = local[i].val;
        return dixChangeGC(nullptr, gc, mask, plain, nullptr);
    }
    // Plain components still come as values in the pointer form.
    CARD32 remaining = mask;
    // Walks the bits in the same ascending order as dixChangeGC, so index i means the same
    // component in both. Tile, stipple, font and clip mask keep their pointers; the others are
    // read through val and so must be stored there.
    for (int i = 0; i < count && i < 32; i++) {
        const CARD32 bit = remaining & (~remaining + 1);
        remaining &= ~bit;
        if (bit != GCTile && bit != GCStipple && bit != GCFont && bit != GCClipMask)
            local[i].val = static_cast<CARD32>(values[i]);
    }
    return dixChangeGC(nullptr, gc, mask, nullptr, local);
}

int ChangeGC(GCPtr gc, CARD32 mask, XID* values) {
    return DoChangeGC(gc, mask, values, 0);
}

// Has the shape of a resource delete procedure; the identifier is unused, and direct callers pass
// 0. The funcs tests let it free a GC whose CreateGC hook failed before installing them.
// DestroyClip and DestroyGC run while the record still exists, which is freed last.
int FreeGC(pointer value, XID) {
    auto* gc = static_cast<GCPtr>(value);
    ScreenPtr screen = gc->screen;
    // FIXME: closes the font once fonts are opened.
    if (gc->funcs) gc->funcs->DestroyClip(gc);
    if (!gc->tileIsPixel) ReleasePixmap(screen, gc->tile.pixmap);
    ReleasePixmap(screen, gc->stipple);
    if (gc->funcs) gc->funcs->DestroyGC(gc);
    if (gc->dashes != DefaultDash) Xfree(gc->dashes);
    Xfree(gc);
    return Success;
}

void ValidateGC(DrawablePtr drawable, GCPtr gc) {
    // The hook needs the bits gathered since the last validation, so changeMask is cleared only
    // afterwards. Storing the drawable's serial then marks the GC as matching that drawable in its
    // present state.
    gc->funcs->ValidateGC(gc, gc->changeMask, drawable);
    gc->changeMask = 0;
    gc->serialNumber = drawable->serialNumber;
}

GCPtr GetScratchGC(unsigned depth, ScreenPtr screen) {
    // Covers numDepths + 1 slots, capped by the array size: with two depths, slots 0, 1 and 2.
    // Slot i uses bit i + 1 of the in-use mask, so slot 0 is bit 2 in value.
    for (int i = 0; i <= screen->numDepths && i < NumScratchGCs; i++) {
        GCPtr gc = screen->scratchGCs[i];
        const CARD32 bit = CARD32{1} << (i + 1);
        if (!gc || gc->depth != depth || (screen->scratchGCsInUse & bit)) continue;
        screen->scratchGCsInUse |= bit;
        gc->alu = GXcopy;
        gc->planeMask = ~CARD32{0};
        gc->serialNumber = 0;
        gc->foreground = 0;
        gc->background = 1;
        gc->lineWidth = 0;
        gc->lineStyle = LineSolid;
        gc->capStyle = CapButt;
        gc->joinStyle = JoinMiter;
        gc->fillStyle = FillSolid;
        gc->fillRule = EvenOddRule;
        gc->arcMode = ArcChord;
        gc->patternOrigin = PointRecord{0, 0};
        gc->subwindowMode = ClipByChildren;
        gc->graphicsExposures = FALSE;
        gc->clipOrigin = PointRecord{0, 0};
        if (gc->clientClipType != CT_NONE && gc->funcs) gc->funcs->ChangeClip(gc, CT_NONE, nullptr, 0);
        // With serialNumber 0, this forces a full validation, since the previous user may have
        // left the GC fitted to another drawable.
        gc->changeMask = GCAllBits;
        return gc;
    }
    GCPtr gc = CreateScratchGC(screen, depth);
    // SetDefaults turns exposures on; turning them off makes a fresh GC agree with a pooled one.
    if (gc) gc->graphicsExposures = FALSE;
    return gc;
}

void FreeScratchGC(GCPtr gc) {
    ScreenPtr screen = gc->screen;
    for (int i = 0; i <= screen->numDepths && i < NumScratchGCs; i++) {
        // A pooled GC is recognised by its address and just has its bit cleared, ready for reuse.
        // One that GetScratchGC made fresh is in no slot and is freed below.
        if (screen->scratchGCs[i] == gc) {
            screen->scratchGCsInUse &= ~(CARD32{1} << (i + 1));
            return;
        }
    }
    (void)FreeGC(gc, 0);
}

// Until the screens can make GCs at start-up a screen has no pooled
// scratch GCs and no default stipple; its in-use mask stays all ones, so
// GetScratchGC makes a fresh GC each time.
// FIXME: the pool and the stipple once every screen's CreateGC works at
// start-up.

Bool CreateGCperDepth(int) {
    return TRUE;
}

void FreeGCperDepth(int) {}

// Reports success without setting a stipple, which is why CreateGC tests for null before counting
// a reference.
Bool CreateDefaultStipple(int) {
    return TRUE;
}

void FreeDefaultStipple(int) {}
