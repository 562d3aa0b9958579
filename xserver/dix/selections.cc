/*
 * Tracks who owns which selection, passes conversion requests on to the owner, and suspends and
 * resumes clients around the server grab. SetSelectionOwner adds an entry when a selection is
 * first owned. Later losses clear its owner fields in place, so the time of the last change
 * outlives the owner and still rejects stale requests. ConvertSelection looks the owner up and
 * either forwards the request or refuses it itself. A GrabServer that finds another client's grab
 * leaves a waiter bit behind, which WakeOneGrabWaiter later takes to resume that client. The table
 * and the bits belong to one server generation and are emptied together when it changes.
 */
#include "dix/selections.h"

#include <X11/Xproto.h>

#include <cstdint>
#include <initializer_list>

#include "core_services.h"
#include "dix/atoms.h"
#include "dix/utilities.h"
#include "dix/dispatch.h"
#include "dix/events.h"
#include "dix/swap_requests.h"
#include "region/regions.h"
#include "operating_system.h"

SelectionRecord* CurrentSelections = nullptr;
int NumCurrentSelections = 0;
CARD32 grabWaiters[kGrabWaiterWords] = {};

namespace {

// The generation the table and the hooks below belong to.
int selectionGeneration = 0;

// Starts the table afresh when it is from an earlier generation (the
// dispatcher resets it at the start of each; this covers callers that run
// before that, such as in-process tests).
void EnsureGeneration() {
    if (selectionGeneration != serverGeneration) ResetSelections();
}

// The result points into the table, so it holds until the next Xrealloc in ProcSetSelectionOwner
// moves the block.
SelectionRecord* FindSelection(Atom selection) {
    for (int i = 0; i < NumCurrentSelections; i++) {
        if (CurrentSelections[i].selection == selection) return &CurrentSelections[i];
    }
    return nullptr;
}

// The atom and the last change time stay, so a later SetSelectionOwner with an older time is still
// ignored. The three fields are cleared together because client must be null whenever window is
// None.
void ClearOwner(SelectionRecord& entry) {
    entry.window = None;
    entry.ownerWindow = nullptr;
    entry.client = nullptr;
}

// The index must lie in 0 to 127, which callers check or derive from the words. Index 37, for
// example, is bit 5 of word 1.
void SetGrabWaiter(int index, bool waiting) {
    const CARD32 bit = CARD32{1} << (index % 32);
    if (waiting)
        grabWaiters[index / 32] |= bit;
    else
        grabWaiters[index / 32] &= ~bit;
}

}  // namespace

void ResetSelections() {
    selectionGeneration = serverGeneration;
    Xfree(CurrentSelections);
    CurrentSelections = nullptr;
    NumCurrentSelections = 0;
    for (CARD32& word : grabWaiters) word = 0;
}

// One window may own several selections, so the loop runs through the whole table and does not
// stop at the first match.
void DeleteWindowFromAnySelections(WindowPtr window) {
    if (selectionGeneration != serverGeneration) return;  // the table is from an earlier generation
    for (int i = 0; i < NumCurrentSelections; i++) {
        if (CurrentSelections[i].ownerWindow == window) ClearOwner(CurrentSelections[i]);
    }
}

void DropClientFromSelections(ClientPtr client) {
    if (selectionGeneration != serverGeneration) return;
    for (int i = 0; i < NumCurrentSelections; i++) {
        if (CurrentSelections[i].client == client) ClearOwner(CurrentSelections[i]);
    }
    // The bit goes as well, or WakeOneGrabWaiter could spend its single wake-up on a client that
    // has left.
    if (client->index >= 0 && client->index < kGrabWaiterWords * 32) SetGrabWaiter(client->index, false);
}

// With clients 3, 40 and 45 waiting, word 1 is the highest non-empty one and its lowest bit is 8,
// so client 40 is resumed. Clients 45 and 3 keep their bits for later calls.
bool WakeOneGrabWaiter() {
    for (int word = kGrabWaiterWords - 1; word >= 0; word--) {
        if (grabWaiters[word] == 0) continue;
        // __builtin_ctz is undefined for zero, so the test for an empty word must stay ahead of
        // it.
        const int bit = __builtin_ctz(grabWaiters[word]);
        const int index = word * 32 + bit;
        SetGrabWaiter(index, false);
        if (index < MAXCLIENTS && clients[index]) AttendClient(clients[index]);
        return true;
    }
    return false;
}

