#include "os/os_auth.h"

// FIXME: check MIT-MAGIC-COOKIE-1 and SUN-DES-1 data. Until then nothing
// authorizes a client: ~0, no reason, and the host check decides.
XID CheckAuthorization(unsigned int, const char*, unsigned int, const char*, ClientPtr, const char**) {
    return static_cast<XID>(~0L);
}

void ResetAuthorization() {}
