#include "dix/dxevents.h"

#include "dix/dxdsptch.h"
#include "os.h"
#include "windowstr.h"
#include "dixstruct.h"

// The time of the last device event; the screen saver counts from it.
TimeStamp lastDeviceEventTime = {0, 0};

// Nothing selects or queues events yet.
void InitEvents() {}

// No sprite exists before the input devices do.
void DefineInitialRootWindow(WindowPtr) {}

// No device can be grabbed yet.
void ReleaseActiveGrabs(ClientPtr) {}

void WriteEventsToClient(ClientPtr client, int count, xEvent* events) {
    if (count <= 0) return;
    if (CallbackListHasEntries(EventCallback)) {
        EventInfoRec info{client, events, count};
        CallCallbacks(&EventCallback, &info);
    }
    if (!client->swapped) {
        WriteToClient(client, count * static_cast<int>(sizeof(xEvent)), events);
        return;
    }
    // Each event goes out through its swapper into a copy; the caller's
    // events stay as they are.
    for (int i = 0; i < count; i++) {
        xEvent swapped;
        EventSwapVector[events[i].u.u.type & 0x7F](&events[i], &swapped);
        WriteToClient(client, sizeof(xEvent), &swapped);
    }
}

// The keyboard focus cannot be set yet: it follows the pointer from the
// root (PointerRoot) and reverts to None.
// FIXME: answer the core keyboard's focus window and revert-to state once
// focus is served.
int ProcGetInputFocus(ClientPtr client) {
    if (!RequestExactly<xReq>(client)) return BadLength;
    xGetInputFocusReply reply{};
    reply.type = X_Reply;
    reply.revertTo = RevertToNone;
    reply.sequenceNumber = static_cast<CARD16>(client->sequence);
    reply.length = 0;
    reply.focus = PointerRoot;
    WriteReplyToClient(client, sizeof reply, &reply);
    return client->noClientException;
}

// ============================================================================
// Delivery
// FIXME: the least delivery the window code needs, until event selection,
// propagation and grabs are in.
// ============================================================================

namespace {

// The selection an event type needs on the window itself; 0 for types the
// window code does not deliver here.
Mask WindowFilter(int type) {
    switch (type) {
        case Expose: return ExposureMask;
        case VisibilityNotify: return VisibilityChangeMask;
        case DestroyNotify:
        case UnmapNotify:
        case MapNotify:
        case ReparentNotify:
        case ConfigureNotify:
        case GravityNotify:
        case CirculateNotify: return StructureNotifyMask;
        default: return 0;
    }
}

bool IsStructureEvent(int type) {
    return WindowFilter(type) == StructureNotifyMask;
}

// Writes the events to every client whose selection on window meets mask.
int DeliverToSelectors(WindowPtr window, xEvent* events, int count, Mask mask) {
    int delivered = 0;
    if (window->eventMask & mask) {
        const int index = CLIENT_ID(window->header.id);
        if (index < MAXCLIENTS && clients[index])
            delivered += TryClientEvents(clients[index], events, count, window->eventMask, mask, nullptr);
    }
    if (window->optional) {
        for (OtherClientsPtr other = window->optional->otherClients; other; other = other->next) {
            const int index = CLIENT_ID(other->id);
            if ((other->mask & mask) && index < MAXCLIENTS && clients[index])
                delivered += TryClientEvents(clients[index], events, count, other->mask, mask, nullptr);
        }
    }
    return delivered;
}

}  // namespace

int DeliverEvents(WindowPtr window, xEvent* events, int count, WindowPtr otherParent) {
    if (!window || count <= 0) return 0;
    const int type = events[0].u.u.type & EventTypeMask;
    const Mask filter = WindowFilter(type);
    if (!filter) return 0;
    if (!IsStructureEvent(type)) return DeliverToSelectors(window, events, count, filter);

    // Structure events name the receiving window in their event field.
    int delivered = 0;
    events[0].u.destroyNotify.event = static_cast<CARD32>(window->header.id);
    delivered += DeliverToSelectors(window, events, count, StructureNotifyMask);
    WindowPtr parents[2] = {window->parent, otherParent != window->parent ? otherParent : nullptr};
    for (WindowPtr parent : parents) {
        if (!parent) continue;
        events[0].u.destroyNotify.event = static_cast<CARD32>(parent->header.id);
        delivered += DeliverToSelectors(parent, events, count, SubstructureNotifyMask);
    }
    return delivered;
}

int TryClientEvents(ClientPtr client, xEvent* events, int count, Mask mask, Mask filter, pointer) {
    if (!client || client->clientGone || count <= 0) return 0;
    if (!(mask & filter) && !(mask == 0 && filter == 0)) return 0;
    for (int i = 0; i < count; i++)
        if ((events[i].u.u.type & EventTypeMask) != KeymapNotify)
            events[i].u.u.sequenceNumber = static_cast<CARD16>(client->sequence);
    WriteEventsToClient(client, count, events);
    return 1;
}

void WindowsRestructured() {}

void CheckCursorConfinement(WindowPtr) {}
