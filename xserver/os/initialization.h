// The OS initialisation run at the start of every server generation
// (OsInit, declared in operating_system.h): once per process the standard streams, the
// log and the process group; every generation the timers, the device
// layer's hook, the allocator hook and the colour-name database. Also the
// closing of inherited descriptors at the very start of the process
// (CloseInheritedDescriptors).
#ifndef QZ_XSERVER_OS_INITIALIZATION_H
#define QZ_XSERVER_OS_INITIALIZATION_H

#include "operating_system.h"

#endif
