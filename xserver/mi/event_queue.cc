/*
 * Buffers input events in a ring that mieqEnqueue fills at the tail and mieqProcessInputEvents
 * empties from the head. Each entry carries the screen current when it was queued, and a mismatch
 * with dequeueScreen during delivery is what triggers a screen change. mieqInit has to run first,
 * as it sets the devices, both screens and the reference time.
 */
#include "mi/event_queue.h"

#include "core_services.h"
#include "dix/events.h"
#include "input_device_records.h"
#include "operating_system.h"

EventQueue miEventQueue;

namespace {

constexpr CARD32 kLateLimitMs = 10000;

CARD32 Next(CARD32 index) {
    return (index + 1) % QUEUE_SIZE;
}

}  // namespace

Bool mieqInit(DeviceIntPtr keyboard, DeviceIntPtr pointerDevice) {
    miEventQueue.head = 0;
    miEventQueue.tail = 0;
    miEventQueue.referenceTime = GetTimeInMillis();
    miEventQueue.keyboard = keyboard;
    miEventQueue.pointer = pointerDevice;
    miEventQueue.lastWasMotion = FALSE;
    miEventQueue.enqueueScreen = screenInfo.screens[0];
    miEventQueue.dequeueScreen = miEventQueue.enqueueScreen;
    SetInputCheck(&miEventQueue.head, &miEventQueue.tail);
    return TRUE;
}

void mieqEnqueue(ProtocolEvent* event) {
    const bool isMotion = event->u.u.type == MotionNotify;
    CARD32 slot = miEventQueue.tail;
    // The last motion may be overwritten only while it is still queued, hence the check for an
    // empty ring. With tail 0 the slot before it is 255.
    if (isMotion && miEventQueue.lastWasMotion && miEventQueue.head != miEventQueue.tail) {
        slot = (slot + QUEUE_SIZE - 1) % QUEUE_SIZE;
    } else {
        const CARD32 newTail = Next(miEventQueue.tail);
        // Equal head and tail mean empty, so the ring counts as full at 255 events.
        if (newTail == miEventQueue.head) return;
        miEventQueue.tail = newTail;
    }
    miEventQueue.lastWasMotion = isMotion;
    EventQueueEntry& entry = miEventQueue.events[slot];
    entry.event = *event;
    // Events stamped a little before the queue existed count as made then.
    const CARD32 time = entry.event.u.keyButtonPointer.time;
    if (time < miEventQueue.referenceTime && miEventQueue.referenceTime - time < kLateLimitMs) {
        entry.event.u.keyButtonPointer.time = miEventQueue.referenceTime;
    }
    entry.screen = miEventQueue.enqueueScreen;
}

void mieqSwitchScreen(ScreenPtr screen, Bool fromCore) {
    miEventQueue.enqueueScreen = screen;
    // Moving both screens together keeps later events from looking like a screen change.
    if (fromCore) miEventQueue.dequeueScreen = screen;
}

void mieqProcessInputEvents() {
    while (miEventQueue.head != miEventQueue.tail) {
        if (screenIsSaved == SaverOn) SaveScreens(SaverOff, ScreenSaverReset);
        const EventQueueEntry& entry = miEventQueue.events[miEventQueue.head];
        if (entry.screen != miEventQueue.dequeueScreen) {
            // A change of screen travels in order with the events: the core
            // moves to the event's root position; the event is not delivered.
            ScreenPtr screen = entry.screen;
            const int x = entry.event.u.keyButtonPointer.rootX;
            const int y = entry.event.u.keyButtonPointer.rootY;
            miEventQueue.dequeueScreen = screen;
            miEventQueue.head = Next(miEventQueue.head);
            NewCurrentScreen(screen, x, y);
            continue;
        }
        // The event is copied out before head moves, because from then on mieqEnqueue may reuse
        // the slot, even while the device procedure is running.
        ProtocolEvent event = entry.event;
        miEventQueue.head = Next(miEventQueue.head);
        const int type = event.u.u.type;
        DeviceIntPtr device = (type == KeyPress || type == KeyRelease) ? miEventQueue.keyboard : miEventQueue.pointer;
        if (device && device->processInputProc) device->processInputProc(&event, device, 1);
    }
}
