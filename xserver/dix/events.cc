#include "dix/events.h"

#include <cstring>
#include <iterator>

#include "cursorstr.h"
#include "dix/cursors.h"
#include "dix/devices.h"
#include "dix/extensions.h"
#include "dix/passive_grabs.h"
#include "dix/resources.h"
#include "dix/utilities.h"
#include "dix/windows.h"
#include "dix/dispatch.h"
#include "dixstruct.h"
#include "ext/sundry_nonstandard.h"
#include "region/regions.h"
#include "os.h"
#include "scrnintstr.h"
#include "windowstr.h"

// ============================================================================
// State of a generation
// ============================================================================

// The time of the last device event; the screen saver counts from it.
TimeStamp lastDeviceEventTime = {0, 0};

namespace {
// The selection of the structure events: the window's own StructureNotify
// and the parent's SubstructureNotify.
constexpr Mask StructureAndSubMask = StructureNotifyMask | SubstructureNotifyMask;
static_assert(StructureAndSubMask == 0xA0000);
}  // namespace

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

Mask lastEventMask = OwnerGrabButtonMask;
Mask DontPropagateMasks[DontPropagateMaskCount] = {};
int DontPropagateRefCnts[DontPropagateMaskCount] = {};

namespace {

// Event types whose delivery makes output urgent, one bit per type.
CARD8 criticalEvents[32] = {0x3C};  // KeyPress ... ButtonRelease

bool IsCritical(int type) {
    return (criticalEvents[type >> 3] >> (type & 7)) & 1;
}

// A pointer position.
struct HotSpot {
    int x, y;
    ScreenPtr screen;
};

// The server's idea of the pointer.
struct SpriteState {
    CursorPtr current;
    BoxRecord hotLimits;   // logical limits: the confining window's or the root's extents
    Bool confined;         // the pointer may not leave its screen
    RegionPtr hotShape;    // the confining window's border region when it is shaped
    BoxRecord physLimits;  // what the screen's CursorLimits makes of hotLimits
    WindowPtr win;         // the window under the pointer
    HotSpot hot;           // where events are reported
    HotSpot hotPhys;       // where the pointer device is
};

SpriteState sprite;

// The root of the pointer's screen, then the windows down to the one under
// the pointer, each the parent of the next.
WindowPtr* spriteTrace = nullptr;
int spriteTraceSize = 0;
int spriteTraceGood = 0;

// One batch of events held for a frozen device; the copies follow the
// record in the same allocation.
struct QueuedEventRecord {
    QueuedEventRecord* next;
    DeviceIntPtr device;
    ScreenPtr screen;  // the pointer's physical screen when queued
    CARD32 months;     // of currentTime when queued or last merged
    xEvent* events;
    int count;
};

// The held-event queue and the replay of a frozen event.
struct SyncEventState {
    QueuedEventRecord* pending;
    // The link that holds the last record (pending itself or a record's
    // next field); a null link at the end once the last record is gone.
    QueuedEventRecord** pendingTail;
    DeviceIntPtr replayDevice;
    WindowPtr replayWindow;
    Bool playing;    // events are being replayed or released
    TimeStamp time;  // of the event being replayed
};
SyncEventState syncEvents = {nullptr, &syncEvents.pending, nullptr, nullptr, FALSE, {0, 0}};

void FreeQueuedEvents() {
    while (QueuedEventRecord* record = syncEvents.pending) {
        syncEvents.pending = record->next;
        Xfree(record);
    }
    syncEvents.pendingTail = &syncEvents.pending;
}

constexpr int kInitialTraceSize = 32;
// Extensions may set the filters of the types from here on.
constexpr int kFirstSettableEvent = 35;
constexpr int kTraceGrowth = 10;
// The time rule: an event older than this by the server's clock lies in
// the next month.
constexpr CARD32 kMonthChangeSlack = 300000;

ClientPtr ClientOfId(XID id) {
    const int index = CLIENT_ID(id);
    return index < MAXCLIENTS ? clients[index] : nullptr;
}

ClientPtr WindowCreator(WindowPtr window) {
    return ClientOfId(window->header.id);
}

ClientPtr GrabClient(GrabPtr grab) {
    return ClientOfId(grab->resource);
}

Mask OtherEventMasks(WindowPtr window) {
    return window->optional ? window->optional->otherEventMasks : 0;
}

Mask DontPropagateMask(WindowPtr window) {
    return window->optional ? window->optional->dontPropagateMask : DontPropagateMasks[window->dontPropagateIndex];
}

RegionPtr BoundingShape(WindowPtr window) {
    return window->optional ? window->optional->boundingShape : nullptr;
}

WindowPtr RootOf(ScreenPtr screen) {
    return (screen && WindowTable) ? WindowTable[screen->index] : nullptr;
}

WindowPtr MotionHintWindow() {
    DeviceIntPtr pointerDevice = inputInfo.pointer;
    return (pointerDevice && pointerDevice->valuator) ? pointerDevice->valuator->motionHintWindow : nullptr;
}

void SetMotionHintWindow(WindowPtr window) {
    DeviceIntPtr pointerDevice = inputInfo.pointer;
    if (pointerDevice && pointerDevice->valuator) pointerDevice->valuator->motionHintWindow = window;
}

GrabPtr PointerGrab() {
    return inputInfo.pointer ? inputInfo.pointer->activeGrab : nullptr;
}

CARD16 ModifierState() {
    DeviceIntPtr keyboard = inputInfo.keyboard;
    return (keyboard && keyboard->key) ? keyboard->key->state : 0;
}

CARD16 ButtonState() {
    DeviceIntPtr pointerDevice = inputInfo.pointer;
    return (pointerDevice && pointerDevice->button) ? pointerDevice->button->state : 0;
}

// The keyboard's focus window with the follow-keyboard marker resolved.
WindowPtr FocusWindowOf(DeviceIntPtr device) {
    if (!device || !device->focus) return FocusNoneWin();
    WindowPtr focus = device->focus->win;
    if (focus == FocusFollowKeyboardWin()) {
        DeviceIntPtr keyboard = inputInfo.keyboard;
        focus = (keyboard && keyboard->focus) ? keyboard->focus->win : FocusNoneWin();
    }
    return focus;
}

bool IsFocusMarker(WindowPtr window) {
    return window == FocusNoneWin() || window == FocusPointerRootWin() || window == FocusFollowKeyboardWin();
}

// A path of windows, taken from the heap once for its whole length, so
// that deep trees cost no stack; ok() is false when it could not be had.
class WindowPath {
public:
    explicit WindowPath(size_t count)
        : windows_(count ? static_cast<WindowPtr*>(Xalloc(count * sizeof(WindowPtr))) : nullptr), count_(count) {}
    ~WindowPath() { Xfree(windows_); }
    WindowPath(const WindowPath&) = delete;
    WindowPath& operator=(const WindowPath&) = delete;
    [[nodiscard]] bool ok() const { return count_ == 0 || windows_ != nullptr; }
    WindowPtr& operator[](size_t i) { return windows_[i]; }

private:
    WindowPtr* windows_;
    size_t count_;
};

// Number of windows strictly between ancestor (none: above the root) and
// child on child's path to the root; -1 when ancestor is not on that path.
long WindowsBetween(WindowPtr ancestor, WindowPtr child) {
    long n = 0;
    for (WindowPtr w = child->parent; w != ancestor; w = w->parent) {
        if (!w) return -1;
        n++;
    }
    return n;
}

// Fills path with the windows strictly between ancestor and child, the
// outermost first; false when the path could not be had.
bool PathBetween(WindowPtr ancestor, WindowPtr child, WindowPath& path, long count) {
    if (!path.ok()) {
        ErrorF("events: no memory for a window path, events dropped\n");
        return false;
    }
    long i = count;
    for (WindowPtr w = child->parent; w != ancestor; w = w->parent) path[static_cast<size_t>(--i)] = w;
    return true;
}

int Depth(WindowPtr window) {
    int depth = 0;
    for (; window; window = window->parent) depth++;
    return depth;
}

}  // namespace

// ============================================================================
// Generations and extension services
// ============================================================================

void InitEvents() {
    sprite = SpriteState{};
    inputInfo.numDevices = 0;
    inputInfo.devices = nullptr;
    inputInfo.offDevices = nullptr;
    inputInfo.keyboard = nullptr;
    inputInfo.pointer = nullptr;
    if (spriteTraceSize == 0) {
        spriteTrace = static_cast<WindowPtr*>(Xalloc(kInitialTraceSize * sizeof(WindowPtr)));
        if (!spriteTrace) FatalError("failed to allocate spriteTrace");
        spriteTraceSize = kInitialTraceSize;
    }
    spriteTraceGood = 0;
    lastEventMask = OwnerGrabButtonMask;
    filters[MotionNotify] = PointerMotionMask;
    FreeQueuedEvents();
    syncEvents.replayDevice = nullptr;
    syncEvents.replayWindow = nullptr;
    syncEvents.playing = FALSE;
    syncEvents.time = TimeStamp{0, 0};
    currentTime.months = 0;
    currentTime.milliseconds = GetTimeInMillis();
    lastDeviceEventTime = currentTime;
    for (int i = 0; i < DontPropagateMaskCount; i++) {
        DontPropagateMasks[i] = 0;
        DontPropagateRefCnts[i] = 0;
    }
}

Mask GetNextEventMask() {
    lastEventMask <<= 1;
    return lastEventMask;
}

void SetMaskForEvent(Mask mask, int type) {
    if (type < kFirstSettableEvent || type >= EventTypeCount) FatalError("SetMaskForEvent: bogus event number");
    filters[type] = mask;
}

void SetCriticalEvent(int type) {
    if (type < 0 || type >= EventTypeCount) FatalError("SetCriticalEvent: bogus event number");
    criticalEvents[type >> 3] |= static_cast<CARD8>(1u << (type & 7));
}

// ============================================================================
// Delivery
// ============================================================================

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
        EventSwapVector[events[i].u.u.type & EventTypeMask](&events[i], &swapped);
        WriteToClient(client, sizeof(xEvent), &swapped);
    }
}

int TryClientEvents(ClientPtr client, xEvent* events, int count, Mask mask, Mask filter, GrabPtr grab) {
    if (!client || client == serverClient || client->clientGone || count <= 0) return 0;
    if (filter != 0 && !(mask & filter)) return 0;
    if (grab && GrabClient(grab) != client) return -1;
    const int type = events[0].u.u.type & EventTypeMask;
    if (events[0].u.u.type == MotionNotify) {
        if (mask & PointerMotionHintMask) {
            WindowPtr hint = MotionHintWindow();
            if ((hint ? hint->header.id : 0) == events[0].u.keyButtonPointer.event) return 1;
            events[0].u.u.detail = NotifyHint;
        } else {
            events[0].u.u.detail = NotifyNormal;
        }
    }
    if (type != KeymapNotify)
        for (int i = 0; i < count; i++) events[i].u.u.sequenceNumber = static_cast<CARD16>(client->sequence);
    if (IsCritical(type)) SetCriticalOutputPending();
    WriteEventsToClient(client, count, events);
    return 1;
}

