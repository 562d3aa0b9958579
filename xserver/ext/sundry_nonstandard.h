// MIT-SUNDRY-NONSTANDARD: the old-bugs compatibility switch.
#ifndef QZ_XSERVER_EXT_SUNDRY_NONSTANDARD_H
#define QZ_XSERVER_EXT_SUNDRY_NONSTANDARD_H

#include "extension_services.h"
#include "basic_types.h"

// The server-wide bug-compatibility flag permitOldBugs, which this extension
// switches and the core reads, is declared in extension_services.h.

// Registers the extension MIT-SUNDRY-NONSTANDARD, once per server generation.
void MITMiscExtensionInit();

#endif
