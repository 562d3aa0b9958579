/*
 * Creates, changes, copies, validates and frees the graphics contexts that drawing uses, and
 * answers the six client requests that work on them. A GC starts from fixed defaults, has the
 * screen's procedures installed by its CreateGC, then takes component values one mask bit at a
 * time. Changes gather in changeMask and the serial number until ValidateGC passes them to the
 * GC's funcs, which must happen before drawing. Pixmaps and fonts are shared by reference count,
 * while dash lists are owned by each GC unless they are the shared default. Each screen also keeps
 * a small pool of scratch GCs, tracked by in-use bits. The swapped request forms convert the
 * request in place and then call the plain forms.
 */
#include "dix/graphics_contexts.h"
#include "dix/swap_requests.h"

#include <X11/Xproto.h>

#include <cstring>

#include "core_services.h"
#include "font_records.h"
#include "dix/fonts.h"
#include "dix/lookup_cache.h"
#include "dix/dispatch.h"
#include "dix/privates.h"
#include "dix/utilities.h"
#include "region/regions.h"
#include "dix/resources.h"
#include "operating_system.h"
#include "resource_records.h"
#include "screen_records.h"

// Side channel for the offending value: the change routines can run without a client, so they
// leave it here and the request procedures copy it into client->errorValue.
XID clientErrorValue = 0;

namespace {

// Shared by every GC that has the default dashes and recognised by address, not by contents. It
// must never be freed or written through gc->dashes; each place that frees a dash list compares
// with this pointer first.
unsigned char DefaultDash[2] = {4, 4};

// One block of the screen's GC size: the record, its slots, its areas.
GCPtr AllocateGC(ScreenPtr screen) {
    auto* gc = static_cast<GCPtr>(Xalloc(screen->totalGCSize));
    if (!gc) return nullptr;
    // The slots start directly behind the record, so totalGCSize has to cover both the record and
    // the private data. Only the privates pointer is set here; SetDefaults must fill in the other
    // fields before the GC is used.
    gc->privates = screen->gcPrivateLen ? reinterpret_cast<PrivateSlot*>(gc + 1) : nullptr;
    if (gc->privates) LayOutPrivates(gc->privates, screen->gcPrivateLen, screen->gcPrivateSizes);
    return gc;
}

// The values that a new GC and a scratch GC handed out again both start
// with: raster operation, plane mask, serial number, colours, line and fill
// values, subwindow mode and origins.
void SetDrawingDefaults(GCPtr gc) {
    gc->alu = GXcopy;
    gc->planeMask = ~CARD32{0};
    // CreateGC replaces this zero with GC_CHANGE_SERIAL_BIT; a scratch GC keeps it until it is
    // changed or validated.
    gc->serialNumber = 0;
    gc->subwindowMode = ClipByChildren;
    gc->patternOrigin = PointRecord{0, 0};
    gc->clipOrigin = PointRecord{0, 0};
    gc->foreground = 0;
    gc->background = 1;
    gc->lineWidth = 0;
    gc->lineStyle = LineSolid;
    gc->capStyle = CapButt;
    gc->joinStyle = JoinMiter;
    gc->fillStyle = FillSolid;
    gc->fillRule = EvenOddRule;
}

// The offending component of a value mask without a case of its own.
int UnknownComponent(CARD32 mask) {
    clientErrorValue = mask;
    return BadValue;
}

// The attributes every new GC starts with; the caller adjusts the rest.
void SetDefaults(GCPtr gc, ScreenPtr screen, unsigned depth) {
    gc->screen = screen;
    gc->depth = static_cast<CARD8>(depth);
    // Stays null until the screen's CreateGC installs its procedures. Many routines below test
    // funcs for this reason, so that a half-built GC can still be released.
    gc->funcs = nullptr;
    gc->ops = nullptr;
    SetDrawingDefaults(gc);
    gc->arcMode = ArcPieSlice;
    gc->graphicsExposures = TRUE;
    gc->clientClipType = CT_NONE;
    gc->translateToDrawable = 0;
    gc->unusedStyleBits = 0;
    // The tile field holds either a pixel or a pixmap, and tileIsPixel tells which. Read or
    // release tile.pixmap only when this flag is FALSE.
    gc->tileIsPixel = TRUE;
    gc->tile.pixel = 0;
    gc->stipple = nullptr;
    gc->lastWindowOrigin = PointRecord{0, 0};
    gc->clientClip = nullptr;
    gc->dashOffset = 0;
    gc->dashCount = 2;
    // No allocation is needed for the default list, and the count of 2 matches its two entries.
    gc->dashes = DefaultDash;
    gc->font = nullptr;
    // Marks every component as changed, so the first ValidateGC hands the complete state to the
    // screen's procedures.
    gc->changeMask = GCAllBits;
}

// Gives back one reference through the screen's DestroyPixmap; it pairs with the refCount++ made
// wherever a GC takes a pixmap. A null pixmap is accepted, so callers need not test an unset
// stipple or tile.
void ReleasePixmap(ScreenPtr screen, PixmapPtr pixmap) {
    if (pixmap && screen->DestroyPixmap) screen->DestroyPixmap(pixmap);
}

// The pixmap of a tile, stipple or clip-mask word, by identifier or record.
PixmapPtr PixmapOf(ChangeGCValPtr pointers, CARD32* values, int index) {
    // Exactly one of the two arrays is in use: DoChangeGC passes null values together with
    // pointers. A null result means there is no such pixmap, and callers turn it into BadPixmap.
    if (pointers) return static_cast<PixmapPtr>(pointers[index].ptr);
    return static_cast<PixmapPtr>(LookupIDByType(values[index], ResourceTypePixmap));
}

// Fills a new pixmap of the GC's depth with the GC's pixel tile, so a
// tiled fill always has a pixmap to draw from.
bool CreateDefaultTile(GCPtr gc) {
    ScreenPtr screen = gc->screen;
    unsigned short w = 1, h = 1;
    // The screen may replace the 1 by 1 size with one it prefers for tiles; w and h are both input
    // and output.
    if (screen->QueryBestSize) screen->QueryBestSize(TileShape, &w, &h, screen);
    PixmapPtr pixmap = screen->CreatePixmap ? screen->CreatePixmap(screen, w, h, gc->depth) : nullptr;
    GCPtr scratch = GetScratchGC(gc->depth, screen);
    // Both resources are requested before either is tested, so this branch has to release
    // whichever one was obtained.
    if (!pixmap || !scratch) {
        ReleasePixmap(screen, pixmap);
        if (scratch) FreeScratchGC(scratch);
        return false;
    }
    // Values follow ascending mask bits: function, foreground, fill style. The solid fill also
    // keeps ApplyTiledFillRule from coming back here for the scratch GC. The pixel must be read
    // now, before tile.pixmap is stored in the same field.
    XID values[3] = {GXcopy, gc->tile.pixel, FillSolid};
    (void)ChangeGC(scratch, GCFunction | GCForeground | GCFillStyle, values);
    // Must come after the change and before the fill, so that the scratch GC's procedures fit this
    // pixmap and the new foreground.
    ValidateGC(&pixmap->header, scratch);
    xRectangle rect{0, 0, w, h};
    scratch->ops->PolyFillRect(&pixmap->header, scratch, 1, &rect);
    FreeScratchGC(scratch);
    gc->tileIsPixel = FALSE;
    // The GC takes over the reference that came with CreatePixmap, so refCount is not raised.
    // FreeGC or a later tile change gives it back.
    gc->tile.pixmap = pixmap;
    return true;
}

// A tiled fill with a pixel tile gets its tile made now; when that fails
// the GC falls back to a solid fill and the change answers BadAlloc.
[[nodiscard]] bool ApplyTiledFillRule(GCPtr gc) {
    // Runs at the end of both dixChangeGC and CopyGC, because either can set a tiled style while
    // the tile is still a pixel. Waiting until all components are in lets a tile given in the same
    // call be used instead of making one.
    if (gc->fillStyle != FillTiled || !gc->tileIsPixel) return true;
    if (CreateDefaultTile(gc)) return true;
    gc->fillStyle = FillSolid;
    return false;
}

}  // namespace

