// Events: the event state of a generation, the selection of events on
// windows, delivery to clients, the processing of keyboard and pointer
// events and SendEvent. The sprite with crossing and focus events
// (dix/sprite.h) and the grabs with freezing (dix/grabs.h) come along, so
// that a user of events sees all three.
#ifndef QZ_XSERVER_DIX_EVENTS_H
#define QZ_XSERVER_DIX_EVENTS_H

#include "core_services.h"
#include "input_device_records.h"
#include "region_records.h"
#include "dix/grabs.h"
#include "dix/sprite.h"

// ---- Tables --------------------------------------------------------------------
// The selection bit of each event type; 0: not filtered (a window delivery
// gives it to the window's creator only). filters[MotionNotify] follows the
// pointer's button state.
extern Mask filters[EventTypeCount];
// The highest event-mask bit handed out (OwnerGrabButton).
extern Mask lastEventMask;
// The shared do-not-propagate masks and their use counts; entry 0 stays 0.
extern Mask DontPropagateMasks[DontPropagateMaskCount];
extern int DontPropagateRefCnts[DontPropagateMaskCount];

// Resets all event state, once per generation before the devices exist.
void InitEvents();
// Services for extensions: a new event-mask bit, the filter of an
// extension event type, an event type whose delivery makes output urgent.
Mask GetNextEventMask();
void SetMaskForEvent(Mask mask, int type);
void SetCriticalEvent(int type);

// ---- Delivery --------------------------------------------------------------------
// Writes the events to the one client when mask and filter allow (filter 0
// always allows); 1 delivered or counted as delivered (a repeated motion
// hint), 0 not for this client, -1 refused because the grab belongs to
// another client.
int TryClientEvents(ClientPtr client, xEvent* events, int count, Mask mask, Mask filter, GrabPtr grab);
// Tries the window's creator and every other selecting client; a delivered
// ButtonPress without a grab starts the implicit pointer grab. Answers the
// deliveries, or 0 minus the refusals when there were none.
int DeliverEventsToWindow(WindowPtr window, xEvent* events, int count, Mask filter, GrabPtr grab, int maskIndex);
// The one client selecting filter on the window: 2 when none does, 0 when it
// is dontClient, else the result of TryClientEvents.
int MaybeDeliverEventsToClient(WindowPtr window, xEvent* events, int count, Mask filter, ClientPtr dontClient);
// Rewrites the root, event, child, position and same-screen fields of a
// device or crossing event for delivery on window.
void FixUpEventFromWindow(xEvent* event, WindowPtr window, Window child, Bool computeChild);
// A device event from window up its ancestors until some client takes it,
// a grab refuses it, stopAt is passed or a do-not-propagate mask stops it.
int DeliverDeviceEvents(WindowPtr window, xEvent* event, GrabPtr grab, WindowPtr stopAt, DeviceIntPtr device,
                        int count);
// Structure, map, configure, property, colormap, visibility and expose
// events: to the window, and for structure events also to the parent's (and
// for ReparentNotify otherParent's) substructure selectors. Answers the
// deliveries.
int DeliverEvents(WindowPtr window, xEvent* events, int count, WindowPtr otherParent);

// ---- Selection -------------------------------------------------------------------
// The event-mask attribute: Success, BadValue, BadAccess or BadAlloc.
[[nodiscard]] int EventSelectForWindow(WindowPtr window, ClientPtr client, Mask mask);
// The do-not-propagate attribute: Success, BadValue or BadAlloc;
// *checkOptional becomes TRUE when the caller should see whether the
// window still needs its optional record.
[[nodiscard]] int EventSuppressForWindow(WindowPtr window, ClientPtr client, Mask mask, Bool* checkOptional);
// The delete procedure of ResourceTypeOtherClient (value: the window).
int OtherClientGone(pointer value, XID id);
// Recomputes the deliverable-events masks of the window's subtree.
void RecalculateDeliverableEvents(WindowPtr window);
// The client's selection on the window, 0 when it has none.
[[nodiscard]] Mask EventMaskForClient(WindowPtr window, ClientPtr client);
// TRUE when a is a proper ancestor of b.
[[nodiscard]] Bool IsParent(WindowPtr a, WindowPtr b);
// Takes a dying (freeResources TRUE) or unrealized window out of grabs,
// focus and the motion hint; a dying one also loses its selections and
// passive grabs.
void DeleteWindowFromAnyEvents(WindowPtr window, Bool freeResources);

// ---- Device event processing -----------------------------------------------------
// The real input procedures of the core keyboard and pointer.
void ProcessKeyboardEvent(xEvent* events, DeviceIntPtr keyboard, int count);
void ProcessPointerEvent(xEvent* events, DeviceIntPtr pointerDevice, int count);
void DeliverFocusedEvent(DeviceIntPtr keyboard, xEvent* event, WindowPtr window, int count);

// ---- Requests ------------------------------------------------------------------------
int ProcSendEvent(ClientPtr client);  // 25

#endif
