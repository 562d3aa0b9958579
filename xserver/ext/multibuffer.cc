/*
 * Gives a window a set of pixmap buffers, one of them shown in the window, and serves the requests
 * that create, display, query, clear and destroy them. A buffer identifier carries two resource
 * entries, one for the buffer record and one for the drawable, which is the window while the
 * buffer is shown and its pixmap otherwise. Releasing goes through the resource delete procedures,
 * which cope with the entries going in different orders. A wrapper around PositionWindow remakes
 * the pixmaps when a window changes size. MultibufferExtensionInit must run first, since the
 * private indexes, resource types and event and error bases come from it.
 */
#include "ext/multibuffer.h"

#include <algorithm>
#include <cstring>

#include <X11/X.h>
#include <X11/Xproto.h>

#include "mi/drawing_helpers.h"
#include "dix/devices.h"
#include "dix/extensions.h"
#include "dix/graphics_contexts.h"
#include "dix/privates.h"
#include "dix/resources.h"
#include "dix/utilities.h"
#include "dix/windows.h"
#include "dix/dispatch.h"
#include "dix/events.h"
#include "dix/swap_requests.h"
#include "ext/version_replies.h"
#include "ext/xtest.h"
#include "graphics_context_records.h"
#include "region/regions.h"
#include "operating_system.h"
#include "pixmap_records.h"
#include "screen_records.h"
#include "window_records.h"

CARD8 MultibufferReqCode = 0;
int MultibufferEventBase = 0;
int MultibufferErrorBase = 0;
// -1 means that no index is held; CellOf and MultibuffersOfWindow test for it before they touch a
// privates array.
int MultibufferScreenIndex = -1;
int MultibufferWindowIndex = -1;
RESTYPE MultibufferDrawableResType = 0;
RESTYPE MultibufferResType = 0;
RESTYPE MultibuffersResType = 0;
RESTYPE OtherClientResType = 0;

