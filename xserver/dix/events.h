// Events: the event state of a generation, the selection of events on
// windows, delivery to clients, the sprite (the pointer's position, screen,
// window and cursor), crossing and focus events, the processing of keyboard
// and pointer events, and the active grabs of devices.
#ifndef QZ_XSERVER_DIX_EVENTS_H
#define QZ_XSERVER_DIX_EVENTS_H

#include "dix.h"
#include "events.h"
#include "inputstr.h"
#include "regionstr.h"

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

// ---- The sprite --------------------------------------------------------------------
// Puts the sprite on the root window's screen at its centre.
void DefineInitialRootWindow(WindowPtr root);
// Moves the logical pointer to the event's position (clamped and written
// back) and finds the window under it; FALSE when that window changed (the
// crossing events were sent). Without an event only the window is looked
// up again.
Bool CheckMotion(xEvent* event);
// The window under the pointer may have changed.
void WindowsRestructured();
// The innermost window containing the point; rebuilds the sprite trace.
WindowPtr XYToWindow(int x, int y);
void ConfineCursorToWindow(WindowPtr window, Bool generateEvents, Bool confineToScreen);
void CheckPhysLimits(CursorPtr cursor, Bool generateEvents, Bool confineToScreen, ScreenPtr screen);
void ConfineToShape(RegionPtr shape, int* px, int* py);
// A pointer confinement involving the window may need redoing.
void CheckCursorConfinement(WindowPtr window);
void NewCurrentScreen(ScreenPtr screen, int x, int y);
void PostNewCursor();
void ChangeToCursor(CursorPtr cursor);
void WindowHasNewCursor(WindowPtr window);
[[nodiscard]] WindowPtr GetCurrentRootWindow();
[[nodiscard]] WindowPtr GetSpriteWindow();
[[nodiscard]] CursorPtr GetSpriteCursor();
void GetSpritePosition(int* px, int* py);
[[nodiscard]] Bool PointerConfinedToScreen();
// Feeds a motion to the root position (x, y) to the core pointer.
void SyntheticMotion(int x, int y);
// The time rule of device events.
void MonthChangedOrBadTime(xEvent* event);
void NoticeEventTime(xEvent* event);

// ---- Crossing and focus ---------------------------------------------------------------
void DoEnterLeaveEvents(WindowPtr from, WindowPtr to, int mode);
// from and to: windows or the markers FocusNoneWin() and FocusPointerRootWin().
void DoFocusEvents(DeviceIntPtr device, WindowPtr from, WindowPtr to, int mode);
[[nodiscard]] int SetInputFocus(ClientPtr client, DeviceIntPtr device, Window focusId, CARD8 revertTo, Time time,
                                Bool followOK);

// ---- Device event processing -----------------------------------------------------
// The real input procedures of the core keyboard and pointer.
void ProcessKeyboardEvent(xEvent* events, DeviceIntPtr keyboard, int count);
void ProcessPointerEvent(xEvent* events, DeviceIntPtr pointerDevice, int count);
// TRUE when a passive grab was activated for the event.
Bool CheckDeviceGrabs(DeviceIntPtr device, xEvent* event, int checkFirst, int count);
void DeliverFocusedEvent(DeviceIntPtr keyboard, xEvent* event, WindowPtr window, int count);
void DeliverGrabbedEvent(xEvent* event, DeviceIntPtr device, Bool deactivateGrab, int count);

// TRUE when one of the window's passive grabs matches the event and was
// activated; the event then went to the grabbing client.
Bool CheckPassiveGrabsOnWindow(WindowPtr window, DeviceIntPtr device, xEvent* event, int count);

// ---- Freezing and active grabs -------------------------------------------------------
// The enqueue procedure of every device: holds events while it is frozen,
// merging motion into a queued motion at the tail.
void EnqueueEvent(xEvent* events, DeviceIntPtr device, int count);
// Hands the held events of devices that are no longer frozen to their
// input procedures, in queue order.
void PlayReleasedEvents();
// A frozen device queues its events; a thawed one processes them.
void FreezeThaw(DeviceIntPtr device, Bool frozen);
// Recomputes every device's frozen flag, replays a released freezing event
// and plays the held events of thawed devices.
void ComputeFreezes();
// AllowEvents for one device: newState is SyncThawed (Async),
// SyncFreezeNext (Sync), SyncThawBoth, SyncFreezeBothNext or
// SyncNotGrabbed (Replay). Does nothing for a time outside the grab time
// and the server time, or when the client froze nothing.
void AllowSome(ClientPtr client, TimeStamp time, DeviceIntPtr device, int newState);
// An active grab of the device for the client; Success, BadValue or
// BadWindow, with the grab status (GrabSuccess, AlreadyGrabbed, ...) in
// *status.
[[nodiscard]] int GrabDevice(ClientPtr client, DeviceIntPtr device, unsigned thisMode, unsigned otherMode,
                             Window grabWindow, unsigned ownerEvents, Time time, Mask mask, CARD8* status);
// The core devices' activate-grab and deactivate-grab procedures.
void ActivatePointerGrab(DeviceIntPtr pointerDevice, GrabPtr grab, TimeStamp time, Bool autoGrab);
void DeactivatePointerGrab(DeviceIntPtr pointerDevice);
void ActivateKeyboardGrab(DeviceIntPtr keyboard, GrabPtr grab, TimeStamp time, Bool passive);
void DeactivateKeyboardGrab(DeviceIntPtr keyboard);
// Ends every active grab of a closing client.
void ReleaseActiveGrabs(ClientPtr client);

// ---- Requests ------------------------------------------------------------------------
int ProcSendEvent(ClientPtr client);                // 25
int ProcGrabPointer(ClientPtr client);              // 26
int ProcUngrabPointer(ClientPtr client);            // 27
int ProcGrabButton(ClientPtr client);               // 28
int ProcUngrabButton(ClientPtr client);             // 29
int ProcChangeActivePointerGrab(ClientPtr client);  // 30
int ProcGrabKeyboard(ClientPtr client);             // 31
int ProcUngrabKeyboard(ClientPtr client);           // 32
int ProcGrabKey(ClientPtr client);                  // 33
int ProcUngrabKey(ClientPtr client);                // 34
int ProcAllowEvents(ClientPtr client);              // 35
int ProcQueryPointer(ClientPtr client);             // 38
int ProcWarpPointer(ClientPtr client);              // 41
int ProcSetInputFocus(ClientPtr client);            // 42
int ProcGetInputFocus(ClientPtr client);            // 43
int ProcRecolorCursor(ClientPtr client);            // 96

#endif
