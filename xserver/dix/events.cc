/*
 * Turns device input and server notifications into X events and routes them to the clients that
 * selected them. ProcessKeyboardEvent and ProcessPointerEvent update key, button and modifier
 * state, then hand the event to the active grab or to normal propagation, which climbs from the
 * pointer window towards the root. Propagation ends in DeliverEventsToWindow and TryClientEvents,
 * which compare client masks with the filters table and write the event. Selection calls change
 * the masks on a window and must be followed by RecalculateDeliverableEvents, because propagation
 * gives up early on the masks cached there. InitEvents has to run at the start of a generation,
 * before devices are added.
 */
#include "dix/events.h"

#include <cstring>
#include <iterator>

#include "dix/devices.h"
#include "dix/event_state.h"
#include "dix/extensions.h"
#include "dix/passive_grabs.h"
#include "dix/resources.h"
#include "dix/utilities.h"
#include "dix/windows.h"
#include "dix/dispatch.h"
#include "client_records.h"
#include "extension_services.h"
#include "region/regions.h"
#include "operating_system.h"
#include "screen_records.h"
#include "window_records.h"

// ============================================================================
// State of a generation
// ============================================================================

// The time of the last device event; the screen saver counts from it.
TimeStamp lastDeviceEventTime = {0, 0};

namespace {
// The selection of the structure events: the window's own StructureNotify
// and the parent's SubstructureNotify.
constexpr Mask StructureAndSubMask = StructureNotifyMask | SubstructureNotifyMask;
// StructureNotifyMask is 0x20000 and SubstructureNotifyMask is 0x80000. DeliverEvents recognises
// structure events by comparing a filter with exactly this sum.
static_assert(StructureAndSubMask == 0xA0000);
}  // namespace

// Indexed by event type without the send-event bit. A filter of 0 lets the event through to the
// window's creator whatever it selected, see TryClientEvents, whereas DeliverDeviceEvents drops
// such a type. The MotionNotify entry changes while buttons are held.
Mask filters[EventTypeCount] = {
    CantBeFiltered,            // 0 (errors)
    CantBeFiltered,            // 1 (replies)
    KeyPressMask,              // 2 KeyPress
    KeyReleaseMask,            // 3 KeyRelease
    ButtonPressMask,           // 4 ButtonPress
    ButtonReleaseMask,         // 5 ButtonRelease
    PointerMotionMask,         // 6 MotionNotify (follows the buttons)
    EnterWindowMask,           // 7 EnterNotify
    LeaveWindowMask,           // 8 LeaveNotify
    FocusChangeMask,           // 9 FocusIn
    FocusChangeMask,           // 10 FocusOut
    KeymapStateMask,           // 11 KeymapNotify
    ExposureMask,              // 12 Expose
    0,                         // 13 GraphicsExpose
    0,                         // 14 NoExpose
    VisibilityChangeMask,      // 15 VisibilityNotify
    SubstructureNotifyMask,    // 16 CreateNotify
    StructureAndSubMask,       // 17 DestroyNotify
    StructureAndSubMask,       // 18 UnmapNotify
    StructureAndSubMask,       // 19 MapNotify
    SubstructureRedirectMask,  // 20 MapRequest
    StructureAndSubMask,       // 21 ReparentNotify
    StructureAndSubMask,       // 22 ConfigureNotify
    SubstructureRedirectMask,  // 23 ConfigureRequest
    StructureAndSubMask,       // 24 GravityNotify
    ResizeRedirectMask,        // 25 ResizeRequest
    StructureAndSubMask,       // 26 CirculateNotify
    SubstructureRedirectMask,  // 27 CirculateRequest
    PropertyChangeMask,        // 28 PropertyNotify
    0,                         // 29 SelectionClear
    0,                         // 30 SelectionRequest
    0,                         // 31 SelectionNotify
    ColormapChangeMask,        // 32 ColormapNotify
    // 33 ClientMessage, 34 MappingNotify and the extension types: 0
};

// The highest event mask bit in use. ORed with itself minus one it gives every acceptable bit:
// 0x1000000 | 0xFFFFFF = 0x1FFFFFF before an extension asks for more.
Mask lastEventMask = OwnerGrabButtonMask;
// Suppression masks shared between windows, which refer to them by index. Slot 0 stands for an
// empty mask and is not reference counted; another slot's mask means something only while its
// count is above 0.
Mask DontPropagateMasks[DontPropagateMaskCount] = {};
// The number of windows that refer to each slot; a slot at 0 may be overwritten by
// EventSuppressForWindow.
int DontPropagateRefCnts[DontPropagateMaskCount] = {};

namespace {

// Event types whose delivery makes output urgent, one bit per type.
CARD8 criticalEvents[32] = {0x3C};  // KeyPress ... ButtonRelease

// Type 4 tests bit 4 of byte 0: 0x3C >> 4 is 3, so the low bit is set. Type 6 gives 0. The 32
// bytes cover all 256 values of a type byte.
bool IsCritical(int type) {
    return (criticalEvents[type >> 3] >> (type & 7)) & 1;
}

// Only the first allocation in InitEvents uses this; spriteTraceSize holds the current capacity.
constexpr int kInitialTraceSize = 32;
// Extensions may set the filters of the types from here on.
constexpr int kFirstSettableEvent = 35;

}  // namespace

// ============================================================================
// Generations and extension services
// ============================================================================