int DeliverEventsToWindow(WindowPtr window, xEvent* events, int count, Mask filter, GrabPtr grab, int) {
    const int type = events[0].u.u.type;
    int deliveries = 0;
    int refusals = 0;
    ClientPtr deliveredClient = nullptr;
    Mask deliveredMask = 0;

    if (filter == 0 || !(type & FirstExtensionEvent)) {
        if (filter != 0 && !((window->eventMask | OtherEventMasks(window)) & filter)) return 0;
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
    if (type == ButtonPress && deliveries > 0 && !grab) {
        // The press starts the implicit grab for the last client that got it.
        if (pointerDevice && pointerDevice->ActivateGrab) {
            GrabRecord implicit{};
            implicit.device = pointerDevice;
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
        SetMotionHintWindow(window);
    }
    return deliveries > 0 ? deliveries : -refusals;
}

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

void FixUpEventFromWindow(xEvent* event, WindowPtr window, Window child, Bool computeChild) {
    if (computeChild && spriteTraceGood > 0) {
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
        fields.eventX = static_cast<INT16>(fields.rootX - window->header.x);
        fields.eventY = static_cast<INT16>(fields.rootY - window->header.y);
    } else {
        fields.sameScreen = xFalse;
        fields.child = None;
        fields.eventX = 0;
        fields.eventY = 0;
    }
}

int DeliverDeviceEvents(WindowPtr window, xEvent* event, GrabPtr grab, WindowPtr stopAt, DeviceIntPtr, int count) {
    const int type = event->u.u.type;
    if (type & FirstExtensionEvent) return 0;
    const Mask filter = filters[type & EventTypeMask];
    if (!window || !(filter & window->deliverableEvents)) return 0;
    Window child = None;
    for (WindowPtr w = window; w; w = w->parent) {
        int delivered = 0;
        if ((w->eventMask | OtherEventMasks(w)) & filter) {
            FixUpEventFromWindow(event, w, child, FALSE);
            delivered = DeliverEventsToWindow(w, event, count, filter, grab, 0);
            if (delivered > 0) return delivered;
        }
        if (delivered < 0 || w == stopAt || (filter & DontPropagateMask(w))) return 0;
        child = w->header.id;
    }
    return 0;
}

int DeliverEvents(WindowPtr window, xEvent* events, int count, WindowPtr otherParent) {
    if (!window || count <= 0) return 0;
    const int type = events[0].u.u.type & EventTypeMask;
    const Mask filter = filters[type];
    if ((filter & SubstructureNotifyMask) && type != CreateNotify) events[0].u.destroyNotify.event = window->header.id;
    if (filter != StructureAndSubMask) return DeliverEventsToWindow(window, events, count, filter, nullptr, 0);

    int delivered = DeliverEventsToWindow(window, events, count, StructureNotifyMask, nullptr, 0);
    if (window->parent) {
        events[0].u.destroyNotify.event = window->parent->header.id;
        delivered += DeliverEventsToWindow(window->parent, events, count, SubstructureNotifyMask, nullptr, 0);
        if (type == ReparentNotify && otherParent) {
            events[0].u.destroyNotify.event = otherParent->header.id;
            delivered += DeliverEventsToWindow(otherParent, events, count, SubstructureNotifyMask, nullptr, 0);
        }
    }
    return delivered;
}

// ============================================================================
// Selection
// ============================================================================

int EventSelectForWindow(WindowPtr window, ClientPtr client, Mask mask) {
    if (mask & ~(lastEventMask | (lastEventMask - 1))) {
        client->errorValue = mask;
        return BadValue;
    }
    const Mask check = mask & AtMostOneClient;
    if (check & (window->eventMask | OtherEventMasks(window))) {
        if (WindowCreator(window) != client && (check & window->eventMask)) return BadAccess;
        if (window->optional)
            for (OtherClientsPtr other = window->optional->otherClients; other; other = other->next)
                if (ClientOfId(other->id) != client && (check & other->mask)) return BadAccess;
    }
    Mask old = 0;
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
                FreeResource(mine->id, ResourceTypeNone);
                return Success;
            }
            mine->mask = mask;
        } else {
            if (!MakeWindowOptional(window)) return BadAlloc;
            auto* record = static_cast<OtherClientsPtr>(Xalloc(sizeof(OtherClientRecord)));
            if (!record) return BadAlloc;
            record->mask = mask;
            record->id = FakeClientID(client->index);
            record->next = window->optional->otherClients;
            window->optional->otherClients = record;
            if (!AddResource(record->id, ResourceTypeOtherClient, window)) return BadAlloc;
        }
    }
    DeviceIntPtr pointerDevice = inputInfo.pointer;
    if (MotionHintWindow() == window && (mask & PointerMotionHintMask) && !(old & PointerMotionHintMask) &&
        pointerDevice && !pointerDevice->activeGrab)
        SetMotionHintWindow(nullptr);
    RecalculateDeliverableEvents(window);
    return Success;
}

int EventSuppressForWindow(WindowPtr window, ClientPtr client, Mask mask, Bool* checkOptional) {
    if ((mask & ~PropagateMask) && !permitOldBugs) {
        client->errorValue = mask;
        return BadValue;
    }
    const unsigned oldIndex = window->dontPropagateIndex;
    if (oldIndex != 0) DontPropagateRefCnts[oldIndex]--;
    int index = 0;
    if (mask) {
        int freeIndex = 0;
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
            window->optional->dontPropagateMask = mask;
            *checkOptional = TRUE;
        }
    } else {
        if (!MakeWindowOptional(window)) {
            if (oldIndex != 0) DontPropagateRefCnts[oldIndex]++;
            return BadAlloc;
        }
        window->dontPropagateIndex = 0;
        window->optional->dontPropagateMask = mask;
    }
    RecalculateDeliverableEvents(window);
    return Success;
}

