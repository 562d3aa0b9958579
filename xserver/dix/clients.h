// Client records, connection setup and client shut-down: the client table,
// the setup exchange (byte order, version, authorization, the setup block
// or the refusal), the setup block built once per generation, and closing
// clients under the close-down modes with the reset rule. The operations
// the OS layer calls (NextAvailableClient, InitClient, CloseDownClient,
// KillAllClients, MarkClientException) are declared in core_services.h.
#ifndef QZ_XSERVER_DIX_CLIENTS_H
#define QZ_XSERVER_DIX_CLIENTS_H

#include <X11/Xproto.h>

#include "core_services.h"

// The setup block of this generation, built by CreateConnectionBlock and
// freed by main at a reset; the accepted-setup prefix sent before it; the
// byte offset of the first root description inside it.
extern char* ConnectionInfo;
extern xConnSetupPrefix connSetupPrefix;
extern int connBlockScreenStart;

// The release number and vendor the setup block announces.
constexpr CARD32 kReleaseNumber = 6300;
constexpr char kVendorString[] = "Norvel Forum";
// The maximum request length of the setup block, in four-byte units.
constexpr CARD16 kMaxRequestUnits = 65535;
// The most bytes of a refusal reason that are sent: its length travels in
// one byte.
constexpr size_t kMaxReasonLength = 255;

// The start of a generation: slots are searched from index 1 again and no
// client has completed setup; connections that were in their setup at the
// end of the last generation are made ready for this one.
void ResetClientTableForGeneration();

// Builds ConnectionInfo and connSetupPrefix from screenInfo, the screen
// records, the root windows and the core devices; false without memory or
// for a screen record whose depths name a visual it does not have.
[[nodiscard]] Bool CreateConnectionBlock();

// Request handlers of InitialVector: the fake first request (byte order)
// and the connection prefix with its authorization name and data.
int ProcInitialConnection(ClientPtr client);
int ProcEstablishConnection(ClientPtr client);
// Sends the refusal with reason (at most 255 bytes of it), or the setup
// block when reason is null; answers the client's exception value.
int SendConnSetup(ClientPtr client, const char* reason);

// Closes the clients retained in RetainTemporary mode.
void CloseDownRetainedResources();

// KillClient (113) and SetCloseDownMode (112).
int ProcKillClient(ClientPtr client);
int ProcChangeCloseDownMode(ClientPtr client);

#endif
