// What the core calls in the protocol extensions: the application-group
// accessors of connection setup and of window creation, configuration and
// mapping. The extensions define them; each extension's own header includes
// this one.
#ifndef QZ_INCLUDES_EXTENSION_SERVICES_H
#define QZ_INCLUDES_EXTENSION_SERVICES_H

#include "misc.h"

// ---- XC-APPGROUP ------------------------------------------------------------------
// The client's group's default colormap; None without a group.
[[nodiscard]] Colormap XagDefaultColormap(ClientPtr client);
// The client's group's root visual; 0 without a group.
[[nodiscard]] VisualID XagRootVisual(ClientPtr client);
// The client's group's leader; none without a group.
[[nodiscard]] ClientPtr XagLeader(ClientPtr client);
// With a group: true for a root window, or for the group's default root
// when the group is single-screen. False without a group.
[[nodiscard]] Bool XagIsControlledRoot(ClientPtr client, WindowPtr window);
// The client's group's identifier; 0 without a group.
[[nodiscard]] XID XagId(ClientPtr client);
// When the client's group has its own setup block: replaces *prefix,
// *block and *numRoots by the group's prefix, block and root count.
// Otherwise the three are left as the caller set them (the core's own).
void XagConnectionInfo(ClientPtr client, xConnSetupPrefix** prefix, char** block, int* numRoots);
// Run by the connection layer when a client is authorized while the
// client-state callback list has entries: attaches the client to its group
// before the setup answer. Does nothing while no group exists.
void XagCallClientStateChange(ClientPtr client);

#endif