void InitEvents() {
    // Device lists and sprite are cleared without freeing what they pointed to, so the previous
    // generation's devices must be gone by now.
    sprite = SpriteState{};
    inputInfo.numDevices = 0;
    inputInfo.devices = nullptr;
    inputInfo.offDevices = nullptr;
    inputInfo.keyboard = nullptr;
    inputInfo.pointer = nullptr;
    // The trace array outlives a generation. Only the count of valid entries is reset, so a later
    // call keeps the memory it already has.
    if (spriteTraceSize == 0) {
        spriteTrace = static_cast<WindowPtr*>(Xalloc(kInitialTraceSize * sizeof(WindowPtr)));
        if (!spriteTrace) FatalError("failed to allocate spriteTrace");
        spriteTraceSize = kInitialTraceSize;
    }
    spriteTraceGood = 0;
    lastEventMask = OwnerGrabButtonMask;
    // ProcessPointerEvent widens this entry while buttons are down; a reset in the middle of a
    // drag must not leave it widened.
    filters[MotionNotify] = PointerMotionMask;
    FreeQueuedEvents();
    syncEvents.replayDevice = nullptr;
    syncEvents.replayWindow = nullptr;
    syncEvents.playing = FALSE;
    syncEvents.time = TimeStamp{0, 0};
    currentTime.months = 0;
    // The clock is set first because lastDeviceEventTime copies it, so idle time counts from the
    // start of the generation.
    currentTime.milliseconds = GetTimeInMillis();
    lastDeviceEventTime = currentTime;
    for (int i = 0; i < DontPropagateMaskCount; i++) {
        DontPropagateMasks[i] = 0;
        DontPropagateRefCnts[i] = 0;
    }
}

// The first call in a generation returns 0x2000000, one bit above OwnerGrabButtonMask. Raising
// lastEventMask also widens the masks that EventSelectForWindow and ProcSendEvent accept.
Mask GetNextEventMask() {
    lastEventMask <<= 1;
    return lastEventMask;
}

// Core types end at 34 (MappingNotify), so their filters cannot be replaced here; a type out of
// range stops the server.
void SetMaskForEvent(Mask mask, int type) {
    if (type < kFirstSettableEvent || type >= EventTypeCount) FatalError("SetMaskForEvent: bogus event number");
    filters[type] = mask;
}

// Type 35, for example, sets bit 3 of byte 4, the same place where IsCritical looks.
void SetCriticalEvent(int type) {
    if (type < 0 || type >= EventTypeCount) FatalError("SetCriticalEvent: bogus event number");
    criticalEvents[type >> 3] |= static_cast<CARD8>(1u << (type & 7));
}

// ============================================================================
// Delivery
// ============================================================================

void WriteEventsToClient(ClientPtr client, int count, xEvent* events) {
    if (count <= 0) return;
    // Callbacks see the whole batch in the server's byte order, before swapping.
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
        // The mask strips the send-event bit, so an event from SendEvent is swapped like the
        // ordinary event of its type.
        EventSwapVector[events[i].u.u.type & EventTypeMask](&events[i], &swapped);
        WriteToClient(client, sizeof(xEvent), &swapped);
    }
}

// Answers 1 when the client is served, 0 when it cannot receive or did not select the event, and
// -1 when it did select it but another client holds the grab. The mask is tested before the grab
// so that uninterested clients do not count as refusals. A filter of 0 passes with any mask.
int TryClientEvents(ClientPtr client, xEvent* events, int count, Mask mask, Mask filter, GrabPtr grab) {
    if (!client || client == serverClient || client->clientGone || count <= 0) return 0;
    if (filter != 0 && !(mask & filter)) return 0;
    if (grab && GrabClient(grab) != client) return -1;
    const int type = events[0].u.u.type & EventTypeMask;
    // The raw type is compared, so a motion made by SendEvent, which carries the send-event bit,
    // keeps the detail its sender gave.
    if (events[0].u.u.type == MotionNotify) {
        if (mask & PointerMotionHintMask) {
            WindowPtr hint = MotionHintWindow();
            // The client asked for hints and this window already had a motion, so nothing is
            // written. The answer is still 1, which keeps the event from propagating to an
            // ancestor. The event field must already name the receiving window, as
            // FixUpEventFromWindow arranges.
            if ((hint ? hint->header.id : 0) == events[0].u.keyButtonPointer.event) return 1;
            events[0].u.u.detail = NotifyHint;
        } else {
            events[0].u.u.detail = NotifyNormal;
        }
    }
    // KeymapNotify has no sequence number: those bytes are part of its key vector and must not be
    // overwritten.
    if (type != KeymapNotify)
        for (int i = 0; i < count; i++) events[i].u.u.sequenceNumber = static_cast<CARD16>(client->sequence);
    if (IsCritical(type)) SetCriticalOutputPending();
    WriteEventsToClient(client, count, events);
    return 1;
}

