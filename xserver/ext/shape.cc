/*
 * Lets clients give a window a non-rectangular bounding or clip shape, read it back, and be told
 * when it changes. A request enters through ProcShapeDispatch, or through SProcShapeDispatch,
 * which puts the multi-byte fields in order and then runs the same handler. Rectangles, Mask and
 * Combine each build a source region and hand it over to RegionOperate, which merges it into the
 * window's optional record, calls the screen's SetShape and then SendShapeNotify. Selections live
 * in the resource database twice, as a record per client and as a list per window, so either side
 * can go first. ShapeExtensionInit must have created both resource types before a selection can be
 * stored.
 */
#include "ext/shape.h"

#include <cstring>

#include <X11/X.h>
#include <X11/Xproto.h>

#include "mi/drawing_helpers.h"
#include "dix/extensions.h"
#include "dix/graphics_contexts.h"
#include "dix/resources.h"
#include "dix/utilities.h"
#include "dix/windows.h"
#include "dix/dispatch.h"
#include "dix/swap_requests.h"
#include "ext/version_replies.h"
#include "region/regions.h"
#include "operating_system.h"
#include "pixmap_records.h"
#include "screen_records.h"

// Written by ShapeExtensionInit once AddExtension has succeeded; a failed registration leaves this
// and ShapeEventBase as they were.
CARD8 ShapeReqCode = 0;
int ShapeEventBase = 0;

