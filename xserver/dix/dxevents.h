// Events: the event state of a generation, delivery to clients, the sprite
// and the active grabs of devices.
#ifndef QZ_XSERVER_DIX_DXEVENTS_H
#define QZ_XSERVER_DIX_DXEVENTS_H

#include "dix.h"
#include "events.h"

// Resets all event state, once per generation before the devices exist.
void InitEvents();
// Puts the sprite on the root window of screen 0 at the start of a generation.
void DefineInitialRootWindow(WindowPtr root);
// Ends every active grab of a closing client.
void ReleaseActiveGrabs(ClientPtr client);

// Writes the events to the clients that select them on the window; for
// structure events also to the parent's (or otherParent's) substructure
// selectors. Answers the number of clients reached.
// FIXME: the least form until selection, propagation and grabs are in.
int DeliverEvents(WindowPtr window, xEvent* events, int count, WindowPtr otherParent);
// Writes the events to the one client when mask and filter allow (mask 0
// with filter 0 always delivers); 1 when delivered.
int TryClientEvents(ClientPtr client, xEvent* events, int count, Mask mask, Mask filter, pointer grab);
// The window under the pointer may have changed.
// FIXME: the sprite code re-evaluates the pointer window here.
void WindowsRestructured();
// A pointer confinement involving the window may need redoing.
// FIXME: the sprite code checks confinement here.
void CheckCursorConfinement(WindowPtr window);

// GetInputFocus (43).
int ProcGetInputFocus(ClientPtr client);

#endif
