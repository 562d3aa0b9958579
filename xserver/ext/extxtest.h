// XTEST: injected key and pointer input, the server's only input.
#ifndef QZ_XSERVER_EXT_EXTXTEST_H
#define QZ_XSERVER_EXT_EXTXTEST_H

#include "misc.h"

// Registers the extension XTEST, once per server generation.
void XTestExtensionInit();

#endif
