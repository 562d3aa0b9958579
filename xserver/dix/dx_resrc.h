// The resource database: every protocol object a client makes is a resource
// in the client's table, freed with the client or at the end of a generation.
#ifndef QZ_XSERVER_DIX_DX_RESRC_H
#define QZ_XSERVER_DIX_DX_RESRC_H

#include "dixstruct.h"

// Makes the client's empty resource table.
[[nodiscard]] Bool InitClientResources(ClientPtr client);
// Frees every resource of the client and its table.
void FreeClientResources(ClientPtr client);
// Frees the client's resources whose class never survives a retaining close.
void FreeClientNeverRetainResources(ClientPtr client);
// Frees the resources of every client, the server's own last.
void FreeAllResources();

#endif
