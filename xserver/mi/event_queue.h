// The input event queue: device events produced outside the request path
// wait here until the dispatch loop asks the device layer to process input.
#ifndef QZ_XSERVER_MI_EVENT_QUEUE_H
#define QZ_XSERVER_MI_EVENT_QUEUE_H

#include "event_records.h"
#include "basic_types.h"
#include "screen_records.h"

constexpr int QUEUE_SIZE = 256;  // ring entries; one always stays free

struct EventQueueEntry {
    ProtocolEvent event;
    ScreenPtr screen;
};

struct EventQueue {
    volatile CARD32 head;  // oldest queued entry
    volatile CARD32 tail;  // where the next event goes; empty when equal to head
    CARD32 referenceTime;  // milliseconds at initialisation
    Bool lastWasMotion;
    EventQueueEntry events[QUEUE_SIZE];
    DeviceIntPtr keyboard;
    DeviceIntPtr pointer;
    ScreenPtr enqueueScreen;  // stamped on events as they are queued
    ScreenPtr dequeueScreen;  // screen of the events being delivered
};

extern EventQueue miEventQueue;

// Empties the queue for the two devices and points the core's input check
// at its head and tail. TRUE.
Bool mieqInit(DeviceIntPtr keyboard, DeviceIntPtr pointerDevice);
// Queues a copy of the event; a motion right after a queued motion replaces
// it, and a full queue drops the event.
void mieqEnqueue(ProtocolEvent* event);
// Events are queued for screen from now on (and delivered for it too when
// fromCore).
void mieqSwitchScreen(ScreenPtr screen, Bool fromCore);
// Hands every queued event to its device: key events to the keyboard, all
// others to the pointer.
void mieqProcessInputEvents();

#endif
