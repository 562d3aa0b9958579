// Host access control. Until the access list is built this unit holds only
// what start-up and connection setup need: the list is empty and every
// host is let in. The procedures are declared in os.h.
#ifndef QZ_XSERVER_OS_OS_ACCES_H
#define QZ_XSERVER_OS_OS_ACCES_H

#include "os.h"

// When set, access control starts disabled; nothing sets it.
extern int defeatAccessControl;

#endif
