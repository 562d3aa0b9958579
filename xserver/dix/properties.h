// Window properties: the named, typed values a window carries, the five
// property requests and the PropertyNotify events that announce changes.
#ifndef QZ_XSERVER_DIX_PROPERTIES_H
#define QZ_XSERVER_DIX_PROPERTIES_H

#include <X11/Xproto.h>

#include "client_records.h"
#include "property_records.h"
#include "window_records.h"

// Modes of a change (the protocol's values).
enum PropertyMode { PropModeReplaceValue = 0, PropModePrependValue = 1, PropModeAppendValue = 2 };

// Sets, prepends or appends count items of format bits (8, 16, 32) to the
// window's property name. Success, BadMatch (prepend/append with another
// type or format) or BadAlloc (the old value stays). With sendEvent a
// PropertyNotify (new value) follows a successful change.
[[nodiscard]] int ChangeWindowProperty(WindowPtr window, Atom name, Atom type, int format, int mode,
                                       unsigned long count, const void* value, Bool sendEvent);
// Deletes the named property when the window has it (PropertyNotify,
// deleted); Success always.
int DeleteProperty(WindowPtr window, Atom name);
// Releases every property of a window being destroyed, each with a
// PropertyNotify (deleted).
void DeleteAllWindowProperties(WindowPtr window);
// Writes a GetProperty reply without a value; the client's exception status.
int NullPropertyReply(ClientPtr client, Atom type, int format, xGetPropertyReply* reply);

// ChangeProperty (18), DeleteProperty (19), GetProperty (20),
// ListProperties (21), RotateProperties (114).
int ProcChangeProperty(ClientPtr client);
int ProcDeleteProperty(ClientPtr client);
int ProcGetProperty(ClientPtr client);
int ProcListProperties(ClientPtr client);
int ProcRotateProperties(ClientPtr client);

#endif