// Offers the events to the window's creator, then to the other clients that selected on it. The
// result is the number of deliveries, or the negated number of refusals when there were none: two
// deliveries and a refusal give 2, a lone refusal gives -1, and no interest gives 0.
// DeliverDeviceEvents relies on the sign to stop climbing.
int DeliverEventsToWindow(WindowPtr window, xEvent* events, int count, Mask filter, GrabPtr grab, int) {
    const int type = events[0].u.u.type;
    int deliveries = 0;
    int refusals = 0;
    ClientPtr deliveredClient = nullptr;
    Mask deliveredMask = 0;

    // Extension types are handled only with a filter of 0, and then only the creator gets them;
    // with a nonzero filter they are turned away below.
    if (filter == 0 || !(type & FirstExtensionEvent)) {
        if (filter != 0 && !(AllEventMasks(window) & filter)) return 0;
        ClientPtr creator = WindowCreator(window);
        const int result = TryClientEvents(creator, events, count, window->eventMask, filter, grab);
        if (result > 0) {
            deliveries++;
            deliveredClient = creator;
            deliveredMask = window->eventMask;
        } else if (result < 0) {
            refusals++;
        }
    }
    if (filter != 0) {
        if (type & FirstExtensionEvent) return 0;
        if (window->optional) {
            for (OtherClientsPtr other = window->optional->otherClients; other; other = other->next) {
                ClientPtr client = ClientOfId(other->id);
                const int result = TryClientEvents(client, events, count, other->mask, filter, grab);
                if (result > 0) {
                    deliveries++;
                    deliveredClient = client;
                    deliveredMask = other->mask;
                } else if (result < 0) {
                    refusals++;
                }
            }
        }
    }
    DeviceIntPtr pointerDevice = inputInfo.pointer;
    // A press that is delivered while no grab is passed in makes the receiving client own the
    // pointer. A sent press does not match, because its type carries the send-event bit.
    if (type == ButtonPress && deliveries > 0 && !grab) {
        // The press starts the implicit grab for the last client that got it.
        if (pointerDevice && pointerDevice->ActivateGrab) {
            GrabRecord implicit{};
            implicit.device = pointerDevice;
            // GrabClient finds the owner through ClientOfId on this field, so it must hold an id
            // that belongs to the receiving client.
            implicit.resource = deliveredClient->clientAsMask;
            implicit.window = window;
            implicit.ownerEvents = (deliveredMask & OwnerGrabButtonMask) ? 1 : 0;
            implicit.eventMask = deliveredMask;
            implicit.keyboardMode = GrabModeAsync;
            implicit.pointerMode = GrabModeAsync;
            implicit.confineTo = nullptr;
            implicit.cursor = nullptr;
            implicit.coreGrab = 1;
            implicit.type = ButtonPress;
            pointerDevice->ActivateGrab(pointerDevice, &implicit, currentTime, TRUE);
        }
    } else if (type == MotionNotify && deliveries > 0) {
        // Remembering the window silences further hints for it in TryClientEvents until a key or
        // button event clears it.
        SetMotionHintWindow(window);
    }
    return deliveries > 0 ? deliveries : -refusals;
}

// Stops at the first client whose mask meets the filter, so it suits masks that one client at a
// time may hold. Answers 1 when the events went out, 0 when that client is dontClient or cannot
// receive, and 2 when nobody selects them; callers must tell 0 and 2 apart.
int MaybeDeliverEventsToClient(WindowPtr window, xEvent* events, int count, Mask filter, ClientPtr dontClient) {
    if (window->eventMask & filter) {
        ClientPtr creator = WindowCreator(window);
        if (creator == dontClient) return 0;
        return TryClientEvents(creator, events, count, window->eventMask, filter, nullptr);
    }
    if (window->optional) {
        for (OtherClientsPtr other = window->optional->otherClients; other; other = other->next) {
            if (!(other->mask & filter)) continue;
            ClientPtr client = ClientOfId(other->id);
            if (client == dontClient) return 0;
            return TryClientEvents(client, events, count, other->mask, filter, nullptr);
        }
    }
    return 2;
}

// Fills in the fields that depend on the receiving window. rootX and rootY must be set beforehand,
// since the window-relative position is derived from them.
void FixUpEventFromWindow(xEvent* event, WindowPtr window, Window child, Bool computeChild) {
    if (computeChild && spriteTraceGood > 0) {
        // Climbs from the deepest window of the trace. With a trace of root, A, B, a call for the
        // root ends at A, whose parent is the root, so child is A. A call for B meets B itself
        // first and yields None. If the window is not on this path, the caller's child stands.
        for (WindowPtr w = spriteTrace[spriteTraceGood - 1]; w; w = w->parent) {
            if (w == window) {
                child = None;
                break;
            }
            if (w->parent == window) {
                child = w->header.id;
                break;
            }
        }
    }
    auto& fields = event->u.keyButtonPointer;
    fields.root = spriteTraceGood > 0 ? spriteTrace[0]->header.id : 0;
    fields.event = window->header.id;
    if (sprite.hot.screen == window->header.screen) {
        fields.sameScreen = xTrue;
        fields.child = child;
        // A pointer at rootX 150 over a window whose origin is at 100 is reported at eventX 50;
        // the result is negative when the pointer lies left of the window.
        fields.eventX = static_cast<INT16>(fields.rootX - window->header.x);
        fields.eventY = static_cast<INT16>(fields.rootY - window->header.y);
    } else {
        fields.sameScreen = xFalse;
        fields.child = None;
        fields.eventX = 0;
        fields.eventY = 0;
    }
}