namespace {

// ---- Wire formats ------------------------------------------------------------------

constexpr CARD16 kMajorVersion = 1;
constexpr CARD16 kMinorVersion = 0;

// These values travel on the wire as the minor opcode. A new one needs a case in both
// ProcShapeDispatch and SProcShapeDispatch, or clients of one byte order get BadRequest.
enum ShapeMinor : CARD8 {
    MinorQueryVersion = 0,
    MinorRectangles = 1,
    MinorMask = 2,
    MinorCombine = 3,
    MinorOffset = 4,
    MinorQueryExtents = 5,
    MinorSelectInput = 6,
    MinorInputSelected = 7,
    MinorGetRectangles = 8,
};

// The ordering GetRectangles announces: a region's own boxes are banded.
constexpr CARD8 kOrderingYXBanded = 3;

// The request structs are laid over the bytes the client sent and the reply structs are written
// out as they stand, so field order, widths and padding are protocol. The size assertions catch
// padding slipped in by the compiler.
struct QueryVersionRequest {
    CARD8 reqType;
    CARD8 minor;
    CARD16 length;
};
static_assert(sizeof(QueryVersionRequest) == 4);

// The rectangles follow directly behind these 16 bytes; the handlers reach them as req + 1, which
// holds only while the struct has exactly its wire size.
struct RectanglesRequest {
    CARD8 reqType;
    CARD8 minor;
    CARD16 length;
    CARD8 op;
    CARD8 destKind;
    CARD8 ordering;
    CARD8 pad0;
    CARD32 dest;
    INT16 xOff;
    INT16 yOff;
};
static_assert(sizeof(RectanglesRequest) == 16);

// A src of None is valid and means no source region; what that does depends on op, see
// RegionOperate.
struct MaskRequest {
    CARD8 reqType;
    CARD8 minor;
    CARD16 length;
    CARD8 op;
    CARD8 destKind;
    CARD16 pad0;
    CARD32 dest;
    INT16 xOff;
    INT16 yOff;
    CARD32 src;
};
static_assert(sizeof(MaskRequest) == 20);

struct CombineRequest {
    CARD8 reqType;
    CARD8 minor;
    CARD16 length;
    CARD8 op;
    CARD8 destKind;
    CARD8 srcKind;
    CARD8 pad0;
    CARD32 dest;
    INT16 xOff;
    INT16 yOff;
    CARD32 src;
};
static_assert(sizeof(CombineRequest) == 20);

struct OffsetRequest {
    CARD8 reqType;
    CARD8 minor;
    CARD16 length;
    CARD8 destKind;
    CARD8 pad0[3];
    CARD32 dest;
    INT16 xOff;
    INT16 yOff;
};
static_assert(sizeof(OffsetRequest) == 16);

// ShapeQueryExtents and ShapeInputSelected: one window.
struct WindowRequest {
    CARD8 reqType;
    CARD8 minor;
    CARD16 length;
    CARD32 window;
};
static_assert(sizeof(WindowRequest) == 8);

struct SelectInputRequest {
    CARD8 reqType;
    CARD8 minor;
    CARD16 length;
    CARD32 window;
    CARD8 enable;
    CARD8 pad0[3];
};
static_assert(sizeof(SelectInputRequest) == 12);

struct GetRectanglesRequest {
    CARD8 reqType;
    CARD8 minor;
    CARD16 length;
    CARD32 window;
    CARD8 kind;
    CARD8 pad0[3];
};
static_assert(sizeof(GetRectanglesRequest) == 12);

struct QueryExtentsReply {
    CARD8 type;
    CARD8 pad0;
    CARD16 sequenceNumber;
    CARD32 length;
    CARD8 boundingShaped;
    CARD8 clipShaped;
    CARD16 pad1;
    INT16 xBounding;
    INT16 yBounding;
    CARD16 widthBounding;
    CARD16 heightBounding;
    INT16 xClip;
    INT16 yClip;
    CARD16 widthClip;
    CARD16 heightClip;
    CARD32 pad2;
};
static_assert(sizeof(QueryExtentsReply) == 32);

struct InputSelectedReply {
    CARD8 type;
    CARD8 enabled;
    CARD16 sequenceNumber;
    CARD32 length;
    CARD32 pad[6];
};
static_assert(sizeof(InputSelectedReply) == 32);

// Followed by nrects rectangles of 8 bytes, so length, which counts 4-byte units, is twice nrects.
struct GetRectanglesReply {
    CARD8 type;
    CARD8 ordering;
    CARD16 sequenceNumber;
    CARD32 length;
    CARD32 nrects;
    CARD32 pad[5];
};
static_assert(sizeof(GetRectanglesReply) == 32);

// Must stay as large as xEvent, because SendShapeNotify and SShapeNotifyEvent copy it whole to and
// from one with memcpy.
struct ShapeNotifyEvent {
    CARD8 type;
    CARD8 kind;
    CARD16 sequenceNumber;
    CARD32 window;
    INT16 x;
    INT16 y;
    CARD16 width;
    CARD16 height;
    CARD32 time;
    CARD8 shaped;
    CARD8 pad0;
    CARD16 pad1;
    CARD32 pad2;
    CARD32 pad3;
};
static_assert(sizeof(ShapeNotifyEvent) == sizeof(xEvent));

// ---- Selections ---------------------------------------------------------------------

// One client's selection of ShapeNotify on one window, registered under a
// server-made identifier in that client's range.
struct ShapeSelectionRecord {
    ShapeSelectionRecord* next;  // next of the same window
    ClientPtr client;
    WindowPtr window;
    XID clientResource;
};
// A window's selections: one cell holding the newest record, registered
// under the window's own identifier.
using ShapeSelectionList = ShapeSelectionRecord*;

// ClientType marks a single ShapeSelectionRecord under its clientResource, EventType the list cell
// under the window's identifier. Freeing through either type has to keep the other consistent.
RESTYPE ClientType = 0;
RESTYPE EventType = 0;

// Null means that nobody has selected on this window yet, or that EventType is still zero because
// the resource types were not created. A cell that exists may still hold an empty list, since
// Unlink leaves the cell in place.
ShapeSelectionList* LookupSelections(WindowPtr window) {
    if (!EventType) return nullptr;
    return static_cast<ShapeSelectionList*>(LookupIDByType(window->header.id, EventType));
}

// Walks the links rather than the records, so removing the head changes the cell itself and needs
// no special case. The record is not freed here, and one that is not in the list is silently
// ignored.
void Unlink(ShapeSelectionList* list, ShapeSelectionRecord* record) {
    for (ShapeSelectionRecord** link = list; *link; link = &(*link)->next) {
        if (*link == record) {
            *link = record->next;
            return;
        }
    }
}

// Runs when a selection's resource is freed with its delete procedure: its
// client went away, or a selection that could not be completed is undone.
int ShapeFreeClient(pointer value, XID) {
    auto* record = static_cast<ShapeSelectionRecord*>(value);
    // The list can be missing when ProcShapeSelectInput undoes a selection whose list cell could
    // not be registered; the record was never linked then and only has to be freed.
    if (ShapeSelectionList* list = LookupSelections(record->window)) Unlink(list, record);
    Xfree(record);
    return Success;
}

// Runs when the window's identifier is freed: every selection goes with it.
int ShapeFreeEvents(pointer value, XID) {
    auto* list = static_cast<ShapeSelectionList*>(value);
    ShapeSelectionRecord* record = *list;
    while (record) {
        ShapeSelectionRecord* next = record->next;
        // Naming ClientType makes FreeResource skip ShapeFreeClient. Otherwise that procedure
        // would free the record, and the Xfree below would free it a second time.
        FreeResource(record->clientResource, ClientType);
        Xfree(record);
        record = next;
    }
    Xfree(list);
    return Success;
}

// ---- Shapes ------------------------------------------------------------------------

// The default shape of a kind as protocol numbers: the window with its
// border for the bounding shape, its inside for the clip shape.
struct ShapeRect {
    INT16 x, y;
    CARD16 width, height;
};

// Example: a window 100 wide with a border of 2 gives x = -2 and width 104 for the bounding kind,
// but x = 0 and width 100 for the clip kind. Coordinates are relative to the inside of the window,
// hence the negative origin.
ShapeRect DefaultRect(WindowPtr window, int kind) {
    const long bw = kind == ShapeBoundingKind ? window->borderWidth : 0;
    return ShapeRect{static_cast<INT16>(-bw), static_cast<INT16>(-bw),
                     static_cast<CARD16>(window->header.width + 2 * bw),
                     static_cast<CARD16>(window->header.height + 2 * bw)};
}

// A box's x2 and y2 lie just outside it, so the plain difference is the size: x1 = -2 and x2 = 102
// give width 104.
ShapeRect BoxRect(const BoxRecord& box) {
    return ShapeRect{box.x1, box.y1, static_cast<CARD16>(box.x2 - box.x1), static_cast<CARD16>(box.y2 - box.y1)};
}

// Null means the default outline, whether the optional record is missing or just this slot is
// empty. A region without boxes is something else: a shape that covers nothing.
RegionPtr ShapeOf(WindowPtr window, int kind) {
    if (!window->optional) return nullptr;
    return kind == ShapeBoundingKind ? window->optional->boundingShape : window->optional->clipShape;
}

// The extents of the window's shape of the kind, or its default; *shaped
// tells which.
ShapeRect ShapeExtents(WindowPtr window, int kind, bool* shaped) {
    RegionPtr shape = ShapeOf(window, kind);
    *shaped = shape != nullptr;
    return shape ? BoxRect(shape->extents) : DefaultRect(window, kind);
}

// A new empty region; null when memory runs out.
RegionPtr NewEmptyRegion() {
    // With no box to start from, the count of 0 yields a region without rectangles, which serves
    // as the target of an operation or as an empty shape.
    return miRegionCreate(nullptr, 0);
}

// A new region holding a OP b, leaving both operands as they are; null when
// memory runs out.
RegionPtr Combine(Bool (*op)(RegionPtr, RegionPtr, RegionPtr), RegionPtr a, RegionPtr b) {
    RegionPtr result = NewEmptyRegion();
    if (!result) return nullptr;
    // A failed operation may leave the result half built, so it is dropped; the caller sees null
    // and its operands are still its own to destroy.
    if (!op(result, a, b)) {
        miRegionDestroy(result);
        return nullptr;
    }
    return result;
}

bool ValidKind(int kind) {
    return kind == ShapeBoundingKind || kind == ShapeClipKind;
}

CreateDftPtr CreatorOf(int kind) {
    return kind == ShapeBoundingKind ? CreateBoundingShape : CreateClipShape;
}

// Needs the optional record to exist, because it takes an address inside it.
// CombineIntoDestination calls MakeWindowOptional first for this reason.
RegionPtr* SlotOf(WindowPtr window, int kind) {
    return kind == ShapeBoundingKind ? &window->optional->boundingShape : &window->optional->clipShape;
}

// A window and shape kind a request names (the destination of Rectangles,
// Mask, Combine and Offset, the source of Combine): the window (BadWindow)
// and a valid kind (BadValue, the kind as error value). Success with
// *window set.
int FindWindowAndKind(ClientPtr client, Window id, int kind, WindowPtr* window) {
    *window = LookupWindow(id, client);
    if (!*window) return BadWindow;
    if (!ValidKind(kind)) {
        // The client finds the rejected kind in its BadValue error, so it is recorded before
        // returning.
        client->errorValue = kind;
        return BadValue;
    }
    return Success;
}

// The end of Rectangles, Mask and Combine: gives the window an optional
// record (when that fails the source is released: BadAlloc), then
// combines the source into the destination shape.
template <typename Request>
int CombineIntoDestination(ClientPtr client, WindowPtr window, const Request* req, RegionPtr source) {
    if (!MakeWindowOptional(window)) {
        miRegionDestroy(source);
        return BadAlloc;
    }
    // From here the source belongs to RegionOperate, which either destroys it or stores it in the
    // slot on every path; the caller must not touch it again.
    return RegionOperate(client, window, req->destKind, SlotOf(window, req->destKind), source, req->op, req->xOff,
                         req->yOff, CreatorOf(req->destKind));
}

// ---- Requests -----------------------------------------------------------------------

int ProcShapeQueryVersion(ClientPtr client) {
    if (!RequestExactly<QueryVersionRequest>(client)) return BadLength;
    return WriteVersionReply(client, kMajorVersion, kMinorVersion);
}

int ProcShapeRectangles(ClientPtr client) {
    auto* req = RequestAtLeast<RectanglesRequest>(client);
    if (!req) return BadLength;
    // Brings currentTime up to date before the change, since SendShapeNotify stamps its events
    // with it.
    UpdateCurrentTime();
    WindowPtr window = nullptr;
    if (const int result = FindWindowAndKind(client, req->dest, req->destKind, &window); result != Success)
        return result;
    if (req->ordering > 3) {
        client->errorValue = req->ordering;
        return BadValue;
    }
    // The full request length, so that the BIG-REQUESTS form counts every
    // rectangle.
    const size_t rectBytes = RequestTailBytes<RectanglesRequest>(client);
    // A rectangle takes 8 bytes: a tail of 40 bytes is 5 rectangles, while one of 12 leaves half a
    // rectangle over and is refused.
    if (rectBytes % sizeof(xRectangle) != 0) return BadLength;
    const int count = static_cast<int>(rectBytes / sizeof(xRectangle));
    auto* rects = reinterpret_cast<xRectangle*>(req + 1);
    // The client's claim about the order is checked against the data, since building the region
    // relies on it. A negative answer means the rectangles contradict the claim, and the returned
    // ordering, not the requested one, goes to miRectsToRegion.
    const int ordering = VerifyRectOrder(count, rects, req->ordering);
    if (ordering < 0) return BadMatch;
    RegionPtr source = miRectsToRegion(count, rects, ordering);
    if (!source) return BadAlloc;
    return CombineIntoDestination(client, window, req, source);
}

int ProcShapeMask(ClientPtr client) {
    auto* req = RequestExactly<MaskRequest>(client);
    if (!req) return BadLength;
    UpdateCurrentTime();
    WindowPtr window = nullptr;
    if (const int result = FindWindowAndKind(client, req->dest, req->destKind, &window); result != Success)
        return result;
    // Stays null for a src of None. Under ShapeSet this takes the shape away and the window
    // returns to its default outline.
    RegionPtr source = nullptr;
    if (req->src != None) {
        auto* bitmap = static_cast<PixmapPtr>(LookupIDByType(req->src, ResourceTypePixmap));
        if (!bitmap) {
            client->errorValue = req->src;
            return BadPixmap;
        }
        // The bitmap has to be one bit deep, as its set bits become the region, and it must belong
        // to the screen whose BitmapToRegion is about to read it.
        if (bitmap->header.screen != window->header.screen || bitmap->header.depth != 1) return BadMatch;
        source = window->header.screen->BitmapToRegion(bitmap);
        if (!source) return BadAlloc;
    }
    return CombineIntoDestination(client, window, req, source);
}

int ProcShapeCombine(ClientPtr client) {
    auto* req = RequestExactly<CombineRequest>(client);
    if (!req) return BadLength;
    UpdateCurrentTime();
    WindowPtr window = LookupWindow(req->dest, client);
    if (!window) return BadWindow;
    // Tried before the kinds are looked at; a failure is taken up below.
    (void)MakeWindowOptional(window);
    if (!ValidKind(req->destKind)) {
        client->errorValue = req->destKind;
        return BadValue;
    }
    WindowPtr sourceWindow = nullptr;
    if (const int result = FindWindowAndKind(client, req->src, req->srcKind, &sourceWindow); result != Success)
        return result;
    // Checked only after both windows and both kinds are known to be valid, so BadWindow and
    // BadValue take precedence over BadMatch.
    if (sourceWindow->header.screen != window->header.screen) return BadMatch;

    // The copy is taken first: source and destination may be one window.
    RegionPtr source;
    // An explicit shape is copied because RegionOperate shifts and consumes its source. Passing
    // the window's own region would move or free the shape of the source window.
    if (RegionPtr shape = ShapeOf(sourceWindow, req->srcKind)) {
        source = NewEmptyRegion();
        if (source && !miRegionCopy(source, shape)) {
            miRegionDestroy(source);
            source = nullptr;
        }
    } else {
        // An unshaped source window contributes its default outline, made as a fresh region that
        // can be given away like the copy above.
        source = CreatorOf(req->srcKind)(sourceWindow);
    }
    if (!source) return BadAlloc;
    return CombineIntoDestination(client, window, req, source);
}

int ProcShapeOffset(ClientPtr client) {
    auto* req = RequestExactly<OffsetRequest>(client);
    if (!req) return BadLength;
    UpdateCurrentTime();
    WindowPtr window = nullptr;
    if (const int result = FindWindowAndKind(client, req->dest, req->destKind, &window); result != Success)
        return result;
    // The shape is moved in place, so no new region is needed. A window without a shape of this
    // kind has nothing to move: its default outline stays where it is, yet the clients that
    // selected ShapeNotify still get an event.
    if (RegionPtr shape = ShapeOf(window, req->destKind)) {
        miTranslateRegion(shape, req->xOff, req->yOff);
        window->header.screen->SetShape(window);
    }
    SendShapeNotify(window, req->destKind);
    return Success;
}

int ProcShapeQueryExtents(ClientPtr client) {
    auto* req = RequestExactly<WindowRequest>(client);
    if (!req) return BadLength;
    WindowPtr window = LookupWindow(req->window, client);
    if (!window) return BadWindow;
    bool boundingShaped = false;
    bool clipShaped = false;
    // Both kinds are always reported. For an unshaped kind the flag is 0 and the extents are those
    // of the default rectangle, so the client gets usable numbers either way.
    const ShapeRect bounding = ShapeExtents(window, ShapeBoundingKind, &boundingShaped);
    const ShapeRect clip = ShapeExtents(window, ShapeClipKind, &clipShaped);
    QueryExtentsReply reply{};
    reply.type = X_Reply;
    reply.sequenceNumber = static_cast<CARD16>(client->sequence);
    reply.boundingShaped = boundingShaped ? 1 : 0;
    reply.clipShaped = clipShaped ? 1 : 0;
    reply.xBounding = bounding.x;
    reply.yBounding = bounding.y;
    reply.widthBounding = bounding.width;
    reply.heightBounding = bounding.height;
    reply.xClip = clip.x;
    reply.yClip = clip.y;
    reply.widthClip = clip.width;
    reply.heightClip = clip.height;
    if (client->swapped) {
        // The swap comes last, after every field is filled in. The length stays 0 because the
        // reply ends with its 32 bytes, and the two shaped flags are single bytes that need no
        // swap.
        SwapFields(reply.sequenceNumber, reply.length, reply.xBounding, reply.yBounding, reply.widthBounding,
                   reply.heightBounding, reply.xClip, reply.yClip, reply.widthClip, reply.heightClip);
    }
    WriteToClient(client, sizeof reply, &reply);
    return client->noClientException;
}

// Accepts a null list, so callers can pass the result of LookupSelections straight on.
// ProcShapeSelectInput keeps at most one record per client and window, so the first match is the
// only one.
ShapeSelectionRecord* FindSelection(ShapeSelectionList* list, ClientPtr client) {
    if (!list) return nullptr;
    for (ShapeSelectionRecord* record = *list; record; record = record->next)
        if (record->client == client) return record;
    return nullptr;
}

// Turning a selection on registers the client's record first, then the window's list cell if there
// is none, and links the two last. Each failure can thus be undone without having to repair a
// list.
int ProcShapeSelectInput(ClientPtr client) {
    auto* req = RequestExactly<SelectInputRequest>(client);
    if (!req) return BadLength;
    WindowPtr window = LookupWindow(req->window, client);
    if (!window) return BadWindow;
    ShapeSelectionList* list = LookupSelections(window);
    switch (req->enable) {
    case xTrue: {
        // Selecting twice is harmless: the existing record is kept, so the client does not receive
        // each event twice.
        if (FindSelection(list, client)) return Success;
        auto* record = static_cast<ShapeSelectionRecord*>(Xalloc(sizeof(ShapeSelectionRecord)));
        if (!record) return BadAlloc;
        record->next = nullptr;
        record->client = client;
        record->window = window;
        record->clientResource = FakeClientID(client->index);
        // On failure the resource layer has released the record.
        if (!AddResource(record->clientResource, ClientType, record)) return BadAlloc;
        if (!list) {
            list = static_cast<ShapeSelectionList*>(Xalloc(sizeof(ShapeSelectionList)));
            // The cell must be empty before AddResource sees it, because ShapeFreeEvents walks the
            // list from it when the cell is released.
            if (list) *list = nullptr;
            if (!list || !AddResource(window->header.id, EventType, list)) {
                // ResourceTypeNone skips no delete procedure, so ShapeFreeClient runs and frees
                // the record. This is the opposite of the xFalse case below, where ClientType is
                // named and the record is freed by hand.
                FreeResource(record->clientResource, ResourceTypeNone);
                return BadAlloc;
            }
        }
        // New records go to the head, so the client that selected last is the first to be
        // notified.
        record->next = *list;
        *list = record;
        return Success;
    }
    case xFalse: {
        // Turning off a selection that was never made is not an error; with no record found the
        // request just succeeds.
        if (ShapeSelectionRecord* record = FindSelection(list, client)) {
            // ClientType keeps ShapeFreeClient from running, so the record is still valid for
            // Unlink and is freed once, below.
            FreeResource(record->clientResource, ClientType);
            Unlink(list, record);
            Xfree(record);
        }
        return Success;
    }
    default: client->errorValue = req->enable; return BadValue;
    }
}

int ProcShapeInputSelected(ClientPtr client) {
    auto* req = RequestExactly<WindowRequest>(client);
    if (!req) return BadLength;
    WindowPtr window = LookupWindow(req->window, client);
    if (!window) return BadWindow;
    InputSelectedReply reply{};
    reply.type = X_Reply;
    // Tells about the asking client alone; selections of other clients on the same window do not
    // show.
    reply.enabled = FindSelection(LookupSelections(window), client) ? 1 : 0;
    reply.sequenceNumber = static_cast<CARD16>(client->sequence);
    if (client->swapped) {
        SwapFields(reply.sequenceNumber, reply.length);
    }
    WriteToClient(client, sizeof reply, &reply);
    return client->noClientException;
}

int ProcShapeGetRectangles(ClientPtr client) {
    auto* req = RequestExactly<GetRectanglesRequest>(client);
    if (!req) return BadLength;
    WindowPtr window = LookupWindow(req->window, client);
    if (!window) return BadWindow;
    if (!ValidKind(req->kind)) {
        client->errorValue = req->kind;
        return BadValue;
    }
    RegionPtr shape = ShapeOf(window, req->kind);
    // An unshaped window answers with one rectangle, its default outline, whereas an empty shape
    // answers with none. In the latter case rects stays null and only the 32-byte reply is sent.
    const size_t count = shape ? static_cast<size_t>(RegionNumRects(shape)) : 1;
    // A region's boxes are bounded by the 16-bit coordinate range and by
    // memory; the reply length must still fit its 32-bit field.
    if (count > 0x7FFFFFFF / sizeof(xRectangle)) return BadAlloc;
    xRectangle* rects = nullptr;
    if (count) {
        rects = static_cast<xRectangle*>(Xalloc(count * sizeof(xRectangle)));
        if (!rects) return BadAlloc;
    }
    if (shape) {
        const BoxRecord* boxes = RegionRects(shape);
        for (size_t i = 0; i < count; i++) {
            const ShapeRect r = BoxRect(boxes[i]);
            rects[i] = xRectangle{r.x, r.y, r.width, r.height};
        }
    } else {
        const ShapeRect r = DefaultRect(window, req->kind);
        rects[0] = xRectangle{r.x, r.y, r.width, r.height};
    }

    GetRectanglesReply reply{};
    reply.type = X_Reply;
    reply.ordering = kOrderingYXBanded;
    reply.sequenceNumber = static_cast<CARD16>(client->sequence);
    // Each rectangle is two 4-byte units: 3 rectangles give a length of 6, that is 24 bytes behind
    // the reply.
    reply.length = static_cast<CARD32>(count * 2);
    reply.nrects = static_cast<CARD32>(count);
    if (client->swapped) {
        SwapFields(reply.sequenceNumber, reply.length, reply.nrects);
        // A rectangle is four 16-bit values, so 3 rectangles are 12 shorts. The byte counts of the
        // writes below come from count, not from the reply fields, which are already swapped here.
        SwapShorts(reinterpret_cast<short*>(rects), 4 * count);
    }
    WriteToClient(client, sizeof reply, &reply);
    if (count) WriteToClient(client, static_cast<int>(count * sizeof(xRectangle)), rects);
    Xfree(rects);
    return client->noClientException;
}

// ---- Byte-swapped requests ----------------------------------------------------------

int SProcShapeQueryVersion(ClientPtr client) {
    SwapRequestLength(client);
    return ProcShapeQueryVersion(client);
}

// The fields and the rectangles are swapped in place in the request buffer, so this must happen
// exactly once before ProcShapeRectangles reads them. One-byte fields such as op, destKind and
// ordering stay as they are.
int SProcShapeRectangles(ClientPtr client) {
    SwapRequestLength(client);
    auto* req = RequestAtLeast<RectanglesRequest>(client);
    if (!req) return BadLength;
    SwapFields(req->dest, req->xOff, req->yOff);
    // The tail is swapped as plain 16-bit values, whatever its length; a tail that is not a whole
    // number of rectangles is left for ProcShapeRectangles to refuse.
    SwapShorts(reinterpret_cast<short*>(req + 1), RequestTailBytes<RectanglesRequest>(client) / 2);
    return ProcShapeRectangles(client);
}

int SProcShapeMask(ClientPtr client) {
    SwapRequestLength(client);
    auto* req = RequestExactly<MaskRequest>(client);
    if (!req) return BadLength;
    SwapFields(req->dest, req->xOff, req->yOff, req->src);
    return ProcShapeMask(client);
}

int SProcShapeCombine(ClientPtr client) {
    SwapRequestLength(client);
    auto* req = RequestExactly<CombineRequest>(client);
    if (!req) return BadLength;
    SwapFields(req->dest, req->xOff, req->yOff, req->src);
    return ProcShapeCombine(client);
}

int SProcShapeOffset(ClientPtr client) {
    SwapRequestLength(client);
    auto* req = RequestExactly<OffsetRequest>(client);
    if (!req) return BadLength;
    SwapFields(req->dest, req->xOff, req->yOff);
    return ProcShapeOffset(client);
}

// ShapeQueryExtents and ShapeInputSelected.
template <int (*Proc)(ClientPtr)>
int SProcShapeWindowRequest(ClientPtr client) {
    // Both requests share one layout, so one body serves them and Proc picks the handler. The
    // length is swapped before the size check, and the window only once the request is known to be
    // long enough to hold it.
    SwapRequestLength(client);
    auto* req = RequestExactly<WindowRequest>(client);
    if (!req) return BadLength;
    SwapField(req->window);
    return Proc(client);
}

int SProcShapeSelectInput(ClientPtr client) {
    SwapRequestLength(client);
    auto* req = RequestExactly<SelectInputRequest>(client);
    if (!req) return BadLength;
    SwapField(req->window);
    return ProcShapeSelectInput(client);
}

int SProcShapeGetRectangles(ClientPtr client) {
    SwapRequestLength(client);
    auto* req = RequestExactly<GetRectanglesRequest>(client);
    if (!req) return BadLength;
    SwapField(req->window);
    return ProcShapeGetRectangles(client);
}

// Nothing to undo at reset: ShapeExtensionInit creates the resource types and registers the
// extension again when it next runs.
void ShapeResetProc(ExtensionEntryPtr) {}

}  // namespace