// Builds a GC without a default stipple, unlike CreateGC, so a scratch GC holds no reference to
// the screen's stipple. The caller owns the result.
GCPtr CreateScratchGC(ScreenPtr screen, unsigned depth) {
    GCPtr gc = AllocateGC(screen);
    if (!gc) return nullptr;
    SetDefaults(gc, screen, depth);
    gc->font = defaultFont;
    if (gc->font) gc->font->refcnt++;
    if (!screen->CreateGC || !screen->CreateGC(gc)) {
        // The font is the only shared reference taken so far: the stipple is null, the tile is a
        // pixel and the dashes are the static default. Closing it and freeing the block therefore
        // undoes everything done here.
        if (gc->font) (void)CloseFont(gc->font, 0);
        Xfree(gc);
        return nullptr;
    }
    return gc;
}

// Returns a GC owned by the caller with *status Success, or null with an error in *status. Values
// hold one word per set mask bit, lowest bit first. The GC gets the depth and screen of the
// drawable, but keeps no reference to the drawable itself.
GCPtr CreateGC(DrawablePtr drawable, CARD32 mask, XID* values, int* status) {
    ScreenPtr screen = drawable->screen;
    GCPtr gc = AllocateGC(screen);
    if (!gc) {
        *status = BadAlloc;
        return nullptr;
    }
    SetDefaults(gc, screen, drawable->depth);
    // Marks the GC as changed since its last validation; ValidateGC later overwrites the mark with
    // the drawable's serial number.
    gc->serialNumber = GC_CHANGE_SERIAL_BIT;
    if (mask & GCForeground) {
        // Applying the foreground makes the pixel tile.
        gc->tileIsPixel = FALSE;
        // FALSE together with a null pixmap means that no tile has been chosen yet. The
        // GCForeground case of dixChangeGC looks for this pair and turns it into a pixel tile of
        // the new foreground, so the initial tile follows the foreground given at creation.
        gc->tile.pixmap = nullptr;
    }
    gc->stipple = screen->defaultStipple;
    // The GC holds its own reference, which FreeGC gives back. The stipple may be null when the
    // screen has no default one.
    if (gc->stipple) gc->stipple->refCount++;
    gc->font = defaultFont;
    if (gc->font) gc->font->refcnt++;
    if (!screen->CreateGC || !screen->CreateGC(gc)) {
        *status = BadAlloc;
        // The screen's procedures were never installed: release by hand.
        gc->funcs = nullptr;
    } else {
        *status = mask ? ChangeGC(gc, mask, values) : Success;
    }
    if (*status != Success) {
        // The no-tile mark can survive when the screen refused the GC or when an error, such as a
        // bad function, stopped the change before the foreground was reached. A plain pixel tile
        // is put back before the GC is torn down.
        if (!gc->tileIsPixel && !gc->tile.pixmap) {
            gc->tileIsPixel = TRUE;
            gc->tile.pixel = 0;
        }
        (void)FreeGC(gc, 0);
        return nullptr;
    }
    return gc;
}