int ProcSetSelectionOwner(ClientPtr client) {
    const auto* stuff = RequestExactly<xSetSelectionOwnerReq>(client);
    if (!stuff) return BadLength;
    EnsureGeneration();
    // The clock is brought up to date first, since the request's time is converted and then
    // compared against currentTime.
    UpdateCurrentTime();
    const TimeStamp time = ClientTimeToServerTime(stuff->time);
    // A time in the future is ignored, before any check.
    if (CompareTimeStamps(time, currentTime) == LATER) return Success;

    WindowPtr window = nullptr;
    // None is a valid owner: window stays null, and the request then gives the selection up.
    if (stuff->window != None) {
        window = LookupWindow(stuff->window, client);
        if (!window) return BadWindow;
    }
    if (!ValidAtom(stuff->selection)) {
        client->errorValue = stuff->selection;
        return BadAtom;
    }

    SelectionRecord* entry = FindSelection(stuff->selection);
    if (entry) {
        // An equal time passes, so two changes in the same millisecond both take effect.
        if (CompareTimeStamps(time, entry->lastTimeChanged) == EARLIER) return Success;
        // The old owner is told when the selection is given up or goes to another client, but not
        // when a client moves it between its own windows. The event names the old window, so it
        // must be built before the entry is overwritten below.
        if (entry->client && (!window || entry->client != client)) {
            xEvent event{};
            event.u.u.type = SelectionClear;
            event.u.selectionClear.time = time.milliseconds;
            event.u.selectionClear.window = static_cast<CARD32>(entry->window);
            event.u.selectionClear.atom = static_cast<CARD32>(stuff->selection);
            (void)TryClientEvents(entry->client, &event, 1, NoEventMask, NoEventMask, nullptr);
        }
    } else {
        // The grown block is kept in a local until it is known to exist, so a failed allocation
        // leaves the table and its count as they were.
        const size_t count = static_cast<size_t>(NumCurrentSelections) + 1;
        auto* grown = static_cast<SelectionRecord*>(Xrealloc(CurrentSelections, count * sizeof(SelectionRecord)));
        if (!grown) return BadAlloc;
        CurrentSelections = grown;
        entry = &CurrentSelections[NumCurrentSelections++];
        entry->selection = stuff->selection;
    }
    // These assignments also fill the rest of a newly added entry, whose memory has not been
    // cleared.
    entry->lastTimeChanged = time;
    entry->window = stuff->window;
    entry->ownerWindow = window;
    entry->client = window ? client : nullptr;
    return client->noClientException;
}

int ProcGetSelectionOwner(ClientPtr client) {
    const auto* stuff = RequestExactly<xResourceReq>(client);
    if (!stuff) return BadLength;
    EnsureGeneration();
    if (!ValidAtom(stuff->id)) {
        client->errorValue = stuff->id;
        return BadAtom;
    }
    xGetSelectionOwnerReply reply{};
    reply.type = X_Reply;
    reply.sequenceNumber = static_cast<CARD16>(client->sequence);
    reply.length = 0;
    const SelectionRecord* entry = FindSelection(stuff->id);
    // A selection that was never owned and one whose owner has gone both answer None.
    reply.owner = entry ? static_cast<CARD32>(entry->window) : None;
    WriteReplyToClient(client, sizeof reply, &reply);
    return client->noClientException;
}

int ProcConvertSelection(ClientPtr client) {
    const auto* stuff = RequestExactly<xConvertSelectionReq>(client);
    if (!stuff) return BadLength;
    EnsureGeneration();
    WindowPtr requestor = LookupWindow(stuff->requestor, client);
    if (!requestor) return BadWindow;
    // The atoms are checked in request order, so errorValue names the first bad one.
    for (CARD32 atom : {stuff->selection, stuff->target}) {
        if (!ValidAtom(atom)) {
            client->errorValue = atom;
            return BadAtom;
        }
    }
    if (stuff->property != None && !ValidAtom(stuff->property)) {
        client->errorValue = stuff->property;
        return BadAtom;
    }

    const SelectionRecord* entry = FindSelection(stuff->selection);
    // A forwarded request ends here without a reply. When there is no owner, or the event could
    // not be delivered to it, control falls through to the refusal below.
    if (entry && entry->window != None && entry->client) {
        xEvent event{};
        event.u.u.type = SelectionRequest;
        event.u.selectionRequest.time = stuff->time;
        event.u.selectionRequest.owner = static_cast<CARD32>(entry->window);
        event.u.selectionRequest.requestor = stuff->requestor;
        event.u.selectionRequest.selection = stuff->selection;
        event.u.selectionRequest.target = stuff->target;
        event.u.selectionRequest.property = stuff->property;
        if (TryClientEvents(entry->client, &event, 1, NoEventMask, NoEventMask, nullptr)) {
            return client->noClientException;
        }
    }
    xEvent event{};
    event.u.u.type = SelectionNotify;
    event.u.selectionNotify.time = stuff->time;
    event.u.selectionNotify.requestor = stuff->requestor;
    event.u.selectionNotify.selection = stuff->selection;
    event.u.selectionNotify.target = stuff->target;
    // A property of None tells the requestor that the conversion failed, so it need not wait for
    // an owner.
    event.u.selectionNotify.property = None;
    (void)TryClientEvents(client, &event, 1, NoEventMask, NoEventMask, nullptr);
    return client->noClientException;
}