// The resource types come first, so that no request can arrive before selections can be stored. If
// either type or the extension cannot be made, the function returns quietly and the event swapper
// is not installed.
void ShapeExtensionInit() {
    ClientType = CreateNewResourceType(ShapeFreeClient);
    EventType = CreateNewResourceType(ShapeFreeEvents);
    if (!ClientType || !EventType) return;
    // Asks for one event code, ShapeNotify, and no error codes; the requests report failures with
    // core errors.
    ExtensionEntryPtr extension =
        AddExtension("SHAPE", 1, 0, ProcShapeDispatch, SProcShapeDispatch, ShapeResetProc, StandardMinorOpcode);
    if (!extension) return;
    ShapeReqCode = static_cast<CARD8>(extension->majorOpcode);
    ShapeEventBase = extension->eventBase;
    EventSwapVector[ShapeEventBase] = SShapeNotifyEvent;
}

// The default bounding outline as a region, border included: width 100 and border 2 give a box
// from -2 to 102. Edges beyond the 16-bit range are clamped to it rather than wrapping round.
RegionPtr CreateBoundingShape(WindowPtr window) {
    const long bw = window->borderWidth;
    BoxRecord box{miClampToShort(-bw), miClampToShort(-bw), miClampToShort(window->header.width + bw),
                  miClampToShort(window->header.height + bw)};
    return miRegionCreate(&box, 1);
}