// Applies components in ascending bit order and stops at the first error; those already applied
// stay applied. Values come from the values array, or from pointers when that is not null, in
// which case tiles, stipples, fonts and clip masks are records instead of identifiers.
int dixChangeGC(ClientPtr, GCPtr gc, CARD32 mask, CARD32* values, ChangeGCValPtr pointers) {
    ScreenPtr screen = gc->screen;
    int error = Success;
    int index = 0;
    gc->serialNumber |= GC_CHANGE_SERIAL_BIT;
    CARD32 remaining = mask;
    while (remaining && error == Success) {
        // Isolates the lowest set bit. For mask 0x14 the first pass gives 0x04 (foreground) and
        // the second 0x10 (line width), which take entries 0 and 1 of the value list.
        const CARD32 bit = remaining & (~remaining + 1);
        remaining &= ~bit;
        gc->changeMask |= bit;
        const int i = index++;
        const CARD32 value = pointers ? pointers[i].val : values[i];
        // Accepts 0 up to and including limit, which suits settings whose legal values run from
        // zero without gaps. The value is unsigned, so a negative number from a caller arrives as
        // a large one and fails.
        auto check = [&](CARD32 v, CARD32 limit) {
            if (v <= limit) return true;
            clientErrorValue = v;
            error = BadValue;
            return false;
        };
        switch (bit) {
        case GCFunction:
            // Only the low byte names the function.
            if (check(value & 0xFF, GXset)) gc->alu = static_cast<CARD8>(value);
            break;
        case GCPlaneMask: gc->planeMask = value; break;
        case GCForeground:
            gc->foreground = value;
            // Holds only during creation, after CreateGC has marked the tile as not yet chosen. On
            // an existing GC a new foreground leaves the tile alone.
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
                // The pointer form has no identifier to report, so the error value is 0.
                clientErrorValue = pointers ? 0 : value;
                error = BadPixmap;
                break;
            }
            // A tile must have the GC's own depth, while a stipple is a bitmap of depth 1. Either
            // must belong to the GC's screen.
            const unsigned depth = bit == GCTile ? gc->depth : 1;
            if (pixmap->header.depth != depth || pixmap->header.screen != screen) {
                error = BadMatch;
                break;
            }
            // The new reference is taken before the old one is released. If the same pixmap is set
            // again, its count never falls to zero in between.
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
        case GCTileStipXOrigin: gc->patternOrigin.x = static_cast<INT16>(value); break;
        case GCTileStipYOrigin: gc->patternOrigin.y = static_cast<INT16>(value); break;
        case GCFont: {
            auto* font = pointers ? static_cast<FontPtr>(pointers[i].ptr)
                                  : static_cast<FontPtr>(LookupIDByType(value, ResourceTypeFont));
            if (!font) {
                clientErrorValue = pointers ? 0 : value;
                error = BadFont;
                break;
            }
            // Raised before the old font is closed, so setting the current font again cannot
            // release it.
            font->refcnt++;
            if (gc->font) (void)CloseFont(gc->font, 0);
            gc->font = font;
            break;
        }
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
            // None, or a null pointer, is legal here and removes the clip; for a tile or stipple
            // the same value is an error.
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
                // This reference goes with the pixmap to ChangeClip and is not given back here.
                pixmap->refCount++;
            }
            if (gc->funcs) gc->funcs->ChangeClip(gc, pixmap ? CT_PIXMAP : CT_NONE, pixmap, 0);
            break;
        }
        case GCDashOffset: gc->dashOffset = static_cast<CARD16>(value); break;
        case GCDashList: {
            // Only the low byte counts: 0x100 becomes 0 and is refused. A single value v stands
            // for the list {v, v}, a dash and a gap of equal length.
            const unsigned char v = static_cast<unsigned char>(value);
            if (v == 0) {
                clientErrorValue = 0;
                error = BadValue;
                break;
            }
            unsigned char* list = DefaultDash;
            // A value of 4 equals the default list, so the static array is used and nothing is
            // allocated.
            if (v != 4) {
                list = static_cast<unsigned char*>(Xalloc(2));
                if (!list) {
                    error = BadAlloc;
                    break;
                }
                list[0] = list[1] = v;
            }
            // The old list is freed only once its replacement exists; a failed allocation leaves
            // the GC with its old dashes.
            if (gc->dashes != DefaultDash) Xfree(gc->dashes);
            gc->dashes = list;
            gc->dashCount = 2;
            break;
        }
        case GCArcMode:
            if (check(value, ArcPieSlice)) gc->arcMode = value;
            break;
        default: error = UnknownComponent(mask); break;
        }
    }
    // Runs after an error too, since a tiled fill style may have been applied before the failing
    // component. A failure here replaces the earlier error with BadAlloc.
    if (!ApplyTiledFillRule(gc)) error = BadAlloc;
    // The procedures are told even when the change stopped early, because earlier components may
    // already be stored. They get the mask as requested, whereas changeMask holds just the bits
    // that were reached.
    if (gc->funcs) gc->funcs->ChangeGC(gc, mask);
    return error;
}