// Climbs from window towards the root until a client takes the event. Answers the number of
// deliveries, or 0 when nobody took it, also when a grab refused it.
int DeliverDeviceEvents(WindowPtr window, xEvent* event, GrabPtr grab, WindowPtr stopAt, DeviceIntPtr, int count) {
    const int type = event->u.u.type;
    if (type & FirstExtensionEvent) return 0;
    const Mask filter = filters[type & EventTypeMask];
    // deliverableEvents already combines this window's selections with those that can be reached
    // through its ancestors, so events nobody wants, such as most motion, skip the climb.
    if (!window || !(filter & window->deliverableEvents)) return 0;
    Window child = None;
    for (WindowPtr w = window; w; w = w->parent) {
        int delivered = 0;
        if (AllEventMasks(w) & filter) {
            FixUpEventFromWindow(event, w, child, FALSE);
            delivered = DeliverEventsToWindow(w, event, count, filter, grab, 0);
            if (delivered > 0) return delivered;
        }
        // Three things end the climb: a refusal because another client holds the grab, the last
        // window the caller allows, and a window that suppresses a bit of this filter. The stopAt
        // window itself has been tried by then.
        if (delivered < 0 || w == stopAt || (filter & DontPropagateMask(w))) return 0;
        // The parent's event must name the child the pointer is in, which is the window just left
        // behind.
        child = w->header.id;
    }
    return 0;
}

// Structure events go to the window and again to its parent, each time with the event field naming
// the window where the client selected.
int DeliverEvents(WindowPtr window, xEvent* events, int count, WindowPtr otherParent) {
    if (!window || count <= 0) return 0;
    const int type = events[0].u.u.type & EventTypeMask;
    const Mask filter = filters[type];
    // CreateNotify is left out because its first field is the parent, which the caller has already
    // filled in.
    if ((filter & SubstructureNotifyMask) && type != CreateNotify) events[0].u.destroyNotify.event = window->header.id;
    if (filter != StructureAndSubMask) return DeliverEventsToWindow(window, events, count, filter, nullptr, 0);

    // The two halves of the combined filter are used separately. Passing both at once would also
    // reach clients that selected SubstructureNotify on the window itself, which asks for events
    // about its children.
    int delivered = DeliverEventsToWindow(window, events, count, StructureNotifyMask, nullptr, 0);
    if (window->parent) {
        events[0].u.destroyNotify.event = window->parent->header.id;
        delivered += DeliverEventsToWindow(window->parent, events, count, SubstructureNotifyMask, nullptr, 0);
        // A reparented window has two parents to inform: the current one above and the one passed
        // as otherParent.
        if (type == ReparentNotify && otherParent) {
            events[0].u.destroyNotify.event = otherParent->header.id;
            delivered += DeliverEventsToWindow(otherParent, events, count, SubstructureNotifyMask, nullptr, 0);
        }
    }
    // No grab is passed in these calls, so none of them returns a negative count that would spoil
    // the sum.
    return delivered;
}

// ============================================================================
// Selection
// ============================================================================

int EventSelectForWindow(WindowPtr window, ClientPtr client, Mask mask) {
    // Every check that can fail with BadValue or BadAccess comes before the first change, so a
    // rejected request leaves the old selection in force.
    if (mask & ~(lastEventMask | (lastEventMask - 1))) {
        client->errorValue = mask;
        return BadValue;
    }
    // These bits may be held by one client per window. A client's own earlier selection does not
    // stand in its way, so it can select the same bit again.
    const Mask check = mask & AtMostOneClient;
    if (check & AllEventMasks(window)) {
        if (WindowCreator(window) != client && (check & window->eventMask)) return BadAccess;
        if (window->optional)
            for (OtherClientsPtr other = window->optional->otherClients; other; other = other->next)
                if (ClientOfId(other->id) != client && (check & other->mask)) return BadAccess;
    }
    Mask old = 0;
    // The creator's mask lives in the window record; other clients each have a record in the
    // optional part.
    if (WindowCreator(window) == client) {
        old = window->eventMask;
        window->eventMask = mask;
    } else {
        OtherClientsPtr mine = nullptr;
        if (window->optional)
            for (OtherClientsPtr other = window->optional->otherClients; other; other = other->next)
                if (ClientOfId(other->id) == client) {
                    mine = other;
                    break;
                }
        if (mine) {
            old = mine->mask;
            if (mask == 0) {
                // Freeing the resource leads to OtherClientGone, which unlinks the record and
                // recomputes the masks. That is why this path returns without recalculating; mine
                // must not be touched afterwards.
                FreeResource(mine->id, ResourceTypeNone);
                return Success;
            }
            mine->mask = mask;
        } else {
            if (!MakeWindowOptional(window)) return BadAlloc;
            auto* record = static_cast<OtherClientsPtr>(Xalloc(sizeof(OtherClientRecord)));
            if (!record) return BadAlloc;
            record->mask = mask;
            // The id belongs to the selecting client, so ClientOfId can map the record back to its
            // owner.
            record->id = FakeClientID(client->index);
            record->next = window->optional->otherClients;
            // The record is linked before its id is registered, because OtherClientGone stops the
            // server when it is given an id that is not in the list.
            window->optional->otherClients = record;
            if (!AddResource(record->id, ResourceTypeOtherClient, window)) return BadAlloc;
        }
    }
    DeviceIntPtr pointerDevice = inputInfo.pointer;
    // A client that newly asks for hints should get one at the next motion, so an earlier motion
    // on this window is forgotten. While a pointer grab is active the state is left alone.
    if (MotionHintWindow() == window && (mask & PointerMotionHintMask) && !(old & PointerMotionHintMask) &&
        pointerDevice && !pointerDevice->activeGrab)
        SetMotionHintWindow(nullptr);
    RecalculateDeliverableEvents(window);
    return Success;
}

