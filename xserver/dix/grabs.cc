/*
 * Holds the state and control flow of device grabs: activating and releasing them, freezing
 * devices in synchronous modes, and answering the grab, ungrab and AllowEvents requests. While a
 * device is frozen, EnqueueEvent queues its input in syncEvents. ComputeFreezes recomputes which
 * devices are frozen after each change and then plays back what the thawed ones may have. An
 * activated grab is copied into its device's storedGrab, and activeGrab and the freezingGrab
 * pointers of other devices refer to that copy. Deactivation therefore clears those pointers
 * before ComputeFreezes runs, since playback can start another grab in the same record.
 */
#include "dix/grabs.h"

#include <cstring>
#include <iterator>

#include "cursor_records.h"
#include "dix/cursors.h"
#include "dix/devices.h"
#include "dix/event_state.h"
#include "dix/events.h"
#include "dix/passive_grabs.h"
#include "dix/resources.h"
#include "dix/utilities.h"
#include "dix/windows.h"
#include "dix/dispatch.h"
#include "extension_services.h"
#include "region/regions.h"
#include "operating_system.h"
#include "screen_records.h"
#include "window_records.h"

// pendingTail is the address of a link, not of a record: *pendingTail is the last held record, or
// null where the next one belongs. With nothing queued it is the address of the list head.
SyncEventState syncEvents = {nullptr, &syncEvents.pending, nullptr, nullptr, FALSE, {0, 0}};

// Drops the held events undelivered.
void FreeQueuedEvents() {
    while (QueuedEventRecord* record = syncEvents.pending) {
        syncEvents.pending = record->next;
        Xfree(record);
    }
    // pendingTail may point into a record just freed, so it has to return to the list head before
    // the next EnqueueEvent writes through it.
    syncEvents.pendingTail = &syncEvents.pending;
}

// ============================================================================
// Freezing, thawing and the replay of held events
// ============================================================================

