#include "dix/dx_resrc.h"

// Until the resource database exists no client owns resources: the tables
// are empty and there is nothing to free.

Bool InitClientResources(ClientPtr) {
    return TRUE;
}

void FreeClientResources(ClientPtr) {}

void FreeClientNeverRetainResources(ClientPtr) {}

void FreeAllResources() {}