namespace {

// ---- Wire formats ------------------------------------------------------------------

constexpr CARD8 kMajorVersion = 1;
constexpr CARD8 kMinorVersion = 1;

// These are the minor opcodes on the wire, so they cannot be renumbered. 9 has no entry, and both
// dispatchers answer it with BadRequest.
enum MultibufferMinor : CARD8 {
    MinorGetBufferVersion = 0,
    MinorCreateImageBuffers = 1,
    MinorDestroyImageBuffers = 2,
    MinorDisplayImageBuffers = 3,
    MinorSetMBufferAttributes = 4,
    MinorGetMBufferAttributes = 5,
    MinorSetBufferAttributes = 6,
    MinorGetBufferAttributes = 7,
    MinorGetBufferInfo = 8,
    MinorClearImageBufferArea = 10,
};

// The value-mask bit of both attribute requests: the update hint,
// respectively the event mask.
constexpr CARD32 kValueBit = 0x1;
// Hints 0 to 2 are accepted; 3 gives BadValue both in CreateImageBuffers and in
// SetMBufferAttributes.
constexpr int kMaxUpdateHint = 2;

struct HeaderRequest {
    CARD8 reqType;
    CARD8 minor;
    CARD16 length;
};
static_assert(sizeof(HeaderRequest) == 4);

// The identifiers of the new buffers follow as 32-bit words. Their number comes from the request
// length: a request of 20 bytes names (20 - 12) / 4 = 2 buffers.
struct CreateImageBuffersRequest {
    CARD8 reqType;
    CARD8 minor;
    CARD16 length;
    CARD32 window;
    CARD8 updateAction;
    CARD8 updateHint;
    CARD16 pad;
};
static_assert(sizeof(CreateImageBuffersRequest) == 12);

// DestroyImageBuffers, GetMBufferAttributes, GetBufferAttributes and
// GetBufferInfo: one identifier.
struct IdRequest {
    CARD8 reqType;
    CARD8 minor;
    CARD16 length;
    CARD32 id;
};
static_assert(sizeof(IdRequest) == 8);

// The identifiers of the buffers to show follow, at most one for each window.
struct DisplayImageBuffersRequest {
    CARD8 reqType;
    CARD8 minor;
    CARD16 length;
    CARD16 minDelay;
    CARD16 maxDelay;
};
static_assert(sizeof(DisplayImageBuffersRequest) == 8);

// SetMBufferAttributes (a window) and SetBufferAttributes (a buffer).
struct SetAttributesRequest {
    CARD8 reqType;
    CARD8 minor;
    CARD16 length;
    CARD32 id;
    // One value word follows for each set bit, the lowest bit first.
    CARD32 valueMask;
};
static_assert(sizeof(SetAttributesRequest) == 12);

struct ClearImageBufferAreaRequest {
    CARD8 reqType;
    CARD8 minor;
    CARD16 length;
    CARD32 buffer;
    INT16 x;
    INT16 y;
    CARD16 width;
    CARD16 height;
    // Puts exposures into the last byte of the 20-byte request.
    CARD8 pad[3];
    CARD8 exposures;
};
static_assert(sizeof(ClearImageBufferAreaRequest) == 20);

struct CreateImageBuffersReply {
    CARD8 type;
    CARD8 pad0;
    CARD16 sequenceNumber;
    CARD32 length;
    // The number of buffers really made, which can be lower than the number asked for.
    CARD16 numberBuffer;
    CARD8 pad[22];
};
static_assert(sizeof(CreateImageBuffersReply) == 32);

struct GetMBufferAttributesReply {
    CARD8 type;
    CARD8 pad0;
    CARD16 sequenceNumber;
    // Counts the identifiers that follow the reply, one four-byte unit each.
    CARD32 length;
    CARD16 displayedBuffer;
    CARD8 updateAction;
    CARD8 updateHint;
    CARD8 windowMode;
    CARD8 pad[19];
};
static_assert(sizeof(GetMBufferAttributesReply) == 32);

struct GetBufferAttributesReply {
    CARD8 type;
    CARD8 pad0;
    CARD16 sequenceNumber;
    CARD32 length;
    CARD32 window;
    CARD32 eventMask;
    CARD16 bufferIndex;
    CARD8 side;
    CARD8 pad[13];
};
static_assert(sizeof(GetBufferAttributesReply) == 32);

struct GetBufferInfoReply {
    CARD8 type;
    CARD8 pad0;
    CARD16 sequenceNumber;
    CARD32 length;
    CARD16 normalInfo;
    CARD16 stereoInfo;
    CARD8 pad[20];
};
static_assert(sizeof(GetBufferInfoReply) == 32);

// Two four-byte units on the wire, so three entries make a reply length of 6.
struct BufferInfo {
    CARD32 visualId;
    CARD16 maxBuffers;
    CARD8 depth;
    CARD8 pad;
};
static_assert(sizeof(BufferInfo) == 8);

struct ClobberNotifyEvent {
    CARD8 type;
    CARD8 pad0;
    CARD16 sequenceNumber;
    CARD32 buffer;
    CARD8 state;
    CARD8 pad[23];
};
// The senders copy the whole struct into an xEvent and the swappers copy it out again, so the two
// sizes must agree.
static_assert(sizeof(ClobberNotifyEvent) == sizeof(xEvent));

struct UpdateNotifyEvent {
    CARD8 type;
    CARD8 pad0;
    CARD16 sequenceNumber;
    CARD32 buffer;
    CARD32 timeStamp;
    CARD8 pad[20];
};
static_assert(sizeof(UpdateNotifyEvent) == sizeof(xEvent));

// ---- Screens and windows ------------------------------------------------------------

// The screen's cell: the PositionWindow procedure the wrapper calls.
struct ScreenCell {
    PositionWindowProcPtr PositionWindow;
};

// Null before an index is held, and also for a screen whose slot was cleared at start-up or by
// UnwrapScreens.
ScreenCell* CellOf(ScreenPtr screen) {
    if (MultibufferScreenIndex < 0) return nullptr;
    return static_cast<ScreenCell*>(screen->privates[MultibufferScreenIndex].ptr);
}

// A null record detaches the window; without an index nothing is stored.
void SetWindowRecord(WindowPtr window, MultibuffersRecord* record) {
    if (MultibufferWindowIndex >= 0) window->privates[MultibufferWindowIndex].ptr = record;
}

// ---- Sizes -----------------------------------------------------------------------

// Pixel bytes of one buffer of the window's size and depth, rows padded as
// the screen pads them.
uint64_t BufferBytes(unsigned width, unsigned height, unsigned depth) {
    // No padding entry is looked up above MAXDEPTH. The huge result makes WithinLimit refuse every
    // count but 0.
    if (depth > MAXDEPTH) return UINT64_MAX;
    const PixmapPaddingRecord& pad = PixmapWidthPaddingInfo[depth];
    // Rounds the width up to whole pad units and turns these into bytes. With padRoundUp 3 and
    // both shifts 2, a width of 10 gives (10 + 3) >> 2 = 3 units and 3 << 2 = 12 bytes a row.
    const uint64_t rowBytes = ((uint64_t{width} + static_cast<uint64_t>(pad.padRoundUp)) >> pad.padPixelsLog2)
                              << pad.padBytesLog2;
    return rowBytes * height;
}

// Whether count buffers of this size stay within the limit. Both factors
// are below 2^32, so the product fits in 64 bits.
bool WithinLimit(uint64_t count, unsigned width, unsigned height, unsigned depth) {
    // Callers cast the count to int once it has passed, so it is bounded before anything else.
    if (count > static_cast<uint64_t>(kMultibufferMaxCount)) return false;
    const uint64_t perBuffer = BufferBytes(width, height, depth);
    // Tested before the sum below, where UINT64_MAX from BufferBytes would wrap to a small number.
    // Zero buffers fit whatever their size.
    if (perBuffer > kMultibufferMaxBytes) return count == 0;
    // The fixed charge for each buffer makes a great many tiny buffers count against the limit
    // too.
    return count * (perBuffer + kMultibufferRecordBytes) <= kMultibufferMaxBytes;
}

// ---- Painting ----------------------------------------------------------------------

// Prepares a scratch GC to paint the window's background into any
// drawable. False when the background is None: then the GC is left as it
// is and nothing is to be painted, so that the copies that follow with the
// same GC still copy.
bool SetupBackgroundPainter(WindowPtr window, GCPtr gc) {
    // Climbs to the ancestor whose background really applies and sums the origins on the way, so
    // that the tile stays aligned with that ancestor. One step up from a window with originX 30
    // and originY 20 gives the tile origin -30,-20.
    int tileX = 0;
    int tileY = 0;
    while (window->backgroundKind == BackgroundParentRelative && window->parent) {
        tileX -= window->originX;
        tileY -= window->originY;
        window = window->parent;
    }
    ChangeGCVal values[4];
    CARD32 mask = 0;
    switch (window->backgroundKind) {
    case BackgroundPixel:
        // The values must stand in the bit order of the mask, because dixChangeGC takes them from
        // the lowest set bit up: the foreground comes before the fill style.
        values[0].val = window->background.pixel;
        values[1].val = FillSolid;
        mask = GCForeground | GCFillStyle;
        break;
    case BackgroundPixmap:
        // The same order rule applies: fill style, tile, then the two origins. The tile is handed
        // over as a pointer, not as an identifier.
        values[0].val = FillTiled;
        values[1].ptr = window->background.pixmap;
        values[2].val = static_cast<CARD32>(tileX);
        values[3].val = static_cast<CARD32>(tileY);
        mask = GCFillStyle | GCTile | GCTileStipXOrigin | GCTileStipYOrigin;
        break;
    // Also reached by a parent-relative window that has no parent left to climb to.
    default: return false;
    }
    (void)dixChangeGC(nullptr, gc, mask, nullptr, values);
    return true;
}

// Makes the same climb as SetupBackgroundPainter but needs no GC, so callers can avoid fetching a
// scratch GC when there is nothing to paint.
bool HasBackground(WindowPtr window) {
    while (window->backgroundKind == BackgroundParentRelative && window->parent) window = window->parent;
    return window->backgroundKind == BackgroundPixel || window->backgroundKind == BackgroundPixmap;
}

// Changes the GC's state, so it has to be called before the ValidateGC that precedes the drawing
// it is meant for.
void SetGraphicsExposures(GCPtr gc, bool on) {
    ChangeGCVal value;
    value.val = on ? xTrue : xFalse;
    (void)dixChangeGC(nullptr, gc, GCGraphicsExposures, nullptr, &value);
}

// The GC must already be validated for this drawable. Width and height are cut to the 16 bits an
// xRectangle holds.
void FillWhole(DrawablePtr drawable, GCPtr gc, unsigned width, unsigned height) {
    xRectangle rect{0, 0, static_cast<CARD16>(width), static_cast<CARD16>(height)};
    gc->ops->PolyFillRect(drawable, gc, 1, &rect);
}

void DestroyBufferPixmap(MultibufferRecord* buffer) {
    PixmapPtr pixmap = buffer->pixmap;
    if (!pixmap) return;
    // Cleared before the pixmap goes, so that a second call, from the other entry's delete
    // procedure, finds null and does nothing.
    buffer->pixmap = nullptr;
    pixmap->header.screen->DestroyPixmap(pixmap);
}

// ---- Buffers -----------------------------------------------------------------------

// Shows buffer index: its identifier stands for the window from now on,
// and the one shown before names its own pixmap again.
void AliasMultibuffer(MultibuffersRecord* record, int index) {
    // Nothing to do when the buffer is already shown. In a new record displayed is -1, so index 0
    // passes this test the first time.
    if (index == record->displayed) return;
    if (record->displayed >= 0) {
        MultibufferRecord& previous = record->buffers[record->displayed];
        // A buffer that has been deleted has no drawable entry left to point back at its pixmap.
        if (previous.registered) (void)ChangeResourceValue(previous.id, MultibufferDrawableResType, previous.pixmap);
    }
    (void)ChangeResourceValue(record->buffers[index].id, MultibufferDrawableResType, record->window);
    record->displayed = index;
}

// Keeps the union of the other clients' masks, with which DeliverEventsToMultibuffer turns down an
// unwanted event in one test. It must run after a change to the list or to a mask in it; masks 1
// and 4 give 5.
void RecalculateMultibufferOtherEvents(MultibufferRecord* buffer) {
    Mask mask = 0;
    for (MultibufferOtherClient* other = buffer->otherClients; other; other = other->next) mask |= other->mask;
    buffer->otherEventMask = mask;
}

// ---- Events ------------------------------------------------------------------------

int DeliverEventsToMultibuffer(MultibufferRecord* buffer, xEvent* events, int count, Mask filter) {
    // Neither the buffer's owner nor another client has selected this kind of event.
    if (!((buffer->eventMask | buffer->otherEventMask) & filter)) return 0;
    int deliveries = 0;
    int refusals = 0;
    auto tally = [&](int result) {
        if (result > 0)
            deliveries++;
        else if (result < 0)
            refusals++;
    };
    // The owner is the client whose identifier range holds buffer->id. Its mask is in the buffer
    // record, while the other clients' masks are on the list walked next.
    tally(TryClientEvents(clients[CLIENT_ID(buffer->id)], events, count, buffer->eventMask, filter, nullptr));
    for (MultibufferOtherClient* other = buffer->otherClients; other; other = other->next)
        tally(TryClientEvents(clients[CLIENT_ID(other->resource)], events, count, other->mask, filter, nullptr));
    // One delivery outweighs the refusals: 2 deliveries and 1 refusal give 2, while no delivery
    // and 3 refusals give -3.
    return deliveries ? deliveries : -refusals;
}

// ---- Resource deletion --------------------------------------------------------------

// The drawable entry of a buffer identifier. Its value is the pixmap, or
// the window while the buffer is shown; the buffer entry of the same
// identifier is still registered here (MultibufferDelete removes this
// entry first when it goes first), and its record names the pixmap.
int MultibufferDrawableDelete(pointer, XID id) {
    // The pixmap is reached through the buffer record and not through the entry's value, because
    // that may be the window, which must outlive its buffers.
    auto* buffer = static_cast<MultibufferRecord*>(LookupIDByType(id, MultibufferResType));
    if (buffer) DestroyBufferPixmap(buffer);
    return Success;
}

// The buffer entry. The drawable entry of the identifier goes with it and
// the pixmap is destroyed here, so nothing depends on which of the two is
// met first; the other clients' selections go too, since they point at
// this record.
int MultibufferDelete(pointer value, XID id) {
    auto* buffer = static_cast<MultibufferRecord*>(value);
    // An entry that could not be added: the buffer was never counted.
    if (!buffer->registered) return Success;
    // Cleared before the nested releases, so that MultibuffersDelete and AliasMultibuffer pass
    // over this buffer from here on.
    buffer->registered = false;
    // TRUE drops the entry without calling MultibufferDrawableDelete; the pixmap goes on the next
    // line.
    FreeResourceByType(id, MultibufferDrawableResType, TRUE);
    DestroyBufferPixmap(buffer);
    while (buffer->otherClients) FreeResource(buffer->otherClients->resource, ResourceTypeNone);
    MultibuffersRecord* record = buffer->owner;
    // The last buffer to go takes the record with it. The window's entry is dropped without its
    // delete procedure, which would otherwise free the same record a second time.
    if (--record->refCount == 0) {
        FreeResourceByType(record->window->header.id, MultibuffersResType, TRUE);
        // The slot is filled only at the end of CreateImageBuffers, so it is cleared only when it
        // names this very record.
        if (MultibuffersOfWindow(record->window) == record) SetWindowRecord(record->window, nullptr);
        Xfree(record);
    }
    return Success;
}

// The window's entry: the window dies or its buffers are destroyed. Every
// buffer still registered goes, whatever number of them went before; the
// record is held while they go and released here.
int MultibuffersDelete(pointer value, XID) {
    auto* record = static_cast<MultibuffersRecord*>(value);
    // The extra reference stops MultibufferDelete from freeing the record while the loop still
    // reads it: with 3 buffers refCount goes to 4, then 3, 2 and 1, but not to 0.
    record->refCount++;
    for (int i = record->count - 1; i >= 0; i--) {
        MultibufferRecord& buffer = record->buffers[i];
        // Frees what is registered under the identifier, whichever of its two entries is met
        // first. Buffers destroyed earlier are skipped, since refCount no longer counts them.
        if (buffer.registered) FreeResource(buffer.id, ResourceTypeNone);
    }
    if (MultibuffersOfWindow(record->window) == record) SetWindowRecord(record->window, nullptr);
    // The buffer array lies in the same block as the record and ends with it.
    Xfree(record);
    return Success;
}

// The value of such an entry is the buffer, not the selection, so the selection is found by its
// resource identifier. Walking pointers to links unlinks the head and a later entry alike. Finding
// nothing is normal when AddResource fails in EventSelectForMultibuffer.
int OtherClientDelete(pointer value, XID id) {
    auto* buffer = static_cast<MultibufferRecord*>(value);
    for (MultibufferOtherClient** link = &buffer->otherClients; *link; link = &(*link)->next) {
        if ((*link)->resource == id) {
            MultibufferOtherClient* entry = *link;
            *link = entry->next;
            Xfree(entry);
            break;
        }
    }
    RecalculateMultibufferOtherEvents(buffer);
    return Success;
}

// ---- Display -----------------------------------------------------------------------

// Looks the identifiers up as DisplayImageBuffers does: every one must name
// a buffer, no two of one window. Fills records and buffers; on an error
// *bad is the identifier.
uint64_t displayMarkCounter = 0;

int LookupDisplayBuffers(const XID* ids, int count, MultibuffersRecord** records, MultibufferRecord** buffers,
                         XID* bad) {
    // A fresh mark for each call lets one pass find a second buffer of the same window, without
    // clearing the marks earlier calls left behind.
    const uint64_t mark = ++displayMarkCounter;
    for (int i = 0; i < count; i++) {
        auto* buffer = static_cast<MultibufferRecord*>(LookupIDByType(ids[i], MultibufferResType));
        if (!buffer) {
            *bad = ids[i];
            return MultibufferErrorBase;
        }
        MultibuffersRecord* record = buffer->owner;
        // The record already carries this call's mark: the list names two buffers of one window,
        // or one buffer twice, and a window can show only one.
        if (record->displayMark == mark) {
            *bad = ids[i];
            return BadMatch;
        }
        record->displayMark = mark;
        records[i] = record;
        buffers[i] = buffer;
    }
    return Success;
}

// The latest of lastUpdate + minimum delay over the windows.
TimeStamp LatestActivation(MultibuffersRecord** records, int count, CARD16 minDelay) {
    // The windows switch together, so the one that must wait longest sets the time. With a
    // minDelay of 50, windows last updated at 100 and 130 give 180.
    TimeStamp latest{0, 0};
    for (int i = 0; i < count; i++) {
        TimeStamp activate = records[i]->lastUpdate;
        const CARD32 before = activate.milliseconds;
        activate.milliseconds += minDelay;
        // The milliseconds wrapped, and the carry goes into months: 0xFFFFFFF0 + 32 gives 0x10,
        // which is below the old value.
        if (activate.milliseconds < before) activate.months++;
        if (CompareTimeStamps(activate, latest) == LATER) latest = activate;
    }
    return latest;
}

// The pixmap a previously shown buffer keeps after the switch, by update
// action.
void ApplyUpdateAction(MultibuffersRecord* record, MultibufferRecord* previous, PixmapPtr newPixmap, GCPtr gc) {
    WindowPtr window = record->window;
    // While a buffer is shown, drawing to its identifier lands in the window, so what this pixmap
    // holds after the switch is settled here, before the window is overwritten.
    PixmapPtr old = previous->pixmap;
    if (!old) return;
    const unsigned width = window->header.width;
    const unsigned height = window->header.height;
    switch (record->updateAction) {
    case MultibufferUpdateActionBackground:
        // With the background None the old pixmap keeps the contents it had.
        if (SetupBackgroundPainter(window, gc)) {
            ValidateGC(&old->header, gc);
            FillWhole(&old->header, gc, old->header.width, old->header.height);
        }
        break;
    case MultibufferUpdateActionUntouched: {
        const bool exposures = (previous->eventMask & MultibufferExposureMask) != 0;
        // Switched on before ValidateGC and the copy, so that CopyArea reports the parts of the
        // window it could not read. It is switched off again below, because PerformDisplayRequest
        // goes on with the same GC.
        if (exposures) SetGraphicsExposures(gc, true);
        ValidateGC(&old->header, gc);
        RegionPtr exposed = gc->ops->CopyArea(&window->header, &old->header, gc, 0, 0, static_cast<int>(width),
                                              static_cast<int>(height), 0, 0);
        if (exposures) {
            if (exposed) {
                if (RegionPtr inside = CreateUnclippedWinSize(window)) {
                    // The window's region is in screen coordinates and the exposed region in those
                    // of the buffer. For a window at 100,50 of size 200x100 the shift turns the
                    // box 100,50 to 300,150 into 0,0 to 200,100.
                    miTranslateRegion(inside, -window->header.x, -window->header.y);
                    if (miIntersect(exposed, exposed, inside)) MultibufferExpose(previous, exposed);
                    miRegionDestroy(inside);
                }
            }
            SetGraphicsExposures(gc, false);
        }
        miRegionDestroy(exposed);
        break;
    }
    // The old buffer takes the image of the new one, so both hold the same picture after the
    // switch.
    case MultibufferUpdateActionCopied:
        ValidateGC(&old->header, gc);
        miRegionDestroy(gc->ops->CopyArea(&newPixmap->header, &old->header, gc, 0, 0, static_cast<int>(width),
                                          static_cast<int>(height), 0, 0));
        break;
    default: break;
    }
}

// Settles the old buffer of each window, copies the new one into the window, notes the time,
// reports the update and moves the alias. ApplyUpdateAction has to come before the copy, because
// the untouched action saves the window's present image.
void PerformDisplayRequest(MultibuffersRecord** records, MultibufferRecord** buffers, int count) {
    // lastUpdate is taken from currentTime, and the next minimum delay is counted from it.
    UpdateCurrentTime();
    for (int i = 0; i < count; i++) {
        MultibuffersRecord* record = records[i];
        MultibufferRecord* requested = buffers[i];
        WindowPtr window = record->window;
        PixmapPtr newPixmap = requested->pixmap;
        if (!newPixmap) continue;
        GCPtr gc = GetScratchGC(window->header.depth, window->header.screen);
        // Only this window is left as it was; the windows after it still switch.
        if (!gc) continue;
        if (record->displayed >= 0) ApplyUpdateAction(record, &record->buffers[record->displayed], newPixmap, gc);
        ValidateGC(&window->header, gc);
        miRegionDestroy(gc->ops->CopyArea(&newPixmap->header, &window->header, gc, 0, 0,
                                          static_cast<int>(window->header.width),
                                          static_cast<int>(window->header.height), 0, 0));
        record->lastUpdate = currentTime;
        MultibufferUpdate(requested, record->lastUpdate.milliseconds);
        AliasMultibuffer(record, requested->number);
        FreeScratchGC(gc);
    }
}

// Puts the client to sleep until the time and the request back, so that it
// runs again when the client wakes. False when the sleep could not be
// arranged.
bool QueueDisplayRequest(ClientPtr client, const TimeStamp& time) {
    // Tried before the request is altered, so that on failure the caller can still carry it out as
    // it stands.
    if (!ClientSleepUntil(client, time, nullptr, nullptr)) return false;
    // The swapper runs again on the re-read request: give the fields back
    // in the client's order (PutBackRequest turns the length back).
    if (client->swapped) {
        auto* req = reinterpret_cast<DisplayImageBuffersRequest*>(client->requestBuffer);
        SwapFields(req->minDelay, req->maxDelay);
        SwapLongs(reinterpret_cast<CARD32*>(req + 1), RequestTailBytes<DisplayImageBuffersRequest>(client) / 4);
    }
    PutBackRequest(client);
    // The dispatcher counts the request again when it is re-read.
    client->sequence--;
    return true;
}

// ---- Position wrapper -----------------------------------------------------------------

Bool MultibufferPositionWindow(WindowPtr window, int x, int y) {
    ScreenPtr screen = window->header.screen;
    ScreenCell* cell = CellOf(screen);
    if (cell && cell->PositionWindow) {
        // The inner procedure runs with the wrapper taken off. It may install another one in the
        // meantime, so whatever the screen holds after the call is saved as the inner procedure
        // before the wrapper goes back on.
        screen->PositionWindow = cell->PositionWindow;
        (void)screen->PositionWindow(window, x, y);
        cell->PositionWindow = screen->PositionWindow;
        screen->PositionWindow = MultibufferPositionWindow;
    }
    MultibuffersRecord* record = MultibuffersOfWindow(window);
    if (!record) return TRUE;
    const int newWidth = window->header.width;
    const int newHeight = window->header.height;
    // A mere move ends here: the pixmaps have the window's size and do not depend on its place.
    if (record->width == newWidth && record->height == newHeight) return TRUE;
    // The new size can break the limit that was kept at creation. Then the window loses its
    // buffers, but the resize itself stands.
    if (!WithinLimit(static_cast<uint64_t>(record->count), static_cast<unsigned>(newWidth),
                     static_cast<unsigned>(newHeight), window->header.depth)) {
        DestroyImageBuffers(window);
        return TRUE;
    }

    const int dx = window->header.x - record->x;
    const int dy = window->header.y - record->y;
    const int oldWidth = record->width;
    const int oldHeight = record->height;
    const int dw = newWidth - oldWidth;
    const int dh = newHeight - oldHeight;
    const unsigned gravity = window->bitGravity;
    int destX = 0;
    int destY = 0;
    // Finds where the corner 0,0 of the old image lands in the new size. With SouthEastGravity,
    // growing from 100x80 to 140x100 gives 40,20 and shrinking to 60x50 gives -40,-30.
    GravityTranslate(0, 0, -dx, -dy, dw, dh, gravity, &destX, &destY);
    // Where a side grew, or the old image is dropped altogether, parts of the new pixmaps receive
    // no old pixels and need the background.
    const bool clear = newWidth > oldWidth || newHeight > oldHeight || gravity == ForgetGravity;

    int sourceX = 0;
    int sourceY = 0;
    int width = oldWidth;
    int height = oldHeight;
    // The old image starts left of the new pixmap, so its first columns are skipped. With destX
    // -40 and an old width of 100, 60 columns are copied, from source column 40 to column 0.
    if (destX < 0) {
        width += destX;
        sourceX = -destX;
        destX = 0;
    }
    // Cuts what would pass the right edge: 100 columns at destX 0 into a new width of 60 leave 60.
    // The result can be 0 or less, which is tested before the copy.
    if (destX + width > newWidth) width = newWidth - destX;
    if (destY < 0) {
        height += destY;
        sourceY = -destY;
        destY = 0;
    }
    if (destY + height > newHeight) height = newHeight - destY;

    // Stored before the pixmaps are remade, because a failure further down frees the record.
    record->width = static_cast<CARD16>(newWidth);
    record->height = static_cast<CARD16>(newHeight);
    record->x = window->header.x;
    record->y = window->header.y;

    GCPtr gc = GetScratchGC(window->header.depth, screen);
    if (!gc) {
        // Without a GC the old images cannot follow: drop them as for a
        // pixmap that cannot be made.
        DestroyImageBuffers(window);
        return TRUE;
    }
    // The same painter serves all the pixmaps. With the background None nothing is painted, and
    // the GC stays fit for the copies.
    const bool paint = clear && SetupBackgroundPainter(window, gc);
    for (int i = 0; i < record->count; i++) {
        MultibufferRecord& buffer = record->buffers[i];
        PixmapPtr old = buffer.pixmap;
        if (!old) continue;
        PixmapPtr fresh = screen->CreatePixmap(screen, newWidth, newHeight, window->header.depth);
        if (!fresh) {
            // This frees the record and the buffer array in it, so the loop has to end here
            // without another look at either.
            DestroyImageBuffers(window);
            break;
        }
        ValidateGC(&fresh->header, gc);
        // The background goes in first and the old image over it, so that only the uncovered parts
        // keep the background.
        if (paint) FillWhole(&fresh->header, gc, static_cast<unsigned>(newWidth), static_cast<unsigned>(newHeight));
        if (gravity != ForgetGravity && width > 0 && height > 0)
            miRegionDestroy(
                gc->ops->CopyArea(&old->header, &fresh->header, gc, sourceX, sourceY, width, height, destX, destY));
        fresh->header.id = old->header.id;
        screen->DestroyPixmap(old);
        buffer.pixmap = fresh;
        // The shown buffer's identifier must go on naming the window. The others still point at
        // the pixmap just destroyed and are moved to the new one.
        if (i != record->displayed) (void)ChangeResourceValue(buffer.id, MultibufferDrawableResType, fresh);
    }
    FreeScratchGC(gc);
    return TRUE;
}

// ---- Requests -----------------------------------------------------------------------

// Whether an identifier occurs more than once in the list (*repeated is
// then the first such one in sorted order); false also when no sorted copy
// can be made, with *failed set.
bool FindRepeatedId(const XID* ids, size_t count, XID* repeated, bool* failed) {
    *failed = false;
    // Sorting a copy brings equal identifiers side by side, so comparing neighbours is enough: 7,
    // 3, 7 becomes 3, 7, 7 and reports 7. The caller's list keeps its order, which decides the
    // buffer numbers.
    auto* sorted = static_cast<XID*>(Xalloc(count * sizeof(XID)));
    if (!sorted) {
        *failed = true;
        return false;
    }
    std::memcpy(sorted, ids, count * sizeof(XID));
    std::sort(sorted, sorted + count);
    bool found = false;
    for (size_t i = 1; i < count && !found; i++) {
        if (sorted[i] == sorted[i - 1]) {
            *repeated = sorted[i];
            found = true;
        }
    }
    Xfree(sorted);
    return found;
}

// Answers with the extension's one error code and the identifier as its error value.
int BadBuffer(ClientPtr client, XID id) {
    client->errorValue = id;
    return MultibufferErrorBase;
}

int ProcGetBufferVersion(ClientPtr client) {
    if (!RequestExactly<HeaderRequest>(client)) return BadLength;
    return WriteVersionReply(client, kMajorVersion, kMinorVersion);
}

int ProcCreateImageBuffers(ClientPtr client) {
    auto* req = RequestAtLeast<CreateImageBuffersRequest>(client);
    if (!req) return BadLength;
    const uint64_t count = RequestTailBytes<CreateImageBuffersRequest>(client) / 4;
    // Naming no buffer is a length error here, whereas DisplayImageBuffers takes an empty list as
    // Success.
    if (count == 0) return BadLength;
    WindowPtr window = LookupWindow(req->window, client);
    if (!window) return BadWindow;
    // An InputOnly window shows no image that could be buffered.
    if (window->header.windowClass == InputOnly) return BadMatch;
    if (req->updateAction > MultibufferUpdateActionCopied) {
        client->errorValue = req->updateAction;
        return BadValue;
    }
    if (req->updateHint > kMaxUpdateHint) {
        client->errorValue = req->updateHint;
        return BadValue;
    }
    const auto* wireIds = reinterpret_cast<const CARD32*>(req + 1);
    for (uint64_t i = 0; i < count; i++) {
        if (!LegalNewID(wireIds[i], client)) {
            client->errorValue = wireIds[i];
            return BadIDChoice;
        }
    }
    // Refused before anything is allocated or the old buffers go.
    if (!WithinLimit(count, window->header.width, window->header.height, window->header.depth)) return BadAlloc;
    auto* ids = static_cast<XID*>(Xalloc(static_cast<size_t>(count) * sizeof(XID)));
    if (!ids) return BadAlloc;
    // Copied word by word, because an XID can be wider than the 32-bit words of the request.
    for (uint64_t i = 0; i < count; i++) ids[i] = wireIds[i];
    // Every identifier is new, but one named twice would get two buffers
    // under one identifier: the second naming is refused.
    XID repeated = 0;
    bool failed = false;
    if (FindRepeatedId(ids, static_cast<size_t>(count), &repeated, &failed) || failed) {
        Xfree(ids);
        if (failed) return BadAlloc;
        client->errorValue = repeated;
        return BadIDChoice;
    }
    const int result = CreateImageBuffers(window, static_cast<int>(count), ids, req->updateAction, req->updateHint);
    Xfree(ids);
    if (result != Success) return result;

    // CreateImageBuffers returns only a result code, and it succeeds even when resources ran out
    // partway, so the number really made is read from the record.
    MultibuffersRecord* record = MultibuffersOfWindow(window);
    CreateImageBuffersReply reply{};
    reply.type = X_Reply;
    reply.sequenceNumber = static_cast<CARD16>(client->sequence);
    reply.numberBuffer = static_cast<CARD16>(record ? record->count : 0);
    if (client->swapped) {
        SwapFields(reply.sequenceNumber, reply.numberBuffer);
    }
    WriteToClient(client, sizeof reply, &reply);
    return client->noClientException;
}

int ProcDestroyImageBuffers(ClientPtr client) {
    auto* req = RequestExactly<IdRequest>(client);
    if (!req) return BadLength;
    WindowPtr window = LookupWindow(req->id, client);
    if (!window) return BadWindow;
    // A window without buffers is no error; the call then does nothing.
    DestroyImageBuffers(window);
    return Success;
}

int ProcDisplayImageBuffers(ClientPtr client) {
    auto* req = RequestAtLeast<DisplayImageBuffersRequest>(client);
    if (!req) return BadLength;
    const size_t count = RequestTailBytes<DisplayImageBuffersRequest>(client) / 4;
    if (count == 0) return Success;
    const auto* wireIds = reinterpret_cast<const CARD32*>(req + 1);
    auto* ids = static_cast<XID*>(Xalloc(count * sizeof(XID)));
    auto* records = static_cast<MultibuffersRecord**>(Xalloc(count * sizeof(MultibuffersRecord*)));
    auto* buffers = static_cast<MultibufferRecord**>(Xalloc(count * sizeof(MultibufferRecord*)));
    int result = Success;
    // The three arrays are tested together, so that the one exit at the end can release them in
    // each case.
    if (!ids || !records || !buffers) {
        result = BadAlloc;
    } else {
        for (size_t i = 0; i < count; i++) ids[i] = wireIds[i];
        XID bad = 0;
        // On success records and buffers hold pointers that are good only for this run of the
        // request.
        result = LookupDisplayBuffers(ids, static_cast<int>(count), records, buffers, &bad);
        if (result != Success) {
            client->errorValue = bad;
        } else {
            const TimeStamp activate = LatestActivation(records, static_cast<int>(count), req->minDelay);
            UpdateCurrentTime();
            // Waits only while the time lies ahead: lastUpdate 1000 and minDelay 50 at time 1020
            // sleep until 1050. A request put back starts afresh, so its identifiers are looked up
            // again after the wait. If no sleep can be arranged, the buffers are shown at once.
            if (CompareTimeStamps(activate, currentTime) != LATER || !QueueDisplayRequest(client, activate))
                PerformDisplayRequest(records, buffers, static_cast<int>(count));
        }
    }
    Xfree(ids);
    Xfree(records);
    Xfree(buffers);
    return result;
}

// The value list of SetMBufferAttributes and SetBufferAttributes, after
// their target was found: the request must hold one word per mask bit
// (BadLength); the one known bit hands its value to apply, any other bit
// is BadValue with the mask as error value. Success, or the first failure
// of apply.
template <typename Apply>
int ApplyAttributeValues(ClientPtr client, const SetAttributesRequest* req, Apply apply) {
    // Mask 0x1 needs exactly one word after the fixed part, and mask 0x3 two.
    if (!RequestWithBytes<SetAttributesRequest>(client, 4u * Ones(req->valueMask))) return BadLength;
    const auto* value = reinterpret_cast<const CARD32*>(req + 1);
    // Each turn clears the lowest set bit. With mask 0x3 the value of bit 0x1 has been applied by
    // the time bit 0x2 is refused.
    for (CARD32 remaining = req->valueMask; remaining; remaining &= remaining - 1) {
        // Isolates the lowest set bit: for 0x6 the negated value ends in 0xA, and 0x6 & 0xA is
        // 0x2.
        const CARD32 bit = remaining & (~remaining + 1);
        if (bit != kValueBit) {
            client->errorValue = req->valueMask;
            return BadValue;
        }
        const int result = apply(*value);
        if (result != Success) return result;
        value++;
    }
    return Success;
}

int ProcSetMBufferAttributes(ClientPtr client) {
    auto* req = RequestAtLeast<SetAttributesRequest>(client);
    if (!req) return BadLength;
    WindowPtr window = LookupWindow(req->id, client);
    if (!window) return BadWindow;
    MultibuffersRecord* record = MultibuffersOfWindow(window);
    if (!record) return BadMatch;
    return ApplyAttributeValues(client, req, [&](CARD32 value) {
        if (value > kMaxUpdateHint) {
            client->errorValue = value;
            return BadValue;
        }
        record->updateHint = static_cast<int>(value);
        return Success;
    });
}

int ProcGetMBufferAttributes(ClientPtr client) {
    auto* req = RequestExactly<IdRequest>(client);
    if (!req) return BadLength;
    WindowPtr window = LookupWindow(req->id, client);
    if (!window) return BadWindow;
    MultibuffersRecord* record = MultibuffersOfWindow(window);
    // BadAccess here, while SetMBufferAttributes answers BadMatch for a window without buffers.
    if (!record) return BadAccess;
    const size_t count = static_cast<size_t>(record->count);
    CARD32* ids = nullptr;
    // A record can hold no buffers when not even the first could be made; then the reply goes out
    // without a list.
    if (count) {
        ids = static_cast<CARD32*>(Xalloc(count * sizeof(CARD32)));
        if (!ids) return BadAlloc;
        for (size_t i = 0; i < count; i++) ids[i] = static_cast<CARD32>(record->buffers[i].id);
    }
    GetMBufferAttributesReply reply{};
    reply.type = X_Reply;
    reply.sequenceNumber = static_cast<CARD16>(client->sequence);
    reply.length = static_cast<CARD32>(count);
    // With no buffer shown displayed is -1, which goes out as 65535.
    reply.displayedBuffer = static_cast<CARD16>(record->displayed);
    reply.updateAction = static_cast<CARD8>(record->updateAction);
    reply.updateHint = static_cast<CARD8>(record->updateHint);
    reply.windowMode = static_cast<CARD8>(record->windowMode);
    if (client->swapped) {
        SwapFields(reply.sequenceNumber, reply.length, reply.displayedBuffer);
        // The local count stays in the server's order, so it can still be used after reply.length
        // has been turned.
        SwapLongs(ids, count);
    }
    WriteToClient(client, sizeof reply, &reply);
    if (count) WriteToClient(client, static_cast<int>(count * sizeof(CARD32)), ids);
    Xfree(ids);
    return client->noClientException;
}

int EventSelectForMultibuffer(MultibufferRecord* buffer, ClientPtr client, Mask mask) {
    if (mask & ~MultibufferValidEventMask) {
        client->errorValue = mask;
        return BadValue;
    }
    // The owner's selection is kept in the buffer record itself; another client has one entry on
    // the otherClients list.
    if (CLIENT_ID(buffer->id) == client->index) {
        buffer->eventMask = mask;
        return Success;
    }
    MultibufferOtherClient* found = nullptr;
    for (MultibufferOtherClient* other = buffer->otherClients; other; other = other->next) {
        if (CLIENT_ID(other->resource) == client->index) {
            found = other;
            break;
        }
    }
    if (found) {
        // A mask of 0 withdraws the selection: FreeResource calls OtherClientDelete, which unlinks
        // the entry and frees it.
        if (mask)
            found->mask = mask;
        else
            FreeResource(found->resource, ResourceTypeNone);
    } else {
        auto* entry = static_cast<MultibufferOtherClient*>(Xalloc(sizeof(MultibufferOtherClient)));
        if (!entry) return BadAlloc;
        entry->next = nullptr;
        entry->mask = mask;
        // An identifier made by the server in the client's own range. The selection therefore goes
        // when the client's resources go, and CLIENT_ID of it tells whose selection it is.
        entry->resource = FakeClientID(client->index);
        // On failure the delete procedure finds nothing linked: the entry
        // is released here.
        if (!AddResource(entry->resource, OtherClientResType, buffer)) {
            Xfree(entry);
            return BadAlloc;
        }
        // Linked only once the resource exists, since the entry is removed again through that
        // resource.
        entry->next = buffer->otherClients;
        buffer->otherClients = entry;
    }
    RecalculateMultibufferOtherEvents(buffer);
    return Success;
}

int ProcSetBufferAttributes(ClientPtr client) {
    auto* req = RequestAtLeast<SetAttributesRequest>(client);
    if (!req) return BadLength;
    auto* buffer = static_cast<MultibufferRecord*>(LookupIDByType(req->id, MultibufferResType));
    if (!buffer) return BadBuffer(client, req->id);
    return ApplyAttributeValues(client, req,
                                [&](CARD32 value) { return EventSelectForMultibuffer(buffer, client, value); });
}

int ProcGetBufferAttributes(ClientPtr client) {
    auto* req = RequestExactly<IdRequest>(client);
    if (!req) return BadLength;
    auto* buffer = static_cast<MultibufferRecord*>(LookupIDByType(req->id, MultibufferResType));
    if (!buffer) return BadBuffer(client, req->id);
    // Reports the asking client's own selection and not the union; a client that selected nothing
    // gets 0.
    Mask mask = 0;
    if (CLIENT_ID(buffer->id) == client->index) {
        mask = buffer->eventMask;
    } else {
        for (MultibufferOtherClient* other = buffer->otherClients; other; other = other->next) {
            if (CLIENT_ID(other->resource) == client->index) {
                mask = other->mask;
                break;
            }
        }
    }
    GetBufferAttributesReply reply{};
    reply.type = X_Reply;
    reply.sequenceNumber = static_cast<CARD16>(client->sequence);
    reply.window = static_cast<CARD32>(buffer->owner->window->header.id);
    reply.eventMask = static_cast<CARD32>(mask);
    reply.bufferIndex = static_cast<CARD16>(buffer->number);
    reply.side = static_cast<CARD8>(buffer->side);
    if (client->swapped) {
        SwapFields(reply.sequenceNumber, reply.window, reply.eventMask, reply.bufferIndex);
    }
    WriteToClient(client, sizeof reply, &reply);
    return client->noClientException;
}

int ProcGetBufferInfo(ClientPtr client) {
    auto* req = RequestExactly<IdRequest>(client);
    if (!req) return BadLength;
    // The drawable, window or pixmap, serves only to find the screen whose depths and visuals are
    // listed.
    DrawablePtr drawable = LookupDrawable(req->id, client);
    if (!drawable) {
        client->errorValue = req->id;
        return BadDrawable;
    }
    ScreenPtr screen = drawable->screen;
    // The first pass sizes the list and the second fills it. A depth with no visuals adds nothing
    // in either, so n ends at entries.
    size_t entries = 0;
    for (int d = 0; d < screen->numDepths; d++)
        entries +=
            static_cast<size_t>(screen->allowedDepths[d].numVisuals > 0 ? screen->allowedDepths[d].numVisuals : 0);
    BufferInfo* infos = nullptr;
    if (entries) {
        infos = static_cast<BufferInfo*>(Xalloc(entries * sizeof(BufferInfo)));
        if (!infos) return BadAlloc;
        size_t n = 0;
        for (int d = 0; d < screen->numDepths; d++) {
            const DepthRecord& depth = screen->allowedDepths[d];
            for (int v = 0; v < depth.numVisuals; v++) {
                infos[n] = BufferInfo{static_cast<CARD32>(depth.visualIds[v]), 0, depth.depth, 0};
                // Entries are turned one by one because they mix a 32-bit and a 16-bit field,
                // which SwapLongs would garble.
                if (client->swapped) {
                    SwapFields(infos[n].visualId, infos[n].maxBuffers);
                }
                n++;
            }
        }
    }
    GetBufferInfoReply reply{};
    reply.type = X_Reply;
    reply.sequenceNumber = static_cast<CARD16>(client->sequence);
    // An entry takes 8 bytes, which is two four-byte units.
    reply.length = static_cast<CARD32>(entries * 2);
    reply.normalInfo = static_cast<CARD16>(entries);
    reply.stereoInfo = 0;
    if (client->swapped) {
        SwapFields(reply.sequenceNumber, reply.length, reply.normalInfo);
    }
    WriteToClient(client, sizeof reply, &reply);
    if (entries) WriteToClient(client, static_cast<int>(entries * sizeof(BufferInfo)), infos);
    Xfree(infos);
    return client->noClientException;
}

int ProcClearImageBufferArea(ClientPtr client) {
    auto* req = RequestExactly<ClearImageBufferAreaRequest>(client);
    if (!req) return BadLength;
    auto* buffer = static_cast<MultibufferRecord*>(LookupIDByType(req->buffer, MultibufferResType));
    if (!buffer) return BadBuffer(client, req->buffer);
    if (req->exposures > xTrue) {
        client->errorValue = req->exposures;
        return BadValue;
    }
    MultibuffersRecord* record = buffer->owner;
    WindowPtr window = record->window;
    const int x = req->x;
    const int y = req->y;
    // A width or height of 0 stands for the full size of the window, not for the rest beyond x or
    // y: x 10 and width 0 in a window 200 wide cover 10 to 210.
    const unsigned width = req->width ? req->width : window->header.width;
    const unsigned height = req->height ? req->height : window->header.height;
    if (HasBackground(window)) {
        // The image of the shown buffer is the window itself, so the fill goes there; a hidden
        // buffer is painted in its pixmap.
        DrawablePtr target = record->displayed == buffer->number ? &window->header
                                                                 : (buffer->pixmap ? &buffer->pixmap->header : nullptr);
        GCPtr gc = target ? GetScratchGC(window->header.depth, window->header.screen) : nullptr;
        if (gc) {
            if (SetupBackgroundPainter(window, gc)) {
                ValidateGC(target, gc);
                xRectangle rect{static_cast<INT16>(x), static_cast<INT16>(y), static_cast<CARD16>(width),
                                static_cast<CARD16>(height)};
                gc->ops->PolyFillRect(target, gc, 1, &rect);
            }
            FreeScratchGC(gc);
        }
    }
    // Exposures are sent whether or not something was painted, so a window with the background
    // None reports them too.
    if (req->exposures) {
        // Added in long and clamped, because x up to 32767 plus a width up to 65535 passes the
        // 16-bit edges of a box and would wrap.
        BoxRecord box{miClampToShort(x), miClampToShort(y), miClampToShort(long{x} + width),
                      miClampToShort(long{y} + height)};
        RegionPtr region = miRegionCreate(&box, 1);
        if (region) {
            MultibufferExpose(buffer, region);
            miRegionDestroy(region);
        }
    }
    return Success;
}

// ---- Byte-swapped requests ----------------------------------------------------------

int SProcGetBufferVersion(ClientPtr client) {
    // ProcGetBufferVersion checks the length, so it must be in the server's order before the call.
    SwapRequestLength(client);
    return ProcGetBufferVersion(client);
}

int SProcCreateImageBuffers(ClientPtr client) {
    SwapRequestLength(client);
    // The fixed part must be known to be there before its fields are turned in place. updateAction
    // and updateHint are single bytes and stay as they are.
    auto* req = RequestAtLeast<CreateImageBuffersRequest>(client);
    if (!req) return BadLength;
    SwapField(req->window);
    SwapLongs(reinterpret_cast<CARD32*>(req + 1), RequestTailBytes<CreateImageBuffersRequest>(client) / 4);
    return ProcCreateImageBuffers(client);
}

// DestroyImageBuffers (exactly 2), GetMBufferAttributes, GetBufferAttributes
// (at least 2) and GetBufferInfo (exactly 2): the identifier.
template <int (*Proc)(ClientPtr), bool kExact>
int SProcIdRequest(ClientPtr client) {
    SwapRequestLength(client);
    // With kExact false a longer request passes this test, but the handler's own exact check still
    // answers BadLength.
    auto* req = kExact ? RequestExactly<IdRequest>(client) : RequestAtLeast<IdRequest>(client);
    if (!req) return BadLength;
    SwapField(req->id);
    return Proc(client);
}

int SProcDisplayImageBuffers(ClientPtr client) {
    SwapRequestLength(client);
    auto* req = RequestAtLeast<DisplayImageBuffersRequest>(client);
    if (!req) return BadLength;
    // QueueDisplayRequest undoes these swaps before it puts the request back, so what is turned
    // here must match what is turned there.
    SwapFields(req->minDelay, req->maxDelay);
    SwapLongs(reinterpret_cast<CARD32*>(req + 1), RequestTailBytes<DisplayImageBuffersRequest>(client) / 4);
    return ProcDisplayImageBuffers(client);
}

// SetMBufferAttributes and SetBufferAttributes: identifier, mask, values.
template <int (*Proc)(ClientPtr)>
int SProcSetAttributes(ClientPtr client) {
    SwapRequestLength(client);
    auto* req = RequestAtLeast<SetAttributesRequest>(client);
    if (!req) return BadLength;
    SwapFields(req->id, req->valueMask);
    // Turns the whole tail, whatever the mask says; ApplyAttributeValues compares the two
    // afterwards.
    SwapLongs(reinterpret_cast<CARD32*>(req + 1), RequestTailBytes<SetAttributesRequest>(client) / 4);
    return Proc(client);
}

int SProcClearImageBufferArea(ClientPtr client) {
    SwapRequestLength(client);
    auto* req = RequestExactly<ClearImageBufferAreaRequest>(client);
    if (!req) return BadLength;
    // exposures is a single byte and needs no turning.
    SwapFields(req->buffer, req->x, req->y, req->width, req->height);
    return ProcClearImageBufferArea(client);
}

// Undoes the wrapping of the first done screens: after a failure, and of
// every screen at the end of a generation.
void UnwrapScreens(int done) {
    for (int i = 0; i < done; i++) {
        ScreenPtr screen = screenInfo.screens[i];
        ScreenCell* cell = CellOf(screen);
        // This screen was not wrapped, or has been unwrapped already.
        if (!cell) continue;
        screen->PositionWindow = cell->PositionWindow;
        Xfree(cell);
        // With the slot empty, CellOf does not hand out the freed cell, and a second call skips
        // the screen.
        screen->privates[MultibufferScreenIndex].ptr = nullptr;
    }
}

void MultibufferResetProc(ExtensionEntryPtr) {
    if (MultibufferScreenIndex < 0) return;
    UnwrapScreens(screenInfo.numScreens);
}

}  // namespace

