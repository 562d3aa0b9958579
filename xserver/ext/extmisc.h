// MIT-SUNDRY-NONSTANDARD: the old-bugs compatibility switch.
#ifndef QZ_XSERVER_EXT_EXTMISC_H
#define QZ_XSERVER_EXT_EXTMISC_H

#include "misc.h"

// Registers the extension MIT-SUNDRY-NONSTANDARD, once per server generation.
void MITMiscExtensionInit();

#endif
