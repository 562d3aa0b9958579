// BIG-REQUESTS: requests longer than 65535 four-byte units.
#ifndef QZ_XSERVER_EXT_BIG_REQUESTS_H
#define QZ_XSERVER_EXT_BIG_REQUESTS_H

#include "basic_types.h"

// Registers the extension BIG-REQUESTS, once per server generation.
void BigReqExtensionInit();

#endif