void MultibufferExtensionInit() {
    MultibufferScreenIndex = AllocateScreenPrivateIndex();
    // Without a screen index nothing is wrapped or registered, and MultibufferResetProc has
    // nothing to undo.
    if (MultibufferScreenIndex < 0) return;
    MultibufferWindowIndex = AllocateWindowPrivateIndex();
    // The new slot of each screen is not initialised.
    for (int i = 0; i < screenInfo.numScreens; i++)
        screenInfo.screens[i]->privates[MultibufferScreenIndex].ptr = nullptr;
    for (int i = 0; i < screenInfo.numScreens; i++) {
        ScreenPtr screen = screenInfo.screens[i];
        ScreenCell* cell = nullptr;
        // The amount 0 asks for the pointer slot alone, without extra bytes in the window.
        if (AllocateWindowPrivate(screen, MultibufferWindowIndex, 0))
            cell = static_cast<ScreenCell*>(Xalloc(sizeof(ScreenCell)));
        if (!cell) {
            // Screen i is not wrapped yet, so only those before it are restored: with i = 2,
            // screens 0 and 1.
            UnwrapScreens(i);
            return;
        }
        cell->PositionWindow = screen->PositionWindow;
        screen->privates[MultibufferScreenIndex].ptr = cell;
        screen->PositionWindow = MultibufferPositionWindow;
    }

    const RESTYPE drawableType = CreateNewResourceType(MultibufferDrawableDelete);
    // The class bits let the core's drawable lookups find a buffer by its identifier. They are
    // added only to a real type, because 0 with bits set would no longer look like a failure in
    // later tests.
    MultibufferDrawableResType = drawableType ? (drawableType | ResourceClassCached | ResourceClassDrawable) : 0;
    MultibufferResType = CreateNewResourceType(MultibufferDelete);
    MultibuffersResType = CreateNewResourceType(MultibuffersDelete);
    OtherClientResType = CreateNewResourceType(OtherClientDelete);
    if (!drawableType || !MultibufferResType || !MultibuffersResType || !OtherClientResType) return;

    // Reserves two event codes, the clobber event at the base and the update event after it, and
    // one error code.
    ExtensionEntryPtr extension = AddExtension("Multi-Buffering", 2, 1, ProcMultibufferDispatch,
                                               SProcMultibufferDispatch, MultibufferResetProc, StandardMinorOpcode);
    if (!extension) return;
    MultibufferReqCode = static_cast<CARD8>(extension->majorOpcode);
    MultibufferEventBase = extension->eventBase;
    MultibufferErrorBase = extension->errorBase;
    // Events for clients of the other byte order are turned through this table by event type, so
    // both codes need their swapper.
    EventSwapVector[MultibufferEventBase] = SClobberNotifyEvent;
    EventSwapVector[MultibufferEventBase + 1] = SUpdateNotifyEvent;
}

