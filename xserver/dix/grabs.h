// Grabs: passive grab activation and delivery to a grabbing client, the
// queue of events held for frozen devices with freezing, thawing and
// replay, the active grabs of the core devices, and the requests
// GrabPointer (26) to AllowEvents (35). The passive grab records are in
// dix/passive_grabs.h.
#ifndef QZ_XSERVER_DIX_GRABS_H
#define QZ_XSERVER_DIX_GRABS_H

#include "core_services.h"
#include "input_device_records.h"

// ---- Passive grab activation and delivery to a grab -----------------------------------
// TRUE when a passive grab was activated for the event.
Bool CheckDeviceGrabs(DeviceIntPtr device, xEvent* event, int checkFirst, int count);
// TRUE when one of the window's passive grabs matches the event and was
// activated; the event then went to the grabbing client.
Bool CheckPassiveGrabsOnWindow(WindowPtr window, DeviceIntPtr device, xEvent* event, int count);
void DeliverGrabbedEvent(xEvent* event, DeviceIntPtr device, Bool deactivateGrab, int count);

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

#endif