// Sets the events that do not propagate past the window. The mask goes into a shared slot when one
// matches or is free, and otherwise into the window's optional record.
int EventSuppressForWindow(WindowPtr window, ClientPtr client, Mask mask, Bool* checkOptional) {
    if ((mask & ~PropagateMask) && !permitOldBugs) {
        client->errorValue = mask;
        return BadValue;
    }
    const unsigned oldIndex = window->dontPropagateIndex;
    // The old slot is given up before the search, so a window that was its only user can have it
    // reused at once.
    if (oldIndex != 0) DontPropagateRefCnts[oldIndex]--;
    int index = 0;
    if (mask) {
        int freeIndex = 0;
        // Counting down leaves freeIndex at the lowest free slot unless a match ends the search
        // first. With slot 1 holding another mask and the rest free, freeIndex ends at 2.
        for (int i = DontPropagateMaskCount - 1; i > 0; i--) {
            if (DontPropagateRefCnts[i] == 0) {
                freeIndex = i;
            } else if (DontPropagateMasks[i] == mask) {
                index = i;
                break;
            }
        }
        if (index == 0 && freeIndex != 0) {
            index = freeIndex;
            DontPropagateMasks[index] = mask;
        }
    }
    if (index != 0 || mask == 0) {
        window->dontPropagateIndex = static_cast<unsigned>(index) & 7;
        if (index != 0) DontPropagateRefCnts[index]++;
        if (window->optional) {
            // DontPropagateMask reads the optional record first when there is one, so it has to
            // agree with the slot. The flag lets the caller check whether the record is still
            // needed.
            window->optional->dontPropagateMask = mask;
            *checkOptional = TRUE;
        }
    } else {
        if (!MakeWindowOptional(window)) {
            // dontPropagateIndex has not changed yet, so the count taken above is put back to
            // match it.
            if (oldIndex != 0) DontPropagateRefCnts[oldIndex]++;
            return BadAlloc;
        }
        // Index 0 keeps the window from being counted against a slot, also when it is destroyed
        // later.
        window->dontPropagateIndex = 0;
        window->optional->dontPropagateMask = mask;
    }
    RecalculateDeliverableEvents(window);
    return Success;
}

// Unlinks the selection record with this id from its window. The value registered with the
// resource is the window, not the record.
int OtherClientGone(pointer value, XID id) {
    auto* window = static_cast<WindowPtr>(value);
    OtherClientsPtr previous = nullptr;
    for (OtherClientsPtr other = window->optional ? window->optional->otherClients : nullptr; other;
         previous = other, other = other->next) {
        if (other->id != id) continue;
        // Noted before the free, since it reads the record: true when this was the only one in the
        // list.
        const bool emptied = !previous && !other->next;
        if (previous)
            previous->next = other->next;
        else
            window->optional->otherClients = other->next;
        Xfree(other);
        RecalculateDeliverableEvents(window);
        // The masks are recomputed first, so the record can go when nothing
        // else needs it.
        if (emptied) CheckWindowOptionalNeed(window);
        return Success;
    }
    // The resource table and the window's list must hold the same records; an id known to only one
    // of them cannot be resolved.
    FatalError("client not on event list");
}

namespace {

// Combines the window's own selections with what may propagate from its parent. If the parent can
// deliver KeyPress (1) and ButtonPress (4), and this window selects nothing but suppresses 4, the
// result is 1. The parent must have been computed before.
int RecalculateOne(WindowPtr w, pointer) {
    if (w->optional) {
        Mask all = 0;
        for (OtherClientsPtr other = w->optional->otherClients; other; other = other->next) all |= other->mask;
        w->optional->otherEventMasks = all;
    }
    Mask deliverable = AllEventMasks(w);
    if (w->parent) deliverable |= w->parent->deliverableEvents & ~DontPropagateMask(w) & PropagateMask;
    // Only the low 16 bits are kept. The masks of the device events lie there, while those of
    // structure events do not and never propagate.
    w->deliverableEvents = static_cast<CARD16>(deliverable);
    return TreeWalkChildren;
}

}  // namespace

void RecalculateDeliverableEvents(WindowPtr window) {
    // Pre-order over the subtree through the parent links, so deep trees
    // cost no stack; each parent is done before its children.
    if (!window) return;
    WindowPtr w = window;
    for (;;) {
        RecalculateOne(w, nullptr);
        if (w->firstChild) {
            w = w->firstChild;
            continue;
        }
        while (w != window && !w->nextSibling) w = w->parent;
        // The climb came back to the starting window, so its subtree is finished; siblings of the
        // start are not visited.
        if (w == window) return;
        w = w->nextSibling;
    }
}

Mask EventMaskForClient(WindowPtr window, ClientPtr client) {
    if (WindowCreator(window) == client) return window->eventMask;
    if (window->optional)
        for (OtherClientsPtr other = window->optional->otherClients; other; other = other->next)
            if (ClientOfId(other->id) == client) return other->mask;
    return 0;
}

