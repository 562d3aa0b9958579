// XC-APPGROUP: application groups and their connection-setup data.
#ifndef QZ_XSERVER_EXT_APPGROUP_H
#define QZ_XSERVER_EXT_APPGROUP_H

#include "dixstruct.h"

// Run by the connection layer when a client is authorized while the
// client-state callback list has entries: attaches the client to its group
// before the setup answer.
void XagCallClientStateChange(ClientPtr client);

// Registers the extension XC-APPGROUP, once per server generation.
void XagExtensionInit();

#endif