int ProcGrabServer(ClientPtr client) {
    if (!RequestExactly<xReq>(client)) return BadLength;
    EnsureGeneration();
    // A client that already holds the grab passes this test, so repeating the request succeeds and
    // runs the callbacks again.
    if (grabState != GrabNone && grabClient != client) {
        // Read the request again once the grab is over. A byte-swapped
        // client's length was turned into the server's order by its
        // swapper; the put-back turns it back so the reader frames the
        // stream as the client sent it.
        PutBackRequest(client);
        // The request will be read a second time, so its sequence number is given back. Otherwise
        // one request would use up two.
        client->sequence--;
        if (client->index >= 0 && client->index < kGrabWaiterWords * 32) SetGrabWaiter(client->index, true);
        IgnoreClient(client);
        return client->noClientException;
    }
    OnlyListenToOneClient(client);
    grabState = GrabKickout;
    grabClient = client;
    if (CallbackListHasEntries(ServerGrabCallback)) {
        ServerGrabInfoRec info{client, 0};  // grabbed
        CallCallbacks(&ServerGrabCallback, &info);
    }
    return client->noClientException;
}

int ProcUngrabServer(ClientPtr client) {
    if (!RequestExactly<xReq>(client)) return BadLength;
    EnsureGeneration();
    UngrabServer(client);
    return client->noClientException;
}

int ProcTranslateCoords(ClientPtr client) {
    const auto* stuff = RequestExactly<xTranslateCoordsReq>(client);
    if (!stuff) return BadLength;
    WindowPtr source = LookupWindow(stuff->srcWid, client);
    if (!source) return BadWindow;
    WindowPtr dest = LookupWindow(stuff->dstWid, client);
    if (!dest) return BadWindow;

    xTranslateCoordsReply reply{};
    reply.type = X_Reply;
    reply.sequenceNumber = static_cast<CARD16>(client->sequence);
    reply.length = 0;
    reply.child = None;
    // Across screens the coordinates have no common origin, so the reply carries zeros and no
    // child.
    if (source->header.screen != dest->header.screen) {
        reply.sameScreen = xFalse;
        reply.dstX = reply.dstY = 0;
    } else {
        reply.sameScreen = xTrue;
        // Absolute position of the point, kept in 16 bits as on the wire.
        const INT16 x = static_cast<INT16>(source->header.x + stuff->srcX);
        const INT16 y = static_cast<INT16>(source->header.y + stuff->srcY);
        // The first mapped child in sibling order that holds the point wins, and its own children
        // are not searched.
        for (WindowPtr child = dest->firstChild; child; child = child->nextSibling) {
            if (!child->mapped) continue;
            const int bw = child->borderWidth;
            const int left = child->header.x - bw;
            const int top = child->header.y - bw;
            // The border belongs to the child and the far edge is exclusive: x 100, width 50 and
            // border 2 cover 98 to 151.
            const int right = child->header.x + child->header.width + bw;
            const int bottom = child->header.y + child->header.height + bw;
            if (x < left || x >= right || y < top || y >= bottom) continue;
            // For a shaped child the rectangle is just a first test, and a point in a cut-out part
            // goes on to the next sibling.
            if (child->optional && child->optional->boundingShape) {
                BoxRecord box;
                if (!miPointInRegion(&child->borderRegion, x, y, &box)) continue;
            }
            reply.child = static_cast<CARD32>(child->header.id);
            break;
        }
        // A source at 100 with srcX 5 gives x 105, and a destination at 30 then gives dstX 75.
        reply.dstX = static_cast<INT16>(x - dest->header.x);
        reply.dstY = static_cast<INT16>(y - dest->header.y);
    }
    WriteReplyToClient(client, sizeof reply, &reply);
    return client->noClientException;
}