// True for an ancestor at any depth, not just the direct parent, and false when both are the same
// window. Focus markers are turned away first because they are not real windows with a parent to
// follow.
Bool IsParent(WindowPtr a, WindowPtr b) {
    if (!a || !b || IsFocusMarker(a) || IsFocusMarker(b)) return FALSE;
    for (WindowPtr w = b->parent; w; w = w->parent)
        if (w == a) return TRUE;
    return FALSE;
}

// Removes the window from grabs, focus and motion hints. With freeResources it also gives up the
// selections, passive grabs and shared slot, as for a window that is being destroyed.
void DeleteWindowFromAnyEvents(WindowPtr window, Bool freeResources) {
    DeviceIntPtr pointerDevice = inputInfo.pointer;
    DeviceIntPtr keyboard = inputInfo.keyboard;
    if (pointerDevice && pointerDevice->activeGrab &&
        (pointerDevice->activeGrab->window == window || pointerDevice->activeGrab->confineTo == window) &&
        pointerDevice->DeactivateGrab)
        pointerDevice->DeactivateGrab(pointerDevice);
    if (keyboard && keyboard->activeGrab && keyboard->activeGrab->window == window && keyboard->DeactivateGrab)
        keyboard->DeactivateGrab(keyboard);
    if (keyboard && keyboard->focus && keyboard->focus->win == window && window->parent) {
        FocusClassPtr focus = keyboard->focus;
        // Read after the grabs above have ended, so the focus events say whether a grab is still
        // in force.
        const int mode = keyboard->activeGrab ? NotifyWhileGrabbed : NotifyNormal;
        switch (focus->revert) {
        case RevertToNone:
            DoFocusEvents(keyboard, window, FocusNoneWin(), mode);
            focus->win = FocusNoneWin();
            focus->traceGood = 0;
            break;
        case RevertToParent: {
            WindowPtr parent = window;
            // Climbs to the nearest realized ancestor, or the root, shortening the focus trace by
            // one for each level. If the direct parent is not realized but the grandparent is,
            // traceGood goes from 4 to 2.
            do {
                parent = parent->parent;
                focus->traceGood--;
            } while (!parent->realized && parent->parent);
            if (focus->traceGood < 0) focus->traceGood = 0;
            DoFocusEvents(keyboard, window, parent, mode);
            focus->win = parent;
            // The protocol reverts to the parent only once; after that, losing the new focus
            // window leaves no focus.
            focus->revert = RevertToNone;
            break;
        }
        case RevertToPointerRoot:
            DoFocusEvents(keyboard, window, FocusPointerRootWin(), mode);
            focus->win = FocusPointerRootWin();
            focus->traceGood = 0;
            break;
        }
    }
    if (MotionHintWindow() == window) SetMotionHintWindow(nullptr);
    if (freeResources) {
        if (window->dontPropagateIndex != 0) DontPropagateRefCnts[window->dontPropagateIndex]--;
        // Each free removes the head of the list. The optional record may go together with its
        // last entry, see OtherClientGone, so it is tested again on each pass.
        while (window->optional && window->optional->otherClients)
            FreeResource(window->optional->otherClients->id, ResourceTypeNone);
        while (window->optional && window->optional->passiveGrabs)
            FreeResource(window->optional->passiveGrabs->resource, ResourceTypeNone);
        // Passive grabs elsewhere may name it as their confine window.
        PassiveGrabsLoseConfineWindow(window);
        // A dying window must not stay in the sprite trace: the window
        // code unmaps before it destroys, so this only cuts a trace that
        // would otherwise point at freed memory.
        for (int i = 1; i < spriteTraceGood; i++)
            if (spriteTrace[i] == window) {
                // The search starts at 1, so entry i - 1 exists and becomes the new window under
                // the pointer. Entries from i on are descendants of the dying window or the window
                // itself.
                spriteTraceGood = i;
                sprite.win = spriteTrace[i - 1];
                break;
            }
    }
}

// ============================================================================
// Device event processing
// ============================================================================

void DeliverFocusedEvent(DeviceIntPtr keyboard, xEvent* event, WindowPtr window, int count) {
    // With no focus the key is dropped, and with PointerRoot it goes to the pointer window as if
    // focus did not exist. Otherwise the pointer window is preferred while it lies within the
    // focus window.
    WindowPtr focus = FocusWindowOf(keyboard);
    if (focus == FocusNoneWin()) return;
    if (focus == FocusPointerRootWin()) {
        (void)DeliverDeviceEvents(window, event, nullptr, nullptr, keyboard, count);
        return;
    }
    if (focus == window || IsParent(focus, window)) {
        // The climb ends at the focus window. If it yields nothing, for instance because a window
        // on the way suppresses the event, the focus window is still offered it directly below.
        if (DeliverDeviceEvents(window, event, nullptr, focus, keyboard, count)) return;
    }
    FixUpEventFromWindow(event, focus, None, FALSE);
    (void)DeliverEventsToWindow(focus, event, count, filters[event->u.u.type & EventTypeMask], nullptr, 0);
}