MultibuffersRecord* MultibuffersOfWindow(WindowPtr window) {
    if (MultibufferWindowIndex < 0 || !window) return nullptr;
    return static_cast<MultibuffersRecord*>(window->privates[MultibufferWindowIndex].ptr);
}

int CreateImageBuffers(WindowPtr window, int count, const XID* ids, int updateAction, int updateHint) {
    if (count < 0 ||
        !WithinLimit(static_cast<uint64_t>(count), window->header.width, window->header.height, window->header.depth))
        return BadAlloc;
    // A window has one record at a time. If an allocation below fails, the window is left without
    // buffers.
    DestroyImageBuffers(window);

    // The record and its buffers share one block, with the array right behind the record, so that
    // a single Xfree releases both.
    const size_t bytes = sizeof(MultibuffersRecord) + static_cast<size_t>(count) * sizeof(MultibufferRecord);
    auto* record = static_cast<MultibuffersRecord*>(Xalloc(bytes));
    if (!record) return BadAlloc;
    *record = MultibuffersRecord{};
    record->window = window;
    // No buffer is shown yet; with 0 here AliasMultibuffer would take buffer 0 for the shown one
    // and do nothing.
    record->displayed = -1;
    record->buffers = reinterpret_cast<MultibufferRecord*>(record + 1);
    record->width = window->header.width;
    record->height = window->header.height;
    record->x = window->header.x;
    record->y = window->header.y;
    // On failure the delete procedure has released the record.
    if (!AddResource(window->header.id, MultibuffersResType, record)) return BadAlloc;

    ScreenPtr screen = window->header.screen;
    const int width = window->header.width;
    const int height = window->header.height;
    const int depth = window->header.depth;
    GCPtr clearGC = nullptr;
    // One GC is prepared here and serves all the new pixmaps. Without a background, or without a
    // GC, they are not painted.
    if (HasBackground(window)) {
        clearGC = GetScratchGC(static_cast<unsigned>(depth), screen);
        if (clearGC && !SetupBackgroundPainter(window, clearGC)) {
            FreeScratchGC(clearGC);
            clearGC = nullptr;
        }
    }

    for (int i = 0; i < count; i++) {
        MultibufferRecord& buffer = record->buffers[i];
        // Xalloc gives raw memory, and MultibufferDelete may meet the buffer at the next step, so
        // registered has to read false by then.
        buffer = MultibufferRecord{};
        buffer.owner = record;
        buffer.number = i;
        buffer.id = ids[i];
        // The buffers made so far stay in use; the set is just smaller than asked for.
        if (!AddResource(ids[i], MultibufferResType, &buffer)) break;
        buffer.registered = true;
        // count and refCount rise together with registered, since MultibufferDelete lowers
        // refCount for a registered buffer.
        record->count = i + 1;
        record->refCount = i + 1;
        PixmapPtr pixmap = screen->CreatePixmap(screen, width, height, depth);
        if (!pixmap) {
            // TRUE leaves out MultibufferDelete, which for buffer 0 would bring refCount from 1 to
            // 0 and free the record while this loop still uses it.
            FreeResourceByType(ids[i], MultibufferResType, TRUE);
            buffer.registered = false;
            record->count = i;
            record->refCount = i;
            break;
        }
        pixmap->header.id = ids[i];
        buffer.pixmap = pixmap;
        if (!AddResource(ids[i], MultibufferDrawableResType, pixmap)) {
            // The drawable's delete procedure has destroyed the pixmap
            // through the buffer entry, which goes now without its own.
            FreeResourceByType(ids[i], MultibufferResType, TRUE);
            buffer.registered = false;
            buffer.pixmap = nullptr;
            record->count = i;
            record->refCount = i;
            break;
        }
        // Buffer 0 is not painted, because its identifier will stand for the window, which already
        // has its contents.
        if (i > 0 && clearGC) {
            ValidateGC(&pixmap->header, clearGC);
            FillWhole(&pixmap->header, clearGC, static_cast<unsigned>(width), static_cast<unsigned>(height));
        }
    }

    // Shown without a copy: the window's present contents count as the image of buffer 0.
    if (record->count > 0) AliasMultibuffer(record, 0);
    record->updateAction = updateAction;
    record->updateHint = updateHint;
    record->windowMode = 0;
    record->lastUpdate = TimeStamp{0, 0};
    // Set last, so that MultibuffersOfWindow answers null until the record is filled in.
    SetWindowRecord(window, record);
    if (clearGC) FreeScratchGC(clearGC);
    return Success;
}