// The inside of the window without its border, starting at 0,0, since shape coordinates are
// relative to that corner.
RegionPtr CreateClipShape(WindowPtr window) {
    BoxRecord box{0, 0, miClampToShort(window->header.width), miClampToShort(window->header.height)};
    return miRegionCreate(&box, 1);
}

// Takes over the source in every outcome. The slot must be the window's own for this kind, as
// SetShape and SendShapeNotify read the new shape from the window and not from an argument.
int RegionOperate(ClientPtr client, WindowPtr window, int kind, RegionPtr* slot, RegionPtr source, int operation,
                  int xOffset, int yOffset, CreateDftPtr create) {
    // Only the source is offset, never the existing shape: a source box from 0 to 10 with xOffset
    // 5 is combined as 5 to 15. It is moved in place, so callers must hand in a region of their
    // own.
    if (source && (xOffset || yOffset)) miTranslateRegion(source, xOffset, yOffset);
    // A root window keeps its outline: nothing is combined, not even the
    // operation is looked at.
    if (!window->parent) {
        miRegionDestroy(source);
        return Success;
    }

    // The new shape is built beside the old one, so that a region that
    // cannot be made leaves the window as it was. A missing source (a
    // ShapeMask of None) counts as empty except under ShapeSet.
    RegionPtr dest = *slot;
    RegionPtr result = nullptr;  // replaces dest when set
    bool replace = true;         // false: dest stays
    switch (operation) {
    case ShapeSetOp:
        // The source itself becomes the shape. Clearing the variable keeps the common
        // miRegionDestroy below from freeing the region just stored, and a null source empties the
        // slot, which brings the default outline back.
        result = source;
        source = nullptr;
        break;
    case ShapeUnionOp:
        // Without a destination the default shape already covers the
        // window; with no source nothing is added.
        if (!dest || !source)
            replace = false;
        else
            result = Combine(miUnion, dest, source);
        break;
    case ShapeIntersectOp:
        if (!source) {
            // An intersection with nothing is empty, so the window gets a shape without boxes, not
            // its default outline.
            result = NewEmptyRegion();
        } else if (!dest) {
            // With no shape set, the source is taken over as it is and not cut down to the
            // window's outline.
            result = source;
            source = nullptr;
        } else {
            result = Combine(miIntersect, dest, source);
        }
        break;
    case ShapeSubtractOp:
        if (!dest) {
            // An unshaped window has no region to subtract from, so its default outline is made
            // for the purpose. With a bounding outline from -2 to 102, a full-height source from 0
            // to 50 leaves -2 to 0 and 50 to 102.
            RegionPtr base = create(window);
            if (base && source) {
                result = Combine(miSubtract, base, source);
                miRegionDestroy(base);
            } else {
                // Reached with no source, when the whole default outline becomes an explicit
                // shape, or with no base, when result stays null and ends in BadAlloc below.
                result = base;
            }
        } else if (!source) {
            replace = false;
        } else {
            result = Combine(miSubtract, dest, source);
        }
        break;
    case ShapeInvertOp:
        // Invert keeps what the source has and the old shape lacks. With no source, or no explicit
        // shape to take away, the outcome is an empty region.
        if (!dest || !source)
            result = NewEmptyRegion();
        else
            result = Combine(miSubtract, source, dest);
        break;
    default:
        miRegionDestroy(source);
        client->errorValue = static_cast<XID>(operation);
        return BadValue;
    }
    // Combine left its operands alone, so the source is released here for all operations that did
    // not move it into the result.
    miRegionDestroy(source);
    // Only ShapeSet may leave the slot empty on purpose.
    if (replace && !result && operation != ShapeSetOp) return BadAlloc;
    // The old shape goes only now that its replacement exists; the error returns above leave the
    // slot untouched.
    if (replace) {
        miRegionDestroy(dest);
        *slot = result;
    }
    // Runs even when the shape was kept, so a union that changes nothing still causes a
    // notification.
    window->header.screen->SetShape(window);
    SendShapeNotify(window, kind);
    return Success;
}