void ProcessKeyboardEvent(xEvent* event, DeviceIntPtr keyboard, int count) {
    KeyClassPtr keyc = keyboard->key;
    if (!keyc) return;
    // Taken before the event is processed: a passive grab started by this event is handled by
    // CheckDeviceGrabs, not by the delivery at the end.
    GrabPtr grab = keyboard->activeGrab;
    Bool deactivate = FALSE;
    // Events that are being replayed or released neither move the clock nor reach the device
    // callbacks from here.
    if (!syncEvents.playing) {
        NoteTime(event);
        if (CallbackListHasEntries(DeviceEventCallback)) {
            DeviceEventInfoRec info{event, count};
            CallCallbacks(&DeviceEventCallback, &info);
        }
    }
    // The state is the one before this event, because keyc->state changes further down. Pressing
    // Shift is therefore reported without the Shift bit.
    event->u.keyButtonPointer.state = static_cast<CARD16>(keyc->state | ButtonState());
    event->u.keyButtonPointer.rootX = static_cast<INT16>(sprite.hot.x);
    event->u.keyButtonPointer.rootY = static_cast<INT16>(sprite.hot.y);
    const int key = event->u.u.detail;
    const CARD8 modifiers = keyc->modifierMap[key];
    // One bit per key code: key 38 is bit 6 (0x40) of byte 4.
    const int byte = key >> 3;
    const CARD8 bit = static_cast<CARD8>(1u << (key & 7));
    switch (event->u.u.type) {
    case KeyPress:
        if (keyc->down[byte] & bit) {
            // A held key pressed again: an ordinary key repeats as a
            // release and a press; a modifier is ignored.
            if (!modifiers) {
                event->u.u.type = KeyRelease;
                // Both halves go through the device's current input procedure. The release clears
                // the down bit, so the press that follows is not taken for another repeat.
                keyboard->processInputProc(event, keyboard, count);
                event->u.u.type = KeyPress;
                keyboard->processInputProc(event, keyboard, count);
            }
            return;
        }
        SetMotionHintWindow(nullptr);
        keyc->down[byte] |= bit;
        keyc->prevState = keyc->state;
        for (int i = 0; i < ModifierCount; i++)
            if (modifiers & (1u << i)) {
                // Counts the held keys for each modifier. With both Shift keys down the count is
                // 2; releasing one leaves 1, and the state bit stays until the count reaches 0.
                keyc->modifierKeyCount[i]++;
                keyc->state |= static_cast<CARD16>(1u << i);
            }
        if (!grab && CheckDeviceGrabs(keyboard, event, 0, count)) {
            // The passive grab has taken the event, so normal delivery is skipped. The key is
            // remembered because its release ends the grab.
            keyboard->activatingKey = static_cast<KeyCode>(key);
            return;
        }
        break;
    case KeyRelease:
        // A release without a recorded press is dropped, which keeps the modifier counts in step
        // with the keys that are down.
        if (!(keyc->down[byte] & bit)) return;
        SetMotionHintWindow(nullptr);
        keyc->down[byte] &= static_cast<CARD8>(~bit);
        keyc->prevState = keyc->state;
        for (int i = 0; i < ModifierCount; i++)
            if (modifiers & (1u << i)) {
                if (--keyc->modifierKeyCount[i] <= 0) {
                    keyc->state &= static_cast<CARD16>(~(1u << i));
                    keyc->modifierKeyCount[i] = 0;
                }
            }
        if (keyboard->fromPassiveGrab && key == keyboard->activatingKey) deactivate = TRUE;
        break;
    default: FatalError("Impossible keyboard event");
    }
    if (grab)
        DeliverGrabbedEvent(event, keyboard, deactivate, count);
    else
        DeliverFocusedEvent(keyboard, event, sprite.win, count);
    // The grab ends only after delivery, so the grabbing client still receives the release of the
    // activating key.
    if (deactivate && keyboard->DeactivateGrab) keyboard->DeactivateGrab(keyboard);
}