void DestroyImageBuffers(WindowPtr window) {
    if (!MultibuffersOfWindow(window)) return;
    // FALSE lets MultibuffersDelete run, which frees the buffers and the record. A record pointer
    // the caller still holds is dead after this call.
    FreeResourceByType(window->header.id, MultibuffersResType, FALSE);
    SetWindowRecord(window, nullptr);
}

// Shows the buffers at once, with no minimum delay and no client put to sleep. It shares the
// lookup and the switch with ProcDisplayImageBuffers, and *badId is written only when the lookup
// fails.
int DisplayImageBuffers(const XID* ids, int count, XID* badId) {
    if (count <= 0) return Success;
    auto* records = static_cast<MultibuffersRecord**>(Xalloc(static_cast<size_t>(count) * sizeof(MultibuffersRecord*)));
    auto* buffers = static_cast<MultibufferRecord**>(Xalloc(static_cast<size_t>(count) * sizeof(MultibufferRecord*)));
    // Stands when one of the arrays could not be allocated.
    int result = BadAlloc;
    if (records && buffers) {
        XID bad = 0;
        result = LookupDisplayBuffers(ids, count, records, buffers, &bad);
        if (result == Success)
            PerformDisplayRequest(records, buffers, count);
        else if (badId)
            *badId = bad;
    }
    Xfree(records);
    Xfree(buffers);
    return result;
}