namespace {

// Keeps a copy of the event that froze the device; a store that cannot
// grow keeps its old contents and the event is dropped with a log line.
bool SaveEvents(DeviceIntPtr device, const xEvent* events, int count) {
    // savedEventCount is both the room in the store and the number of events to replay. Saving 1
    // event after 3 records a size of 1, so a later save of 2 goes through Xrealloc again. A
    // replay saves with the count already stored, so the store does not move while events points
    // into it.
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

// Freezing works by swapping the input handler: a frozen device's events go to enqueueInputProc, a
// thawed one's to realInputProc. Setting frozen without the handler would let the two disagree, so
// changes go through here.
void FreezeThaw(DeviceIntPtr device, Bool frozen) {
    device->frozen = frozen;
    device->processInputProc = frozen ? device->enqueueInputProc : device->realInputProc;
}

namespace {

// False when there are no devices, too, which keeps ComputeFreezes from starting playback.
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
    // Cleared before anything is delivered, so the saved event is replayed once even if the
    // delivery leads back to ComputeFreezes.
    syncEvents.replayDevice = nullptr;
    if (!events || count <= 0) return;
    // The first event's root position decides the target window for the whole group.
    WindowPtr w = XYToWindow(events[0].u.keyButtonPointer.rootX, events[0].u.keyButtonPointer.rootY);
    for (int i = 0; i < spriteTraceGood; i++) {
        if (spriteTrace[i] != syncEvents.replayWindow) continue;
        // Starting at i + 1 leaves out the replay window and its ancestors; otherwise the grab
        // just released would catch its own event again. With a trace of root, A, B and a replay
        // window of A, only B is tried. A grab that activates consumes the event. If the replay
        // window is not on the trace, no passive grab is tried.
        if (CheckDeviceGrabs(device, events, i + 1, count)) return;
        break;
    }
    if (device->focus)
        DeliverFocusedEvent(device, events, w, count);
    else
        (void)DeliverDeviceEvents(w, events, nullptr, nullptr, device, count);
}

}  // namespace

// Called after each change to syncState or freezingGrab that may thaw a device. It first brings
// every device's handler in line with IsDeviceFrozen, then replays the saved event, and only then
// the queue, because the saved event is older than what was queued after the freeze.
void ComputeFreezes() {
    for (DeviceIntPtr d = inputInfo.devices; d; d = d->next) FreezeThaw(d, IsDeviceFrozen(d) ? TRUE : FALSE);
    // Deliveries below can activate or release grabs, which call this function again. The nested
    // call updates the frozen flags and stops here; the outer PlayReleasedEvents loop sees the new
    // flags and carries on, so two loops never walk the queue at once.
    if (syncEvents.playing || (!syncEvents.replayDevice && !syncEvents.pending)) return;
    syncEvents.playing = TRUE;
    if (DeviceIntPtr replay = syncEvents.replayDevice) ReplayEvents(replay);
    if (AnyDeviceThawed()) PlayReleasedEvents();
    syncEvents.playing = FALSE;
    // What the replay left out: the confinement and the cursor.
    GrabPtr grab = PointerGrab();
    if (grab && grab->confineTo) {
        // A position from another screen has no meaning on the confine window's screen, so it
        // restarts at 0,0 and ConfineCursorToWindow moves it from there.
        if (grab->confineTo->header.screen != sprite.hotPhys.screen) sprite.hotPhys.x = sprite.hotPhys.y = 0;
        ConfineCursorToWindow(grab->confineTo, TRUE, TRUE);
    } else {
        ConfineCursorToWindow(RootOf(sprite.hotPhys.screen), TRUE, FALSE);
    }
    PostNewCursor();
}

// Delivers held events in arrival order, passing over those of devices that are still frozen.
// ComputeFreezes sets syncEvents.playing around the call, which makes grabs activated here take
// their time from syncEvents.time.
void PlayReleasedEvents() {
    QueuedEventRecord** link = &syncEvents.pending;
    while (QueuedEventRecord* record = *link) {
        if (record->device->frozen) {
            link = &record->next;
            continue;
        }
        *link = record->next;
        // When the record taken out precedes the last one, pendingTail points into it and must
        // move back to the link that now leads to the last record. When the last record itself
        // goes, pendingTail already equals link and *link is null, which EnqueueEvent handles.
        if (syncEvents.pendingTail == &record->next) syncEvents.pendingTail = link;
        if (record->events[0].u.u.type == MotionNotify) CheckVirtualMotion(record, nullptr);
        // The event carries only the millisecond part of its time; months, kept in the record,
        // completes it. A grab activated by this event is thus dated at the event and not at its
        // playback.
        syncEvents.time = TimeStamp{record->months, record->events[0].u.keyButtonPointer.time};
        DeviceIntPtr device = record->device;
        device->processInputProc(record->events, device, record->count);
        Xfree(record);
        // The delivery may have frozen or released devices: start again.
        if (!AnyDeviceThawed()) return;
        // Going back to the head keeps the order when a delivery thaws another device. With K1 of
        // a frozen keyboard queued before P1 and P2 of the pointer, P1 is played first; if that
        // thaws the keyboard, K1 comes next and P2 after it.
        link = &syncEvents.pending;
    }
}

// ============================================================================
// Passive grab activation and delivery to a grab
// ============================================================================

Bool CheckPassiveGrabsOnWindow(WindowPtr window, DeviceIntPtr device, xEvent* event, int count) {
    // Passive grabs hang off the window's optional record, so a window without one has none. The
    // first matching grab in list order wins.
    GrabPtr grab = window->optional ? window->optional->passiveGrabs : nullptr;
    if (!grab) return FALSE;
    // The event is put in the form of a grab so that GrabMatchesSecond can compare it with each
    // entry. Modifier device and state are filled in per entry, because each grab may name a
    // different modifier device.
    GrabRecord probe{};
    probe.window = window;
    probe.device = device;
    probe.type = event->u.u.type;
    probe.detail = GrabDetail{event->u.u.detail, nullptr};
    for (; grab; grab = grab->next) {
        probe.modifierDevice = grab->modifierDevice;
        // A grab without a modifier device, or whose device has no keys, is compared with a
        // modifier state of 0. For a key press on the modifier device itself prevState is used:
        // the core protocol matches modifiers as they stood just before the press, so pressing
        // Shift can still match a grab with no modifiers.
        KeyClassPtr keys = grab->modifierDevice ? grab->modifierDevice->key : nullptr;
        CARD16 modifiers = 0;
        if (keys)
            modifiers = (grab->modifierDevice == device && event->u.u.type == KeyPress) ? keys->prevState : keys->state;
        probe.modifiersDetail = GrabDetail{modifiers, nullptr};
        // A grab whose confine window is gone, unrealized or has an empty border region cannot
        // take effect; the search goes on with the next entry instead of failing.
        if (grab->confineToGone || !GrabMatchesSecond(&probe, grab)) continue;
        if (grab->confineTo && (!grab->confineTo->realized || !miRegionNotEmpty(&grab->confineTo->borderRegion)))
            continue;
        // TRUE marks the grab as started from a passive one, which ends up in fromPassiveGrab.
        device->ActivateGrab(device, grab, currentTime, TRUE);
        // The device's own copy from here on: the passive grab may go
        // while it is active.
        GrabPtr active = device->activeGrab;
        FixUpEventFromWindow(event, active->window, None, TRUE);
        // The filter is passed as the mask as well, so the event that triggers the grab reaches
        // the grabbing client whatever event mask the grab has. DeliverGrabbedEvent passes the
        // grab's own mask instead.
        const Mask filter = filters[event->u.u.type & EventTypeMask];
        (void)TryClientEvents(GrabClient(active), event, count, filter, filter, active);
        // Activation left the device in SyncFrozen if the grab is synchronous for it. Only a
        // successful save moves it on to SyncFrozenWithEvent, the one state from which AllowSome
        // replays.
        if (device->syncState == SyncFrozen && SaveEvents(device, event, count))
            device->syncState = SyncFrozenWithEvent;
        return TRUE;
    }
    return FALSE;
}

// Looks for a passive grab from the top of the tree downwards, starting at index checkFirst. A
// device with a focus searches the path to the focus window first, then the part of the pointer's
// path below it. TRUE means a grab was activated and the event has been dealt with.
Bool CheckDeviceGrabs(DeviceIntPtr device, xEvent* event, int checkFirst, int count) {
    // buttonsDown already counts this press, so 1 means the first button. Further presses while a
    // button is held never activate a passive grab.
    if (event->u.u.type == ButtonPress && device->button && device->button->buttonsDown != 1) return FALSE;
    int i = checkFirst;
    if (FocusClassPtr focus = device->focus) {
        WindowPtr last = nullptr;
        for (; i < focus->traceGood; i++) {
            last = focus->trace[i];
            if (last->optional && CheckPassiveGrabsOnWindow(last, device, event, count)) return TRUE;
        }
        if (focus->win == FocusNoneWin() || i >= spriteTraceGood) return FALSE;
        // The pointer's path is continued only if it runs through the focus window. With focus
        // path root, A and pointer path root, A, B, i is 2 and last is A, equal to spriteTrace[1],
        // so B is tried next. With pointer path root, C, D the entry is C and the search ends.
        if (i > checkFirst && last != spriteTrace[i - 1]) return FALSE;
    }
    for (; i < spriteTraceGood; i++) {
        WindowPtr w = spriteTrace[i];
        if (w->optional && CheckPassiveGrabsOnWindow(w, device, event, count)) return TRUE;
    }
    return FALSE;
}

// Delivers an event of a grabbed device and then applies a pending "freeze at next event". The
// device must have an active grab. With ownerEvents normal delivery is tried first, and the grab
// window gets the event only if that result is 0.
void DeliverGrabbedEvent(xEvent* event, DeviceIntPtr device, Bool deactivateGrab, int count) {
    GrabPtr grab = device->activeGrab;
    int delivered = 0;
    if (grab->ownerEvents) {
        // A device without a focus is treated as if its focus were PointerRoot, so its events
        // start at the window under the pointer. Otherwise delivery starts there only when that
        // window is the focus window or below it, and at the focus window itself when it is
        // elsewhere.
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
    // Only a result above 0 freezes: a negative one neither falls back to the grab window nor uses
    // up the freeze. Motion does not count as the next event, nor does an event that ends the
    // grab, as the grab will be gone.
    if (delivered > 0 && !deactivateGrab && event->u.u.type != MotionNotify) {
        switch (device->syncState) {
        case SyncFreezeBothNext:
            // The other devices are frozen at once, without ComputeFreezes. One that the same
            // client grabbed and that also waits in SyncFreezeBothNext is held by its own
            // syncState; any other is held through freezingGrab, which is what AllowSome and
            // DropFreezingGrab later clear.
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

// ============================================================================
// Held events and active grabs
// ============================================================================

void EnqueueEvent(xEvent* events, DeviceIntPtr device, int count) {
    // The input handler of a frozen device: holds the events until PlayReleasedEvents delivers
    // them. The pointer position is still followed, so later events are queued with the right
    // screen.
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
    // A frozen device can send motion for a long time, so runs of it are merged. Motions to 10,10
    // then 20,15 then 30,20 leave one record at 30,20 with the last time. A queued press in
    // between ends the run, which keeps the press at its own position.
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
    // Header and events share one block, so a single Xfree releases both.
    const size_t bytes = sizeof(QueuedEventRecord) + static_cast<size_t>(count) * sizeof(xEvent);
    auto* record = static_cast<QueuedEventRecord*>(Xalloc(bytes));
    if (!record) {
        ErrorF("events: no memory to hold events of a frozen device, events dropped\n");
        return;
    }
    record->next = nullptr;
    record->device = device;
    record->screen = sprite.hotPhys.screen;
    // The event's 32-bit millisecond time wraps after about 49.7 days; months is kept beside it so
    // that playback can rebuild the full time stamp.
    record->months = currentTime.months;
    record->events = reinterpret_cast<xEvent*>(record + 1);
    record->count = count;
    std::memcpy(record->events, events, static_cast<size_t>(count) * sizeof(xEvent));
    // With a last record present, pendingTail advances to that record's next link; otherwise it
    // already is the empty link. Either way the store below both appends the record and leaves
    // *pendingTail naming it.
    if (tail) syncEvents.pendingTail = &tail->next;
    *syncEvents.pendingTail = record;
}

namespace {

// Turns the two modes of a new grab into freeze state; thisMode is for the grabbed device,
// otherMode for all the others. The active grab must be set already, since freezingGrab is made to
// point at it.
void CheckGrabForSyncs(DeviceIntPtr device, Bool thisMode, Bool otherMode) {
    GrabPtr grab = device->activeGrab;
    if (thisMode == GrabModeSync) {
        device->syncState = SyncFrozen;
    } else {
        device->syncState = SyncThawed;
        // An asynchronous mode lifts only a freeze that the same client imposed. A freeze held by
        // another client's grab stays until that client releases it.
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
    // Comes last, because it reads the states set above and may deliver held events at once.
    ComputeFreezes();
}

// Devices whose freezing grab is the given one lose it.
void DropFreezingGrab(GrabPtr grab) {
    // Compares addresses, not clients: freezingGrab points at a device's storedGrab, which the
    // next grab on that device overwrites.
    for (DeviceIntPtr d = inputInfo.devices; d; d = d->next)
        if (d->freezingGrab == grab) d->freezingGrab = nullptr;
}

}  // namespace

// Also used when the same client grabs again while its grab is active. The grab is copied, so the
// caller may pass a record on its stack or one from a passive list.
void ActivatePointerGrab(DeviceIntPtr pointerDevice, GrabPtr grab, TimeStamp time, Bool autoGrab) {
    // On a second grab the crossing events start from the former grab's window, because to clients
    // the pointer was already there.
    WindowPtr oldWindow = pointerDevice->activeGrab ? pointerDevice->activeGrab->window : sprite.win;
    if (grab->confineTo) {
        if (grab->confineTo->header.screen != sprite.hotPhys.screen) sprite.hotPhys.x = sprite.hotPhys.y = 0;
        ConfineCursorToWindow(grab->confineTo, FALSE, TRUE);
    }
    DoEnterLeaveEvents(oldWindow, grab->window, NotifyGrab);
    SetMotionHintWindow(nullptr);
    pointerDevice->grabTime = syncEvents.playing ? syncEvents.time : time;
    // The stored copy owns one cursor reference, dropped in DeactivatePointerGrab. A former grab's
    // cursor is not released here; ProcGrabPointer does that.
    if (grab->cursor) grab->cursor->refCount++;
    pointerDevice->storedGrab = *grab;
    pointerDevice->activeGrab = &pointerDevice->storedGrab;
    pointerDevice->fromPassiveGrab = autoGrab;
    PostNewCursor();
    CheckGrabForSyncs(pointerDevice, grab->pointerMode, grab->keyboardMode);
}

// Does nothing when no grab is active. grab still points at storedGrab after activeGrab is
// cleared, so window, confineTo and cursor remain readable below.
void DeactivatePointerGrab(DeviceIntPtr pointerDevice) {
    GrabPtr grab = pointerDevice->activeGrab;
    if (!grab) return;
    SetMotionHintWindow(nullptr);
    pointerDevice->activeGrab = nullptr;
    pointerDevice->syncState = SyncNotGrabbed;
    pointerDevice->fromPassiveGrab = FALSE;
    DropFreezingGrab(grab);
    DoEnterLeaveEvents(grab->window, sprite.win, NotifyUngrab);
    // Lifts the confinement by confining to the top window of the pointer's path.
    if (grab->confineTo && spriteTraceGood > 0) ConfineCursorToWindow(spriteTrace[0], FALSE, FALSE);
    PostNewCursor();
    // Must happen before ComputeFreezes: playback may activate a passive grab that overwrites
    // storedGrab, and grab->cursor would then name the new grab's cursor.
    if (grab->cursor) (void)FreeCursor(grab->cursor, 0);
    ComputeFreezes();
}

// Follows ActivatePointerGrab with focus events in place of crossing events, and without a cursor
// or confinement. The focus appears to leave the former grab's window, else the focus window,
// else, on a device without focus, the window under the pointer.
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
    // keyboardMode is passed as the device's own mode, the reverse of the pointer case; GrabDevice
    // fills its record to suit.
    CheckGrabForSyncs(keyboard, grab->keyboardMode, grab->pointerMode);
}

void DeactivateKeyboardGrab(DeviceIntPtr keyboard) {
    GrabPtr grab = keyboard->activeGrab;
    if (!grab) return;
    // Where the focus appears to return to. The focus itself is not changed by a grab, so it is
    // read back from the device.
    WindowPtr focusWindow = keyboard->focus ? FocusWindowOf(keyboard) : sprite.win;
    if (keyboard->valuator) keyboard->valuator->motionHintWindow = nullptr;
    keyboard->activeGrab = nullptr;
    keyboard->syncState = SyncNotGrabbed;
    keyboard->fromPassiveGrab = FALSE;
    DropFreezingGrab(grab);
    DoFocusEvents(keyboard, grab->window, focusWindow, NotifyUngrab);
    ComputeFreezes();
}

// Releasing a grab plays held events, which may activate another passive grab of this client,
// perhaps on a device already passed. The scan repeats until a full pass finds nothing. Devices
// without a DeactivateGrab procedure are left out, or the loop would not end.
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
    // Ownership is read from the client bits of the resource id, so a grab holding only
    // clientAsMask compares correctly. A null grab belongs to nobody.
    return grab && CLIENT_ID(grab->resource) == client->index;
}

bool TimeOutOfRange(TimeStamp time, TimeStamp earliest) {
    // Both ends are allowed. With a grab time of 1000 and a current time of 5000, 1000 and 5000
    // pass while 999 and 5001 do not.
    return CompareTimeStamps(time, currentTime) == LATER || CompareTimeStamps(time, earliest) == EARLIER;
}

// The allowed event-mask bits of an active pointer grab.
constexpr Mask kBadPointerGrabBits = 0x8003;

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

// The window, confine window and cursor arguments of GrabPointer and
// GrabButton, looked up in that order.
struct PointerGrabArguments {
    WindowPtr window = nullptr;
    WindowPtr confineTo = nullptr;
    CursorPtr cursor = nullptr;
};
template <class Req>
int LookupPointerGrabArguments(ClientPtr client, const Req* req, PointerGrabArguments* out) {
    // When several arguments are bad, the order decides the error the client sees: window, then
    // confine window, then cursor.
    out->window = LookupWindow(req->grabWindow, client);
    if (!out->window) return BadWindow;
    if (int result = LookupOptionalWindow(client, req->confineTo, &out->confineTo); result != Success) return result;
    return LookupCursorArgument(client, req->cursor, &out->cursor);
}

void WriteGrabReply(ClientPtr client, int status) {
    // Answers GrabKeyboard as well as GrabPointer. A refused grab is reported here as a status,
    // not as an X error.
    xGrabPointerReply reply{};
    reply.type = X_Reply;
    reply.status = static_cast<BYTE>(status);
    reply.sequenceNumber = static_cast<CARD16>(client->sequence);
    reply.length = 0;
    WriteReplyToClient(client, sizeof reply, &reply);
}

}  // namespace

// Carries out one AllowEvents mode on device. A call that does not apply, because the client froze
// nothing or its time is out of range, is ignored without an error.
void AllowSome(ClientPtr client, TimeStamp time, DeviceIntPtr device, int newState) {
    // The scan gathers four facts: whether the client grabbed device itself, whether its grab on
    // another device freezes it, whether it holds some other grab, and whether every other device
    // is frozen on its behalf.
    const bool thisGrabbed = SameClient(device->activeGrab, client);
    bool thisSynced = false;
    bool otherGrabbed = false;
    bool othersFrozen = true;
    TimeStamp grabTime = device->grabTime;
    for (DeviceIntPtr d = inputInfo.devices; d; d = d->next) {
        if (d == device) continue;
        if (SameClient(d->activeGrab, client)) {
            // grabTime becomes the latest among the client's grabs; when device is not one of
            // them, its own time is replaced by that of the first grab found. With grabs at 100
            // and 200, a request time of 150 is too early.
            if ((!thisGrabbed && !otherGrabbed) || CompareTimeStamps(d->grabTime, grabTime) == LATER)
                grabTime = d->grabTime;
            otherGrabbed = true;
            if (device->freezingGrab == d->activeGrab) thisSynced = true;
            if (d->syncState < SyncFrozen) othersFrozen = false;
        } else if (!SameClient(d->freezingGrab, client)) {
            othersFrozen = false;
        }
    }
    // Relies on the numeric order of the sync states: the frozen ones must compare at or above
    // SyncFrozen.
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
        // The modes for both devices act only when every other device is frozen for this client
        // too. SyncThawBoth is a command only; what gets stored is SyncThawed.
        if (!othersFrozen) break;
        for (DeviceIntPtr d = inputInfo.devices; d; d = d->next) {
            if (SameClient(d->activeGrab, client))
                d->syncState = newState == SyncThawBoth ? SyncThawed : SyncFreezeBothNext;
            if (SameClient(d->freezingGrab, client)) d->freezingGrab = nullptr;
        }
        ComputeFreezes();
        break;
    case SyncNotGrabbed:
        // A replay needs the saved event, so a device frozen without one ignores the request.
        if (!thisGrabbed || device->syncState != SyncFrozenWithEvent) break;
        if (thisSynced) device->freezingGrab = nullptr;
        // Set before the grab is released: DeactivateGrab calls ComputeFreezes, which performs the
        // replay. The window must also be read first, because deactivation clears activeGrab.
        syncEvents.replayDevice = device;
        syncEvents.replayWindow = device->activeGrab->window;
        if (device->DeactivateGrab) device->DeactivateGrab(device);
        // If playback was already running, ComputeFreezes returned before taking up the replay; a
        // leftover device would be replayed at some later, unrelated change.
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
    // The modes for both devices go in through the keyboard entry and reach the others in
    // AllowSome's loops. Mode 6, AsyncBoth, picks keyboard and SyncThawBoth.
    const Mode& mode = kModes[req->mode];
    DeviceIntPtr device = mode.pointer ? pointerDevice : keyboard;
    if (device) AllowSome(client, time, device, mode.state);
    return client->noClientException;
}

// The body of GrabKeyboard for any device. Bad arguments return an X error and leave *status
// alone; otherwise the result is Success and *status tells whether the grab was made.
int GrabDevice(ClientPtr client, DeviceIntPtr device, unsigned thisMode, unsigned otherMode, Window grabWindow,
               unsigned ownerEvents, Time ctime, Mask mask, CARD8* status) {
    // Refreshes currentTime first, because TimeOutOfRange refuses a time later than it.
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
    // The first condition that holds gives the status. Time is tested before the frozen state
    // here, while ProcGrabPointer tests them the other way round, so a request failing both gets
    // different answers.
    if (device->activeGrab && !SameClient(device->activeGrab, client)) {
        *status = AlreadyGrabbed;
    } else if (!window->realized) {
        *status = GrabNotViewable;
    } else if (TimeOutOfRange(time, device->grabTime)) {
        *status = GrabInvalidTime;
    } else if (device->frozen && device->freezingGrab && !SameClient(device->freezingGrab, client)) {
        *status = GrabFrozen;
    } else {
        // The record can live on the stack because activation copies it into storedGrab. The
        // resource holds only the client's bits, enough for the ownership tests.
        GrabRecord grab{};
        grab.window = window;
        grab.resource = client->clientAsMask;
        grab.ownerEvents = ownerEvents;
        // thisMode goes into keyboardMode whatever the device is, matching the order in which
        // ActivateKeyboardGrab hands the modes on.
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
    // A mask with any of these bits is refused, unless permitOldBugs lets it through.
    if ((req->eventMask & kBadPointerGrabBits) && !permitOldBugs) {
        client->errorValue = req->eventMask;
        return BadValue;
    }
    PointerGrabArguments grabbed;
    if (int result = LookupPointerGrabArguments(client, req, &grabbed); result != Success) return result;

    const TimeStamp time = ClientTimeToServerTime(req->time);
    GrabPtr held = pointerDevice->activeGrab;
    CARD8 status;
    // Only another client's grab blocks the request; the same client may replace its own. A
    // confine window that is unrealized or has an empty border region counts as not viewable, like
    // the grab window.
    if (held && !SameClient(held, client)) {
        status = AlreadyGrabbed;
    } else if (!grabbed.window->realized ||
               (grabbed.confineTo &&
                (!grabbed.confineTo->realized || !miRegionNotEmpty(&grabbed.confineTo->borderRegion)))) {
        status = GrabNotViewable;
    } else if (pointerDevice->frozen && pointerDevice->freezingGrab &&
               !SameClient(pointerDevice->freezingGrab, client)) {
        status = GrabFrozen;
    } else if (TimeOutOfRange(time, pointerDevice->grabTime)) {
        status = GrabInvalidTime;
    } else {
        // held points at storedGrab, which activation overwrites, so the old cursor is remembered
        // beforehand.
        CursorPtr oldCursor = nullptr;
        if (held) {
            // Activation only confines when the new grab has a confine window, so an old
            // confinement has to be lifted here.
            if (held->confineTo && !grabbed.confineTo && spriteTraceGood > 0)
                ConfineCursorToWindow(spriteTrace[0], FALSE, FALSE);
            oldCursor = held->cursor;
        }
        GrabRecord grab{};
        grab.cursor = grabbed.cursor;
        grab.resource = client->clientAsMask;
        grab.ownerEvents = req->ownerEvents;
        grab.eventMask = req->eventMask;
        grab.confineTo = grabbed.confineTo;
        grab.window = grabbed.window;
        grab.keyboardMode = req->keyboardMode;
        grab.pointerMode = req->pointerMode;
        grab.device = pointerDevice;
        grab.coreGrab = 1;
        pointerDevice->ActivateGrab(pointerDevice, &grab, time, FALSE);
        // Released after the new grab took its reference. If both grabs use the same cursor, its
        // count goes up and back down instead of possibly reaching zero in between.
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
    // A client without the grab gets no error and no change. A missing pointer device leaves grab
    // null and also returns here, before pointerDevice is read.
    if (!SameClient(grab, client)) return client->noClientException;
    const TimeStamp time = ClientTimeToServerTime(req->time);
    if (TimeOutOfRange(time, pointerDevice->grabTime)) return client->noClientException;
    CursorPtr oldCursor = grab->cursor;
    // Edits the active copy in place, so a passive grab it came from keeps its own cursor and
    // mask. The new cursor is referenced and shown before the old reference is dropped.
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
    // These requests have the layout of a resource request, with the time in the place of the id.
    const TimeStamp time = ClientTimeToServerTime(req->id);
    // A client that does not hold the grab, or gives a time out of range, gets no error; the grab
    // simply stays.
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
    // Either exactly AnyModifier or a combination of the low eight bits: 0x41 passes, 0x100 fails,
    // and so does AnyModifier together with another bit.
    return modifiers == AnyModifier || !(modifiers & ~0xFFu);
}

bool KeyValid(unsigned key) {
    DeviceIntPtr keyboard = inputInfo.keyboard;
    // Tested before the keyboard is looked at, so AnyKey is valid even without one. Other keys
    // must lie in the keyboard's range, both ends included.
    if (key == AnyKey) return true;
    if (!keyboard || !keyboard->key) return false;
    return key >= keyboard->key->curKeySyms.minKeyCode && key <= keyboard->key->curKeySyms.maxKeyCode;
}

// The modifiers of a passive grab request: Success, or BadValue with them.
int CheckModifiers(ClientPtr client, unsigned modifiers) {
    if (ModifiersValid(modifiers)) return Success;
    client->errorValue = modifiers;
    return BadValue;
}

// The key, then the modifiers, of GrabKey and UngrabKey.
int CheckKeyAndModifiers(ClientPtr client, unsigned key, unsigned modifiers) {
    if (!KeyValid(key)) {
        client->errorValue = key;
        return BadValue;
    }
    return CheckModifiers(client, modifiers);
}

// The probe of an ungrab request: only what the list code compares.
GrabRecord UngrabProbe(ClientPtr client, DeviceIntPtr device, WindowPtr window, unsigned modifiers, int type,
                       unsigned detail) {
    // Window, device, type, detail and modifiers have to be filled the way CreateGrab was given
    // them, or the removal would not find the grab.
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
    // Values are checked in this order and the first bad one is put in errorValue.
    for (unsigned value : {unsigned{req->ownerEvents}, unsigned{req->pointerMode}, unsigned{req->keyboardMode}}) {
        if (!IsBoolean(value)) {
            client->errorValue = value;
            return BadValue;
        }
    }
    if (int bad = CheckKeyAndModifiers(client, req->key, req->modifiers); bad != Success) return bad;
    WindowPtr window = LookupWindow(req->grabWindow, client);
    if (!window) return BadWindow;
    DeviceIntPtr keyboard = inputInfo.keyboard;
    GrabPtr grab =
        CreateGrab(client->index, keyboard, window, KeyPressMask | KeyReleaseMask, req->ownerEvents, req->keyboardMode,
                   req->pointerMode, keyboard, req->modifiers, KeyPress, req->key, nullptr, nullptr);
    if (!grab) return BadAlloc;
    // The grab is handed over here: this handler does not free it, and the list code's result
    // becomes the request's.
    return AddPassiveGrabToList(grab);
}

int ProcUngrabKey(ClientPtr client) {
    auto* req = RequestExactly<xUngrabKeyReq>(client);
    if (!req) return BadLength;
    WindowPtr window = LookupWindow(req->grabWindow, client);
    // The window is checked before the key and modifiers, unlike in ProcGrabKey, so a request
    // wrong in both gets BadWindow.
    if (!window) return BadWindow;
    if (int bad = CheckKeyAndModifiers(client, req->key, req->modifiers); bad != Success) return bad;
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
    // The order of the entries decides which bad value is reported. The event mask is checked
    // strictly here; permitOldBugs does not relax it as in ProcGrabPointer.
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
    PointerGrabArguments grabbed;
    if (int result = LookupPointerGrabArguments(client, req, &grabbed); result != Success) return result;
    Mask mask = req->eventMask;
    if (permitOldBugs) mask |= ButtonPressMask | ButtonReleaseMask;
    // The pointer is grabbed but the keyboard is the modifier device, so CheckPassiveGrabsOnWindow
    // compares the keyboard's modifier state when a button goes down.
    GrabPtr grab = CreateGrab(client->index, inputInfo.pointer, grabbed.window, mask, req->ownerEvents,
                              req->keyboardMode, req->pointerMode, inputInfo.keyboard, req->modifiers, ButtonPress,
                              req->button, grabbed.confineTo, grabbed.cursor);
    if (!grab) return BadAlloc;
    return AddPassiveGrabToList(grab);
}

int ProcUngrabButton(ClientPtr client) {
    auto* req = RequestExactly<xUngrabButtonReq>(client);
    if (!req) return BadLength;
    if (int bad = CheckModifiers(client, req->modifiers); bad != Success) return bad;
    WindowPtr window = LookupWindow(req->grabWindow, client);
    if (!window) return BadWindow;
    const GrabRecord probe = UngrabProbe(client, inputInfo.pointer, window, req->modifiers, ButtonPress, req->button);
    // A false result is answered as BadAlloc.
    if (!DeletePassiveGrabFromList(&probe)) return BadAlloc;
    return client->noClientException;
}