// Has to be called after the change is in place, because it reads the window's current extents.
// The extents are worked out once and shared by all recipients.
void SendShapeNotify(WindowPtr window, int kind) {
    ShapeSelectionList* list = LookupSelections(window);
    if (!list) return;
    bool shaped = false;
    const ShapeRect extents = ShapeExtents(window, kind, &shaped);
    for (ShapeSelectionRecord* record = *list; record; record = record->next) {
        ClientPtr client = record->client;
        // A client that is going away can still have a record here until its resources are freed,
        // so it is passed over.
        if (client == serverClient || client->clientGone) continue;
        ShapeNotifyEvent notify{};
        notify.type = static_cast<CARD8>(ShapeEventBase);
        notify.kind = static_cast<CARD8>(kind);
        // Differs from client to client, which is why the event is built anew inside the loop.
        notify.sequenceNumber = static_cast<CARD16>(client->sequence);
        notify.window = static_cast<CARD32>(window->header.id);
        notify.x = extents.x;
        notify.y = extents.y;
        notify.width = extents.width;
        notify.height = extents.height;
        notify.time = currentTime.milliseconds;
        notify.shaped = shaped ? 1 : 0;
        xEvent event;
        std::memcpy(&event, &notify, sizeof event);
        // The event is passed on in the server's byte order; the swapper entered in
        // EventSwapVector is there for clients of the other order.
        WriteEventsToClient(client, 1, &event);
    }
}

