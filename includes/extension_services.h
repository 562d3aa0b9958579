// What the core calls in the protocol extensions: the extension start-up,
// the application-group accessors of connection setup and of window
// creation, configuration and mapping, the shared-memory registration of a
// screen's framebuffer, and the old-bugs switch the core's checks read. The
// extensions define them; each extension's own header includes this one.
#ifndef QZ_INCLUDES_EXTENSION_SERVICES_H
#define QZ_INCLUDES_EXTENSION_SERVICES_H

#include "basic_types.h"

// ---- Start-up ---------------------------------------------------------------------
// Starts the extensions in their fixed order, once per generation, after the
// screens were set up; the arguments are not used.
void InitExtensions(int argc, char** argv);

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

// ---- MIT-SHM ----------------------------------------------------------------------
// Gives the screen the framebuffer procedures (shared pixmaps, images
// drawn through a pixmap header laid over the segment); called by the
// generic screen set-up for every screen with framebuffer memory.
void ShmRegisterFbFuncs(ScreenPtr screen);

// ---- MIT-SUNDRY-NONSTANDARD -------------------------------------------------------
// The server-wide bug-compatibility flag (0 or 1, 0 at start): under it some
// core request checks accept values that old clients used to send. It is
// kept across server generations: a value set by a client stays until a
// client changes it.
extern int permitOldBugs;

#endif