// Gives the pixmap even for the shown buffer, whose current image is in the window. Null for a
// window without buffers or an index outside 0 to count - 1.
PixmapPtr GetBufferPointer(WindowPtr window, int index) {
    MultibuffersRecord* record = MultibuffersOfWindow(window);
    if (!record || index < 0 || index >= record->count) return nullptr;
    return record->buffers[index].pixmap;
}

void MultibufferExpose(MultibufferRecord* buffer, RegionPtr region) {
    if (!region || !miRegionNotEmpty(region)) return;
    const long boxes = RegionNumRects(region);
    // Keeps the size of the event array from overflowing size_t.
    if (boxes <= 0 || static_cast<unsigned long>(boxes) > SIZE_MAX / sizeof(xEvent)) return;
    auto* events = static_cast<xEvent*>(Xalloc(static_cast<size_t>(boxes) * sizeof(xEvent)));
    // When memory runs out the exposures are dropped without an error.
    if (!events) return;
    // Shifts the caller's own region into the pixmap's coordinates, so a caller cannot count on
    // its old position afterwards.
    if (buffer->pixmap) miTranslateRegion(region, -buffer->pixmap->header.x, -buffer->pixmap->header.y);
    const BoxRecord* box = RegionRects(region);
    for (long i = 0; i < boxes; i++) {
        xEvent& e = events[i];
        std::memset(&e, 0, sizeof e);
        e.u.u.type = Expose;
        e.u.expose.window = static_cast<CARD32>(buffer->id);
        e.u.expose.x = static_cast<CARD16>(box[i].x1);
        e.u.expose.y = static_cast<CARD16>(box[i].y1);
        // The far edges of a box lie outside it: x1 10 and x2 25 give a width of 15.
        e.u.expose.width = static_cast<CARD16>(box[i].x2 - box[i].x1);
        e.u.expose.height = static_cast<CARD16>(box[i].y2 - box[i].y1);
        // The number of events still to follow, so three boxes carry 2, 1 and 0. It is held at
        // 65535 where the 16-bit field would wrap.
        const long left = boxes - 1 - i;
        e.u.expose.count = static_cast<CARD16>(left > 0xFFFF ? 0xFFFF : left);
    }
    (void)DeliverEventsToMultibuffer(buffer, events, static_cast<int>(boxes), MultibufferExposureMask);
    Xfree(events);
}