int OtherClientGone(pointer value, XID id) {
    auto* window = static_cast<WindowPtr>(value);
    OtherClientsPtr previous = nullptr;
    for (OtherClientsPtr other = window->optional ? window->optional->otherClients : nullptr; other;
         previous = other, other = other->next) {
        if (other->id != id) continue;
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
    FatalError("client not on event list");
}

namespace {

int RecalculateOne(WindowPtr w, pointer) {
    if (w->optional) {
        Mask all = 0;
        for (OtherClientsPtr other = w->optional->otherClients; other; other = other->next) all |= other->mask;
        w->optional->otherEventMasks = all;
    }
    Mask deliverable = w->eventMask | OtherEventMasks(w);
    if (w->parent) deliverable |= w->parent->deliverableEvents & ~DontPropagateMask(w) & PropagateMask;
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

Bool IsParent(WindowPtr a, WindowPtr b) {
    if (!a || !b || IsFocusMarker(a) || IsFocusMarker(b)) return FALSE;
    for (WindowPtr w = b->parent; w; w = w->parent)
        if (w == a) return TRUE;
    return FALSE;
}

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
        const int mode = keyboard->activeGrab ? NotifyWhileGrabbed : NotifyNormal;
        switch (focus->revert) {
        case RevertToNone:
            DoFocusEvents(keyboard, window, FocusNoneWin(), mode);
            focus->win = FocusNoneWin();
            focus->traceGood = 0;
            break;
        case RevertToParent: {
            WindowPtr parent = window;
            do {
                parent = parent->parent;
                focus->traceGood--;
            } while (!parent->realized && parent->parent);
            if (focus->traceGood < 0) focus->traceGood = 0;
            DoFocusEvents(keyboard, window, parent, mode);
            focus->win = parent;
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
                spriteTraceGood = i;
                sprite.win = spriteTrace[i - 1];
                break;
            }
    }
}

// ============================================================================
// The sprite
// ============================================================================

namespace {

// The effective cursor of the window: none when it has none, else that of
// the nearest window with an optional record.
CursorPtr WindowCursor(WindowPtr window) {
    if (window->cursorIsNone) return nullptr;
    for (WindowPtr w = window; w; w = w->parent)
        if (w->optional) return w->optional->cursor;
    return nullptr;
}

void ClampInto(const BoxRecord& box, int* x, int* y) {
    if (*x < box.x1) *x = box.x1;
    if (*x > box.x2 - 1) *x = box.x2 - 1;
    if (*y < box.y1) *y = box.y1;
    if (*y > box.y2 - 1) *y = box.y2 - 1;
}

bool PointInRegion(RegionPtr region, int x, int y) {
    BoxRecord box;
    return miPointInRegion(region, x, y, &box);
}

}  // namespace

void DefineInitialRootWindow(WindowPtr root) {
    if (!root) return;
    ScreenPtr screen = root->header.screen;
    sprite.hotPhys = HotSpot{screen->width / 2, screen->height / 2, screen};
    sprite.hot = sprite.hotPhys;
    sprite.hotLimits.x2 = screen->width;
    sprite.hotLimits.y2 = screen->height;
    sprite.win = root;
    sprite.current = WindowCursor(root);
    spriteTraceGood = 1;
    spriteTrace[0] = root;
    sprite.physLimits = sprite.hotLimits;
    if (screen->CursorLimits) screen->CursorLimits(screen, sprite.current, &sprite.hotLimits, &sprite.physLimits);
    sprite.confined = FALSE;
    if (screen->ConstrainCursor) screen->ConstrainCursor(screen, &sprite.physLimits);
    if (screen->SetCursorPosition) screen->SetCursorPosition(screen, sprite.hot.x, sprite.hot.y, FALSE);
    if (screen->DisplayCursor) screen->DisplayCursor(screen, sprite.current);
}

WindowPtr XYToWindow(int x, int y) {
    if (spriteTraceGood < 1 || !spriteTrace[0]) return nullptr;
    spriteTraceGood = 1;
    WindowPtr w = spriteTrace[0]->firstChild;
    while (w) {
        const int bw = w->borderWidth;
        RegionPtr shape = BoundingShape(w);
        if (w->mapped && x >= w->header.x - bw && x < w->header.x + w->header.width + bw && y >= w->header.y - bw &&
            y < w->header.y + w->header.height + bw && (!shape || PointInRegion(&w->borderRegion, x, y))) {
            if (spriteTraceGood >= spriteTraceSize) {
                // Without room for a deeper window the search ends at the
                // deepest window the trace holds.
                auto* grown = static_cast<WindowPtr*>(
                    Xrealloc(spriteTrace, static_cast<size_t>(spriteTraceSize + kTraceGrowth) * sizeof(WindowPtr)));
                if (!grown) {
                    ErrorF("events: no memory to grow the sprite trace\n");
                    break;
                }
                spriteTrace = grown;
                spriteTraceSize += kTraceGrowth;
            }
            spriteTrace[spriteTraceGood++] = w;
            w = w->firstChild;
        } else {
            w = w->nextSibling;
        }
    }
    return spriteTrace[spriteTraceGood - 1];
}

Bool CheckMotion(xEvent* event) {
    if (spriteTraceGood < 1 || !sprite.hotPhys.screen) return TRUE;
    WindowPtr previous = sprite.win;
    if (event && !syncEvents.playing) {
        if (sprite.hot.screen != sprite.hotPhys.screen) {
            sprite.hot.screen = sprite.hotPhys.screen;
            spriteTrace[0] = RootOf(sprite.hot.screen);
        }
        sprite.hot.x = event->u.keyButtonPointer.rootX;
        sprite.hot.y = event->u.keyButtonPointer.rootY;
        ClampInto(sprite.physLimits, &sprite.hot.x, &sprite.hot.y);
        if (sprite.hotShape) ConfineToShape(sprite.hotShape, &sprite.hot.x, &sprite.hot.y);
        sprite.hotPhys = sprite.hot;
        if (sprite.hotPhys.x != event->u.keyButtonPointer.rootX ||
            sprite.hotPhys.y != event->u.keyButtonPointer.rootY) {
            ScreenPtr screen = sprite.hotPhys.screen;
            if (screen->SetCursorPosition) screen->SetCursorPosition(screen, sprite.hotPhys.x, sprite.hotPhys.y, FALSE);
        }
        event->u.keyButtonPointer.rootX = static_cast<INT16>(sprite.hot.x);
        event->u.keyButtonPointer.rootY = static_cast<INT16>(sprite.hot.y);
    }
    sprite.win = XYToWindow(sprite.hot.x, sprite.hot.y);
    if (sprite.win != previous) {
        if (previous) {
            if (!event) UpdateCurrentTimeIf();
            DoEnterLeaveEvents(previous, sprite.win, NotifyNormal);
        }
        PostNewCursor();
        return FALSE;
    }
    return TRUE;
}

void WindowsRestructured() {
    (void)CheckMotion(nullptr);
}

void ConfineToShape(RegionPtr shape, int* px, int* py) {
    const int x = *px;
    const int y = *py;
    if (PointInRegion(shape, x, y)) return;
    const BoxRecord box = shape->extents;
    auto scanRow = [&](int row) {
        for (int i = x; i < box.x2; i++)
            if (PointInRegion(shape, i, row)) {
                *px = i;
                *py = row;
                return true;
            }
        for (int i = x - 1; i >= box.x1; i--)
            if (PointInRegion(shape, i, row)) {
                *px = i;
                *py = row;
                return true;
            }
        return false;
    };
    if (y >= box.y1 && y < box.y2 && scanRow(y)) return;
    for (int row = (y + 1 > box.y1 ? y + 1 : box.y1); row < box.y2; row++)
        if (scanRow(row)) return;
    for (int row = (y - 1 < box.y2 - 1 ? y - 1 : box.y2 - 1); row >= box.y1; row--)
        if (scanRow(row)) return;
}

void CheckPhysLimits(CursorPtr cursor, Bool generateEvents, Bool confineToScreen, ScreenPtr screen) {
    if (!cursor) return;
    HotSpot target = sprite.hotPhys;
    if (screen)
        target.screen = screen;
    else
        screen = sprite.hotPhys.screen;
    if (!screen) return;
    if (screen->CursorLimits) screen->CursorLimits(screen, cursor, &sprite.hotLimits, &sprite.physLimits);
    sprite.confined = confineToScreen;
    if (screen->ConstrainCursor) screen->ConstrainCursor(screen, &sprite.physLimits);
    ClampInto(sprite.physLimits, &target.x, &target.y);
    if (sprite.hotShape) ConfineToShape(sprite.hotShape, &target.x, &target.y);
    if (screen != sprite.hotPhys.screen || target.x != sprite.hotPhys.x || target.y != sprite.hotPhys.y) {
        if (screen != sprite.hotPhys.screen) sprite.hotPhys = target;
        if (screen->SetCursorPosition) screen->SetCursorPosition(screen, target.x, target.y, generateEvents);
        if (!generateEvents) SyntheticMotion(target.x, target.y);
    }
}

namespace {

// While events are replayed the logical pointer follows them: a queued
// motion moves it (fitted to the pointer grab's confine window, and written
// back into the event), a window confines it.
void CheckVirtualMotion(QueuedEventRecord* queued, WindowPtr window) {
    if (queued) {
        sprite.hot.screen = queued->screen;
        sprite.hot.x = queued->events[0].u.keyButtonPointer.rootX;
        sprite.hot.y = queued->events[0].u.keyButtonPointer.rootY;
        GrabPtr grab = PointerGrab();
        window = grab ? grab->confineTo : nullptr;
    }
    if (window) {
        if (sprite.hot.screen != window->header.screen) sprite.hot = HotSpot{0, 0, window->header.screen};
        ClampInto(window->borderRegion.extents, &sprite.hot.x, &sprite.hot.y);
        if (BoundingShape(window)) ConfineToShape(&window->borderRegion, &sprite.hot.x, &sprite.hot.y);
        if (queued) {
            queued->screen = sprite.hot.screen;
            queued->events[0].u.keyButtonPointer.rootX = static_cast<INT16>(sprite.hot.x);
            queued->events[0].u.keyButtonPointer.rootY = static_cast<INT16>(sprite.hot.y);
        }
    }
    if (WindowPtr root = RootOf(sprite.hot.screen); root && spriteTraceSize > 0) spriteTrace[0] = root;
}

}  // namespace

void ConfineCursorToWindow(WindowPtr window, Bool generateEvents, Bool confineToScreen) {
    if (!window) return;
    if (syncEvents.playing) {
        CheckVirtualMotion(nullptr, window);
        SyntheticMotion(sprite.hot.x, sprite.hot.y);
        return;
    }
    sprite.hotLimits = window->borderRegion.extents;
    sprite.hotShape = BoundingShape(window) ? &window->borderRegion : nullptr;
    CheckPhysLimits(sprite.current, generateEvents, confineToScreen, window->header.screen);
}

void CheckCursorConfinement(WindowPtr window) {
    DeviceIntPtr pointerDevice = inputInfo.pointer;
    GrabPtr grab = PointerGrab();
    if (!grab || !grab->confineTo) return;
    WindowPtr confine = grab->confineTo;
    if (RegionNil(&confine->borderRegion)) {
        if (pointerDevice->DeactivateGrab) pointerDevice->DeactivateGrab(pointerDevice);
    } else if (window == confine || IsParent(window, confine)) {
        ConfineCursorToWindow(confine, TRUE, TRUE);
    }
}

void NewCurrentScreen(ScreenPtr screen, int x, int y) {
    sprite.hotPhys.x = x;
    sprite.hotPhys.y = y;
    if (screen != sprite.hotPhys.screen) ConfineCursorToWindow(RootOf(screen), TRUE, FALSE);
}

void ChangeToCursor(CursorPtr cursor) {
    if (cursor == sprite.current) return;
    if (cursor && sprite.current && sprite.current->image && cursor->image &&
        (cursor->image->xHot != sprite.current->image->xHot || cursor->image->yHot != sprite.current->image->yHot))
        CheckPhysLimits(cursor, FALSE, PointerConfinedToScreen(), nullptr);
    ScreenPtr screen = sprite.hotPhys.screen;
    if (screen && screen->DisplayCursor) screen->DisplayCursor(screen, cursor);
    sprite.current = cursor;
}

void PostNewCursor() {
    if (syncEvents.playing) return;
    WindowPtr start = sprite.win;
    if (GrabPtr grab = PointerGrab()) {
        if (grab->cursor) {
            ChangeToCursor(grab->cursor);
            return;
        }
        if (!IsParent(grab->window, sprite.win)) start = grab->window;
    }
    for (WindowPtr w = start; w; w = w->parent)
        if (w->optional && w->optional->cursor) {
            ChangeToCursor(w->optional->cursor);
            return;
        }
}

void WindowHasNewCursor(WindowPtr) {
    PostNewCursor();
}

WindowPtr GetCurrentRootWindow() {
    return spriteTraceGood > 0 ? spriteTrace[0] : nullptr;
}

WindowPtr GetSpriteWindow() {
    return sprite.win;
}

CursorPtr GetSpriteCursor() {
    return sprite.current;
}

void GetSpritePosition(int* px, int* py) {
    *px = sprite.hotPhys.x;
    *py = sprite.hotPhys.y;
}

Bool PointerConfinedToScreen() {
    return sprite.confined;
}

void SyntheticMotion(int x, int y) {
    DeviceIntPtr pointerDevice = inputInfo.pointer;
    if (!pointerDevice || !pointerDevice->processInputProc) return;
    xEvent event{};
    event.u.u.type = MotionNotify;
    event.u.keyButtonPointer.rootX = static_cast<INT16>(x);
    event.u.keyButtonPointer.rootY = static_cast<INT16>(y);
    event.u.keyButtonPointer.time = syncEvents.playing ? syncEvents.time.milliseconds : currentTime.milliseconds;
    pointerDevice->processInputProc(&event, pointerDevice, 1);
}

void MonthChangedOrBadTime(xEvent* event) {
    const CARD32 behind = currentTime.milliseconds - event->u.keyButtonPointer.time;
    if (behind > kMonthChangeSlack)
        currentTime.months++;
    else
        event->u.keyButtonPointer.time = currentTime.milliseconds;
}

namespace {

// The time rule without the replay test: the input procedures check that
// themselves.
void NoteTime(xEvent* event) {
    if (event->u.keyButtonPointer.time < currentTime.milliseconds) MonthChangedOrBadTime(event);
    currentTime.milliseconds = event->u.keyButtonPointer.time;
    lastDeviceEventTime = currentTime;
}

}  // namespace

void NoticeEventTime(xEvent* event) {
    if (!syncEvents.playing) NoteTime(event);
}

int ProcQueryPointer(ClientPtr client) {
    auto* req = RequestExactly<xResourceReq>(client);
    if (!req) return BadLength;
    WindowPtr window = LookupWindow(req->id, client);
    if (!window) return BadWindow;
    DeviceIntPtr pointerDevice = inputInfo.pointer;
    if (MotionHintWindow() && pointerDevice) MaybeStopHint(pointerDevice, client);
    xQueryPointerReply reply{};
    reply.type = X_Reply;
    reply.sequenceNumber = static_cast<CARD16>(client->sequence);
    reply.length = 0;
    reply.root = spriteTraceGood > 0 ? spriteTrace[0]->header.id : 0;
    reply.rootX = static_cast<INT16>(sprite.hot.x);
    reply.rootY = static_cast<INT16>(sprite.hot.y);
    reply.mask = static_cast<CARD16>(ButtonState() | ModifierState());
    reply.child = None;
    if (sprite.hot.screen == window->header.screen) {
        reply.sameScreen = xTrue;
        reply.winX = static_cast<INT16>(sprite.hot.x - window->header.x);
        reply.winY = static_cast<INT16>(sprite.hot.y - window->header.y);
        for (WindowPtr w = sprite.win; w; w = w->parent)
            if (w->parent == window) {
                reply.child = w->header.id;
                break;
            }
    } else {
        reply.sameScreen = xFalse;
    }
    WriteReplyToClient(client, sizeof reply, &reply);
    return client->noClientException;
}

int ProcWarpPointer(ClientPtr client) {
    auto* req = RequestExactly<xWarpPointerReq>(client);
    if (!req) return BadLength;
    WindowPtr dest = nullptr;
    if (req->dstWid != None) {
        dest = LookupWindow(req->dstWid, client);
        if (!dest) return BadWindow;
    }
    int x = sprite.hotPhys.x;
    int y = sprite.hotPhys.y;
    if (req->srcWid != None) {
        WindowPtr source = LookupWindow(req->srcWid, client);
        if (!source) return BadWindow;
        const int left = source->header.x + req->srcX;
        const int top = source->header.y + req->srcY;
        if (source->header.screen != sprite.hotPhys.screen || x < left || y < top ||
            (req->srcWidth != 0 && x > left + req->srcWidth) || (req->srcHeight != 0 && y > top + req->srcHeight) ||
            !PointInWindowIsVisible(source, x, y))
            return Success;
    }
    ScreenPtr screen = sprite.hotPhys.screen;
    if (dest) {
        x = dest->header.x;
        y = dest->header.y;
        screen = dest->header.screen;
    }
    if (!screen) return Success;
    x += req->dstX;
    y += req->dstY;
    if (x < 0) x = 0;
    if (x > screen->width - 1) x = screen->width - 1;
    if (y < 0) y = 0;
    if (y > screen->height - 1) y = screen->height - 1;
    if (screen == sprite.hotPhys.screen) {
        ClampInto(sprite.physLimits, &x, &y);
        if (sprite.hotShape) ConfineToShape(sprite.hotShape, &x, &y);
        if (screen->SetCursorPosition) screen->SetCursorPosition(screen, x, y, TRUE);
    } else if (!PointerConfinedToScreen()) {
        NewCurrentScreen(screen, x, y);
    }
    return Success;
}

// ============================================================================
// Crossing events
// ============================================================================

namespace {

WindowPtr CommonAncestor(WindowPtr a, WindowPtr b) {
    // The lowest window that is a proper ancestor of both: bring the two
    // parents to the same depth, then climb together.
    WindowPtr x = a->parent;
    WindowPtr y = b->parent;
    int dx = Depth(x);
    int dy = Depth(y);
    while (dx > dy) {
        x = x->parent;
        dx--;
    }
    while (dy > dx) {
        y = y->parent;
        dy--;
    }
    while (x != y) {
        x = x->parent;
        y = y->parent;
    }
    return x;
}

// The keyboard focus is the window, PointerRoot, or one of its ancestors.
bool WindowHasFocus(WindowPtr window) {
    WindowPtr focus = FocusWindowOf(inputInfo.keyboard);
    if (focus == FocusNoneWin()) return false;
    return focus == FocusPointerRootWin() || focus == window || IsParent(focus, window);
}

void SendKeymap(WindowPtr window, GrabPtr grab, Mask mask) {
    DeviceIntPtr keyboard = inputInfo.keyboard;
    xEvent event{};
    auto* keymap = reinterpret_cast<xKeymapEvent*>(&event);
    keymap->type = KeymapNotify;
    if (keyboard && keyboard->key) std::memcpy(keymap->map, &keyboard->key->down[1], 31);
    if (grab)
        (void)TryClientEvents(GrabClient(grab), &event, 1, mask, KeymapStateMask, grab);
    else
        (void)DeliverEventsToWindow(window, &event, 1, KeymapStateMask, nullptr, 0);
}

void EnterLeaveEvent(int type, int mode, int detail, WindowPtr window, Window child) {
    if (window == MotionHintWindow() && detail != NotifyInferior) SetMotionHintWindow(nullptr);
    GrabPtr grab = PointerGrab();
    Mask mask;
    if (grab) {
        mask = (window == grab->window) ? grab->eventMask : 0;
        if (grab->ownerEvents && GrabClient(grab)) mask |= EventMaskForClient(window, GrabClient(grab));
    } else {
        mask = window->eventMask | OtherEventMasks(window);
    }
    const Mask filter = filters[type];
    if (mask & filter) {
        xEvent event{};
        event.u.u.type = static_cast<BYTE>(type);
        event.u.u.detail = static_cast<BYTE>(detail);
        auto& fields = event.u.enterLeave;
        fields.time = currentTime.milliseconds;
        fields.rootX = static_cast<INT16>(sprite.hot.x);
        fields.rootY = static_cast<INT16>(sprite.hot.y);
        FixUpEventFromWindow(&event, window, None, FALSE);
        fields.child = child;
        fields.flags = event.u.keyButtonPointer.sameScreen ? ELFlagSameScreen : 0;
        fields.state = static_cast<CARD16>(ModifierState() | ButtonState());
        fields.mode = static_cast<BYTE>(mode);
        if (WindowHasFocus(window)) fields.flags |= ELFlagFocus;
        if (grab)
            (void)TryClientEvents(GrabClient(grab), &event, 1, mask, filter, grab);
        else
            (void)DeliverEventsToWindow(window, &event, 1, filter, nullptr, 0);
    }
    if (type == EnterNotify && (mask & KeymapStateMask)) SendKeymap(window, grab, mask);
}

// EnterNotify on the windows strictly between ancestor (none: from the
// root on) and child, outermost first.
void EnterNotifies(WindowPtr ancestor, WindowPtr child, int mode, int detail) {
    const long count = WindowsBetween(ancestor, child);
    if (count <= 0) return;
    WindowPath path(static_cast<size_t>(count));
    if (!PathBetween(ancestor, child, path, count)) return;
    for (long i = 0; i < count; i++) {
        WindowPtr below = i + 1 < count ? path[static_cast<size_t>(i + 1)] : child;
        EnterLeaveEvent(EnterNotify, mode, detail, path[static_cast<size_t>(i)], below->header.id);
    }
}

// LeaveNotify on the windows strictly between child and ancestor (none: up
// to and including the root), innermost first.
void LeaveNotifies(WindowPtr child, WindowPtr ancestor, int mode, int detail) {
    for (WindowPtr below = child, w = child->parent; w && w != ancestor; below = w, w = w->parent)
        EnterLeaveEvent(LeaveNotify, mode, detail, w, below->header.id);
}

}  // namespace

void DoEnterLeaveEvents(WindowPtr from, WindowPtr to, int mode) {
    if (from == to || !from || !to) return;
    if (IsParent(from, to)) {
        EnterLeaveEvent(LeaveNotify, mode, NotifyInferior, from, None);
        EnterNotifies(from, to, mode, NotifyVirtual);
        EnterLeaveEvent(EnterNotify, mode, NotifyAncestor, to, None);
    } else if (IsParent(to, from)) {
        EnterLeaveEvent(LeaveNotify, mode, NotifyAncestor, from, None);
        LeaveNotifies(from, to, mode, NotifyVirtual);
        EnterLeaveEvent(EnterNotify, mode, NotifyInferior, to, None);
    } else {
        WindowPtr common = CommonAncestor(to, from);
        EnterLeaveEvent(LeaveNotify, mode, NotifyNonlinear, from, None);
        LeaveNotifies(from, common, mode, NotifyNonlinearVirtual);
        EnterNotifies(common, to, mode, NotifyNonlinearVirtual);
        EnterLeaveEvent(EnterNotify, mode, NotifyNonlinear, to, None);
    }
}

// ============================================================================
// Focus events
// ============================================================================

namespace {

void FocusEvent(DeviceIntPtr device, int type, int mode, int detail, WindowPtr window) {
    xEvent event{};
    event.u.u.type = static_cast<BYTE>(type);
    event.u.u.detail = static_cast<BYTE>(detail);
    event.u.focus.window = window->header.id;
    event.u.focus.mode = static_cast<BYTE>(mode);
    (void)DeliverEventsToWindow(window, &event, 1, FocusChangeMask, nullptr, 0);
    if (type == FocusIn && ((window->eventMask | OtherEventMasks(window)) & KeymapStateMask)) {
        xEvent keys{};
        auto* keymap = reinterpret_cast<xKeymapEvent*>(&keys);
        keymap->type = KeymapNotify;
        if (device && device->key) std::memcpy(keymap->map, &device->key->down[1], 31);
        (void)DeliverEventsToWindow(window, &keys, 1, KeymapStateMask, nullptr, 0);
    }
}

// FocusIn from ancestor (only when doAncestor; none: from the root on)
// down to child (unless child is skipChild), outermost first. FALSE, with
// nothing sent, when ancestor is not on child's path to the root.
Bool FocusInEvents(DeviceIntPtr device, WindowPtr ancestor, WindowPtr child, WindowPtr skipChild, int mode, int detail,
                   Bool doAncestor) {
    if (!child) return ancestor == nullptr;
    if (ancestor == child) {
        if (doAncestor) FocusEvent(device, FocusIn, mode, detail, child);
        return TRUE;
    }
    const long count = WindowsBetween(ancestor, child);
    if (count < 0) return FALSE;
    WindowPath path(static_cast<size_t>(count));
    if (!PathBetween(ancestor, child, path, count)) return TRUE;
    if (ancestor && doAncestor) FocusEvent(device, FocusIn, mode, detail, ancestor);
    for (long i = 0; i < count; i++) FocusEvent(device, FocusIn, mode, detail, path[static_cast<size_t>(i)]);
    if (child != skipChild) FocusEvent(device, FocusIn, mode, detail, child);
    return TRUE;
}

// FocusOut from child up to but not including ancestor (none: up to and
// including the root), innermost first, then on ancestor when doAncestor.
void FocusOutEvents(DeviceIntPtr device, WindowPtr child, WindowPtr ancestor, int mode, int detail, Bool doAncestor) {
    for (WindowPtr w = child; w && w != ancestor; w = w->parent) FocusEvent(device, FocusOut, mode, detail, w);
    if (doAncestor && ancestor) FocusEvent(device, FocusOut, mode, detail, ancestor);
}

void FocusOnRoots(DeviceIntPtr device, int type, int mode, int detail) {
    for (int i = 0; i < screenInfo.numScreens; i++)
        if (WindowTable && WindowTable[i]) FocusEvent(device, type, mode, detail, WindowTable[i]);
}

}  // namespace

void DoFocusEvents(DeviceIntPtr device, WindowPtr from, WindowPtr to, int mode) {
    if (from == to) return;
    const int out = from == FocusNoneWin() ? NotifyDetailNone : NotifyPointerRoot;
    const int in = to == FocusNoneWin() ? NotifyDetailNone : NotifyPointerRoot;
    WindowPtr pointerWin = sprite.win;
    WindowPtr root = spriteTraceGood > 0 ? spriteTrace[0] : nullptr;
    const bool fromMarker = from == FocusNoneWin() || from == FocusPointerRootWin();
    const bool toMarker = to == FocusNoneWin() || to == FocusPointerRootWin();

    if (toMarker) {
        if (fromMarker) {
            if (from == FocusPointerRootWin()) FocusOutEvents(device, pointerWin, nullptr, mode, NotifyPointer, TRUE);
            FocusOnRoots(device, FocusOut, mode, out);
        } else {
            if (IsParent(from, pointerWin)) FocusOutEvents(device, pointerWin, from, mode, NotifyPointer, FALSE);
            FocusEvent(device, FocusOut, mode, NotifyNonlinear, from);
            FocusOutEvents(device, from->parent, nullptr, mode, NotifyNonlinearVirtual, FALSE);
        }
        FocusOnRoots(device, FocusIn, mode, in);
        if (to == FocusPointerRootWin())
            (void)FocusInEvents(device, root, pointerWin, nullptr, mode, NotifyPointer, TRUE);
        return;
    }
    if (fromMarker) {
        if (from == FocusPointerRootWin()) FocusOutEvents(device, pointerWin, nullptr, mode, NotifyPointer, TRUE);
        FocusOnRoots(device, FocusOut, mode, out);
        if (to->parent) (void)FocusInEvents(device, root, to->parent, nullptr, mode, NotifyNonlinearVirtual, TRUE);
        FocusEvent(device, FocusIn, mode, NotifyNonlinear, to);
        if (IsParent(to, pointerWin)) (void)FocusInEvents(device, to, pointerWin, nullptr, mode, NotifyPointer, FALSE);
        return;
    }
    if (IsParent(to, from)) {
        FocusEvent(device, FocusOut, mode, NotifyAncestor, from);
        FocusOutEvents(device, from->parent, to, mode, NotifyVirtual, FALSE);
        FocusEvent(device, FocusIn, mode, NotifyInferior, to);
        if (IsParent(to, pointerWin) && pointerWin != from && !IsParent(from, pointerWin) &&
            !IsParent(pointerWin, from))
            (void)FocusInEvents(device, to, pointerWin, nullptr, mode, NotifyPointer, FALSE);
        return;
    }
    if (IsParent(from, to)) {
        if (IsParent(from, pointerWin) && pointerWin != from && !IsParent(to, pointerWin) && !IsParent(pointerWin, to))
            FocusOutEvents(device, pointerWin, from, mode, NotifyPointer, FALSE);
        FocusEvent(device, FocusOut, mode, NotifyInferior, from);
        (void)FocusInEvents(device, from, to, to, mode, NotifyVirtual, FALSE);
        FocusEvent(device, FocusIn, mode, NotifyAncestor, to);
        return;
    }
    WindowPtr common = CommonAncestor(to, from);
    if (IsParent(from, pointerWin)) FocusOutEvents(device, pointerWin, from, mode, NotifyPointer, FALSE);
    FocusEvent(device, FocusOut, mode, NotifyNonlinear, from);
    if (from->parent) FocusOutEvents(device, from->parent, common, mode, NotifyNonlinearVirtual, FALSE);
    if (to->parent) (void)FocusInEvents(device, common, to, to, mode, NotifyNonlinearVirtual, FALSE);
    FocusEvent(device, FocusIn, mode, NotifyNonlinear, to);
    if (IsParent(to, pointerWin)) (void)FocusInEvents(device, to, pointerWin, nullptr, mode, NotifyPointer, FALSE);
}

int SetInputFocus(ClientPtr client, DeviceIntPtr device, Window focusId, CARD8 revertTo, Time ctime, Bool followOK) {
    UpdateCurrentTime();
    if (revertTo != RevertToNone && revertTo != RevertToPointerRoot && revertTo != RevertToParent &&
        !(followOK && revertTo == 3)) {
        client->errorValue = revertTo;
        return BadValue;
    }
    FocusClassPtr focus = device->focus;
    if (!focus) return BadMatch;
    const TimeStamp time = ClientTimeToServerTime(ctime);
    WindowPtr target;
    if (focusId == None) {
        target = FocusNoneWin();
    } else if (focusId == PointerRoot) {
        target = FocusPointerRootWin();
    } else if (followOK && focusId == 3) {
        target = FocusWindowOf(inputInfo.keyboard);
    } else {
        target = LookupWindow(focusId, client);
        if (!target) return BadWindow;
        if (!target->realized) return BadMatch;
    }
    if (CompareTimeStamps(time, currentTime) == LATER || CompareTimeStamps(time, focus->time) == EARLIER)
        return Success;

    // The trace is made room for first, so that a failed allocation
    // leaves the focus and its trace as they were.
    int depth = 0;
    if (!IsFocusMarker(target)) {
        depth = Depth(target);
        if (depth > focus->traceSize) {
            auto* grown =
                static_cast<WindowPtr*>(Xrealloc(focus->trace, (static_cast<size_t>(depth) + 1) * sizeof(WindowPtr)));
            if (!grown) return BadAlloc;
            focus->trace = grown;
            focus->traceSize = depth + 1;
        }
    }
    const int mode = device->activeGrab ? NotifyWhileGrabbed : NotifyNormal;
    DoFocusEvents(device, FocusWindowOf(device), target, mode);
    focus->time = time;
    focus->revert = revertTo;
    focus->win = (followOK && focusId == 3) ? FocusFollowKeyboardWin() : target;
    focus->traceGood = depth;
    int i = depth;
    for (WindowPtr w = IsFocusMarker(target) ? nullptr : target; w; w = w->parent) focus->trace[--i] = w;
    return Success;
}

int ProcSetInputFocus(ClientPtr client) {
    auto* req = RequestExactly<xSetInputFocusReq>(client);
    if (!req) return BadLength;
    if (!inputInfo.keyboard) return BadImplementation;
    return SetInputFocus(client, inputInfo.keyboard, req->focus, req->revertTo, req->time, FALSE);
}

int ProcGetInputFocus(ClientPtr client) {
    if (!RequestExactly<xReq>(client)) return BadLength;
    xGetInputFocusReply reply{};
    reply.type = X_Reply;
    reply.sequenceNumber = static_cast<CARD16>(client->sequence);
    reply.length = 0;
    DeviceIntPtr keyboard = inputInfo.keyboard;
    if (keyboard && keyboard->focus) {
        FocusClassPtr focus = keyboard->focus;
        reply.revertTo = static_cast<CARD8>(focus->revert);
        if (focus->win == FocusNoneWin())
            reply.focus = None;
        else if (focus->win == FocusPointerRootWin())
            reply.focus = PointerRoot;
        else if (focus->win == FocusFollowKeyboardWin())
            reply.focus = 3;  // follows the core keyboard; never the core keyboard's own
        else
            reply.focus = focus->win->header.id;
    } else {
        // Without a keyboard the focus follows the pointer from the root.
        reply.revertTo = RevertToNone;
        reply.focus = PointerRoot;
    }
    WriteReplyToClient(client, sizeof reply, &reply);
    return client->noClientException;
}

// ============================================================================
// Device event processing
// ============================================================================

namespace {

// Keeps a copy of the event that froze the device; a store that cannot
// grow keeps its old contents and the event is dropped with a log line.
bool SaveEvents(DeviceIntPtr device, const xEvent* events, int count) {
    if (device->savedEventCount < count) {
        auto* grown = static_cast<xEvent*>(Xrealloc(device->savedEvents, static_cast<size_t>(count) * sizeof(xEvent)));
        if (!grown) {
            ErrorF("events: no memory to save a freezing event, event dropped\n");
            return false;
        }
        device->savedEvents = grown;
        device->savedEventCount = count;
    }
    // A replayed event may be saved again from the store itself.
    std::memmove(device->savedEvents, events, static_cast<size_t>(count) * sizeof(xEvent));
    device->savedEventCount = count;
    return true;
}

}  // namespace

void FreezeThaw(DeviceIntPtr device, Bool frozen) {
    device->frozen = frozen;
    device->processInputProc = frozen ? device->enqueueInputProc : device->realInputProc;
}

namespace {

bool AnyDeviceThawed() {
    for (DeviceIntPtr d = inputInfo.devices; d; d = d->next)
        if (!d->frozen) return true;
    return false;
}

// The replayed event goes first to passive grabs on the windows below the
// replay window on the pointer's path, then the usual way.
void ReplayEvents(DeviceIntPtr device) {
    xEvent* events = device->savedEvents;
    const int count = device->savedEventCount;
    syncEvents.replayDevice = nullptr;
    if (!events || count <= 0) return;
    WindowPtr w = XYToWindow(events[0].u.keyButtonPointer.rootX, events[0].u.keyButtonPointer.rootY);
    for (int i = 0; i < spriteTraceGood; i++) {
        if (spriteTrace[i] != syncEvents.replayWindow) continue;
        if (CheckDeviceGrabs(device, events, i + 1, count)) return;
        break;
    }
    if (device->focus)
        DeliverFocusedEvent(device, events, w, count);
    else
        (void)DeliverDeviceEvents(w, events, nullptr, nullptr, device, count);
}

}  // namespace

void ComputeFreezes() {
    for (DeviceIntPtr d = inputInfo.devices; d; d = d->next) FreezeThaw(d, IsDeviceFrozen(d) ? TRUE : FALSE);
    if (syncEvents.playing || (!syncEvents.replayDevice && !syncEvents.pending)) return;
    syncEvents.playing = TRUE;
    if (DeviceIntPtr replay = syncEvents.replayDevice) ReplayEvents(replay);
    if (AnyDeviceThawed()) PlayReleasedEvents();
    syncEvents.playing = FALSE;
    // What the replay left out: the confinement and the cursor.
    GrabPtr grab = PointerGrab();
    if (grab && grab->confineTo) {
        if (grab->confineTo->header.screen != sprite.hotPhys.screen) sprite.hotPhys.x = sprite.hotPhys.y = 0;
        ConfineCursorToWindow(grab->confineTo, TRUE, TRUE);
    } else {
        ConfineCursorToWindow(RootOf(sprite.hotPhys.screen), TRUE, FALSE);
    }
    PostNewCursor();
}

void PlayReleasedEvents() {
    QueuedEventRecord** link = &syncEvents.pending;
    while (QueuedEventRecord* record = *link) {
        if (record->device->frozen) {
            link = &record->next;
            continue;
        }
        *link = record->next;
        if (syncEvents.pendingTail == &record->next) syncEvents.pendingTail = link;
        if (record->events[0].u.u.type == MotionNotify) CheckVirtualMotion(record, nullptr);
        syncEvents.time = TimeStamp{record->months, record->events[0].u.keyButtonPointer.time};
        DeviceIntPtr device = record->device;
        device->processInputProc(record->events, device, record->count);
        Xfree(record);
        // The delivery may have frozen or released devices: start again.
        if (!AnyDeviceThawed()) return;
        link = &syncEvents.pending;
    }
}

Bool CheckPassiveGrabsOnWindow(WindowPtr window, DeviceIntPtr device, xEvent* event, int count) {
    GrabPtr grab = window->optional ? window->optional->passiveGrabs : nullptr;
    if (!grab) return FALSE;
    GrabRecord probe{};
    probe.window = window;
    probe.device = device;
    probe.type = event->u.u.type;
    probe.detail = GrabDetail{event->u.u.detail, nullptr};
    for (; grab; grab = grab->next) {
        probe.modifierDevice = grab->modifierDevice;
        KeyClassPtr keys = grab->modifierDevice ? grab->modifierDevice->key : nullptr;
        CARD16 modifiers = 0;
        if (keys)
            modifiers = (grab->modifierDevice == device && event->u.u.type == KeyPress) ? keys->prevState : keys->state;
        probe.modifiersDetail = GrabDetail{modifiers, nullptr};
        if (grab->confineToGone || !GrabMatchesSecond(&probe, grab)) continue;
        if (grab->confineTo && (!grab->confineTo->realized || !miRegionNotEmpty(&grab->confineTo->borderRegion)))
            continue;
        device->ActivateGrab(device, grab, currentTime, TRUE);
        // The device's own copy from here on: the passive grab may go
        // while it is active.
        GrabPtr active = device->activeGrab;
        FixUpEventFromWindow(event, active->window, None, TRUE);
        const Mask filter = filters[event->u.u.type & EventTypeMask];
        (void)TryClientEvents(GrabClient(active), event, count, filter, filter, active);
        if (device->syncState == SyncFrozen && SaveEvents(device, event, count))
            device->syncState = SyncFrozenWithEvent;
        return TRUE;
    }
    return FALSE;
}

Bool CheckDeviceGrabs(DeviceIntPtr device, xEvent* event, int checkFirst, int count) {
    if (event->u.u.type == ButtonPress && device->button && device->button->buttonsDown != 1) return FALSE;
    int i = checkFirst;
    if (FocusClassPtr focus = device->focus) {
        WindowPtr last = nullptr;
        for (; i < focus->traceGood; i++) {
            last = focus->trace[i];
            if (last->optional && CheckPassiveGrabsOnWindow(last, device, event, count)) return TRUE;
        }
        if (focus->win == FocusNoneWin() || i >= spriteTraceGood) return FALSE;
        if (i > checkFirst && last != spriteTrace[i - 1]) return FALSE;
    }
    for (; i < spriteTraceGood; i++) {
        WindowPtr w = spriteTrace[i];
        if (w->optional && CheckPassiveGrabsOnWindow(w, device, event, count)) return TRUE;
    }
    return FALSE;
}

void DeliverFocusedEvent(DeviceIntPtr keyboard, xEvent* event, WindowPtr window, int count) {
    WindowPtr focus = FocusWindowOf(keyboard);
    if (focus == FocusNoneWin()) return;
    if (focus == FocusPointerRootWin()) {
        (void)DeliverDeviceEvents(window, event, nullptr, nullptr, keyboard, count);
        return;
    }
    if (focus == window || IsParent(focus, window)) {
        if (DeliverDeviceEvents(window, event, nullptr, focus, keyboard, count)) return;
    }
    FixUpEventFromWindow(event, focus, None, FALSE);
    (void)DeliverEventsToWindow(focus, event, count, filters[event->u.u.type & EventTypeMask], nullptr, 0);
}

void DeliverGrabbedEvent(xEvent* event, DeviceIntPtr device, Bool deactivateGrab, int count) {
    GrabPtr grab = device->activeGrab;
    int delivered = 0;
    if (grab->ownerEvents) {
        WindowPtr focus = device->focus ? FocusWindowOf(device) : FocusPointerRootWin();
        if (focus == FocusPointerRootWin())
            delivered = DeliverDeviceEvents(sprite.win, event, grab, nullptr, device, count);
        else if (focus == sprite.win || IsParent(focus, sprite.win))
            delivered = DeliverDeviceEvents(sprite.win, event, grab, focus, device, count);
        else if (focus != FocusNoneWin())
            delivered = DeliverDeviceEvents(focus, event, grab, focus, device, count);
    }
    if (!delivered) {
        FixUpEventFromWindow(event, grab->window, None, TRUE);
        delivered = TryClientEvents(GrabClient(grab), event, count, grab->eventMask,
                                    filters[event->u.u.type & EventTypeMask], grab);
        if (delivered > 0 && event->u.u.type == MotionNotify) SetMotionHintWindow(grab->window);
    }
    if (delivered > 0 && !deactivateGrab && event->u.u.type != MotionNotify) {
        switch (device->syncState) {
        case SyncFreezeBothNext:
            for (DeviceIntPtr d = inputInfo.devices; d; d = d->next) {
                if (d == device) continue;
                FreezeThaw(d, TRUE);
                if (d->syncState == SyncFreezeBothNext && d->activeGrab &&
                    CLIENT_ID(d->activeGrab->resource) == CLIENT_ID(grab->resource))
                    d->syncState = SyncFrozen;
                else
                    d->freezingGrab = grab;
            }
            [[fallthrough]];
        case SyncFreezeNext:
            // A store that cannot hold the event leaves the device
            // frozen without one: AllowEvents still thaws it.
            device->syncState = SaveEvents(device, event, count) ? SyncFrozenWithEvent : SyncFrozen;
            FreezeThaw(device, TRUE);
            break;
        default: break;
        }
    }
}

void ProcessKeyboardEvent(xEvent* event, DeviceIntPtr keyboard, int count) {
    KeyClassPtr keyc = keyboard->key;
    if (!keyc) return;
    GrabPtr grab = keyboard->activeGrab;
    Bool deactivate = FALSE;
    if (!syncEvents.playing) {
        NoteTime(event);
        if (CallbackListHasEntries(DeviceEventCallback)) {
            DeviceEventInfoRec info{event, count};
            CallCallbacks(&DeviceEventCallback, &info);
        }
    }
    event->u.keyButtonPointer.state = static_cast<CARD16>(keyc->state | ButtonState());
    event->u.keyButtonPointer.rootX = static_cast<INT16>(sprite.hot.x);
    event->u.keyButtonPointer.rootY = static_cast<INT16>(sprite.hot.y);
    const int key = event->u.u.detail;
    const CARD8 modifiers = keyc->modifierMap[key];
    const int byte = key >> 3;
    const CARD8 bit = static_cast<CARD8>(1u << (key & 7));
    switch (event->u.u.type) {
    case KeyPress:
        if (keyc->down[byte] & bit) {
            // A held key pressed again: an ordinary key repeats as a
            // release and a press; a modifier is ignored.
            if (!modifiers) {
                event->u.u.type = KeyRelease;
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
                keyc->modifierKeyCount[i]++;
                keyc->state |= static_cast<CARD16>(1u << i);
            }
        if (!grab && CheckDeviceGrabs(keyboard, event, 0, count)) {
            keyboard->activatingKey = static_cast<KeyCode>(key);
            return;
        }
        break;
    case KeyRelease:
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
    if (deactivate && keyboard->DeactivateGrab) keyboard->DeactivateGrab(keyboard);
}

void ProcessPointerEvent(xEvent* event, DeviceIntPtr pointerDevice, int count) {
    ButtonClassPtr butc = pointerDevice->button;
    GrabPtr grab = pointerDevice->activeGrab;
    Bool deactivate = FALSE;
    if (!syncEvents.playing) NoteTime(event);
    event->u.keyButtonPointer.state = static_cast<CARD16>((butc ? butc->state : 0) | ModifierState());
    if (!syncEvents.playing && CallbackListHasEntries(DeviceEventCallback)) {
        if (event->u.u.type == MotionNotify) {
            WindowPtr root = RootOf(sprite.hotPhys.screen);
            event->u.keyButtonPointer.root = root ? root->header.id : 0;
        }
        DeviceEventInfoRec info{event, count};
        CallCallbacks(&DeviceEventCallback, &info);
    }
    const int type = event->u.u.type;
    if (type == MotionNotify) {
        // A motion that ends in another window sends its Leave and Enter
        // events here and is then delivered like any other motion: a drag
        // driven by one jump must still reach the grabbing client.
        (void)CheckMotion(event);
    } else if (type == ButtonPress || type == ButtonRelease) {
        if (!butc) return;
        event->u.keyButtonPointer.rootX = static_cast<INT16>(sprite.hot.x);
        event->u.keyButtonPointer.rootY = static_cast<INT16>(sprite.hot.y);
        const int b = event->u.u.detail;
        const int byte = b >> 3;
        const CARD8 bit = static_cast<CARD8>(1u << (b & 7));
        SetMotionHintWindow(nullptr);
        if (type == ButtonPress) {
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
        if (logical == 0) return;
        if (logical <= 5) {
            const CARD16 mask = static_cast<CARD16>(0x80u << logical);
            if (type == ButtonPress)
                butc->state |= mask;
            else
                butc->state &= static_cast<CARD16>(~mask);
        }
        filters[MotionNotify] = butc->state | PointerMotionMask | butc->motionMask;
        if (type == ButtonPress) {
            if (!grab && CheckDeviceGrabs(pointerDevice, event, 0, count)) return;
        } else if (!butc->state && pointerDevice->fromPassiveGrab) {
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
// Freezing and active grabs
// ============================================================================

void EnqueueEvent(xEvent* events, DeviceIntPtr device, int count) {
    if (count <= 0) return;
    QueuedEventRecord* tail = *syncEvents.pendingTail;
    NoteTime(events);
    const bool motion = events[0].u.u.type == MotionNotify;
    if (CallbackListHasEntries(DeviceEventCallback)) {
        if (motion) {
            WindowPtr root = RootOf(sprite.hotPhys.screen);
            events[0].u.keyButtonPointer.root = root ? root->header.id : 0;
        }
        DeviceEventInfoRec info{events, count};
        CallCallbacks(&DeviceEventCallback, &info);
    }
    if (motion) {
        sprite.hotPhys.x = events[0].u.keyButtonPointer.rootX;
        sprite.hotPhys.y = events[0].u.keyButtonPointer.rootY;
        // Motion after motion on the same screen only moves the queued one.
        if (tail && tail->events[0].u.u.type == MotionNotify && tail->screen == sprite.hotPhys.screen) {
            tail->events[0].u.keyButtonPointer.rootX = static_cast<INT16>(sprite.hotPhys.x);
            tail->events[0].u.keyButtonPointer.rootY = static_cast<INT16>(sprite.hotPhys.y);
            tail->events[0].u.keyButtonPointer.time = events[0].u.keyButtonPointer.time;
            tail->months = currentTime.months;
            return;
        }
    }
    const size_t bytes = sizeof(QueuedEventRecord) + static_cast<size_t>(count) * sizeof(xEvent);
    auto* record = static_cast<QueuedEventRecord*>(Xalloc(bytes));
    if (!record) {
        ErrorF("events: no memory to hold events of a frozen device, events dropped\n");
        return;
    }
    record->next = nullptr;
    record->device = device;
    record->screen = sprite.hotPhys.screen;
    record->months = currentTime.months;
    record->events = reinterpret_cast<xEvent*>(record + 1);
    record->count = count;
    std::memcpy(record->events, events, static_cast<size_t>(count) * sizeof(xEvent));
    if (tail) syncEvents.pendingTail = &tail->next;
    *syncEvents.pendingTail = record;
}

namespace {

void CheckGrabForSyncs(DeviceIntPtr device, Bool thisMode, Bool otherMode) {
    GrabPtr grab = device->activeGrab;
    if (thisMode == GrabModeSync) {
        device->syncState = SyncFrozen;
    } else {
        device->syncState = SyncThawed;
        if (device->freezingGrab && CLIENT_ID(device->freezingGrab->resource) == CLIENT_ID(grab->resource))
            device->freezingGrab = nullptr;
    }
    for (DeviceIntPtr d = inputInfo.devices; d; d = d->next) {
        if (d == device) continue;
        if (otherMode == GrabModeSync)
            d->freezingGrab = grab;
        else if (d->freezingGrab && CLIENT_ID(d->freezingGrab->resource) == CLIENT_ID(grab->resource))
            d->freezingGrab = nullptr;
    }
    ComputeFreezes();
}

// Devices whose freezing grab is the given one lose it.
void DropFreezingGrab(GrabPtr grab) {
    for (DeviceIntPtr d = inputInfo.devices; d; d = d->next)
        if (d->freezingGrab == grab) d->freezingGrab = nullptr;
}

}  // namespace

void ActivatePointerGrab(DeviceIntPtr pointerDevice, GrabPtr grab, TimeStamp time, Bool autoGrab) {
    WindowPtr oldWindow = pointerDevice->activeGrab ? pointerDevice->activeGrab->window : sprite.win;
    if (grab->confineTo) {
        if (grab->confineTo->header.screen != sprite.hotPhys.screen) sprite.hotPhys.x = sprite.hotPhys.y = 0;
        ConfineCursorToWindow(grab->confineTo, FALSE, TRUE);
    }
    DoEnterLeaveEvents(oldWindow, grab->window, NotifyGrab);
    SetMotionHintWindow(nullptr);
    pointerDevice->grabTime = syncEvents.playing ? syncEvents.time : time;
    if (grab->cursor) grab->cursor->refCount++;
    pointerDevice->storedGrab = *grab;
    pointerDevice->activeGrab = &pointerDevice->storedGrab;
    pointerDevice->fromPassiveGrab = autoGrab;
    PostNewCursor();
    CheckGrabForSyncs(pointerDevice, grab->pointerMode, grab->keyboardMode);
}

void DeactivatePointerGrab(DeviceIntPtr pointerDevice) {
    GrabPtr grab = pointerDevice->activeGrab;
    if (!grab) return;
    SetMotionHintWindow(nullptr);
    pointerDevice->activeGrab = nullptr;
    pointerDevice->syncState = SyncNotGrabbed;
    pointerDevice->fromPassiveGrab = FALSE;
    DropFreezingGrab(grab);
    DoEnterLeaveEvents(grab->window, sprite.win, NotifyUngrab);
    if (grab->confineTo && spriteTraceGood > 0) ConfineCursorToWindow(spriteTrace[0], FALSE, FALSE);
    PostNewCursor();
    if (grab->cursor) (void)FreeCursor(grab->cursor, 0);
    ComputeFreezes();
}

void ActivateKeyboardGrab(DeviceIntPtr keyboard, GrabPtr grab, TimeStamp time, Bool passive) {
    WindowPtr oldWindow;
    if (keyboard->activeGrab)
        oldWindow = keyboard->activeGrab->window;
    else if (keyboard->focus)
        oldWindow = FocusWindowOf(keyboard);
    else
        oldWindow = sprite.win;
    if (keyboard->valuator) keyboard->valuator->motionHintWindow = nullptr;
    DoFocusEvents(keyboard, oldWindow, grab->window, NotifyGrab);
    keyboard->grabTime = syncEvents.playing ? syncEvents.time : time;
    keyboard->storedGrab = *grab;
    keyboard->activeGrab = &keyboard->storedGrab;
    keyboard->fromPassiveGrab = passive;
    CheckGrabForSyncs(keyboard, grab->keyboardMode, grab->pointerMode);
}

void DeactivateKeyboardGrab(DeviceIntPtr keyboard) {
    GrabPtr grab = keyboard->activeGrab;
    if (!grab) return;
    WindowPtr focusWindow = keyboard->focus ? FocusWindowOf(keyboard) : sprite.win;
    if (keyboard->valuator) keyboard->valuator->motionHintWindow = nullptr;
    keyboard->activeGrab = nullptr;
    keyboard->syncState = SyncNotGrabbed;
    keyboard->fromPassiveGrab = FALSE;
    DropFreezingGrab(grab);
    DoFocusEvents(keyboard, grab->window, focusWindow, NotifyUngrab);
    ComputeFreezes();
}

void ReleaseActiveGrabs(ClientPtr client) {
    bool done;
    do {
        done = true;
        for (DeviceIntPtr d = inputInfo.devices; d; d = d->next) {
            if (d->activeGrab && CLIENT_ID(d->activeGrab->resource) == client->index && d->DeactivateGrab) {
                d->DeactivateGrab(d);
                done = false;
            }
        }
    } while (!done);
}

namespace {

bool SameClient(GrabPtr grab, ClientPtr client) {
    return grab && CLIENT_ID(grab->resource) == client->index;
}

bool TimeOutOfRange(TimeStamp time, TimeStamp earliest) {
    return CompareTimeStamps(time, currentTime) == LATER || CompareTimeStamps(time, earliest) == EARLIER;
}

// The allowed event-mask bits of an active pointer grab.
constexpr Mask kBadPointerGrabBits = 0x8003;

bool IsBoolean(unsigned value) {
    return value == 0 || value == 1;
}

// A cursor argument: None or a cursor (BadCursor with the id).
int LookupCursorArgument(ClientPtr client, Cursor id, CursorPtr* cursor) {
    *cursor = nullptr;
    if (id == None) return Success;
    *cursor = static_cast<CursorPtr>(LookupIDByType(id, ResourceTypeCursor));
    if (*cursor) return Success;
    client->errorValue = id;
    return BadCursor;
}

// A window argument that may be None (BadWindow otherwise).
int LookupOptionalWindow(ClientPtr client, Window id, WindowPtr* window) {
    *window = nullptr;
    if (id == None) return Success;
    *window = LookupWindow(id, client);
    return *window ? Success : BadWindow;
}

void WriteGrabReply(ClientPtr client, int status) {
    xGrabPointerReply reply{};
    reply.type = X_Reply;
    reply.status = static_cast<BYTE>(status);
    reply.sequenceNumber = static_cast<CARD16>(client->sequence);
    reply.length = 0;
    WriteReplyToClient(client, sizeof reply, &reply);
}

}  // namespace

void AllowSome(ClientPtr client, TimeStamp time, DeviceIntPtr device, int newState) {
    const bool thisGrabbed = SameClient(device->activeGrab, client);
    bool thisSynced = false;
    bool otherGrabbed = false;
    bool othersFrozen = true;
    TimeStamp grabTime = device->grabTime;
    for (DeviceIntPtr d = inputInfo.devices; d; d = d->next) {
        if (d == device) continue;
        if (SameClient(d->activeGrab, client)) {
            if ((!thisGrabbed && !otherGrabbed) || CompareTimeStamps(d->grabTime, grabTime) == LATER)
                grabTime = d->grabTime;
            otherGrabbed = true;
            if (device->freezingGrab == d->activeGrab) thisSynced = true;
            if (d->syncState < SyncFrozen) othersFrozen = false;
        } else if (!SameClient(d->freezingGrab, client)) {
            othersFrozen = false;
        }
    }
    if (!((thisGrabbed && device->syncState >= SyncFrozen) || thisSynced)) return;
    if (TimeOutOfRange(time, grabTime)) return;
    switch (newState) {
    case SyncThawed:
        if (thisGrabbed) device->syncState = SyncThawed;
        if (thisSynced) device->freezingGrab = nullptr;
        ComputeFreezes();
        break;
    case SyncFreezeNext:
        if (!thisGrabbed) break;
        device->syncState = SyncFreezeNext;
        if (thisSynced) device->freezingGrab = nullptr;
        ComputeFreezes();
        break;
    case SyncThawBoth:
    case SyncFreezeBothNext:
        if (!othersFrozen) break;
        for (DeviceIntPtr d = inputInfo.devices; d; d = d->next) {
            if (SameClient(d->activeGrab, client))
                d->syncState = newState == SyncThawBoth ? SyncThawed : SyncFreezeBothNext;
            if (SameClient(d->freezingGrab, client)) d->freezingGrab = nullptr;
        }
        ComputeFreezes();
        break;
    case SyncNotGrabbed:
        if (!thisGrabbed || device->syncState != SyncFrozenWithEvent) break;
        if (thisSynced) device->freezingGrab = nullptr;
        syncEvents.replayDevice = device;
        syncEvents.replayWindow = device->activeGrab->window;
        if (device->DeactivateGrab) device->DeactivateGrab(device);
        syncEvents.replayDevice = nullptr;
        break;
    default: break;
    }
}

int ProcAllowEvents(ClientPtr client) {
    auto* req = RequestExactly<xAllowEventsReq>(client);
    if (!req) return BadLength;
    const TimeStamp time = ClientTimeToServerTime(req->time);
    DeviceIntPtr pointerDevice = inputInfo.pointer;
    DeviceIntPtr keyboard = inputInfo.keyboard;
    struct Mode {
        bool pointer;
        int state;
    };
    // Indexed by the request's mode: AsyncPointer ... SyncBoth.
    static constexpr Mode kModes[] = {
        {true, SyncThawed},      {true, SyncFreezeNext},  {true, SyncNotGrabbed}, {false, SyncThawed},
        {false, SyncFreezeNext}, {false, SyncNotGrabbed}, {false, SyncThawBoth},  {false, SyncFreezeBothNext},
    };
    if (req->mode >= std::size(kModes)) {
        client->errorValue = req->mode;
        return BadValue;
    }
    const Mode& mode = kModes[req->mode];
    DeviceIntPtr device = mode.pointer ? pointerDevice : keyboard;
    if (device) AllowSome(client, time, device, mode.state);
    return client->noClientException;
}

int GrabDevice(ClientPtr client, DeviceIntPtr device, unsigned thisMode, unsigned otherMode, Window grabWindow,
               unsigned ownerEvents, Time ctime, Mask mask, CARD8* status) {
    UpdateCurrentTime();
    for (unsigned value : {thisMode, otherMode, ownerEvents}) {
        if (!IsBoolean(value)) {
            client->errorValue = value;
            return BadValue;
        }
    }
    WindowPtr window = LookupWindow(grabWindow, client);
    if (!window) return BadWindow;
    const TimeStamp time = ClientTimeToServerTime(ctime);
    if (device->activeGrab && !SameClient(device->activeGrab, client)) {
        *status = AlreadyGrabbed;
    } else if (!window->realized) {
        *status = GrabNotViewable;
    } else if (TimeOutOfRange(time, device->grabTime)) {
        *status = GrabInvalidTime;
    } else if (device->frozen && device->freezingGrab && !SameClient(device->freezingGrab, client)) {
        *status = GrabFrozen;
    } else {
        GrabRecord grab{};
        grab.window = window;
        grab.resource = client->clientAsMask;
        grab.ownerEvents = ownerEvents;
        grab.keyboardMode = thisMode;
        grab.pointerMode = otherMode;
        grab.eventMask = mask;
        grab.device = device;
        grab.coreGrab = (device == inputInfo.keyboard || device == inputInfo.pointer) ? 1 : 0;
        device->ActivateGrab(device, &grab, time, FALSE);
        *status = GrabSuccess;
    }
    return Success;
}

int ProcGrabKeyboard(ClientPtr client) {
    auto* req = RequestExactly<xGrabKeyboardReq>(client);
    if (!req) return BadLength;
    DeviceIntPtr keyboard = inputInfo.keyboard;
    if (!keyboard) return BadImplementation;
    CARD8 status = GrabSuccess;
    const int result = GrabDevice(client, keyboard, req->keyboardMode, req->pointerMode, req->grabWindow,
                                  req->ownerEvents, req->time, KeyPressMask | KeyReleaseMask, &status);
    if (result != Success) return result;
    WriteGrabReply(client, status);
    return client->noClientException;
}

int ProcGrabPointer(ClientPtr client) {
    auto* req = RequestExactly<xGrabPointerReq>(client);
    if (!req) return BadLength;
    DeviceIntPtr pointerDevice = inputInfo.pointer;
    if (!pointerDevice) return BadImplementation;
    UpdateCurrentTime();
    for (unsigned value : {unsigned{req->pointerMode}, unsigned{req->keyboardMode}, unsigned{req->ownerEvents}}) {
        if (!IsBoolean(value)) {
            client->errorValue = value;
            return BadValue;
        }
    }
    if ((req->eventMask & kBadPointerGrabBits) && !permitOldBugs) {
        client->errorValue = req->eventMask;
        return BadValue;
    }
    WindowPtr window = LookupWindow(req->grabWindow, client);
    if (!window) return BadWindow;
    WindowPtr confineTo = nullptr;
    if (int result = LookupOptionalWindow(client, req->confineTo, &confineTo); result != Success) return result;
    CursorPtr cursor = nullptr;
    if (int result = LookupCursorArgument(client, req->cursor, &cursor); result != Success) return result;

    const TimeStamp time = ClientTimeToServerTime(req->time);
    GrabPtr held = pointerDevice->activeGrab;
    CARD8 status;
    if (held && !SameClient(held, client)) {
        status = AlreadyGrabbed;
    } else if (!window->realized ||
               (confineTo && (!confineTo->realized || !miRegionNotEmpty(&confineTo->borderRegion)))) {
        status = GrabNotViewable;
    } else if (pointerDevice->frozen && pointerDevice->freezingGrab &&
               !SameClient(pointerDevice->freezingGrab, client)) {
        status = GrabFrozen;
    } else if (TimeOutOfRange(time, pointerDevice->grabTime)) {
        status = GrabInvalidTime;
    } else {
        CursorPtr oldCursor = nullptr;
        if (held) {
            if (held->confineTo && !confineTo && spriteTraceGood > 0)
                ConfineCursorToWindow(spriteTrace[0], FALSE, FALSE);
            oldCursor = held->cursor;
        }
        GrabRecord grab{};
        grab.cursor = cursor;
        grab.resource = client->clientAsMask;
        grab.ownerEvents = req->ownerEvents;
        grab.eventMask = req->eventMask;
        grab.confineTo = confineTo;
        grab.window = window;
        grab.keyboardMode = req->keyboardMode;
        grab.pointerMode = req->pointerMode;
        grab.device = pointerDevice;
        grab.coreGrab = 1;
        pointerDevice->ActivateGrab(pointerDevice, &grab, time, FALSE);
        if (oldCursor) (void)FreeCursor(oldCursor, 0);
        status = GrabSuccess;
    }
    WriteGrabReply(client, status);
    return client->noClientException;
}

int ProcChangeActivePointerGrab(ClientPtr client) {
    auto* req = RequestExactly<xChangeActivePointerGrabReq>(client);
    if (!req) return BadLength;
    if ((req->eventMask & kBadPointerGrabBits) && !permitOldBugs) {
        client->errorValue = req->eventMask;
        return BadValue;
    }
    CursorPtr cursor = nullptr;
    if (int result = LookupCursorArgument(client, req->cursor, &cursor); result != Success) return result;
    DeviceIntPtr pointerDevice = inputInfo.pointer;
    GrabPtr grab = pointerDevice ? pointerDevice->activeGrab : nullptr;
    if (!SameClient(grab, client)) return client->noClientException;
    const TimeStamp time = ClientTimeToServerTime(req->time);
    if (TimeOutOfRange(time, pointerDevice->grabTime)) return client->noClientException;
    CursorPtr oldCursor = grab->cursor;
    grab->cursor = cursor;
    if (cursor) cursor->refCount++;
    PostNewCursor();
    if (oldCursor) (void)FreeCursor(oldCursor, 0);
    grab->eventMask = req->eventMask;
    return client->noClientException;
}

namespace {

int Ungrab(ClientPtr client, DeviceIntPtr device) {
    auto* req = RequestExactly<xResourceReq>(client);
    if (!req) return BadLength;
    UpdateCurrentTime();
    const TimeStamp time = ClientTimeToServerTime(req->id);
    if (device && SameClient(device->activeGrab, client) && !TimeOutOfRange(time, device->grabTime) &&
        device->DeactivateGrab)
        device->DeactivateGrab(device);
    return client->noClientException;
}

}  // namespace

int ProcUngrabPointer(ClientPtr client) {
    return Ungrab(client, inputInfo.pointer);
}

int ProcUngrabKeyboard(ClientPtr client) {
    return Ungrab(client, inputInfo.keyboard);
}

// ============================================================================
// Passive grab requests and SendEvent
// ============================================================================

namespace {

bool ModifiersValid(unsigned modifiers) {
    return modifiers == AnyModifier || !(modifiers & ~0xFFu);
}

bool KeyValid(unsigned key) {
    DeviceIntPtr keyboard = inputInfo.keyboard;
    if (key == AnyKey) return true;
    if (!keyboard || !keyboard->key) return false;
    return key >= keyboard->key->curKeySyms.minKeyCode && key <= keyboard->key->curKeySyms.maxKeyCode;
}

// The probe of an ungrab request: only what the list code compares.
GrabRecord UngrabProbe(ClientPtr client, DeviceIntPtr device, WindowPtr window, unsigned modifiers, int type,
                       unsigned detail) {
    GrabRecord probe{};
    probe.resource = client->clientAsMask;
    probe.device = device;
    probe.window = window;
    probe.modifiersDetail = GrabDetail{static_cast<CARD16>(modifiers), nullptr};
    probe.modifierDevice = inputInfo.keyboard;
    probe.type = static_cast<CARD8>(type);
    probe.detail = GrabDetail{static_cast<CARD16>(detail), nullptr};
    return probe;
}

}  // namespace

int ProcGrabKey(ClientPtr client) {
    auto* req = RequestExactly<xGrabKeyReq>(client);
    if (!req) return BadLength;
    for (unsigned value : {unsigned{req->ownerEvents}, unsigned{req->pointerMode}, unsigned{req->keyboardMode}}) {
        if (!IsBoolean(value)) {
            client->errorValue = value;
            return BadValue;
        }
    }
    if (!KeyValid(req->key)) {
        client->errorValue = req->key;
        return BadValue;
    }
    if (!ModifiersValid(req->modifiers)) {
        client->errorValue = req->modifiers;
        return BadValue;
    }
    WindowPtr window = LookupWindow(req->grabWindow, client);
    if (!window) return BadWindow;
    DeviceIntPtr keyboard = inputInfo.keyboard;
    GrabPtr grab =
        CreateGrab(client->index, keyboard, window, KeyPressMask | KeyReleaseMask, req->ownerEvents, req->keyboardMode,
                   req->pointerMode, keyboard, req->modifiers, KeyPress, req->key, nullptr, nullptr);
    if (!grab) return BadAlloc;
    return AddPassiveGrabToList(grab);
}

int ProcUngrabKey(ClientPtr client) {
    auto* req = RequestExactly<xUngrabKeyReq>(client);
    if (!req) return BadLength;
    WindowPtr window = LookupWindow(req->grabWindow, client);
    if (!window) return BadWindow;
    if (!KeyValid(req->key)) {
        client->errorValue = req->key;
        return BadValue;
    }
    if (!ModifiersValid(req->modifiers)) {
        client->errorValue = req->modifiers;
        return BadValue;
    }
    const GrabRecord probe = UngrabProbe(client, inputInfo.keyboard, window, req->modifiers, KeyPress, req->key);
    if (!DeletePassiveGrabFromList(&probe)) return BadAlloc;
    return client->noClientException;
}

int ProcGrabButton(ClientPtr client) {
    auto* req = RequestExactly<xGrabButtonReq>(client);
    if (!req) return BadLength;
    struct Check {
        unsigned value;
        bool ok;
    };
    const Check checks[] = {
        {req->pointerMode, IsBoolean(req->pointerMode)},           {req->keyboardMode, IsBoolean(req->keyboardMode)},
        {req->modifiers, ModifiersValid(req->modifiers)},          {req->ownerEvents, IsBoolean(req->ownerEvents)},
        {req->eventMask, !(req->eventMask & kBadPointerGrabBits)},
    };
    for (const Check& check : checks) {
        if (!check.ok) {
            client->errorValue = check.value;
            return BadValue;
        }
    }
    WindowPtr window = LookupWindow(req->grabWindow, client);
    if (!window) return BadWindow;
    WindowPtr confineTo = nullptr;
    if (int result = LookupOptionalWindow(client, req->confineTo, &confineTo); result != Success) return result;
    CursorPtr cursor = nullptr;
    if (int result = LookupCursorArgument(client, req->cursor, &cursor); result != Success) return result;
    Mask mask = req->eventMask;
    if (permitOldBugs) mask |= ButtonPressMask | ButtonReleaseMask;
    GrabPtr grab =
        CreateGrab(client->index, inputInfo.pointer, window, mask, req->ownerEvents, req->keyboardMode,
                   req->pointerMode, inputInfo.keyboard, req->modifiers, ButtonPress, req->button, confineTo, cursor);
    if (!grab) return BadAlloc;
    return AddPassiveGrabToList(grab);
}

int ProcUngrabButton(ClientPtr client) {
    auto* req = RequestExactly<xUngrabButtonReq>(client);
    if (!req) return BadLength;
    if (!ModifiersValid(req->modifiers)) {
        client->errorValue = req->modifiers;
        return BadValue;
    }
    WindowPtr window = LookupWindow(req->grabWindow, client);
    if (!window) return BadWindow;
    const GrabRecord probe = UngrabProbe(client, inputInfo.pointer, window, req->modifiers, ButtonPress, req->button);
    if (!DeletePassiveGrabFromList(&probe)) return BadAlloc;
    return client->noClientException;
}

int ProcSendEvent(ClientPtr client) {
    auto* req = RequestExactly<xSendEventReq>(client);
    if (!req) return BadLength;
    xEvent event = req->event;
    const unsigned code = event.u.u.type;
    const bool core = code >= KeyPress && code <= MappingNotify;
    const bool extension = code >= FirstExtensionEvent && code < static_cast<unsigned>(lastEvent);
    if (!core && !extension) {
        client->errorValue = code;
        return BadValue;
    }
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
        if (focus == FocusNoneWin()) return client->noClientException;
        if (focus == FocusPointerRootWin()) focus = GetCurrentRootWindow();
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
    event.u.u.type = static_cast<BYTE>(code | SendEventBit);
    Mask mask = req->eventMask;
    if (!req->propagate) {
        (void)DeliverEventsToWindow(window, &event, 1, mask, nullptr, 0);
        return client->noClientException;
    }
    for (WindowPtr w = window; w; w = w->parent) {
        if (DeliverEventsToWindow(w, &event, 1, mask, nullptr, 0) != 0) break;
        if (w == effectiveFocus) break;
        mask &= ~DontPropagateMask(w);
        if (!mask) break;
    }
    return client->noClientException;
}

int ProcRecolorCursor(ClientPtr client) {
    auto* req = RequestExactly<xRecolorCursorReq>(client);
    if (!req) return BadLength;
    auto* cursor = static_cast<CursorPtr>(LookupIDByType(req->cursor, ResourceTypeCursor));
    if (!cursor) {
        client->errorValue = req->cursor;
        return BadCursor;
    }
    cursor->foreRed = req->foreRed;
    cursor->foreGreen = req->foreGreen;
    cursor->foreBlue = req->foreBlue;
    cursor->backRed = req->backRed;
    cursor->backGreen = req->backGreen;
    cursor->backBlue = req->backBlue;
    for (int i = 0; i < screenInfo.numScreens; i++) {
        ScreenPtr screen = screenInfo.screens[i];
        if (!screen || !screen->RecolorCursor) continue;
        screen->RecolorCursor(screen, cursor, screen == sprite.hotPhys.screen && cursor == sprite.current);
    }
    return client->noClientException;
}
