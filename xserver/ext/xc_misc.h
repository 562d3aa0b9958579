// XC-MISC: free resource-identifier ranges.
#ifndef QZ_XSERVER_EXT_XC_MISC_H
#define QZ_XSERVER_EXT_XC_MISC_H

#include "basic_types.h"

// Registers the extension XC-MISC, once per server generation.
void XCMiscExtensionInit();

#endif