// Expects a request already in the server's byte order. An unknown minor opcode is answered with
// BadRequest before anything in the request is used.
int ProcShapeDispatch(ClientPtr client) {
    switch (StandardMinorOpcode(client)) {
    case MinorQueryVersion: return ProcShapeQueryVersion(client);
    case MinorRectangles: return ProcShapeRectangles(client);
    case MinorMask: return ProcShapeMask(client);
    case MinorCombine: return ProcShapeCombine(client);
    case MinorOffset: return ProcShapeOffset(client);
    case MinorQueryExtents: return ProcShapeQueryExtents(client);
    case MinorSelectInput: return ProcShapeSelectInput(client);
    case MinorInputSelected: return ProcShapeInputSelected(client);
    case MinorGetRectangles: return ProcShapeGetRectangles(client);
    default: return BadRequest;
    }
}

// Must list the same opcodes as ProcShapeDispatch. Each case goes to a swapping version that ends
// in the common handler, so checks and effects are the same for both byte orders.
int SProcShapeDispatch(ClientPtr client) {
    switch (StandardMinorOpcode(client)) {
    case MinorQueryVersion: return SProcShapeQueryVersion(client);
    case MinorRectangles: return SProcShapeRectangles(client);
    case MinorMask: return SProcShapeMask(client);
    case MinorCombine: return SProcShapeCombine(client);
    case MinorOffset: return SProcShapeOffset(client);
    case MinorQueryExtents: return SProcShapeWindowRequest<ProcShapeQueryExtents>(client);
    case MinorSelectInput: return SProcShapeSelectInput(client);
    case MinorInputSelected: return SProcShapeWindowRequest<ProcShapeInputSelected>(client);
    case MinorGetRectangles: return SProcShapeGetRectangles(client);
    default: return BadRequest;
    }
}

void SShapeNotifyEvent(xEvent* from, xEvent* to) {
    ShapeNotifyEvent in;
    // Works on a copy of the input and writes the output last, so from and to may be the same
    // event. The one-byte fields type, kind and shaped are carried over unswapped, and the padding
    // goes out as zero.
    std::memcpy(&in, from, sizeof in);
    ShapeNotifyEvent out{};
    out.type = in.type;
    out.kind = in.kind;
    out.sequenceNumber = Swap16(in.sequenceNumber);
    out.window = Swap32(in.window);
    out.x = static_cast<INT16>(Swap16(static_cast<CARD16>(in.x)));
    out.y = static_cast<INT16>(Swap16(static_cast<CARD16>(in.y)));
    out.width = Swap16(in.width);
    out.height = Swap16(in.height);
    out.time = Swap32(in.time);
    out.shaped = in.shaped;
    std::memcpy(to, &out, sizeof out);
}