void MultibufferUpdate(MultibufferRecord* buffer, CARD32 time) {
    UpdateNotifyEvent notify{};
    // The update event is the second of the two codes, matching the place of its swapper in
    // EventSwapVector.
    notify.type = static_cast<CARD8>(MultibufferEventBase + 1);
    notify.buffer = static_cast<CARD32>(buffer->id);
    notify.timeStamp = time;
    xEvent event;
    std::memcpy(&event, &notify, sizeof event);
    (void)DeliverEventsToMultibuffer(buffer, &event, 1, MultibufferUpdateNotifyMask);
}

// Reports the state kept in buffer->clobber, so a caller has to store the new state there first.
void MultibufferClobber(MultibufferRecord* buffer) {
    ClobberNotifyEvent notify{};
    notify.type = static_cast<CARD8>(MultibufferEventBase);
    notify.buffer = static_cast<CARD32>(buffer->id);
    notify.state = static_cast<CARD8>(buffer->clobber);
    xEvent event;
    std::memcpy(&event, &notify, sizeof event);
    (void)DeliverEventsToMultibuffer(buffer, &event, 1, MultibufferClobberNotifyMask);
}

int ProcMultibufferDispatch(ClientPtr client) {
    switch (StandardMinorOpcode(client)) {
    case MinorGetBufferVersion: return ProcGetBufferVersion(client);
    case MinorCreateImageBuffers: return ProcCreateImageBuffers(client);
    case MinorDestroyImageBuffers: return ProcDestroyImageBuffers(client);
    case MinorDisplayImageBuffers: return ProcDisplayImageBuffers(client);
    case MinorSetMBufferAttributes: return ProcSetMBufferAttributes(client);
    case MinorGetMBufferAttributes: return ProcGetMBufferAttributes(client);
    case MinorSetBufferAttributes: return ProcSetBufferAttributes(client);
    case MinorGetBufferAttributes: return ProcGetBufferAttributes(client);
    case MinorGetBufferInfo: return ProcGetBufferInfo(client);
    case MinorClearImageBufferArea: return ProcClearImageBufferArea(client);
    default: return BadRequest;
    }
}