int DoChangeGC(GCPtr gc, CARD32 mask, XID* values, int pointerFlag) {
    // Each word is an XID wide enough to hold a record.
    const int count = __builtin_popcount(mask);
    // A 32-bit mask has at most 32 set bits, so 32 entries are enough for any mask.
    ChangeGCVal local[32];
    for (int i = 0; i < count && i < 32; i++) {
        if (pointerFlag)
            local[i].ptr = reinterpret_cast<pointer>(values[i]);
        else
            local[i].val = static_cast<CARD32>(values[i]);
    }
    // An XID can be wider than 32 bits, so the words are narrowed into a CARD32 array, the form
    // that dixChangeGC reads for plain values.
    if (!pointerFlag) {
        CARD32 plain[32];
        for (int i = 0; i < count && i < 32; i++) plain[i] = local[i].val;
        return dixChangeGC(nullptr, gc, mask, plain, nullptr);
    }
    // Plain components still come as values in the pointer form.
    CARD32 remaining = mask;
    // Walks the mask in the same order as dixChangeGC, so entry i belongs to the same bit in both.
    // With foreground and tile set, entry 0 is rewritten as a value and entry 1 stays a pointer.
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

// Releases everything the GC holds, then the block itself. The value must be a live GC; the second
// argument is not used. It also serves GCs whose funcs are null, as CreateGC leaves them when the
// screen refused.
int FreeGC(pointer value, XID) {
    auto* gc = static_cast<GCPtr>(value);
    ScreenPtr screen = gc->screen;
    if (gc->font) (void)CloseFont(gc->font, 0);
    // The clip goes first, while the GC's procedures are still in place; DestroyGC follows once
    // the shared references are gone, and must itself precede Xfree, since the private areas lie
    // in the same block.
    if (gc->funcs) gc->funcs->DestroyClip(gc);
    if (!gc->tileIsPixel) ReleasePixmap(screen, gc->tile.pixmap);
    ReleasePixmap(screen, gc->stipple);
    if (gc->funcs) gc->funcs->DestroyGC(gc);
    if (gc->dashes != DefaultDash) Xfree(gc->dashes);
    Xfree(gc);
    return Success;
}

// Brings the GC in line with the drawable about to be drawn on. It needs funcs to be installed,
// and the drawable must be the one drawn on next. The mask is cleared only after the procedures
// have seen it.
void ValidateGC(DrawablePtr drawable, GCPtr gc) {
    gc->funcs->ValidateGC(gc, gc->changeMask, drawable);
    gc->changeMask = 0;
    // Taking the drawable's serial number records which state of which drawable the GC was
    // validated for, and removes the change mark.
    gc->serialNumber = drawable->serialNumber;
}

void SetGCMask(GCPtr gc, CARD32 selectMask, CARD32 newDataMask) {
    // Bits inside selectMask come from newDataMask and the others stay. With changeMask 0110,
    // selectMask 0011 and newDataMask 0101 the result is 0101. Clearing bits does not mark the GC
    // as changed.
    gc->changeMask = (gc->changeMask & ~selectMask) | (newDataMask & selectMask);
    if (newDataMask & selectMask) gc->serialNumber |= GC_CHANGE_SERIAL_BIT;
}

// Hands out a free pool GC of the given depth, or makes a new one when none is free; null means
// the allocation failed. Pair each call with FreeScratchGC. The font, tile, stipple and dashes of
// a pool GC are not reset, so a caller that depends on them must set them.
GCPtr GetScratchGC(unsigned depth, ScreenPtr screen) {
    for (int i = 0; i <= screen->numDepths && i < NumScratchGCs; i++) {
        GCPtr gc = screen->scratchGCs[i];
        // Slot i uses bit i + 1, so slot 0 is bit value 2 and bit 0 stands for no slot.
        // FreeScratchGC must use the same shift.
        const CARD32 bit = CARD32{1} << (i + 1);
        if (!gc || gc->depth != depth || (screen->scratchGCsInUse & bit)) continue;
        screen->scratchGCsInUse |= bit;
        SetDrawingDefaults(gc);
        gc->arcMode = ArcChord;
        gc->graphicsExposures = FALSE;
        // A clip left by the previous user would cut the next user's drawing.
        if (gc->clientClipType != CT_NONE && gc->funcs) gc->funcs->ChangeClip(gc, CT_NONE, nullptr, 0);
        gc->changeMask = GCAllBits;
        return gc;
    }
    GCPtr gc = CreateScratchGC(screen, depth);
    if (gc) gc->graphicsExposures = FALSE;
    return gc;
}

// A pool GC only has its in-use bit cleared and keeps its contents; one that GetScratchGC had to
// create is destroyed. The address decides which case applies.
void FreeScratchGC(GCPtr gc) {
    ScreenPtr screen = gc->screen;
    for (int i = 0; i <= screen->numDepths && i < NumScratchGCs; i++) {
        if (screen->scratchGCs[i] == gc) {
            screen->scratchGCsInUse &= ~(CARD32{1} << (i + 1));
            return;
        }
    }
    (void)FreeGC(gc, 0);
}

// Both GCs must have the same screen and depth, which ProcCopyGC checks beforehand. Unlike
// dixChangeGC, the loop goes on after an error, so the remaining components are still copied.
int CopyGC(GCPtr source, GCPtr destination, CARD32 mask) {
    if (source == destination) return Success;
    ScreenPtr screen = destination->screen;
    int error = Success;
    destination->serialNumber |= GC_CHANGE_SERIAL_BIT;
    destination->changeMask |= mask;
    CARD32 remaining = mask;
    while (remaining) {
        const CARD32 bit = remaining & (~remaining + 1);
        remaining &= ~bit;
        switch (bit) {
        case GCFunction: destination->alu = source->alu; break;
        case GCPlaneMask: destination->planeMask = source->planeMask; break;
        case GCForeground: destination->foreground = source->foreground; break;
        case GCBackground: destination->background = source->background; break;
        case GCLineWidth: destination->lineWidth = source->lineWidth; break;
        case GCLineStyle: destination->lineStyle = source->lineStyle; break;
        case GCCapStyle: destination->capStyle = source->capStyle; break;
        case GCJoinStyle: destination->joinStyle = source->joinStyle; break;
        case GCFillStyle: destination->fillStyle = source->fillStyle; break;
        case GCFillRule: destination->fillRule = source->fillRule; break;
        case GCTile: {
            const bool same = destination->tileIsPixel == source->tileIsPixel &&
                              (source->tileIsPixel ? destination->tile.pixel == source->tile.pixel
                                                   : destination->tile.pixmap == source->tile.pixmap);
            // Leaving here when both tiles match makes it correct to release the old pixmap before
            // taking the new reference: the two pixmaps are then known to differ. The stipple and
            // font cases rely on the same test.
            if (same) break;
            if (!destination->tileIsPixel) ReleasePixmap(screen, destination->tile.pixmap);
            destination->tileIsPixel = source->tileIsPixel;
            destination->tile = source->tile;
            if (!destination->tileIsPixel && destination->tile.pixmap) destination->tile.pixmap->refCount++;
            break;
        }
        case GCStipple:
            if (destination->stipple == source->stipple) break;
            ReleasePixmap(screen, destination->stipple);
            destination->stipple = source->stipple;
            if (destination->stipple) destination->stipple->refCount++;
            break;
        case GCTileStipXOrigin: destination->patternOrigin.x = source->patternOrigin.x; break;
        case GCTileStipYOrigin: destination->patternOrigin.y = source->patternOrigin.y; break;
        case GCFont:
            if (destination->font == source->font) break;
            if (destination->font) (void)CloseFont(destination->font, 0);
            destination->font = source->font;
            if (destination->font) destination->font->refcnt++;
            break;
        case GCSubwindowMode: destination->subwindowMode = source->subwindowMode; break;
        case GCGraphicsExposures: destination->graphicsExposures = source->graphicsExposures; break;
        case GCClipXOrigin: destination->clipOrigin.x = source->clipOrigin.x; break;
        case GCClipYOrigin: destination->clipOrigin.y = source->clipOrigin.y; break;
        case GCClipMask:
            // The clip is left to the destination's procedures, which know how it is stored.
            if (destination->funcs) destination->funcs->CopyClip(destination, source);
            break;
        case GCDashOffset: destination->dashOffset = source->dashOffset; break;
        case GCDashList: {
            if (source->dashes == DefaultDash) {
                if (destination->dashes != DefaultDash) Xfree(destination->dashes);
                destination->dashes = DefaultDash;
                destination->dashCount = 2;
                break;
            }
            // Each GC frees its own list, so a list other than the default has to be duplicated.
            // The copy is made before the old list goes, and a failure keeps the destination's
            // dashes.
            auto* list = static_cast<unsigned char*>(Xalloc(source->dashCount));
            if (!list) {
                error = BadAlloc;
                break;
            }
            std::memcpy(list, source->dashes, source->dashCount);
            if (destination->dashes != DefaultDash) Xfree(destination->dashes);
            destination->dashes = list;
            destination->dashCount = source->dashCount;
            break;
        }
        case GCArcMode: destination->arcMode = source->arcMode; break;
        default: error = UnknownComponent(mask); break;
        }
    }
    if (!ApplyTiledFillRule(destination)) error = BadAlloc;
    if (destination->funcs) destination->funcs->CopyGC(source, mask, destination);
    return error;
}

// Checks the whole list and allocates the copy before touching the GC, so every error leaves it as
// it was.
int SetDashes(GCPtr gc, unsigned offset, unsigned count, const unsigned char* list) {
    for (unsigned i = 0; i < count; i++) {
        if (list[i] == 0) {
            clientErrorValue = 0;
            return BadValue;
        }
    }
    // An odd list is stored twice, so each entry serves once as a dash and
    // once as a gap; the count fits 16 bits since count does.
    const std::size_t stored = count % 2 ? std::size_t{2} * count : count;
    // Reached only for a count of 0, since doubling an odd count cannot give zero.
    if (stored == 0) {
        clientErrorValue = 0;
        return BadValue;
    }
    // The doubled list of an odd count above 32767 cannot be counted in
    // the record's 16 bits.
    if (stored > 0xFFFF) return BadAlloc;
    auto* dashes = static_cast<unsigned char*>(Xalloc(stored));
    if (!dashes) return BadAlloc;
    std::memcpy(dashes, list, count);
    // For an odd count the list is appended to itself: {1, 2, 3} becomes {1, 2, 3, 1, 2, 3} with a
    // count of 6.
    if (stored != count) std::memcpy(dashes + count, list, count);
    gc->serialNumber |= GC_CHANGE_SERIAL_BIT;
    CARD32 changed = GCDashList;
    // The offset bit is reported only when the offset really changes, while the dash list always
    // counts as changed.
    if (offset != gc->dashOffset) {
        gc->dashOffset = static_cast<CARD16>(offset);
        changed |= GCDashOffset;
    }
    if (gc->dashes != DefaultDash) Xfree(gc->dashes);
    gc->dashes = dashes;
    gc->dashCount = static_cast<CARD16>(stored);
    gc->changeMask |= changed;
    if (gc->funcs && gc->funcs->ChangeGC) gc->funcs->ChangeGC(gc, changed);
    return Success;
}

// Returns the CT_ clip type for the claimed ordering, or -1 when the rectangles break it or the
// ordering is unknown. Comparing neighbours is enough, and an empty or single list meets every
// known ordering.
int VerifyRectOrder(int count, const xRectangle* rects, int ordering) {
    // Edges in 32 bits: a 16-bit position plus a 16-bit size may pass 32767.
    auto bottom = [](const xRectangle& r) { return int{r.y} + int{r.height}; };
    auto right = [](const xRectangle& r) { return int{r.x} + int{r.width}; };
    switch (ordering) {
    case Unsorted: return CT_UNSORTED;
    case YSorted:
        for (int i = 1; i < count; i++)
            if (rects[i].y < rects[i - 1].y) return -1;
        return CT_YSORTED;
    case YXSorted:
        for (int i = 1; i < count; i++) {
            const xRectangle& a = rects[i - 1];
            const xRectangle& b = rects[i];
            if (b.y < a.y || (b.y == a.y && b.x < a.x)) return -1;
        }
        return CT_YXSORTED;
    case YXBanded:
        for (int i = 1; i < count; i++) {
            const xRectangle& a = rects[i - 1];
            const xRectangle& b = rects[i];
            if (b.y != a.y) {
                // A new band may not start above the bottom of the previous one. After a rectangle
                // with y 0 and height 10, y 10 is accepted and y 5 is refused; a smaller y than
                // the previous one fails here as well.
                if (b.y < bottom(a)) return -1;
            } else if (b.height != a.height || b.x < right(a)) {
                return -1;
            }
        }
        return CT_YXBANDED;
    default: return -1;
    }
}

// The order is verified and the copy made before the GC changes, so BadMatch and BadAlloc leave it
// untouched. The GC must have its funcs installed.
int SetClipRects(GCPtr gc, int xOrigin, int yOrigin, int count, const xRectangle* rects, int ordering) {
    const int kind = VerifyRectOrder(count, rects, ordering);
    if (kind < 0) return BadMatch;
    // One spare byte so an empty list still gets a block to hand over.
    const std::size_t size = static_cast<std::size_t>(count) * sizeof(xRectangle);
    auto* copy = static_cast<xRectangle*>(Xalloc(size + 1));
    if (!copy) return BadAlloc;
    // The rectangles may lie in the client's request, as they do for ProcSetClipRectangles, so the
    // clip needs a copy of its own. That block is passed to ChangeClip and is not freed here.
    if (size) std::memcpy(copy, rects, size);
    gc->serialNumber |= GC_CHANGE_SERIAL_BIT;
    gc->clipOrigin = PointRecord{static_cast<INT16>(xOrigin), static_cast<INT16>(yOrigin)};
    gc->changeMask |= GCClipXOrigin | GCClipYOrigin;
    gc->funcs->ChangeClip(gc, kind, copy, count);
    if (gc->funcs->ChangeGC) gc->funcs->ChangeGC(gc, GCClipXOrigin | GCClipYOrigin | GCClipMask);
    return Success;
}

// Fills the pool that GetScratchGC draws from. Slot 0 is for depth 1 and slot i for allowed depth
// i - 1: with depths 24 and 32 the slots hold 1, 24 and 32.
Bool CreateGCperDepth(int screenIndex) {
    ScreenPtr screen = screenInfo.screens[screenIndex];
    screen->scratchGCsInUse = 0;
    const int count = screen->numDepths + 1;
    if (count > NumScratchGCs) return FALSE;
    for (int i = 0; i < count; i++) {
        const unsigned depth = i == 0 ? 1u : screen->allowedDepths[i - 1].depth;
        GCPtr gc = CreateScratchGC(screen, depth);
        if (!gc) {
            // i is the slot that failed, so counting down from i - 1 frees just the GCs already
            // made.
            while (--i >= 0) {
                (void)FreeGC(screen->scratchGCs[i], 0);
                screen->scratchGCs[i] = nullptr;
            }
            // With every bit set no slot looks free, so GetScratchGC falls back to creating a GC
            // for each call.
            screen->scratchGCsInUse = ~CARD32{0};
            return FALSE;
        }
        gc->graphicsExposures = FALSE;
        screen->scratchGCs[i] = gc;
    }
    return TRUE;
}

void FreeGCperDepth(int screenIndex) {
    ScreenPtr screen = screenInfo.screens[screenIndex];
    // The same bounds as in GetScratchGC, so no slot beyond the array is touched. Clearing the
    // slots and setting all in-use bits keeps the freed GCs from being handed out again.
    for (int i = 0; i <= screen->numDepths && i < NumScratchGCs; i++) {
        if (screen->scratchGCs[i]) (void)FreeGC(screen->scratchGCs[i], 0);
        screen->scratchGCs[i] = nullptr;
    }
    screen->scratchGCsInUse = ~CARD32{0};
}

// Makes the depth 1 pixmap that CreateGC gives to new GCs; a GC created before this has run gets
// no stipple from it.
Bool CreateDefaultStipple(int screenIndex) {
    ScreenPtr screen = screenInfo.screens[screenIndex];
    unsigned short w = 16, h = 16;
    if (screen->QueryBestSize) screen->QueryBestSize(StippleShape, &w, &h, screen);
    screen->defaultStipple = screen->CreatePixmap ? screen->CreatePixmap(screen, w, h, 1) : nullptr;
    if (!screen->defaultStipple) return FALSE;
    GCPtr gc = GetScratchGC(1, screen);
    if (!gc) {
        ReleasePixmap(screen, screen->defaultStipple);
        screen->defaultStipple = nullptr;
        return FALSE;
    }
    // A foreground of 1 on a depth 1 pixmap sets every bit, so a stippled fill with the default
    // stipple paints the whole area.
    XID values[3] = {GXcopy, 1, FillSolid};
    (void)ChangeGC(gc, GCFunction | GCForeground | GCFillStyle, values);
    ValidateGC(&screen->defaultStipple->header, gc);
    xRectangle rect{0, 0, w, h};
    gc->ops->PolyFillRect(&screen->defaultStipple->header, gc, 1, &rect);
    FreeScratchGC(gc);
    return TRUE;
}

void FreeDefaultStipple(int screenIndex) {
    ScreenPtr screen = screenInfo.screens[screenIndex];
    // Gives back the screen's own reference only; GCs that still use the stipple hold theirs.
    ReleasePixmap(screen, screen->defaultStipple);
    screen->defaultStipple = nullptr;
}

// ---- Requests 55-60 -------------------------------------------------------------------

namespace {

// LookupGC of a request's GC argument, with the id as the error value when
// there is no such GC.
GCPtr LookupGCArgument(ClientPtr client, XID id) {
    GCPtr gc = LookupGC(client, id);
    if (!gc) client->errorValue = id;
    return gc;
}

// The answer of a GC change: the exception status when set, else the
// result with the offending value.
int ChangeResult(ClientPtr client, int result) {
    if (client->noClientException != Success) return client->noClientException;
    client->errorValue = clientErrorValue;
    return result;
}

// Value lists are at most 32 words: one per mask bit.
constexpr int kMaxValues = 32;

}  // namespace

// The fixed head is checked first, because the mask in it determines the full length, which is
// checked before any value word is read.
int ProcCreateGC(ClientPtr client) {
    const auto* stuff = RequestAtLeast<xCreateGCReq>(client);
    if (!stuff) return BadLength;
    // Set early so that a refused identifier is the value reported with BadIDChoice.
    client->errorValue = stuff->gc;
    if (!LegalNewID(stuff->gc, client)) return BadIDChoice;
    DrawablePtr drawable = nullptr;
    const int found = LookupRequestDrawable(client, stuff->drawable, &drawable, InputOnlyWindows::Refused);
    if (found != Success) return found;
    const int count = __builtin_popcount(stuff->mask);
    if (!RequestWithBytes<xCreateGCReq>(client, 4u * count)) return BadLength;
    const auto* words = reinterpret_cast<const CARD32*>(stuff + 1);
    XID values[kMaxValues];
    // CreateGC takes XID words, which may be wider than the 32-bit words of the request, so each
    // is widened into a local array.
    for (int i = 0; i < count; i++) values[i] = words[i];
    int status = Success;
    GCPtr gc = CreateGC(drawable, stuff->mask, values, &status);
    if (status != Success) {
        client->errorValue = clientErrorValue;
        return status;
    }
    if (!AddResource(stuff->gc, ResourceTypeGC, gc)) return BadAlloc;
    return client->noClientException;
}

int ProcChangeGC(ClientPtr client) {
    const auto* stuff = RequestAtLeast<xChangeGCReq>(client);
    if (!stuff) return BadLength;
    GCPtr gc = LookupGCArgument(client, stuff->gc);
    if (!gc) return BadGC;
    const int count = __builtin_popcount(stuff->mask);
    if (!RequestWithBytes<xChangeGCReq>(client, 4u * count)) return BadLength;
    auto* words = reinterpret_cast<CARD32*>(const_cast<xChangeGCReq*>(stuff) + 1);
    // The words are used directly from the request, without the widening ProcCreateGC needs. After
    // an error the GC keeps the components applied before it.
    const int result = dixChangeGC(client, gc, stuff->mask, words, nullptr);
    return ChangeResult(client, result);
}

int ProcCopyGC(ClientPtr client) {
    const auto* stuff = RequestExactly<xCopyGCReq>(client);
    if (!stuff) return BadLength;
    GCPtr source = LookupGCArgument(client, stuff->srcGC);
    if (!source) return BadGC;
    GCPtr destination = LookupGCArgument(client, stuff->dstGC);
    if (!destination) return BadGC;
    // Tiles and stipples are shared by reference in CopyGC, which only works for GCs of one screen
    // and depth.
    if (source->screen != destination->screen || source->depth != destination->depth) return BadMatch;
    const int result = CopyGC(source, destination, stuff->mask);
    return ChangeResult(client, result);
}

int ProcSetDashes(ClientPtr client) {
    const auto* stuff = RequestAtLeast<xSetDashesReq>(client);
    if (!stuff) return BadLength;
    if (!RequestWithBytes<xSetDashesReq>(client, stuff->nDashes)) return BadLength;
    // An empty list is refused before the GC is looked up, so it answers BadValue even when the
    // identifier is wrong too.
    if (stuff->nDashes == 0) {
        client->errorValue = 0;
        return BadValue;
    }
    GCPtr gc = LookupGCArgument(client, stuff->gc);
    if (!gc) return BadGC;
    const int result =
        SetDashes(gc, stuff->dashOffset, stuff->nDashes, reinterpret_cast<const unsigned char*>(stuff + 1));
    return ChangeResult(client, result);
}

int ProcSetClipRectangles(ClientPtr client) {
    const auto* stuff = RequestAtLeast<xSetClipRectanglesReq>(client);
    if (!stuff) return BadLength;
    if (stuff->ordering > YXBanded) {
        client->errorValue = stuff->ordering;
        return BadValue;
    }
    GCPtr gc = LookupGCArgument(client, stuff->gc);
    if (!gc) return BadGC;
    // A whole number of 8-byte rectangles after the 12-byte head.
    const std::size_t bytes = RequestTailBytes<xSetClipRectanglesReq>(client);
    // The request carries no rectangle count, so it is derived from the length: 16 bytes after the
    // head give 2 rectangles, and 12 bytes are refused.
    if (bytes % sizeof(xRectangle) != 0) return BadLength;
    const int count = static_cast<int>(bytes / sizeof(xRectangle));
    const int result = SetClipRects(gc, stuff->xOrigin, stuff->yOrigin, count,
                                    reinterpret_cast<const xRectangle*>(stuff + 1), stuff->ordering);
    if (client->noClientException != Success) return client->noClientException;
    return result;
}

int ProcFreeGC(ClientPtr client) {
    const auto* stuff = RequestExactly<xResourceReq>(client);
    if (!stuff) return BadLength;
    // FreeResource is given only an identifier, so this lookup makes sure that it names a GC and
    // not some other resource.
    if (!LookupGCArgument(client, stuff->id)) return BadGC;
    FreeResource(stuff->id, 0);
    return client->noClientException;
}

// ---- Byte-swapped forms ------------------------------------------------------------------

int SProcCreateGC(ClientPtr client) {
    // The length must be swapped first, since the checks that follow depend on it. Swapping is
    // done in place, so it must happen exactly once before the plain procedure reads the request.
    SwapRequestLength(client);
    auto* stuff = RequestAtLeast<xCreateGCReq>(client);
    if (!stuff) return BadLength;
    SwapFields(stuff->gc, stuff->drawable, stuff->mask);
    // The word count comes from the request length and not from the mask, so the swap stays inside
    // the request; ProcCreateGC then compares the length with the mask.
    SwapLongs(reinterpret_cast<CARD32*>(stuff + 1), RequestTailBytes<xCreateGCReq>(client) / 4);
    return ProcCreateGC(client);
}

int SProcChangeGC(ClientPtr client) {
    SwapRequestLength(client);
    auto* stuff = RequestAtLeast<xChangeGCReq>(client);
    if (!stuff) return BadLength;
    SwapFields(stuff->gc, stuff->mask);
    SwapLongs(reinterpret_cast<CARD32*>(stuff + 1), RequestTailBytes<xChangeGCReq>(client) / 4);
    return ProcChangeGC(client);
}

int SProcCopyGC(ClientPtr client) {
    SwapRequestLength(client);
    auto* stuff = RequestExactly<xCopyGCReq>(client);
    if (!stuff) return BadLength;
    SwapFields(stuff->srcGC, stuff->dstGC, stuff->mask);
    return ProcCopyGC(client);
}

int SProcSetDashes(ClientPtr client) {
    SwapRequestLength(client);
    auto* stuff = RequestAtLeast<xSetDashesReq>(client);
    if (!stuff) return BadLength;
    // The dashes after the head are single bytes and need no swapping.
    SwapFields(stuff->gc, stuff->dashOffset, stuff->nDashes);
    return ProcSetDashes(client);
}

int SProcSetClipRectangles(ClientPtr client) {
    SwapRequestLength(client);
    auto* stuff = RequestAtLeast<xSetClipRectanglesReq>(client);
    if (!stuff) return BadLength;
    // The ordering is a single byte and stays as it is.
    SwapFields(stuff->gc, stuff->xOrigin, stuff->yOrigin);
    // Each rectangle is four 16-bit fields.
    SwapShorts(reinterpret_cast<short*>(stuff + 1), RequestTailBytes<xSetClipRectanglesReq>(client) / 2);
    return ProcSetClipRectangles(client);
}
