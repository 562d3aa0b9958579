// The event record the server builds, queues and writes, the event-mask
// groups the delivery rules use, and the record of another client's event
// selection on a window.
#ifndef QZ_INCLUDES_EVENT_RECORDS_H
#define QZ_INCLUDES_EVENT_RECORDS_H

#include "basic_types.h"

// An event exactly in the X11 wire layout, in the server's byte order; it is
// swapped only when written to a client of the other byte order. Errors
// travel as the 32-byte xError packet.
using ProtocolEvent = xEvent;
static_assert(sizeof(ProtocolEvent) == 32, "events are 32 bytes on the wire");
static_assert(sizeof(xError) == 32, "errors are 32 bytes on the wire");

// Bit 7 of an event's code: sent with SendEvent. Tables indexed by event
// type use code & EventTypeMask.
constexpr CARD8 SendEventBit = 0x80;
constexpr CARD8 EventTypeMask = 0x7F;

// Number of entries of the per-type tables (filters, EventSwapVector).
constexpr int EventTypeCount = 128;
// First event code an extension can get.
constexpr int FirstExtensionEvent = 64;

// Events that propagate up the window tree: KeyPress, KeyRelease,
// ButtonPress, ButtonRelease, PointerMotion, Button1Motion ... ButtonMotion.
constexpr CARD32 PropagateMask = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask |
                                 PointerMotionMask | Button1MotionMask | Button2MotionMask | Button3MotionMask |
                                 Button4MotionMask | Button5MotionMask | ButtonMotionMask;
static_assert(PropagateMask == 0x3F4F);
// Events at most one client may select on a window.
constexpr CARD32 AtMostOneClient = SubstructureRedirectMask | ResizeRedirectMask | ButtonPressMask;
static_assert(AtMostOneClient == 0x140004);
// A filter bit no selection can contain: event types 0 and 1 are never delivered.
constexpr CARD32 CantBeFiltered = 0x80000000u;
// Number of shared do-not-propagate masks (the window's 3-bit index).
constexpr int DontPropagateMaskCount = 8;

// The selection of a client on a window it did not create; a list of them,
// newest first, hangs off the window's optional record. The record is the
// value of a ResourceTypeOtherClient resource under id, whose value is the
// window.
struct OtherClientRecord {
    OtherClientRecord* next;
    XID id;       // made by FakeClientID in the selecting client's range
    CARD32 mask;  // that client's event mask on the window
};
using OtherClientsPtr = OtherClientRecord*;

// Call record of EventCallback.
struct EventInfoRec {
    ClientPtr client;
    ProtocolEvent* events;
    int count;
};
// Call record of DeviceEventCallback.
struct DeviceEventInfoRec {
    ProtocolEvent* events;
    int count;
};

#endif