void ProcessPointerEvent(xEvent* event, DeviceIntPtr pointerDevice, int count) {
    ButtonClassPtr butc = pointerDevice->button;
    GrabPtr grab = pointerDevice->activeGrab;
    Bool deactivate = FALSE;
    if (!syncEvents.playing) NoteTime(event);
    // As with keys, the state is composed before the button is applied: a press of button 1 does
    // not show its own bit, and its release does.
    event->u.keyButtonPointer.state = static_cast<CARD16>((butc ? butc->state : 0) | ModifierState());
    if (!syncEvents.playing && CallbackListHasEntries(DeviceEventCallback)) {
        if (event->u.u.type == MotionNotify) {
            // The callbacks run before CheckMotion and delivery, so the root is filled in from the
            // pointer's physical screen for them.
            WindowPtr root = RootOf(sprite.hotPhys.screen);
            event->u.keyButtonPointer.root = root ? root->header.id : 0;
        }
        DeviceEventInfoRec info{event, count};
        CallCallbacks(&DeviceEventCallback, &info);
    }
    const int type = event->u.u.type;
    if (type == MotionNotify) {
        // A motion that ends in another window is reported by its Leave and
        // Enter events alone: MotionNotify is for motion within one window.
        if (!CheckMotion(event)) return;
    } else if (type == ButtonPress || type == ButtonRelease) {
        if (!butc) return;
        event->u.keyButtonPointer.rootX = static_cast<INT16>(sprite.hot.x);
        event->u.keyButtonPointer.rootY = static_cast<INT16>(sprite.hot.y);
        const int b = event->u.u.detail;
        const int byte = b >> 3;
        const CARD8 bit = static_cast<CARD8>(1u << (b & 7));
        SetMotionHintWindow(nullptr);
        if (type == ButtonPress) {
            // buttonsDown and the down bits follow physical buttons, so they are updated before
            // the mapping is applied, even for a button that is mapped to 0.
            butc->buttonsDown++;
            butc->motionMask = ButtonMotionMask;
            butc->down[byte] |= bit;
        } else {
            if (butc->buttonsDown > 0) butc->buttonsDown--;
            if (butc->buttonsDown == 0) butc->motionMask = 0;
            butc->down[byte] &= static_cast<CARD8>(~bit);
        }
        const int logical = butc->map[b];
        event->u.u.detail = static_cast<BYTE>(logical);
        // Logical button 0 means the button is disabled: nobody is told, and the state bits and
        // motion filter stay as they were.
        if (logical == 0) return;
        if (logical <= 5) {
            // Button 1 gives 0x100 and button 5 gives 0x1000. Higher buttons are delivered but
            // have no bit in the state.
            const CARD16 mask = static_cast<CARD16>(0x80u << logical);
            if (type == ButtonPress)
                butc->state |= mask;
            else
                butc->state &= static_cast<CARD16>(~mask);
        }
        // The button state bits have the same values as the ButtonNMotion masks. With button 1
        // held the filter is 0x100 | 0x40 | 0x2000 = 0x2140, so clients that select only motion
        // with that button now match too.
        filters[MotionNotify] = butc->state | PointerMotionMask | butc->motionMask;
        if (type == ButtonPress) {
            if (!grab && CheckDeviceGrabs(pointerDevice, event, 0, count)) return;
        } else if (!butc->state && pointerDevice->fromPassiveGrab) {
            // A grab that began passively lasts until no button is left in the state, not just
            // until the button that started it is released.
            deactivate = TRUE;
        }
    } else {
        FatalError("bogus pointer event from ddx");
    }
    if (grab)
        DeliverGrabbedEvent(event, pointerDevice, deactivate, count);
    else
        (void)DeliverDeviceEvents(sprite.win, event, nullptr, nullptr, pointerDevice, count);
    if (deactivate && pointerDevice->DeactivateGrab) pointerDevice->DeactivateGrab(pointerDevice);
}

// ============================================================================
// SendEvent
// ============================================================================

int ProcSendEvent(ClientPtr client) {
    auto* req = RequestExactly<xSendEventReq>(client);
    if (!req) return BadLength;
    xEvent event = req->event;
    // The send-event bit a client library sets in the code is not part of
    // the event's type: the server forces it on whatever the client gave.
    const unsigned given = event.u.u.type;
    const unsigned code = given & EventTypeMask;
    // Core codes run from 2 to 34 and extension codes from FirstExtensionEvent up to those handed
    // out, so errors, replies and the gap between the ranges are refused.
    const bool core = code >= KeyPress && code <= MappingNotify;
    const bool extension = code >= FirstExtensionEvent && code < static_cast<unsigned>(lastEvent);
    if (!core && !extension) {
        client->errorValue = given;
        return BadValue;
    }
    // For a ClientMessage the detail byte is the data format. The swapper depends on it to know
    // the size of the units, so other values are refused.
    if (code == ClientMessage && event.u.u.detail != 8 && event.u.u.detail != 16 && event.u.u.detail != 32 &&
        !permitOldBugs) {
        client->errorValue = event.u.u.detail;
        return BadValue;
    }
    if ((req->eventMask & ~(lastEventMask | (lastEventMask - 1))) && !permitOldBugs) {
        client->errorValue = req->eventMask;
        return BadValue;
    }
    WindowPtr window = nullptr;
    WindowPtr effectiveFocus = nullptr;
    if (req->destination == PointerWindow) {
        window = sprite.win;
    } else if (req->destination == InputFocus) {
        WindowPtr focus = FocusWindowOf(inputInfo.keyboard);
        // Without a focus there is nobody to send to; the request succeeds and the event is
        // discarded.
        if (focus == FocusNoneWin()) return client->noClientException;
        if (focus == FocusPointerRootWin()) focus = GetCurrentRootWindow();
        // The pointer window is used when it lies inside the focus window, otherwise the focus
        // window itself. effectiveFocus then keeps propagation from climbing above the focus.
        window = IsParent(focus, sprite.win) ? sprite.win : focus;
        effectiveFocus = focus;
    } else {
        window = LookupWindow(req->destination, client);
    }
    if (!window) return BadWindow;
    if (!IsBoolean(req->propagate)) {
        client->errorValue = req->propagate;
        return BadValue;
    }
    // A ClientMessage (0x21) goes out as 0xA1. The bit also keeps a sent ButtonPress from starting
    // an implicit grab in DeliverEventsToWindow.
    event.u.u.type = static_cast<BYTE>(code | SendEventBit);
    Mask mask = req->eventMask;
    if (!req->propagate) {
        (void)DeliverEventsToWindow(window, &event, 1, mask, nullptr, 0);
        return client->noClientException;
    }
    for (WindowPtr w = window; w; w = w->parent) {
        // Any result but 0 ends the climb. The event is not adjusted for the window: clients
        // receive the fields as the sender filled them in.
        if (DeliverEventsToWindow(w, &event, 1, mask, nullptr, 0) != 0) break;
        if (w == effectiveFocus) break;
        mask &= ~DontPropagateMask(w);
        // An empty mask has to end the loop, because DeliverEventsToWindow takes a filter of 0 to
        // mean delivery to the window's creator.
        if (!mask) break;
    }
    return client->noClientException;
}
