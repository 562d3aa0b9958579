// Connection authorization. Until the authorization protocols are built
// this unit holds only what connection setup needs: no client passes an
// authorization protocol, so every client is let in (or not) by host. The
// procedures are declared in os.h.
#ifndef QZ_XSERVER_OS_OS_AUTH_H
#define QZ_XSERVER_OS_OS_AUTH_H

#include "os.h"

#endif
