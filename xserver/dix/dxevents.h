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

// GetInputFocus (43).
int ProcGetInputFocus(ClientPtr client);

#endif