// Serves clients of the other byte order. The minor opcode is a single byte and can be read before
// anything is turned; each case then turns its fields and goes on to the same handler as
// ProcMultibufferDispatch.
int SProcMultibufferDispatch(ClientPtr client) {
    switch (StandardMinorOpcode(client)) {
    case MinorGetBufferVersion: return SProcGetBufferVersion(client);
    case MinorCreateImageBuffers: return SProcCreateImageBuffers(client);
    case MinorDestroyImageBuffers: return SProcIdRequest<ProcDestroyImageBuffers, true>(client);
    case MinorDisplayImageBuffers: return SProcDisplayImageBuffers(client);
    case MinorSetMBufferAttributes: return SProcSetAttributes<ProcSetMBufferAttributes>(client);
    case MinorGetMBufferAttributes: return SProcIdRequest<ProcGetMBufferAttributes, false>(client);
    case MinorSetBufferAttributes: return SProcSetAttributes<ProcSetBufferAttributes>(client);
    case MinorGetBufferAttributes: return SProcIdRequest<ProcGetBufferAttributes, false>(client);
    case MinorGetBufferInfo: return SProcIdRequest<ProcGetBufferInfo, true>(client);
    case MinorClearImageBufferArea: return SProcClearImageBufferArea(client);
    default: return BadRequest;
    }
}

// Works on local copies, so from and to may be the same event. The single bytes type and state are
// carried over unturned, and the padding goes out as zeros.
void SClobberNotifyEvent(xEvent* from, xEvent* to) {
    ClobberNotifyEvent in;
    std::memcpy(&in, from, sizeof in);
    ClobberNotifyEvent out{};
    out.type = in.type;
    out.sequenceNumber = Swap16(in.sequenceNumber);
    out.buffer = Swap32(in.buffer);
    out.state = in.state;
    std::memcpy(to, &out, sizeof out);
}

// Works like SClobberNotifyEvent, with the 32-bit time stamp turned in place of the state byte.
void SUpdateNotifyEvent(xEvent* from, xEvent* to) {
    UpdateNotifyEvent in;
    std::memcpy(&in, from, sizeof in);
    UpdateNotifyEvent out{};
    out.type = in.type;
    out.sequenceNumber = Swap16(in.sequenceNumber);
    out.buffer = Swap32(in.buffer);
    out.timeStamp = Swap32(in.timeStamp);
    std::memcpy(to, &out, sizeof out);
}
